#pragma once

#include "chrome/PlainButton.h"

// The standard push button of the command sheets: a bordered rounded button with a text label.
// The sheet's default action is drawn filled with the theme's accent. A disabled button is drawn
// faded and ignores clicks.
class SheetButton : public PlainButton
{
    Q_OBJECT
public:
    SheetButton(ThemeStore *theme, const QString &title, std::function<void()> action = {},
                QWidget *parent = nullptr);

    // Whether this is the sheet's default action (Return); only the look changes here, the
    // sheet routes the key.
    void setDefaultLook(bool on);
    bool hasDefaultLook() const { return m_default; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int height = 26;
    static constexpr int padX = 12;
    static constexpr int minWidth = 64;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool m_default = false;
};
