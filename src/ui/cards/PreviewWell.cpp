/*
 * Paints the picture area of a device card in three layers: a cached fill drawn by the well
 * itself, the thumbnail view above it, and an overlay child with dimming, pills, button and lease
 * tip. State is read from the card, not copied: refresh() pushes it into the thumbnail, and
 * painting and hit tests ask for it again. The clip shape, the fill, the overlay picture and the
 * tip are each kept with the values they were made from and rebuilt when those differ. Mouse
 * events pass through both children, so the well alone decides between opening the menu and
 * opening the phone.
 */
#include "cards/PreviewWell.h"

#include "cards/DevicePhoneCard.h"
#include "cards/DeviceThumbView.h"
#include "chrome/ChromePaint.h"
#include "common/LookCache.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"

#include <QHash>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {
QFont pillFont()
{
    return QvFont::px(10, QFont::DemiBold);
}

QFont tipFont()
{
    return QvFont::px(10, QFont::Bold);
}

// One capsule label as StatusPill draws it.
QRectF drawPill(QPainter &p, const QPointF &bottomLeft, const QString &text, const QColor &tone, bool dark)
{
    // The capsule is 6 px wider than the text on each side and 2 px taller above and below. It
    // grows upwards from the given corner, and its rectangle is returned so that the next pill can
    // start beside it.
    const QFont f = pillFont();
    const QSizeF size(QFontMetrics(f).horizontalAdvance(text) + 12, QvFont::lineHeight(f) + 4);
    const QRectF r(QPointF(bottomLeft.x(), bottomLeft.y() - size.height()), size);
    p.fillPath(ChromePaint::capsule(r), ChromePaint::withAlpha(tone, dark ? 0.18 : 0.12));
    p.setFont(f);
    p.setPen(tone);
    p.drawText(r.adjusted(6, 2, -6, -2), Qt::AlignCenter, text);
    return r;
}
} // namespace

// Everything drawn above the thumbnail; it takes no clicks (the well does).
class PreviewWell::Overlay : public QWidget
{
public:
    explicit Overlay(PreviewWell *well) : QWidget(well), m_well(well)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Drawn once per look and kept: a live picture repaints this layer with every frame. Its
        // look names no phone, so the cards of a wall share a few of these.
        const qreal dpr = devicePixelRatioF();
        // The pixel ratio is part of the key because the pixmap is made at device pixels: a well
        // moved to a screen of another scale needs another one.
        const QString key = m_well->overlayKey() + QLatin1Char('@') + QString::number(dpr);
        if (key != m_key || m_cache.isNull()) {
            static LookCache<QPixmap> shared;
            // A picture drawn for one card can be handed to another with the same key. Whatever
            // paintOverlay() takes from the card must therefore show in overlayKey(), or a card
            // could wear another's look.
            m_cache = shared.get(key, [&] {
                QPixmap overlay((QSizeF(size()) * dpr).toSize());
                overlay.setDevicePixelRatio(dpr);
                overlay.fill(Qt::transparent);
                QPainter cp(&overlay);
                cp.setRenderHint(QPainter::Antialiasing);
                m_well->paintOverlay(cp);
                cp.end();
                return overlay;
            });
            m_key = key;
        }
        QPainter p(this);
        p.drawPixmap(0, 0, m_cache);
    }

private:
    PreviewWell *m_well;
    QPixmap m_cache;
    QString m_key;
};

PreviewWell::PreviewWell(const AppContext &ctx, DevicePhoneCard *card)
    : QWidget(card), m_ctx(ctx), m_card(card)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    const bool live = card->style() == DeviceCardStyle::wall && !card->casting();
    m_thumb = new DeviceThumbView(ctx, card->device().id, live, this);
    m_thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Created after the thumbnail, since a later sibling is stacked on top. Both children must
    // exist before refresh(), which uses them unchecked.
    m_overlay = new Overlay(this);
    setToolTip(QString());
    refresh();
}


qreal PreviewWell::aspect() const
{
    return m_card->isLandscapeWall() ? 16.0 / 9.0 : 9.0 / 16.0;
}

qreal PreviewWell::cornerRadius() const
{
    return m_card->style() == DeviceCardStyle::home ? 10 : 0;
}

int PreviewWell::heightForWidth(int width) const
{
    // A portrait well 180 wide gives 180 / (9/16) = 320; a landscape one 320 wide gives 180. A
    // negative width gives 0.
    return qMax(0, qRound(width / aspect()));
}

void PreviewWell::refresh()
{
    const DeviceItem &d = m_card->device();
    m_thumb->setDeviceId(d.id);
    m_thumb->setLive(m_card->style() == DeviceCardStyle::wall && !m_card->casting());
    m_thumb->setTurned(m_card->isLandscapeWall());
    // Needed even when the size stays: a change of style or of the card's face alters the clip
    // shape without any resize event.
    layoutThumb();
    update();
    m_overlay->update();
}

