// Changing the nickname and the password of a customer account.
#include "ShellCasts.h"
#include "ShellView.h"
#include "api/QvApi.h"
#include "session/LoginPrefs.h"
#include "session/SecretStore.h"
#include "session/SessionStore.h"

#include <QTextBoundaryFinder>

namespace {
constexpr qsizetype kMinPassword = 6;

// Characters as the user sees them (an emoji or an accented letter is one).
qsizetype userCharacters(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}
} // namespace

QCoro::Task<> ShellView::submitProfile(ProfilePrompt kind, QString oldPass, QString value)
{
    // The sheet on view now is the one this task answers; a later sheet is not its business.
    QPointer<ProfileEditSheet> origin(m_profileSheet);
    if (origin) {
        origin->setMessage(QString());
        origin->setBusy(true);
    }
    const std::optional<Ticket> ticket = m_ctx.session->ticket();
    if (!ticket || ticket->role == Role::staff) {
        m_ctx.session->setBanner(QStringLiteral("员工账号请用合作商后台改资料"));
        closeProfileSheet(origin);
        co_return;
    }
    QPointer<ShellView> self(this);
    if (kind == ProfilePrompt::password)
        co_await submitPassword(origin, std::move(oldPass), std::move(value));
    else
        co_await submitNickname(origin, std::move(value));
    // A refusal left its sheet open: it takes the next "确定" again.
    if (self && origin)
        origin->setBusy(false);
}

void ShellView::closeProfileSheet(const QPointer<ProfileEditSheet> &origin)
{
    if (origin && origin == m_profileSheet)
        setProfilePrompt(std::nullopt);
}

void ShellView::refuseInSheet(const QPointer<ProfileEditSheet> &origin, const QString &text)
{
    // The banner keeps the text as every outcome; the sheet shows it where the user is typing.
    m_ctx.session->setBanner(text);
    if (origin)
        origin->setMessage(text);
}

QCoro::Task<> ShellView::submitPassword(QPointer<ProfileEditSheet> origin, QString oldPass, QString value)
{
    QPointer<ShellView> self(this);
    QPointer<SessionStore> session(m_ctx.session);
    QPointer<QvApi> api(m_ctx.api);
    const Ticket ticket = *session->ticket();
    const QString next = value.trimmed();
    if (userCharacters(next) < kMinPassword) {
        refuseInSheet(origin, QStringLiteral("新密码至少 6 位"));
        co_return;
    }
    // The current password goes exactly as typed: the server judges it.
    const QvApi::Fields fields{{QStringLiteral("oldpass"), oldPass}, {QStringLiteral("newpass"), next}};
    QString failure;
    bool failed = false;
    try {
        if (!api)
            throw ApiError::message(QStringLiteral("改密失败"));
        co_await api->setPassword(ticket, fields);
    } catch (...) {
        failed = true;
        failure = Async::errorText(std::current_exception());
    }
    if (!session)
        co_return;
    if (failed) {
        session->setBanner(failure);
    } else {
        ShellCasts::closeAll();
        // A remembered password would be the old one from now on, and the next sign-in would
        // fail with it: the keychain takes the new one. Without remembering nothing is stored.
        if (session->prefs()->rememberPassword()) {
            try {
                co_await session->secrets()->storePassword(next);
            } catch (...) {
                // Not remembered this time; the change itself went through.
            }
            if (!session)
                co_return;
        }
        co_await session->logout();
        // The shell is on its way out by now; the sign-in screen shows this text.
        if (session)
            session->setBanner(QStringLiteral("密码已修改，请重新登录"));
    }
    if (self)
        self->closeProfileSheet(origin);
}

QCoro::Task<> ShellView::submitNickname(QPointer<ProfileEditSheet> origin, QString value)
{
    QPointer<ShellView> self(this);
    QPointer<SessionStore> session(m_ctx.session);
    QPointer<QvApi> api(m_ctx.api);
    const Ticket ticket = *session->ticket();
    const QString nick = value.trimmed();
    if (nick.isEmpty()) {
        refuseInSheet(origin, QStringLiteral("昵称不能空"));
        co_return;
    }
    QString failure;
    bool failed = false;
    try {
        if (!api)
            throw ApiError::message(QStringLiteral("改昵称失败"));
        co_await api->setNickname(ticket, nick);
    } catch (...) {
        failed = true;
        failure = Async::errorText(std::current_exception());
    }
    if (!session)
        co_return;
    if (failed) {
        session->setBanner(failure);
    } else {
        co_await session->refreshProfile();
        if (session)
            session->setBanner(QStringLiteral("昵称已保存"));
    }
    if (self)
        self->closeProfileSheet(origin);
}
