// The account menu's side of the shell: the texts about the account and the commands.
#include "AccountButton.h"
#include "AccountDropdown.h"
#include "AccountText.h"
#include "ShellCasts.h"
#include "ShellNav.h"
#include "ShellTopBar.h"
#include "ShellView.h"
#include "session/SessionStore.h"

std::optional<QString> ShellView::maskedMobile() const
{
    return AccountText::maskedMobile(m_ctx.session->flags().mobile);
}

QString ShellView::accountTitle() const
{
    return AccountText::title(m_ctx.session->flags());
}

QString ShellView::accountSubtitle() const
{
    const std::optional<Ticket> &ticket = m_ctx.session->ticket();
    // Without a ticket the role is passed as none, and the subtitle then treats the account as a
    // personal one.
    return AccountText::subtitle(m_ctx.session->flags(),
                                 ticket ? std::optional<Role>(ticket->role) : std::nullopt);
}

// Pushes the current texts, picture and busy state to the widgets showing them. The avatar setters
// call it after storing a new value, so the button and an existing dropdown stay in step. The top
// bar's button is updated every time, the dropdown only when there is one.
void ShellView::refreshAccount()
{
    AccountButton *button = m_topBar->accountButton();
    button->setTitle(accountTitle());
    button->setAvatar(m_avatarImage);
    if (AccountDropdown *dropdown = accountDropdown())
        dropdown->setAccount(accountTitle(), accountSubtitle(), m_avatarImage, m_avatarBusy);
}

// The keys are those set in accountMenuEntries and must be changed in both places together; an
// unknown key just closes the menu.
void ShellView::accountAction(const QString &key)
{
    // Closed before the command runs, so the menu is not left open over the sheet, file dialog or
    // page it leads to.
    setAccountOpen(false);
    if (key == QLatin1String("avatar")) {
        pickAvatar();
    } else if (key == QLatin1String("nickname")) {
        setProfilePrompt(ProfilePrompt::nick);
    } else if (key == QLatin1String("password")) {
        setProfilePrompt(ProfilePrompt::password);
    } else if (key == QLatin1String("settings")) {
        m_nav->navigate(ShellPage::settings);
    } else if (key == QLatin1String("terms")) {
        setLegalPrivacy(false);
    } else if (key == QLatin1String("privacy")) {
        setLegalPrivacy(true);
    } else if (key == QLatin1String("tile")) {
        ShellCasts::tile();
    } else if (key == QLatin1String("logout")) {
        // Phone windows close before the sign-out starts.
        ShellCasts::closeAll();
        // The session is both the object the task is spawned on and the one that logs out, so the
        // sign-out is not tied to this view.
        SessionStore *session = m_ctx.session;
        Async::spawn(session, session->logout());
    }
}