void PreviewWell::layoutThumb()
{
    m_thumb->setGeometry(rect());
    m_overlay->setGeometry(rect());
    m_thumb->setClipShape(clipShape());
}

QPainterPath PreviewWell::clipShape() const
{
    const int style = int(m_card->style());
    // The face is moved from the card's coordinates into the well's. With the well 40 px down the
    // card, a face starting at y = 0 starts at y = -40 here, so its top corners fall outside the
    // well and do not round it.
    const QRectF face = QRectF(m_card->faceRect()).translated(-QPointF(pos()));
    if (style == m_shapeStyle && size() == m_shapeSize && face == m_shapeFace)
        return m_shape;
    if (m_card->style() == DeviceCardStyle::home) {
        m_shape = ChromePaint::continuousRect(QRectF(rect()), cornerRadius());
    } else {
        // Wall wells are square-cornered inside a card clipped to radius 12.
        QPainterPath own;
        own.addRect(QRectF(rect()));
        m_shape = ChromePaint::continuousRect(face, 12).intersected(own);
    }
    m_shapeStyle = style;
    m_shapeSize = size();
    m_shapeFace = face;
    return m_shape;
}

QRegion PreviewWell::solidRegion() const
{
    // A continuous corner of radius 12 curves over its first 18.4 pixels along each edge.
    constexpr int kCorner = 20;
    const QRect r = rect();
    // Corner squares of 20 px would meet or overlap at 40 px or less. The empty answer makes
    // paintEvent() fill everything.
    if (r.width() <= 2 * kCorner || r.height() <= 2 * kCorner)
        return {};
    QRegion solid(r);
    solid -= QRect(r.topLeft(), QSize(kCorner, kCorner));
    // QRect::right() is the last column inside, hence the + 1: a well 180 wide has right() = 179,
    // and this square covers columns 160 to 179.
    solid -= QRect(QPoint(r.right() + 1 - kCorner, r.top()), QSize(kCorner, kCorner));
    solid -= QRect(QPoint(r.left(), r.bottom() + 1 - kCorner), QSize(kCorner, kCorner));
    solid -= QRect(QPoint(r.right() + 1 - kCorner, r.bottom() + 1 - kCorner), QSize(kCorner, kCorner));
    return solid;
}

