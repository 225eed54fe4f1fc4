#pragma once

#include "LoginColors.h"
#include "LoginState.h"
#include "common/AppContext.h"
#include "common/OverlayHost.h"

#include <QCoroTask>
#include <QPointer>
#include <optional>

class AuthOverlay;
class CaptchaPrompt;
class Clock;
class LegalModal;
class LoginCard;
class LoginScene;

// The signed-out screen: password and SMS sign-in for customer and staff accounts, the
// register/reset overlay, the picture challenge before any SMS code and the legal documents.
// It owns its state (LoginState) and draws it; the session store does the talking to the
// server and publishes the outcome (busy, banner, ticket). Its colours follow the theme store's
// night or day look, changing at once with it.
//
// The actions are coroutines started as root tasks from the controls; they are public so tests
// can await them.
class LoginView : public OverlayHost
{
    Q_OBJECT
public:
    // ctx.session is required; ctx.theme may be null (night look). clock: the time source of
    // the logo's long press (null: the system clock).
    explicit LoginView(const AppContext &ctx, Clock *clock = nullptr, QWidget *parent = nullptr);
    ~LoginView() override;

    static constexpr QSize minimumScreenSize{880, 560};

    const LoginState &state() const { return m_state; }
    // Replaces the whole state at once (previews with fixture data).
    void setState(const LoginState &state);
    bool night() const;
    LoginColors colors() const { return LoginColors{night()}; }
    // The error line: the screen's own message when it has one, else the store's banner.
    QString errText() const;

    LoginCard *card() const { return m_card; }
    LoginScene *scene() const { return m_scene; }
    AuthOverlay *authOverlay() const { return m_overlay; }
    CaptchaPrompt *captchaPrompt() const { return m_captcha; }
    LegalModal *legalModal() const;

    // ---- state changes of the card and overlay (LoginView.cpp)

    void toggleStaff();
    void openAuth(AuthKind kind);
    void closeAuth();
    void setRemember(bool remember);
    void showLegal(std::optional<bool> privacy);
    // Pre-fills address, user name, remember box and remembered password; only fills.
    QCoro::Task<> fillRemembered();

    // ---- actions (LoginActions.cpp)

    QCoro::Task<> doLogin();
    // Asks for a login SMS code for the card's phone number (after the picture challenge).
    QCoro::Task<> sendSms(QString type);
    // The overlay's twin of sendSms() for its own phone number.
    QCoro::Task<> sendAuthSms(QString type);
    QCoro::Task<> submitAuth(AuthKind kind);
    // The answer to the picture challenge on screen; none cancels it.
    QCoro::Task<> answerCaptcha(std::optional<QString> answer);

    // Characters as the user sees them (grapheme clusters), not code units.
    static int visibleLength(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void wireCard();
    void wireOverlay();
    std::optional<QString> address() const;
    void clearMessages();
    void returnFocusAfterCaptcha();
    // Starts a code request for tel: fetches the picture challenge and shows it.
    QCoro::Task<> beginCodeRequest(bool forOverlay, QString tel, QString type);

    struct PendingCode
    {
        bool forOverlay = false;
        QString tel;
        QString type;
        std::optional<QString> address;
        QString captchaUuid;
    };

    AppContext m_ctx;
    LoginState m_state;
    LoginCard *m_card;
    LoginScene *m_scene;
    AuthOverlay *m_overlay;
    CaptchaPrompt *m_captcha;
    QPointer<LegalModal> m_legal;
    std::optional<PendingCode> m_pending;
    QPointer<QWidget> m_focusBeforeCaptcha;
    bool m_captchaForOverlay = false;
    quint64 m_fillGen = 0;
};
