/*
 * Draws one row of an app list and reports double clicks on it. The picked state and the icon are
 * pushed in through setPicked and setIcon, which store the value and schedule a repaint.
 * paintEvent works out the whole layout from the current widget size at each paint, so no geometry
 * has to be kept in step with a resize.
 */
#include "AppPickRow.h"

#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kPadX = 8;
constexpr int kPadY = 5;
constexpr int kGap = 10;
} // namespace

AppPickRow::AppPickRow(ThemeStore *theme, const DeviceAppItem &app, QWidget *parent)
    : PlainButton(theme, app.name, {}, parent), m_app(app)
{
    setFont(QvFont::px(12));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AppPickRow::setPicked(bool picked)
{
    if (m_picked == picked)
        return;
    m_picked = picked;
    update();
}

void AppPickRow::setIcon(const QImage &image)
{
    m_icon = image;
    update();
}

QSize AppPickRow::sizeHint() const
{
    // 28 + 2 * 5 gives a height of 38, the same as in minimumSizeHint; with the Fixed vertical
    // policy only the width of a row varies.
    return {300, iconSize + 2 * kPadY};
}

QSize AppPickRow::minimumSizeHint() const
{
    return {100, iconSize + 2 * kPadY};
}

void AppPickRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A left double click ends here and does not reach PlainButton; other buttons keep the base
    // behaviour.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit doubleClicked();
        return;
    }
    PlainButton::mouseDoubleClickEvent(event);
}

void AppPickRow::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The opacity holds for everything painted after it: tint, icon and both texts.
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    if (m_picked)
        painter.fillPath(ChromePaint::continuousRect(rect(), 6), ChromePaint::withAlpha(p.primary(), 0.14));

    // Icon: a rounded tile with the picture filling it (aspect kept, overflow cropped), or the
    // name's first letter.
    const QRectF tile(kPadX, (height() - iconSize) / 2.0, iconSize, iconSize);
    const QPainterPath clip = ChromePaint::continuousRect(tile, 7);
    painter.fillPath(clip, p.surface2());
    if (!m_icon.isNull()) {
        // The clip has to end with the picture, or the name and bundle id drawn later would be cut
        // to the tile.
        painter.save();
        painter.setClipPath(clip);
        // A 56x28 picture keeps that size for the 28x28 tile; centred, it starts 14 pixels left of
        // the tile, and the clip hides 14 on each side.
        const QSizeF fill = QSizeF(m_icon.size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(tile.center().x() - fill.width() / 2, tile.center().y() - fill.height() / 2,
                            fill.width(), fill.height());
        painter.drawImage(target, m_icon);
        painter.restore();
    } else if (!m_app.name.isEmpty()) {
        painter.setFont(QvFont::px(12, QFont::Bold));
        painter.setPen(p.textSecondary());
        // The first user-perceived character (a surrogate pair stays whole).
        const QString first = m_app.name.left(m_app.name.at(0).isHighSurrogate() ? 2 : 1);
        painter.drawText(tile, Qt::AlignCenter, first);
    }

    painter.setFont(font());
    const QFontMetrics fm(font());
    int x = int(tile.right()) + kGap;
    const int right = width() - kPadX;
    // At width 300 the line runs from 46 to 292, 246 wide, so a name gets at most 147 and the
    // bundle id then starts at 203.
    const QRect line(x, 0, right - x, height());
    // A pixel to spare: the advance is rounded and a name that just fits must not be cut.
    const int nameW = qMin(fm.horizontalAdvance(m_app.name) + 1, line.width() * 3 / 5);
    painter.setPen(p.textPrimary());
    painter.drawText(QRect(x, 0, nameW, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(m_app.name, Qt::ElideRight, nameW));
    x += nameW + kGap;
    painter.setPen(p.textSecondary());
    // In a very narrow row x can pass right, hence the floor of 0 for the width.
    painter.drawText(QRect(x, 0, qMax(0, right - x), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(m_app.bundle, Qt::ElideRight, qMax(0, right - x)));
}
