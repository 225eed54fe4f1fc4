#pragma once

#include "LoginColors.h"

#include <QImage>
#include <QWidget>

class LoginButton;
class LoginField;
class QLabel;

// The picture challenge asked before an SMS code is sent: the picture, one input and two
// buttons, over a dimmer. It reports the typed answer (untrimmed; the client refuses a blank
// one) or that the user gave up; the screen hides it.
class CaptchaPrompt : public QWidget
{
    Q_OBJECT
public:
    explicit CaptchaPrompt(QWidget *parent = nullptr);

    // A new challenge: shows its picture and empties the input.
    void ask(const QString &uuid, const QImage &picture);
    void setColors(const LoginColors &colors);

    QString uuid() const { return m_uuid; }
    LoginField *answerField() const { return m_answer; }
    LoginButton *confirmButton() const { return m_confirm; }
    LoginButton *cancelButton() const { return m_cancel; }
    QLabel *picture() const { return m_picture; }

    static constexpr int cardWidth = 300;

signals:
    void answered(const QString &uuid, const QString &answer);
    void cancelled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void placeCard();
    void confirm();

    LoginColors m_colors;
    bool m_styled = false;
    QString m_uuid;
    QWidget *m_card;
    QLabel *m_title;
    QLabel *m_picture;
    LoginField *m_answer;
    LoginButton *m_cancel;
    LoginButton *m_confirm;
    bool m_pressOnDimmer = false;
};
