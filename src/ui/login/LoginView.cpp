/*
 * Keeps the signed-out screen's state in m_state and draws the login card, the register/reset
 * overlay, the captcha and the legal document from it. Signals from the card and overlay change
 * m_state or spawn a coroutine on this view, and render() then brings the widgets in line with the
 * state. Changes of the session's busy flag or banner and of the theme also lead to render(), so
 * it runs often and must be harmless to repeat. Each time the view is shown, remembered sign-in
 * data is filled in, the password last because it is loaded asynchronously.
 */
#include "LoginView.h"

#include "AuthOverlay.h"
#include "CaptchaPrompt.h"
#include "LoginCard.h"
#include "LoginField.h"
#include "LoginScene.h"
#include "api/ApiConfig.h"
#include "async/Async.h"
#include "legal/LegalModal.h"
#include "session/LoginPrefs.h"
#include "session/SecretStore.h"
#include "session/SessionStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QShowEvent>

LoginView::LoginView(const AppContext &ctx, Clock *clock, QWidget *parent) : OverlayHost(parent), m_ctx(ctx)
{
    // The session is required, while the theme may be null; night() then answers true.
    Q_ASSERT(ctx.session);
    setObjectName(QStringLiteral("loginView"));
    setMinimumSize(minimumScreenSize);
    m_state.remember = ctx.session->prefs()->rememberPassword();

    m_card = new LoginCard(clock);
    // The scene makes itself the card's parent, so the card is created without one.
    m_scene = new LoginScene(m_card);
    setPage(m_scene);
    m_overlay = new AuthOverlay;
    addLayer(m_overlay);
    m_captcha = new CaptchaPrompt;
    addLayer(m_captcha);
    wireCard();
    wireOverlay();

    SessionStore *session = ctx.session;
    connect(session, &SessionStore::busyChanged, this, &LoginView::render);
    connect(session, &SessionStore::bannerChanged, this, &LoginView::render);
    if (ctx.theme)
        connect(ctx.theme, &ThemeStore::changed, this, &LoginView::render);
    // Comes after the widgets and connections are in place, since render() uses the card, scene,
    // overlay and captcha.
    render();
}

LoginView::~LoginView() = default;

LegalModal *LoginView::legalModal() const
{
    return m_legal;
}

bool LoginView::night() const
{
    return m_ctx.theme ? m_ctx.theme->isDark() : true;
}

QString LoginView::errText() const
{
    // The screen's own message hides the session's banner, which shows again once localError is
    // empty.
    return m_state.localError.isEmpty() ? m_ctx.session->banner() : m_state.localError;
}

std::optional<QString> LoginView::address() const
{
    // As typed, untrimmed; the store trims it and falls back on the built-in address.
    if (m_state.apiBase.isEmpty())
        return std::nullopt;
    return m_state.apiBase;
}

// Both have to go: clearing only localError would let an older banner show through in errText().
void LoginView::clearMessages()
{
    m_state.localError.clear();
    m_ctx.session->setBanner(QString());
}

void LoginView::wireCard()
{
    LoginCard *c = m_card;
    // The text handlers only store what was typed. No render() is needed, because the field
    // already shows it.
    connect(c, &LoginCard::usernameEdited, this, [this](const QString &t) { m_state.username = t; });
    connect(c, &LoginCard::passwordEdited, this, [this](const QString &t) { m_state.password = t; });
    connect(c, &LoginCard::smsCodeEdited, this, [this](const QString &t) { m_state.smsCode = t; });
    connect(c, &LoginCard::apiBaseEdited, this, [this](const QString &t) { m_state.apiBase = t; });
    // Goes through a method, unlike the agreement box, because the choice also has to reach the
    // stored preferences and the saved password.
    connect(c, &LoginCard::rememberClicked, this, &LoginView::setRemember);
    connect(c, &LoginCard::agreeClicked, this, [this](bool v) { m_state.agree = v; });
    connect(c, &LoginCard::legalRequested, this, [this](bool privacy) { showLegal(privacy); });
    connect(c, &LoginCard::loginRequested, this, [this] { Async::spawn(this, doLogin()); });
    connect(c, &LoginCard::codeRequested, this,
            [this] { Async::spawn(this, sendSms(QStringLiteral("login"))); });
    connect(c, &LoginCard::modeToggleRequested, this, [this] {
        m_state.smsLogin = !m_state.smsLogin;
        // Only the screen's own message is dropped; a session banner stays visible in the new
        // mode.
        m_state.localError.clear();
        render();
    });
    connect(c, &LoginCard::forgotRequested, this, [this] { openAuth(AuthKind::forgot); });
    connect(c, &LoginCard::registerRequested, this, [this] { openAuth(AuthKind::register_); });
    connect(c, &LoginCard::staffToggleRequested, this, &LoginView::toggleStaff);
}

