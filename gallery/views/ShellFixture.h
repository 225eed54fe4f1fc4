#pragma once

#include "common/AppContext.h"

#include <QWidget>
#include <memory>

class ShellView;

// A signed-in customer for the shell's pictures, without a server: the client talks to a
// canned network that signs in "demo", lists twelve phones and serves a drawn avatar. Owns the
// session store, the client and the shell, and lays the shell out over its whole area.
class ShellFixture : public QWidget
{
public:
    explicit ShellFixture(const AppContext &ctx);
    ~ShellFixture() override;

    ShellView *shell() const { return m_shell; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    ShellView *m_shell = nullptr;
};
