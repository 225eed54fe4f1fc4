#pragma once

#include "LoginButtonStyles.h"

#include <QAbstractButton>

// A text button of the signed-out screen drawn in one of its three looks. Gradient and ghost
// buttons share a row's width equally; a gold fill button keeps its fixed size.
class LoginButton : public QAbstractButton
{
    Q_OBJECT
public:
    LoginButton(const QString &title, LoginButtonStyle style, QWidget *parent = nullptr);

    void setButtonStyle(LoginButtonStyle style);
    const LoginButtonStyle &buttonStyle() const { return m_style; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyStyle();

    LoginButtonStyle m_style;
};