void LoginView::wireOverlay()
{
    AuthOverlay *o = m_overlay;
    connect(o, &AuthOverlay::telEdited, this, [this](const QString &t) { m_state.authTel = t; });
    connect(o, &AuthOverlay::codeEdited, this, [this](const QString &t) { m_state.authCode = t; });
    connect(o, &AuthOverlay::passEdited, this, [this](const QString &t) { m_state.authPass = t; });
    connect(o, &AuthOverlay::pass2Edited, this, [this](const QString &t) { m_state.authPass2 = t; });
    connect(o, &AuthOverlay::agreeClicked, this, [this](bool v) { m_state.authAgree = v; });
    connect(o, &AuthOverlay::legalRequested, this, [this](bool privacy) { showLegal(privacy); });
    connect(o, &AuthOverlay::closeRequested, this, &LoginView::closeAuth);
    connect(o, &AuthOverlay::codeRequested, this, [this] {
        // Dereferencing an empty optional is undefined, so a request that arrives with no dialog
        // open is dropped. The submit handler below keeps the same rule.
        if (m_state.authDialog)
            Async::spawn(this, sendAuthSms(AuthKinds::smsPurpose(*m_state.authDialog)));
    });
    connect(o, &AuthOverlay::submitRequested, this, [this] {
        if (m_state.authDialog)
            Async::spawn(this, submitAuth(*m_state.authDialog));
    });
    connect(m_captcha, &CaptchaPrompt::answered, this,
            [this](const QString &, const QString &answer) { Async::spawn(this, answerCaptcha(answer)); });
    // Cancelling takes the same path as answering, with no value in place of the answer.
    connect(m_captcha, &CaptchaPrompt::cancelled, this,
            [this] { Async::spawn(this, answerCaptcha(std::nullopt)); });
}

// Compares what is shown with what m_state and m_pending call for, and shows or hides layers only
// where they differ.
void LoginView::render()
{
    const LoginColors c = colors();
    const QString err = errText();
    m_scene->setNight(c.night);
    m_card->apply(m_state, m_ctx.session->busy(), err, c);

    if (m_state.authDialog) {
        m_overlay->apply(*m_state.authDialog, m_state, err, c);
        // Focus moves to the phone field only when the overlay appears. Doing it on every render
        // would pull the cursor away whenever the busy flag or banner changes.
        if (!isLayerShown(m_overlay)) {
            showLayer(m_overlay);
            m_overlay->tel()->setFocus(Qt::OtherFocusReason);
        }
    } else {
        hideLayer(m_overlay);
    }

    m_captcha->setColors(c);
    if (m_pending && !isLayerShown(m_captcha)) {
        // Whoever asked gets the keyboard back when the challenge goes.
        QWidget *focus = QApplication::focusWidget();
        // Remembers the focused widget only if it belongs to this view and lies outside the
        // captcha; otherwise returnFocusAfterCaptcha() picks a field itself.
        m_focusBeforeCaptcha = focus && isAncestorOf(focus) && !m_captcha->isAncestorOf(focus) ? focus : nullptr;
        // Copied now because m_pending is already empty by the time the captcha is hidden.
        m_captchaForOverlay = m_pending->forOverlay;
        showLayer(m_captcha);
    } else if (!m_pending && isLayerShown(m_captcha)) {
        hideLayer(m_captcha);
        returnFocusAfterCaptcha();
    }

    // The document modal lies above everything, the overlay included.
    if (m_legal && (!m_state.legalPrivacy || m_legal->privacy() != *m_state.legalPrivacy)) {
        // Also runs when the other document is requested: the old modal goes here, and the next
        // block builds the new one in the same render.
        removeLayer(m_legal);
        m_legal = nullptr;
    }
    if (m_state.legalPrivacy && !m_legal) {
        // Closing the modal calls back into showLegal() with no value, and the render that follows
        // removes the layer.
        m_legal = new LegalModal(m_ctx.theme, *m_state.legalPrivacy, [this] { showLegal(std::nullopt); });
        showLayer(m_legal);
    }
}

