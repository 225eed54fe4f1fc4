#pragma once

#include "common/AppContext.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class LoginView;

// The main window's root: the sign-in screen while no account is signed in (or the one held is
// a staff account without the device-operations right), else the shell. Every change of branch
// builds a new screen, so each sign-in starts the shell afresh and each sign-out a clean
// sign-in screen.
class RootView : public QWidget
{
    Q_OBJECT
public:
    using ScreenFactory = std::function<QWidget *(const AppContext &ctx, QWidget *parent)>;

    // ctx.session is required. shell: how the shell is built (default createShellView).
    explicit RootView(const AppContext &ctx, QWidget *parent = nullptr, ScreenFactory shell = {});

    bool showingShell() const { return m_shellShown; }
    QWidget *current() const { return m_current; }
    // The sign-in screen when it is the one shown.
    LoginView *loginView() const;

signals:
    // After the branch changed and the new screen is in place.
    void screenChanged();

private:
    void switchScreen();

    AppContext m_ctx;
    ScreenFactory m_shell;
    QPointer<QWidget> m_current;
    bool m_shellShown = false;
};
