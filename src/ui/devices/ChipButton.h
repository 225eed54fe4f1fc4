#pragma once

#include "chrome/PlainButton.h"

// The devices page's chip: a plain button with a 12-point label, 12 points of room at either
// side, 30 high; highlighted ("on") it is bold on a filled rounded rectangle outlined in the
// accent. Disabled it is drawn at 40% opacity and ignores clicks.
class ChipButton : public PlainButton
{
    Q_OBJECT
public:
    ChipButton(ThemeStore *theme, const QString &title, std::function<void()> action = {},
               QWidget *parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int height = 30;
    static constexpr int padX = 12;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont labelFont() const;
    bool m_on = false;
};
