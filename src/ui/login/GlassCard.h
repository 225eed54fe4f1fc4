#pragma once

#include "LoginColors.h"

#include <QWidget>

class QPainter;

// The frosted card of the sign-in screen and its pop-ups: glass fill, thin border when the
// theme has one. Clicks on the card stay on it (they never reach a dimmer behind it).
class GlassCard : public QWidget
{
public:
    explicit GlassCard(QWidget *parent = nullptr) : QWidget(parent) {}

    LoginColors colors;
    static constexpr int radius = 12;

    // Paints the card's shape into rect; also used by cards that are more than a plain card.
    static void paint(QPainter &p, const QRect &rect, const LoginColors &colors);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
