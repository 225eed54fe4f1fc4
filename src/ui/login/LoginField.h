#pragma once

#include "LoginArt.h"
#include "LoginColors.h"

#include <QLineEdit>
#include <QWidget>
#include <optional>

// An input field of the signed-out screen: an optional gold icon, then a borderless text field,
// on a rounded fill with a one-point outline that never changes with focus. 46 high by default.
class LoginField : public QWidget
{
    Q_OBJECT
public:
    LoginField(const QString &placeholder, std::optional<LoginArt::Icon> icon, bool secure,
               QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString text() const { return m_edit->text(); }
    // Replaces the text only when it differs, so the cursor stays where the user left it.
    void setText(const QString &text);
    void setPlaceholder(const QString &placeholder);
    void setColors(const LoginColors &colors);
    // The staff address field is shorter and keeps the platform's placeholder colour and font.
    void setCompact(int height, bool platformPlaceholder);

    static constexpr int defaultHeight = 46;
    static constexpr int radius = 6;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_edit;
    std::optional<LoginArt::Icon> m_icon;
    LoginColors m_colors;
    bool m_platformPlaceholder = false;
};