void PreviewWell::paintEvent(QPaintEvent *event)
{
    // An opaque picture covers this fill away from the corners: a live frame repaints little here.
    QRegion todo = event->region();
    // The fill may be left out only where the thumbnail really covers it, so it has to be opaque,
    // visible and exactly as large as the well. The corners are still painted, because the
    // picture's antialiased edge blends with what is beneath.
    if (m_thumb->opaquePicture() && m_thumb->isVisible() && m_thumb->geometry() == rect())
        todo -= solidRegion();
    if (todo.isEmpty())
        return;
    // Repainted under every step of a scrolling wall: the antialiased shape is drawn once.
    const QPainterPath shape = clipShape();
    const QRgb color = m_ctx.palette().previewBg().rgba();
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (m_bg.size() != pixels || m_bg.devicePixelRatio() != dpr || m_bgColor != color || m_bgShape != shape) {
        m_bg = QPixmap(pixels);
        m_bg.setDevicePixelRatio(dpr);
        m_bg.fill(Qt::transparent);
        QPainter bp(&m_bg);
        bp.setRenderHint(QPainter::Antialiasing);
        bp.fillPath(shape, QColor::fromRgba(color));
        m_bgShape = shape;
        m_bgColor = color;
    }
    QPainter p(this);
    // The source rectangle is in the pixmap's own pixels: at a ratio of 2, a 30x40 piece at (10,
    // 20) is read from (20, 40) at 60x80.
    for (const QRect &r : todo)
        p.drawPixmap(r, m_bg, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
}

bool PreviewWell::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // Only the button has a tip. On home cards its rectangle is empty and contains no point,
        // so the tip is hidden there. Passing the rectangle to showText() also takes the tip away
        // once the pointer leaves the button.
        if (moreButtonRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), QStringLiteral("更多操作"), this, moreButtonRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void PreviewWell::resizeEvent(QResizeEvent *)
{
    layoutThumb();
}

QRect PreviewWell::moreButtonRect() const
{
    if (m_card->style() != DeviceCardStyle::wall)
        return {};
    // In a well 200 wide the button starts at x = 166 and ends with column 191, leaving 8 px to
    // the edge.
    return QRect(width() - 8 - 26, 8, 26, 26);
}

QStringList PreviewWell::pillTexts() const
{
    // paintOverlay() chooses the same labels by itself, so a change to a pill has to be made in
    // both places.
    QStringList out{m_card->device().isProbeConfirmed() ? QStringLiteral("维护") : QStringLiteral("在线")};
    if (m_card->casting())
        out.append(QStringLiteral("投屏中"));
    return out;
}

QString PreviewWell::overlayKey() const
{
    // The tip's text goes in rather than the expiry, so phones with different dates but the same
    // tip share a picture. The position counts because a wall well's clip depends on where it lies
    // in the card; x = 3, y = 40 becomes 400003.
    const DeviceItem &d = m_card->device();
    return QStringLiteral("%1x%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(width())
        .arg(height())
        .arg(m_ctx.palette().isDark())
        .arg(m_card->selected())
        .arg(int(m_card->style()))
        .arg(d.isProbeConfirmed())
        .arg(m_card->casting())
        .arg(tipText())
        .arg(QPointF(pos()).x() + QPointF(pos()).y() * 10000);
}

namespace {
// Today's date, read from the system clock at most once a second: the lease tip is asked for on
// every repaint of a well, and the local date costs a time-zone lookup.
QDate today()
{
    static qint64 second = -1;
    static QDate day;
    // Whole seconds: 5001 ms and 5999 ms both give 5 and share one date lookup. A new day is thus
    // noticed within a second of midnight.
    const qint64 now = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (now != second) {
        second = now;
        day = QDate::currentDate();
    }
    return day;
}
} // namespace

QString PreviewWell::tipText() const
{
    const QDate day = today();
    const QString &expire = m_card->device().expire;
    // The day is compared too, so the tip moves on after midnight although the expiry is
    // unchanged. The first call always computes, as a default QDate equals no real day. A tip that
    // came to depend on another device field would need that field here.
    if (day != m_tipDay || expire != m_tipExpire) {
        m_tip = DevicePhoneCard::leaseTip(m_card->device(), day).value_or(QString());
        m_tipDay = day;
        m_tipExpire = expire;
    }
    return m_tip;
}

void PreviewWell::paintOverlay(QPainter &p)
{
    const QvPalette &pal = m_ctx.palette();
    const bool dark = pal.isDark();
    p.setClipPath(clipShape());
    const QRectF r = rect();
    if (!m_card->selected())
        p.fillRect(r, ChromePaint::withAlpha(Qt::black, dark ? 0.18 : 0.04));
    // In a well 320 high the shade runs from clear at y = 280 to half black at y = 320, behind the
    // pills.
    QLinearGradient shade(0, r.bottom() - 40, 0, r.bottom());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, ChromePaint::withAlpha(Qt::black, 0.5));
    p.fillRect(QRectF(r.left(), r.bottom() - 40, r.width(), 40), shade);

    // Pills, bottom leading corner.
    QPointF at(8, r.bottom() - 8);
    const bool probe = m_card->device().isProbeConfirmed();
    const QRectF first = drawPill(p, at, probe ? QStringLiteral("维护") : QStringLiteral("在线"),
                                  probe ? pal.danger() : pal.success(), dark);
    if (m_card->casting())
        drawPill(p, QPointF(first.right() + 4, at.y()), QStringLiteral("投屏中"), pal.primary(), dark);

    // Corner column, top trailing corner.
    qreal y = 8;
    const QRect more = moreButtonRect();
    if (!more.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.fillPath(ChromePaint::continuousRect(QRectF(more), 8), ChromePaint::withAlpha(Qt::black, 0.45));
        const int s = QvIcons::boxFor(12);
        // QRect::center() rounds down for an even side, which the + 1 makes up for: with the
        // button at x = 166 and an icon 16 wide, 178 - 8 + 1 = 171 leaves 5 px on both sides.
        p.drawPixmap(more.center().x() - s / 2 + 1, more.center().y() - s / 2 + 1,
                     QvIcons::pixmap(QStringLiteral("ellipsis"), s, Qt::white, devicePixelRatioF()));
        // The tip goes 4 px below the button: bottom() is 33, so y becomes 38. Without a button it
        // stays at 8.
        y = more.bottom() + 1 + 4;
    }
    const QString tip = tipText();
    if (!tip.isEmpty()) {
        const QFont f = tipFont();
        const QSizeF size(QFontMetrics(f).horizontalAdvance(tip) + 12, QvFont::lineHeight(f) + 6);
        const QRectF box(r.right() + 1 - 8 - size.width(), y, size.width(), size.height());
        p.fillPath(ChromePaint::capsule(box), pal.primary());
        p.setFont(f);
        p.setPen(dark ? QColor(26, 18, 11) : QColor(Qt::white));
        p.drawText(box.adjusted(6, 3, -6, -3), Qt::AlignCenter, tip);
    }
}

void PreviewWell::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button while the left one is held clears the flag, so that click no longer
    // opens the phone.
    m_pressed = event->button() == Qt::LeftButton;
    if (!m_pressed)
        return QWidget::mousePressEvent(event);
    const QRect more = moreButtonRect();
    if (!more.isEmpty() && more.contains(event->position().toPoint())) {
        // Cleared before the menu opens, so the release ending this press does not also open the
        // phone.
        m_pressed = false;
        m_card->openMenu(mapToGlobal(more.bottomLeft()));
    }
}

void PreviewWell::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is taken and cleared before any exit, so one press opens the phone at most once.
    // Letting go outside the well cancels the click.
    const bool was = m_pressed;
    m_pressed = false;
    if (!was || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    m_card->fireOpen();
}
