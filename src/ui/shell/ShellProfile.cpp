// Changing the nickname and the password of a customer account.
#include "ShellCasts.h"
#include "ShellView.h"
#include "api/QvApi.h"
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
    const std::optional<Ticket> ticket = m_ctx.session->ticket();
    if (!ticket || ticket->role == Role::staff) {
        m_ctx.session->setBanner(QStringLiteral("员工账号请用合作商后台改资料"));
        setProfilePrompt(std::nullopt);
        co_return;
    }
    if (kind == ProfilePrompt::password)
        co_await submitPassword(std::move(oldPass), std::move(value));
    else
        co_await submitNickname(std::move(value));
}

QCoro::Task<> ShellView::submitPassword(QString oldPass, QString value)
{
    QPointer<ShellView> self(this);
    QPointer<SessionStore> session(m_ctx.session);
    QPointer<QvApi> api(m_ctx.api);
    const Ticket ticket = *session->ticket();
    const QString next = value.trimmed();
    if (userCharacters(next) < kMinPassword) {
        session->setBanner(QStringLiteral("新密码至少 6 位"));
        setProfilePrompt(std::nullopt);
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
        co_await session->logout();
        // The shell is on its way out by now; the sign-in screen shows this text.
        if (session)
            session->setBanner(QStringLiteral("密码已修改，请重新登录"));
    }
    if (self)
        self->setProfilePrompt(std::nullopt);
}

QCoro::Task<> ShellView::submitNickname(QString value)
{
    QPointer<ShellView> self(this);
    QPointer<SessionStore> session(m_ctx.session);
    QPointer<QvApi> api(m_ctx.api);
    const Ticket ticket = *session->ticket();
    const QString nick = value.trimmed();
    if (nick.isEmpty()) {
        session->setBanner(QStringLiteral("昵称不能空"));
        setProfilePrompt(std::nullopt);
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
        self->setProfilePrompt(std::nullopt);
}
