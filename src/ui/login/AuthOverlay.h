#pragma once

#include "LoginColors.h"
#include "LoginState.h"

#include <QWidget>

class LegalAgreeRow;
class LoginButton;
class LoginField;
class QLabel;

// The register/reset overlay: a dimmer over the whole screen with a centred card (phone number,
// SMS code, new password, and for registration a confirmation and the agreement). Like the login
// card it only shows the screen's state and reports what the user did. No control is ever
// disabled.
class AuthOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit AuthOverlay(QWidget *parent = nullptr);

    void apply(AuthKind kind, const LoginState &state, const QString &errText, const LoginColors &colors);

    static constexpr int cardWidth = 360;
    static constexpr int cardPadding = 20;
    static constexpr qreal dimmerOpacity = 0.45;

    QWidget *card() const { return m_card; }
    QLabel *title() const { return m_title; }
    LoginField *tel() const { return m_tel; }
    LoginField *code() const { return m_code; }
    LoginButton *codeButton() const { return m_codeButton; }
    LoginField *pass() const { return m_pass; }
    LoginField *pass2() const { return m_pass2; }
    LegalAgreeRow *agreeRow() const { return m_agreeRow; }
    LoginButton *cancelButton() const { return m_cancel; }
    LoginButton *submitButton() const { return m_submit; }
    QLabel *errorLine() const { return m_error; }

signals:
    void telEdited(const QString &text);
    void codeEdited(const QString &text);
    void passEdited(const QString &text);
    void pass2Edited(const QString &text);
    void agreeClicked(bool agree);
    void legalRequested(bool privacy);
    void codeRequested();
    void submitRequested();
    // The dimmer or "取消".
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeCard();

    LoginColors m_colors;
    bool m_styled = false;
    QWidget *m_card;
    QLabel *m_title;
    LoginField *m_tel;
    LoginField *m_code;
    LoginButton *m_codeButton;
    LoginField *m_pass;
    LoginField *m_pass2;
    LegalAgreeRow *m_agreeRow;
    LoginButton *m_cancel;
    LoginButton *m_submit;
    QLabel *m_error;
    bool m_pressOnDimmer = false;
};
