#pragma once

#include "async/CancelToken.h"

#include <QCoroTask>

#include <QPointF>
#include <QWidget>
#include <optional>

class Clock;

// The logo at the top of the login card. A press held for at least 0.8 s without the pointer
// moving more than 10 points reports longPressed() (once, while still held); anything shorter
// or further does nothing. There is no feedback while pressing.
class LoginLogo : public QWidget
{
    Q_OBJECT
public:
    // clock: the time source of the hold (null: the system clock).
    explicit LoginLogo(Clock *clock = nullptr, QWidget *parent = nullptr);
    ~LoginLogo() override;

    void setNight(bool night);
    // The largest width the logo may take (the card width less 48, and at most 220).
    void setMaxLogoWidth(int width);
    // The drawn logo, in widget coordinates: only presses on it count.
    QRectF logoRect() const;

    static constexpr int holdMs = 800;
    static constexpr qreal slop = 10;
    static constexpr int logoHeight = 72;
    static constexpr int spaceBelow = 8;

    QSize sizeHint() const override;

signals:
    void longPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCoro::Task<> hold(CancelToken token);
    void cancelHold();

    Clock *m_clock;
    bool m_night = true;
    int m_maxLogoWidth = 220;
    std::optional<CancelToken> m_hold;
    QPointF m_pressAt;
};
