#pragma once

#include "LoginColors.h"
#include "legal/SoftShadow.h"

#include <QImage>
#include <QWidget>

class LoginCard;

// The signed-out screen's page: the backdrop scaled to fill (keeping its right edge), the veil
// from the left, and the login card near the left edge, centred vertically.
class LoginScene : public QWidget
{
    Q_OBJECT
public:
    explicit LoginScene(LoginCard *card, QWidget *parent = nullptr);
    ~LoginScene() override;

    void setNight(bool night);

    // Card width for a window W wide: 0.3 W within 320 to 380.
    static int cardWidthFor(int width);
    // Clear space around the card: none at night, 32 by day.
    static int marginFor(bool night) { return night ? 0 : 32; }
    // The card's left edge: at least 0.1 W and 16 from the left, never inside the margin.
    static int cardLeftFor(int width, bool night);

    // The card's top in a window `height` tall: centred with its clear space while that fits,
    // then without it, and scrolled by `scroll` when the card is taller than the window.
    static int cardTopFor(int cardHeight, int height, bool night, int scroll);

    void placeCard();
    // How far the card is scrolled up (only while it is taller than the window).
    int scroll() const { return m_scroll; }
    void scrollBy(int dy);
    // Scrolls a control of the card into view.
    void ensureVisible(QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    LoginCard *m_card;
    bool m_night = true;
    int m_scroll = 0;
    QImage m_backdrop[2]; // day, night; drawn once each
    SoftShadow m_shadow;
    QMetaObject::Connection m_focusWatch;
};
