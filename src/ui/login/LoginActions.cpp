// The sign-in screen's actions: sign-in, SMS code requests with their picture challenge,
// registration and password reset. Each starts by emptying both messages, so a message from an
// earlier attempt never outlives the next press.
#include "LoginView.h"

#include "CaptchaPrompt.h"
#include "session/SessionStore.h"

#include <QTextBoundaryFinder>

// Counts user-perceived characters instead of QChar units by stepping from one grapheme boundary
// to the next; the finder returns -1 when none is left. An emoji stored as two QChars counts as
// one, and empty text gives 0.
int LoginView::visibleLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QCoro::Task<> LoginView::doLogin()
{
    // The screen or the store may be destroyed while this coroutine is suspended. QPointer turns
    // null then, so each must be checked again after an await before it is used.
    QPointer<LoginView> self(this);
    QPointer<SessionStore> store(m_ctx.session);
    clearMessages();
    if (!m_state.agree) {
        m_state.localError = QStringLiteral("请先同意用户协议与隐私政策");
        render();
        co_return;
    }
    const QString account = m_state.username.trimmed();
    const std::optional<QString> base = address();

    if (m_state.smsLogin) {
        // The code is not trimmed: blanks count as typed.
        if (account.isEmpty() || m_state.smsCode.isEmpty()) {
            m_state.localError = QStringLiteral("填写手机号和验证码");
            render();
            co_return;
        }
        co_await store->loginSms(account, m_state.telUuid, m_state.smsCode, base);
        // A successful sign-in replaces this screen; saving the login must not depend on it.
        if (store && store->ticket()) {
            // An SMS sign-in has no password to keep, so the account is saved with an empty one
            // and remember off.
            const QString noPassword;
            co_await store->persistCredentials(account, noPassword, false);
        }
        co_return;
    }

    if (account.isEmpty() || m_state.password.isEmpty()) {
        m_state.localError = QStringLiteral("填写账号和密码");
        render();
        co_return;
    }
    // These copies serve as the fallback for saving when the screen is gone by the time the
    // sign-in returns.
    QString password = m_state.password;
    bool remember = m_state.remember;
    const Role role = m_state.staff ? Role::staff : Role::personal;
    co_await store->login(role, account, password, base);
    // Nothing is saved without a ticket, nor when the store reports the staff sign-in as blocked.
    if (!store || !store->ticket() || store->staffBlocked())
        co_return;
    // The password and the box as they are now, when the screen is still there to ask.
    if (self) {
        password = m_state.password;
        remember = m_state.remember;
    }
    co_await store->persistCredentials(account, password, remember);
}

QCoro::Task<> LoginView::sendSms(QString type)
{
    clearMessages();
    const QString tel = m_state.username.trimmed();
    // Length is the sole test: ten characters are refused here, eleven go on to the picture
    // challenge.
    if (visibleLength(tel) < 11) {
        m_state.localError = QStringLiteral("填写手机号");
        render();
        co_return;
    }
    co_await beginCodeRequest(false, tel, type);
}

// The overlay's counterpart of sendSms(): it reads authTel and passes true, so that the resulting
// id ends up in authTelUuid.
QCoro::Task<> LoginView::sendAuthSms(QString type)
{
    clearMessages();
    const QString tel = m_state.authTel.trimmed();
    if (visibleLength(tel) < 11) {
        m_state.localError = QStringLiteral("填写手机号");
        render();
        co_return;
    }
    co_await beginCodeRequest(true, tel, type);
}

// First half of a code request: fetches a picture challenge and parks the details in m_pending
// until answerCaptcha() takes over. tel and type are taken by value so that they live in the
// coroutine's own frame across the await.
QCoro::Task<> LoginView::beginCodeRequest(bool forOverlay, QString tel, QString type)
{
    QPointer<LoginView> self(this);
    QPointer<SessionStore> store(m_ctx.session);
    const std::optional<QString> base = address();
    const std::optional<QvApi::SmsCaptcha> captcha = co_await store->fetchCaptcha(base);
    if (!self || !store)
        co_return;
    if (!captcha) {
        // The local message is a fallback for when the store has no banner of its own to explain
        // the failure.
        if (store->banner().isEmpty())
            m_state.localError = QStringLiteral("发送失败");
        render();
        co_return;
    }
    // The latest press wins: its challenge replaces one still on screen.
    m_pending = PendingCode{forOverlay, tel, type, base, captcha->uuid};
    m_captcha->ask(captcha->uuid, captcha->image);
    render();
}

// Second half of a code request. No value means the user gave up, which drops the request without
// sending.
QCoro::Task<> LoginView::answerCaptcha(std::optional<QString> answer)
{
    QPointer<LoginView> self(this);
    QPointer<SessionStore> store(m_ctx.session);
    if (!m_pending)
        co_return;
    // Copied and cleared before the await: a second answer to the same challenge then finds
    // nothing to do, and a new challenge may fill m_pending while this one is being sent.
    const PendingCode pending = *m_pending;
    m_pending.reset();
    if (!answer) {
        render();
        co_return;
    }
    clearMessages();
    render();
    // A blank answer is refused by the client before anything is sent.
    const std::optional<QvApi::SmsCodeSent> sent =
        co_await store->sendSms(pending.tel, pending.type, pending.address, pending.captchaUuid, *answer);
    if (!self || !store)
        co_return;
    if (sent) {
        // The id returned with the sent code is kept per form, since doLogin() reads telUuid and
        // submitAuth() reads authTelUuid.
        if (pending.forOverlay)
            m_state.authTelUuid = sent->uuid;
        else
            m_state.telUuid = sent->uuid;
    } else if (store->banner().isEmpty()) {
        m_state.localError = QStringLiteral("发送失败");
    }
    render();
}

QCoro::Task<> LoginView::submitAuth(AuthKind kind)
{
    QPointer<LoginView> self(this);
    QPointer<SessionStore> store(m_ctx.session);
    clearMessages();
    const QString tel = m_state.authTel.trimmed();
    const std::optional<QString> base = address();
    bool ok = false;
    // A reset goes straight to the store; the agreement and the repeated password are checked for
    // registration alone.
    if (kind == AuthKind::forgot) {
        ok = co_await store->forget(tel, m_state.authPass, m_state.authTelUuid, m_state.authCode, base);
    } else {
        if (!m_state.authAgree) {
            m_state.localError = QStringLiteral("请先同意用户协议与隐私政策");
            render();
            co_return;
        }
        if (m_state.authPass != m_state.authPass2) {
            m_state.localError = QStringLiteral("两次密码不一致");
            render();
            co_return;
        }
        // The phone number is passed twice, as the first and the third argument.
        ok = co_await store->registerAccount(tel, m_state.authPass, tel, m_state.authTelUuid,
                                             m_state.authCode, base);
    }
    if (!self)
        co_return;
    // Success closes the overlay and leaves the sign-in form in password mode with the number
    // filled in. After a failure the overlay stays open with its input intact.
    if (ok) {
        m_state.authDialog.reset();
        m_state.username = tel;
        m_state.smsLogin = false;
    }
    render();
}