void LoginView::returnFocusAfterCaptcha()
{
    // Hiding the challenge hands the focus to the next field in the chain, which may be the
    // card's account field under the overlay: typing would land there unseen.
    const bool overlay = m_captchaForOverlay && m_state.authDialog;
    QWidget *surface = overlay ? static_cast<QWidget *>(m_overlay) : static_cast<QWidget *>(m_card);
    QWidget *target = m_focusBeforeCaptcha;
    // The remembered widget may be gone, hidden, or on the wrong surface. If the overlay was
    // closed meanwhile, a field of it is no child of the card, so the card's code or account field
    // takes the focus instead.
    if (!target || !target->isVisible() || !surface->isAncestorOf(target)) {
        if (overlay)
            target = m_overlay->code();
        else
            target = m_state.smsLogin ? m_card->smsCode() : m_card->account();
    }
    m_focusBeforeCaptcha = nullptr;
    target->setFocus(Qt::OtherFocusReason);
}

void LoginView::setState(const LoginState &state)
{
    m_state = state;
    render();
}

void LoginView::toggleStaff()
{
    m_state.staff = !m_state.staff;
    // Switching identity returns to password mode and replaces whatever address was typed with the
    // built-in one for the new role. The confirmation uses localError, so it appears in the error
    // line.
    m_state.smsLogin = false;
    m_state.apiBase = ApiConfig::builtInBase(m_state.staff ? Role::staff : Role::personal);
    m_state.localError = m_state.staff ? QStringLiteral("已切到运维身份") : QStringLiteral("已切到个人身份");
    render();
}

// Wipes the previous dialog's entries first, including the request id of its code, so nothing
// carries over between registering and resetting.
void LoginView::openAuth(AuthKind kind)
{
    m_state.authTel.clear();
    m_state.authCode.clear();
    m_state.authPass.clear();
    m_state.authPass2.clear();
    m_state.authTelUuid.clear();
    m_state.authAgree = false;
    clearMessages();
    m_state.authDialog = kind;
    render();
}

void LoginView::closeAuth()
{
    m_state.authDialog.reset();
    render();
}

void LoginView::showLegal(std::optional<bool> privacy)
{
    m_state.legalPrivacy = privacy;
    render();
}

void LoginView::setRemember(bool remember)
{
    m_state.remember = remember;
    LoginPrefs *prefs = m_ctx.session->prefs();
    prefs->setRememberPassword(remember);
    // Unticking forgets at once: the password leaves the state, the secret store and the legacy
    // preference. Ticking only records the choice; no password is saved here.
    if (!remember) {
        m_state.password.clear();
        Async::spawn(this, m_ctx.session->secrets()->deletePassword());
        prefs->removeLegacyPasswordBlob();
    }
    render();
}

QCoro::Task<> LoginView::fillRemembered()
{
    QPointer<LoginView> self(this);
    // Marks this run as the newest. If the view is shown again during the load, the counter goes
    // from 1 to 2, and the first run finds its 1 outdated and stops.
    const quint64 gen = ++m_fillGen;
    if (m_state.apiBase.isEmpty())
        m_state.apiBase = ApiConfig::builtInBase(m_state.staff ? Role::staff : Role::personal);
    LoginPrefs *prefs = m_ctx.session->prefs();
    if (const std::optional<QString> name = prefs->loginUsername(); name && !name->isEmpty())
        m_state.username = *name;
    m_state.remember = prefs->rememberPassword();
    // Shows the name and address right away instead of waiting for the password to load.
    render();
    if (!m_state.remember)
        co_return;

    // Kept so that a password typed during the load can be recognised by the difference.
    const QString before = m_state.password;
    const std::optional<QString> stored = co_await m_ctx.session->secrets()->loadPassword(prefs);
    if (!self || gen != m_fillGen)
        co_return;
    // The keychain may take a moment: a box unticked or a password typed meanwhile wins.
    if (stored && !stored->isEmpty() && m_state.remember && m_state.password == before) {
        m_state.password = *stored;
        render();
    }
}

void LoginView::showEvent(QShowEvent *event)
{
    OverlayHost::showEvent(event);
    // A spontaneous show comes from the window system, for instance on restoring a minimised
    // window; refilling then would overwrite the user's edits.
    if (event->spontaneous())
        return;
    Async::spawn(this, fillRemembered());
    // With the overlay or a document open, focusing the account field would send typing to the
    // card beneath it.
    if (!m_state.authDialog && !m_legal)
        m_card->account()->setFocus(Qt::OtherFocusReason);
}
