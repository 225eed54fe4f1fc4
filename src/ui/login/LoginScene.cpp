#include "LoginScene.h"

#include "LoginArt.h"
#include "LoginCard.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

LoginScene::LoginScene(LoginCard *card, QWidget *parent) : QWidget(parent), m_card(card)
{
    setObjectName(QStringLiteral("loginScene"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    card->setParent(this);
    card->installEventFilter(this);
}

void LoginScene::setNight(bool night)
{
    if (m_night == night)
        return;
    m_night = night;
    placeCard();
    update();
}

int LoginScene::cardWidthFor(int width)
{
    return qBound(320, qFloor(0.3 * width), 380);
}

int LoginScene::cardLeftFor(int width, bool night)
{
    const int margin = marginFor(night);
    const int lead = qMax(qRound(0.1 * width), 16);
    return qMax(lead - margin, 0) + margin;
}

void LoginScene::placeCard()
{
    const int w = cardWidthFor(width());
    m_card->setCardWidth(w);
    const int h = m_card->hasHeightForWidth() ? m_card->heightForWidth(w) : m_card->sizeHint().height();
    const int margin = marginFor(m_night);
    // Centred vertically; when the window is too short the card stays in reach from the top.
    const int y = qMax(0, (height() - h - 2 * margin) / 2) + margin;
    m_card->setGeometry(cardLeftFor(width(), m_night), y, w, h);
    update();
}

void LoginScene::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QImage &art = m_backdrop[m_night ? 1 : 0];
    if (art.isNull()) {
        const qreal dpr = qMax<qreal>(1.0, devicePixelRatioF());
        art = LoginArt::backdrop(m_night, LoginArt::backdropSize * dpr);
    }
    p.drawImage(LoginArt::backdropFrame(size()), art);

    QLinearGradient veil(0, 0, width(), 0);
    if (m_night) {
        veil.setColorAt(0, QColor(0, 0, 0, qRound(255 * 0.85)));
        veil.setColorAt(0.4, QColor(0, 0, 0, qRound(255 * 0.3)));
    } else {
        veil.setColorAt(0, QColor(245, 240, 230, qRound(255 * 0.95)));
        veil.setColorAt(0.4, QColor(245, 240, 230, qRound(255 * 0.4)));
    }
    veil.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), veil);

    if (!m_night)
        m_shadow.paint(p, m_card->geometry(), LoginCard::radius, 24, QPoint(0, 8), QColor(0, 0, 0, 20));
}

void LoginScene::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

bool LoginScene::eventFilter(QObject *watched, QEvent *event)
{
    // Rows appearing or a longer error line change the card's height: keep it centred.
    if (watched == m_card && event->type() == QEvent::LayoutRequest)
        placeCard();
    return QWidget::eventFilter(watched, event);
}
