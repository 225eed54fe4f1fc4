#pragma once

#include "GlassCard.h"
#include "LoginColors.h"
#include "LoginState.h"

#include <QWidget>

class Clock;
class LegalAgreeRow;
class LinkTextButton;
class LoginButton;
class LoginField;
class LoginLogo;
class QCheckBox;
class QGraphicsOpacityEffect;
class QLabel;

// The login card: logo, account, password or SMS code, remember box, agreement, login button,
// mode/reset/register links, the staff address block and the error line. It holds no state of
// its own: apply() shows the screen's state, and the signals report what the user did.
class LoginCard : public QWidget
{
    Q_OBJECT
public:
    explicit LoginCard(Clock *clock, QWidget *parent = nullptr);

    // Shows the state; never emits the signals below.
    void apply(const LoginState &state, bool busy, const QString &errText, const LoginColors &colors);
    // The card's width (the padding lies inside it).
    void setCardWidth(int width);
    static int padding(bool night) { return night ? 32 : 40; }
    static constexpr int radius = GlassCard::radius;

    LoginLogo *logo() const { return m_logo; }
    LoginField *account() const { return m_account; }
    LoginField *password() const { return m_password; }
    LoginField *smsCode() const { return m_smsCode; }
    LoginButton *codeButton() const { return m_codeButton; }
    QCheckBox *rememberBox() const { return m_remember; }
    LegalAgreeRow *agreeRow() const { return m_agreeRow; }
    LoginButton *loginButton() const { return m_loginButton; }
    LinkTextButton *modeLink() const { return m_modeLink; }
    LinkTextButton *forgotLink() const { return m_forgotLink; }
    LinkTextButton *registerLink() const { return m_registerLink; }
    QWidget *addressBlock() const { return m_addressBlock; }
    LoginField *address() const { return m_address; }
    QLabel *errorLine() const { return m_error; }

signals:
    void usernameEdited(const QString &text);
    void passwordEdited(const QString &text);
    void smsCodeEdited(const QString &text);
    void apiBaseEdited(const QString &text);
    void rememberClicked(bool remember);
    void agreeClicked(bool agree);
    void legalRequested(bool privacy);
    void loginRequested();
    void codeRequested();
    void modeToggleRequested();
    void forgotRequested();
    void registerRequested();
    void staffToggleRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *row(QWidget *content, int gapAbove);

    LoginColors m_colors;
    bool m_styled = false;
    QWidget *m_body;
    LoginLogo *m_logo;
    LoginField *m_account;
    LoginField *m_password;
    QWidget *m_codeRow;
    LoginField *m_smsCode;
    LoginButton *m_codeButton;
    QCheckBox *m_remember;
    LegalAgreeRow *m_agreeRow;
    LoginButton *m_loginButton;
    QGraphicsOpacityEffect *m_loginDim;
    LinkTextButton *m_modeLink;
    LinkTextButton *m_forgotLink;
    LinkTextButton *m_registerLink;
    QWidget *m_addressBlock;
    QLabel *m_addressLabel;
    LoginField *m_address;
    QLabel *m_error;
};
