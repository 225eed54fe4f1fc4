#include "LoginScene.h"

#include "LoginArt.h"
#include "LoginCard.h"

#include <QApplication>
#include <QEvent>
#include <QWheelEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

LoginScene::LoginScene(LoginCard *card, QWidget *parent) : QWidget(parent), m_card(card)
{
    setObjectName(QStringLiteral("loginScene"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    card->setParent(this);
    card->installEventFilter(this);
    // Tabbing to a row scrolled out of a short window brings it into view.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this,
                           [this](QWidget *, QWidget *now) { ensureVisible(now); });
}

LoginScene::~LoginScene()
{
    // The card's fields go after this destructor, in QWidget's, and a focused one moves the
    // application's focus as it goes: no longer a scene to scroll.
    disconnect(m_focusWatch);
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

int LoginScene::cardTopFor(int cardHeight, int height, bool night, int scroll)
{
    const int margin = marginFor(night);
    // Centred with its clear space around it while that fits; a shorter window takes the clear
    // space first, and one shorter than the card itself scrolls it.
    if (cardHeight + 2 * margin <= height)
        return (height - cardHeight - 2 * margin) / 2 + margin;
    if (cardHeight <= height)
        return (height - cardHeight) / 2;
    return -qBound(0, scroll, cardHeight - height);
}

void LoginScene::placeCard()
{
    const int w = cardWidthFor(width());
    m_card->setCardWidth(w);
    const int h = m_card->hasHeightForWidth() ? m_card->heightForWidth(w) : m_card->sizeHint().height();
    m_scroll = h > height() ? qBound(0, m_scroll, h - height()) : 0;
    m_card->setGeometry(cardLeftFor(width(), m_night), cardTopFor(h, height(), m_night, m_scroll), w, h);
    update();
}

void LoginScene::scrollBy(int dy)
{
    const int before = m_scroll;
    m_scroll = qMax(0, m_scroll + dy);
    placeCard();
    if (m_scroll != before)
        update();
}

void LoginScene::ensureVisible(QWidget *widget)
{
    if (!widget || !m_card->isAncestorOf(widget) || m_card->height() <= height())
        return;
    const QRect r(widget->mapTo(this, QPoint(0, 0)), widget->size());
    if (r.top() < 0)
        scrollBy(r.top() - 8);
    else if (r.bottom() >= height())
        scrollBy(r.bottom() - height() + 9);
}

void LoginScene::wheelEvent(QWheelEvent *event)
{
    if (m_card->height() <= height()) {
        QWidget::wheelEvent(event);
        return;
    }
    const int dy = event->pixelDelta().isNull() ? -event->angleDelta().y() / 3 : -event->pixelDelta().y();
    scrollBy(dy);
    event->accept();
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
