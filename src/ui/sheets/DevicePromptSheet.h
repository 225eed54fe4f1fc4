#pragma once

#include "DevicePrompt.h"
#include "ThemedSheet.h"

#include <functional>

class QLineEdit;
class SheetButton;

// Collects one line of text for a remark, bundle id or folder name prompt and hands it to the
// presenter unchanged (not trimmed, not checked). It calls no service and never closes itself:
// the presenter dismisses it on cancel and once its submission has run.
class DevicePromptSheet : public ThemedSheet
{
    Q_OBJECT
public:
    DevicePromptSheet(ThemeStore *theme, DevicePrompt prompt, std::function<void(const QString &)> onSubmit,
                      std::function<void()> onCancel, QWidget *parent = nullptr);

    const DevicePrompt &prompt() const { return m_prompt; }
    QString text() const;
    QLineEdit *field() const { return m_field; }
    SheetButton *submitButton() const { return m_ok; }
    SheetButton *cancelButton() const { return m_cancel; }

    static constexpr int sheetWidth = 360;

protected:
    void showEvent(QShowEvent *event) override;

private:
    DevicePrompt m_prompt;
    std::function<void(const QString &)> m_onSubmit;
    std::function<void()> m_onCancel;
    QLineEdit *m_field;
    SheetButton *m_cancel;
    SheetButton *m_ok;
    bool m_filled = false;
};
