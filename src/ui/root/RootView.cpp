/*
 * Keeps one screen in the window, picked by the session's signedIn(). The ticket and staff-blocked
 * signals both lead to switchScreen(), which replaces the screen only when that answer differs
 * from the branch shown. The constructor calls it once itself, so a screen is there from the
 * start.
 */
#include "RootView.h"

#include "ShellSeam.h"
#include "login/LoginView.h"
#include "session/SessionStore.h"

#include <QVBoxLayout>

RootView::RootView(const AppContext &ctx, QWidget *parent, ScreenFactory shell)
    : QWidget(parent), m_ctx(ctx), m_shell(shell ? std::move(shell) : ScreenFactory(createShellView))
{
    Q_ASSERT(ctx.session);
    setObjectName(QStringLiteral("rootView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(ctx.session, &SessionStore::ticketChanged, this, &RootView::switchScreen);
    connect(ctx.session, &SessionStore::staffBlockedChanged, this, &RootView::switchScreen);
    switchScreen();
}

LoginView *RootView::loginView() const
{
    return m_shellShown ? nullptr : qobject_cast<LoginView *>(m_current.data());
}

void RootView::switchScreen()
{
    const bool wantShell = m_ctx.session->signedIn();
    // The null check lets the first call through, as m_shellShown already starts out false and
    // would otherwise match a signed-out session.
    if (m_current && wantShell == m_shellShown)
        return;
    // The old screen may be in the middle of the action that signed in or out: let it finish.
    if (m_current) {
        m_current->hide();
        layout()->removeWidget(m_current);
        m_current->deleteLater();
    }
    m_shellShown = wantShell;
    m_current = wantShell ? m_shell(m_ctx, this) : new LoginView(m_ctx, nullptr, this);
    layout()->addWidget(m_current);
    m_current->show();
    emit screenChanged();
}
