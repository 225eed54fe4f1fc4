/*
 * Draws one phone as a home or wall card around a child well that shows its preview, and turns
 * clicks and menu picks into callbacks. Geometry starts from faceRect(): the well is placed in it,
 * and the caption or rail with their controls follow from the well, so painting and hit tests use
 * the same rectangles. A wall card is composed into a cached pixmap, over chrome shared by cards
 * that look alike; a home card is drawn directly on each paint. Changes to the phone or its state
 * set m_faceStale, and the next paint rebuilds the pixmap.
 */
#include "cards/DevicePhoneCard.h"

#include "cards/DeviceThumbView.h"
#include "cards/PreviewWell.h"
#include "chrome/ChromePaint.h"
#include "common/LookCache.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"
#include "windows/CastWindowManager.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHash>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

namespace {
constexpr int kHomePad = 10;
constexpr int kHomeGap = 8;
// Left free on each side of a wall face for its shadow; home cards have no such margin.
constexpr int kWallShadowMargin = 8;

QColor ink(bool dark)
{
    return dark ? QColor(Qt::white) : QColor(28, 25, 23);
}

QString trimmedBlank(const QString &s)
{
    // Blanks and line breaks of any kind.
    return s.trimmed();
}
} // namespace

DevicePhoneCard::DevicePhoneCard(const AppContext &ctx, const DeviceItem &device, Style style, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_device(device), m_style(style)
{
    setAttribute(Qt::WA_Hover, false);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets a parent layout ask heightForWidth(), since the card's height depends on the well's
    // proportions.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    m_well = new PreviewWell(ctx, this);
    // Theme and window manager are both optional; without one, the card simply gets no refresh
    // from it.
    if (m_ctx.theme)
        connect(m_ctx.theme, &ThemeStore::changed, this, &DevicePhoneCard::refreshAll);
    if (m_ctx.windows)
        connect(m_ctx.windows, &CastWindowManager::openIdsChanged, this, &DevicePhoneCard::refreshAll);
    layoutWell();
}

DevicePhoneCard::~DevicePhoneCard() = default;

void DevicePhoneCard::setDevice(const DeviceItem &device)
{
    // An unchanged phone keeps the cached face, so a list update that repeats the same data costs
    // no repaint.
    if (device == m_device)
        return;
    m_device = device;
    refreshAll();
}

void DevicePhoneCard::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    refreshAll();
}

void DevicePhoneCard::setLandscape(bool landscape)
{
    if (landscape == m_landscape)
        return;
    m_landscape = landscape;
    // Turning the card changes its preferred size, so the parent layout is told. The well is
    // placed here as well, because no resizeEvent() follows if the card keeps its size.
    updateGeometry();
    layoutWell();
    refreshAll();
}

void DevicePhoneCard::setStaff(bool staff)
{
    if (staff == m_isStaff)
        return;
    m_isStaff = staff;
    // Staff status changes only the pencil and the room for the name, so the well needs no
    // refresh.
    m_faceStale = true;
    update();
}

bool DevicePhoneCard::inView() const
{
    return m_well->thumb()->inView();
}

void DevicePhoneCard::setInView(bool inView)
{
    m_well->thumb()->setInView(inView);
}

void DevicePhoneCard::setStartsDeferred(bool deferred)
{
    m_well->thumb()->setStartsDeferred(deferred);
}

bool DevicePhoneCard::casting() const
{
    return m_ctx.windows && m_ctx.windows->openIds().contains(m_device.id);
}

QString DevicePhoneCard::displayNick(const DeviceItem &device)
{
    const QString name = trimmedBlank(device.name);
    const QString id = QString::number(device.id);
    // A name that merely repeats the id counts as unnamed, since the id is shown anyway: for phone
    // 1024, both "1024" and "#1024" give the placeholder.
    if (name.isEmpty() || name == id || name == QLatin1Char('#') + id)
        return QStringLiteral("未命名");
    return name;
}

std::optional<QString> DevicePhoneCard::leaseTip(const DeviceItem &device, QDate today)
{
    const std::optional<qint64> days = device.daysLeft(today);
    // Only the last week gets a tip: 8 days or no end date gives none, 7 gives "7天", 0 gives "今天"
    // and -1 gives "到期".
    if (!days || *days > 7)
        return std::nullopt;
    if (*days < 0)
        return QStringLiteral("到期");
    if (*days == 0)
        return QStringLiteral("今天");
    return QString::number(*days) + QStringLiteral("天");
}

QColor DevicePhoneCard::batchGreen(bool isDark)
{
    return isDark ? QColor(52, 199, 89) : QColor(16, 124, 65);
}

void DevicePhoneCard::fire(DeviceCardAction action)
{
    // A page's action handler takes over every action, including those handled below. Without one,
    // only select, copy and cast have an effect.
    if (m_onAction) {
        m_onAction(action);
        return;
    }
    switch (action) {
    case DeviceCardAction::select:
        if (m_onToggleSelect)
            m_onToggleSelect();
        break;
    case DeviceCardAction::copy:
        if (QClipboard *cb = QGuiApplication::clipboard()) {
            cb->clear();
            cb->setText(QString::number(m_device.id));
        }
        break;
    case DeviceCardAction::cast:
        if (m_onOpen)
            m_onOpen();
        break;
    default:
        break;
    }
}

void DevicePhoneCard::fireOpen()
{
    if (m_onOpen)
        m_onOpen();
}

QList<DeviceMenuEntry> DevicePhoneCard::menuEntries() const
{
    return DeviceContextMenuLayout::wallMenu(m_isStaff, m_device.isShared, m_device.authPeer,
                                             m_isStaff && m_device.leaseIdle, m_style);
}

void DevicePhoneCard::openMenu(const QPoint &globalPos)
{
    // The callback holds a guarded pointer, so a pick that arrives after the card is destroyed
    // does nothing.
    QPointer<DevicePhoneCard> self(this);
    QMenu *menu = DeviceContextMenuLayout::renderMenu(menuEntries(), [self](DeviceCardAction a) {
        if (self)
            self->fire(a);
    }, this);
    // Announced before the menu is shown, so a receiver can still reach it first. popup() returns
    // at once, and the menu deletes itself when it closes.
    emit menuOpened(menu);
    menu->popup(globalPos);
}

int DevicePhoneCard::shadowMargin() const
{
    return m_style == Style::wall ? kWallShadowMargin : 0;
}

QRect DevicePhoneCard::faceRect() const
{
    const int m = shadowMargin();
    return rect().adjusted(m, m, -m, -m);
}

QRect DevicePhoneCard::wellRect() const
{
    const QRect face = faceRect();
    if (m_style == Style::home) {
        const QRect inner = face.adjusted(kHomePad, kHomePad, -kHomePad, -kHomePad);
        // The width is fixed first and the well then names its own height. heightForWidth() makes
        // the same calculation, and the two must stay in step or the rows below the well would not
        // fit.
        return QRect(inner.topLeft(), QSize(inner.width(), m_well->heightForWidth(inner.width())));
    }
    if (m_landscape) {
        // The rail takes its fixed width first; a face narrower than the rail leaves a well of
        // width 0, not a negative one.
        const int w = qMax(0, face.width() - railWidth);
        return QRect(face.topLeft(), QSize(w, m_well->heightForWidth(w)));
    }
    return QRect(face.topLeft(), QSize(face.width(), m_well->heightForWidth(face.width())));
}

QRect DevicePhoneCard::captionRect() const
{
    // Empty for home and landscape cards. The checkbox, pencil and name rectangles build on this
    // one and come out empty too, which switches off their clicks and tips.
    if (m_style != Style::wall || m_landscape)
        return {};
    const QRect well = wellRect();
    // QRect::bottom() is the last row inside the rectangle, so the next free row is one further: a
    // well from 8 with height 300 ends at 307 and the caption starts at 308.
    return QRect(well.left(), well.bottom() + 1, well.width(), captionHeight);
}

QRect DevicePhoneCard::checkboxRect() const
{
    const QRect cap = captionRect();
    if (cap.isEmpty())
        return {};
    return QRect(cap.left() + 8, cap.center().y() - 7, 15, 15);
}

QRect DevicePhoneCard::pencilRect() const
{
    const QRect cap = captionRect();
    if (cap.isEmpty() || m_isStaff)
        return {};
    // A 26 px square, 4 px from the caption's right edge. right() is inclusive, hence the + 1:
    // with a right edge of 187 the square starts at 158 and ends at 183, leaving 184 to 187 free.
    return QRect(cap.right() - 4 - 26 + 1, cap.center().y() - 13, 26, 26);
}

QRect DevicePhoneCard::nameRect() const
{
    const QRect cap = captionRect();
    if (cap.isEmpty())
        return {};
    // Keeps 6 px clear on both sides of the name. In a caption from 8 to 187 the checkbox ends at
    // 30 and the pencil starts at 158, so the name runs from 37 to 151.
    const int left = checkboxRect().right() + 1 + 6;
    // Staff cards have an empty pencil rectangle, so its left edge cannot serve as the limit; the
    // name then runs to 4 px before the caption's edge.
    const int right = m_isStaff ? cap.right() - 4 : pencilRect().left() - 6 - 1;
    // On a very narrow card the right limit can fall left of the start; qMax() keeps the rectangle
    // from turning inside out.
    return QRect(QPoint(left, cap.top() + 4), QPoint(qMax(left, right), cap.bottom() - 4));
}

QRect DevicePhoneCard::railRect() const
{
    if (!isLandscapeWall())
        return {};
    const QRect well = wellRect();
    return QRect(well.right() + 1, well.top(), railWidth, well.height());
}

int DevicePhoneCard::heightForWidth(int width) const
{
    const int m = shadowMargin();
    const int faceW = width - 2 * m;
    if (m_style == Style::home) {
        const int inner = faceW - 2 * kHomePad;
        // Adds up what paintHome() stacks: padding, well, gap, name line, gap, id line, padding.
        // The fonts and gaps must match those used there, or the last line would be cut off or
        // leave a hole.
        return m_well->heightForWidth(inner) + 2 * kHomePad + 2 * kHomeGap
               + QvFont::lineHeight(QvFont::px(QvPalette::fontBody, QFont::DemiBold))
               + QvFont::lineHeight(QvFont::px(QvPalette::fontCaption));
    }
    // A landscape card has its rail beside the well and no caption, so only the shadow margins are
    // added.
    if (m_landscape)
        return m_well->heightForWidth(qMax(0, faceW - railWidth)) + 2 * m;
    return m_well->heightForWidth(faceW) + captionHeight + 2 * m;
}

QSize DevicePhoneCard::sizeHint() const
{
    // The wall widths are those of the face, to which the margins are added: 180 + 16 = 196
    // upright and 300 + 16 = 316 in landscape.
    const int w = m_style == Style::home ? QvPalette::homeCardW : (m_landscape ? 300 : 180) + 2 * shadowMargin();
    return {w, heightForWidth(w)};
}

void DevicePhoneCard::layoutWell()
{
    m_well->setGeometry(wellRect());
}

void DevicePhoneCard::refreshAll()
{
    // Only marks the face; the pixmap is redrawn in the next paint, so several changes before it
    // cost one redraw.
    m_faceStale = true;
    m_well->refresh();
    update();
}

void DevicePhoneCard::resizeEvent(QResizeEvent *)
{
    m_faceStale = true;
    layoutWell();
}

bool DevicePhoneCard::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // Empty rectangles contain no point, so home cards, landscape cards and a staff card's
        // missing pencil fall through to hiding the tip. Passing the rectangle to showText() lets
        // the tip vanish once the pointer leaves it.
        if (checkboxRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), QStringLiteral("勾选后参与批量主页 / 安装 / 换机等命令"), this,
                               checkboxRect());
        else if (pencilRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), QStringLiteral("修改云机名称"), this, pencilRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void DevicePhoneCard::paintEvent(QPaintEvent *event)
{
    // Inside the well the card shows only around the well's rounded corners: a live picture's
    // repaint leaves little or nothing of the card to draw.
    QRegion todo = event->region();
    // The region comes in the well's own coordinates, so it is shifted to the card's before it is
    // subtracted.
    if (m_well && m_well->isVisible())
        todo -= m_well->solidRegion().translated(m_well->pos());
    if (todo.isEmpty())
        return;
    QPainter p(this);
    if (m_style == Style::wall) {
        // Rectangle by rectangle: plain copies, where a clip region would blend span by span.
        const QPixmap &face = wallFace();
        // The source rectangle of drawPixmap() is in the pixmap's own pixels, the target in widget
        // units. At a ratio of 2, a target at (10, 20) of 30 by 40 reads from (20, 40) a piece of
        // 60 by 80.
        const qreal dpr = face.devicePixelRatio();
        for (const QRect &r : todo)
            p.drawPixmap(r, face, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
        return;
    }
    // Painting is already clipped to the event's region, so a clip is set only when the well has
    // taken something out of it.
    if (todo != event->region())
        p.setClipRegion(todo);
    p.setRenderHint(QPainter::Antialiasing);
    paintHome(p);
}

const QPixmap &DevicePhoneCard::wallFace()
{
    const QvPalette &pal = palette();
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // The flag covers changes made through the card's setters. Size, pixel ratio and colours can
    // change without them, so they are compared with the values the pixmap was drawn for.
    if (!m_faceStale && m_face.size() == pixels && m_face.devicePixelRatio() == dpr
        && m_faceDark == pal.isDark() && m_facePrimary == pal.primary().rgba())
        return m_face;
    // A pixmap of the right size is reused; the transparent fill then clears the old picture,
    // whose shadow and text would otherwise show through the new one.
    if (m_face.size() != pixels)
        m_face = QPixmap(pixels);
    m_face.setDevicePixelRatio(dpr);
    m_face.fill(Qt::transparent);
    QPainter p(&m_face);
    // Shared chrome goes below and this phone's own text on top, so renaming a phone redraws only
    // its text.
    p.drawPixmap(0, 0, wallChrome());
    p.setRenderHint(QPainter::Antialiasing);
    paintWallText(p);
    m_faceStale = false;
    m_faceDark = pal.isDark();
    m_facePrimary = pal.primary().rgba();
    return m_face;
}

QPixmap DevicePhoneCard::wallChrome()
{
    // Every card of one size and look has the same chrome: a new row of cards draws it once.
    static LookCache<QPixmap> shared;
    const QvPalette &pal = palette();
    const qreal dpr = devicePixelRatioF();
    // The key must name everything paintWallChrome() depends on: size, pixel ratio, colours,
    // selection, orientation, and staff status for the pencil. A value left out would let a card
    // show the chrome of one that looks different. Nothing that belongs to a single phone may be
    // drawn into the chrome.
    const QString key = QStringLiteral("%1x%2@%3|%4|%5|%6|%7|%8")
                            .arg(width())
                            .arg(height())
                            .arg(dpr)
                            .arg(pal.isDark())
                            .arg(pal.primary().rgba())
                            .arg(m_selected)
                            .arg(m_landscape)
                            .arg(m_isStaff);
    return shared.get(key, [&] {
        QPixmap chrome((QSizeF(size()) * dpr).toSize());
        chrome.setDevicePixelRatio(dpr);
        chrome.fill(Qt::transparent);
        QPainter p(&chrome);
        p.setRenderHint(QPainter::Antialiasing);
        paintWallChrome(p);
        // Painting ends before the pixmap is returned, so it is not copied or moved while a
        // painter is still active on it.
        p.end();
        return chrome;
    });
}

void DevicePhoneCard::paintHome(QPainter &p)
{
    const QvPalette &pal = palette();
    const bool dark = pal.isDark();
    const QRectF face = faceRect();
    // The half-pixel inset puts a 1 px outline on pixel centres, where it stays sharp and inside
    // the face.
    const QPainterPath shape = ChromePaint::continuousRect(face.adjusted(0.5, 0.5, -0.5, -0.5), QvPalette::radiusCard);
    p.fillPath(shape, dark ? QColor(30, 37, 48) : QColor(Qt::white));
    QPen pen;
    pen.setMiterLimit(10);
    if (m_selected) {
        pen.setColor(pal.primary());
        pen.setWidthF(2);
    } else if (dark) {
        pen.setColor(ChromePaint::withAlpha(Qt::white, 0.06));
        pen.setWidthF(0); // a hairline, as drawn by the platform for width 0
    } else {
        pen.setColor(QColor(232, 227, 218));
        pen.setWidthF(1);
    }
    p.strokePath(shape, pen);

    const QRect well = wellRect();
    const QFont nickFont = QvFont::px(QvPalette::fontBody, QFont::DemiBold);
    const int nickH = QvFont::lineHeight(nickFont);
    // The name line starts one gap below the well, and the id line one gap below the name;
    // heightForWidth() reserves exactly this space.
    const QRect nick(well.left(), well.bottom() + 1 + kHomeGap, well.width(), nickH);
    p.setFont(nickFont);
    p.setPen(ink(dark));
    p.drawText(nick, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(nickFont).elidedText(displayNick(m_device), Qt::ElideRight, nick.width()));

    const QFont idFont = QvFont::px(QvPalette::fontCaption);
    const QFont daysFont = QvFont::px(QvPalette::fontCaption, QFont::Medium);
    const QRect row(well.left(), nick.bottom() + 1 + kHomeGap, well.width(), QvFont::lineHeight(idFont));
    p.setFont(idFont);
    p.setPen(pal.textSecondary());
    p.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, QLatin1Char('#') + QString::number(m_device.id));
    const std::optional<qint64> days = m_device.daysLeft();
    p.setFont(daysFont);
    // Seven days or fewer, expired leases included, are drawn in the accent colour. A phone
    // without an end date keeps the secondary colour.
    p.setPen(days && *days < 8 ? pal.primary() : pal.textSecondary());
    p.drawText(row, Qt::AlignRight | Qt::AlignVCenter, m_device.daysLeftLabel());
}

void DevicePhoneCard::paintWallChrome(QPainter &p)
{
    const QvPalette &pal = palette();
    const bool dark = pal.isDark();
    const QRect face = faceRect();
    const QColor shadowColor = ChromePaint::withAlpha(Qt::black, dark ? 0.25 : 0.06);
    // Drawn before the clip is set, because the shadow lies outside the face and the clip would
    // cut it away.
    m_shadow.paint(p, face, 12, m_selected ? 10 : 4, QPoint(0, 2), shadowColor);

    const QPainterPath shape = ChromePaint::continuousRect(QRectF(face), 12);
    p.save();
    // The caption and rail are filled as plain rectangles; this clip gives them the face's rounded
    // corners. It is lifted before the outline is stroked, so that line is not trimmed.
    p.setClipPath(shape);
    // The well paints itself (a child); the card paints what lies beside or below it.
    if (m_landscape)
        paintRail(p);
    else
        paintCaption(p);
    p.restore();

    QPen pen;
    if (m_selected) {
        pen = QPen(batchGreen(dark), 2);
    } else {
        pen = QPen(dark ? ChromePaint::withAlpha(Qt::white, 0.06) : QColor(232, 227, 218), 1);
    }
    p.strokePath(ChromePaint::continuousRect(QRectF(face).adjusted(0.5, 0.5, -0.5, -0.5), 12), pen);
}

void DevicePhoneCard::paintWallText(QPainter &p)
{
    // The texts lie well inside the caption or rail, clear of the outline and the corners.
    if (m_landscape)
        paintRailText(p);
    else
        paintCaptionText(p);
}

void DevicePhoneCard::paintCaption(QPainter &p)
{
    const QvPalette &pal = palette();
    const bool dark = pal.isDark();
    const QColor green = batchGreen(dark);
    const QRect cap = captionRect();
    if (m_selected)
        p.fillRect(cap, ChromePaint::withAlpha(green, dark ? 0.18 : 0.10));
    else
        p.fillRect(cap, dark ? QColor(26, 29, 36) : QColor(248, 249, 250));

    const QRectF box = QRectF(checkboxRect());
    const QPainterPath boxPath = ChromePaint::continuousRect(box, 3.5);
    if (m_selected)
        p.fillPath(boxPath, green);
    const QColor border = m_selected ? green : (dark ? ChromePaint::withAlpha(Qt::white, 0.32) : QColor(192, 182, 168));
    // The inset of 0.6 is half the pen's width, so the stroke's outer edge meets the edge of the
    // box instead of spilling over it.
    p.strokePath(ChromePaint::continuousRect(box.adjusted(0.6, 0.6, -0.6, -0.6), 3.0), QPen(border, 1.2));
    if (m_selected) {
        const QPixmap tick = QvIcons::pixmap(QStringLiteral("checkmark"), 9, Qt::white, devicePixelRatioF());
        // Half of the 9 px tick is taken off each way to centre it: a box starting at 16 has its
        // middle at 23.5, so the tick spans 19 to 28.
        p.drawPixmap(QPointF(box.center().x() - 4.5, box.center().y() - 4.5), tick);
    }

    const QRect pencil = pencilRect();
    // Staff cards have no pencil, which is why staff status is part of the chrome's cache key.
    if (!pencil.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(ChromePaint::withAlpha(pal.primary(), 0.16));
        p.drawEllipse(QRectF(pencil));
        const int s = QvIcons::boxFor(12);
        // QRect::center() rounds down for an even width: a circle from 158 to 183 gives 170, while
        // its true middle lies at 171. The + 1 makes up for that.
        p.drawPixmap(pencil.center().x() - s / 2 + 1, pencil.center().y() - s / 2 + 1,
                     QvIcons::pixmap(QStringLiteral("square.and.pencil"), s, pal.primary(), devicePixelRatioF()));
    }
}

void DevicePhoneCard::paintCaptionText(QPainter &p)
{
    const bool dark = palette().isDark();
    const QRect name = nameRect();
    const QFont nickFont = QvFont::px(12, QFont::Bold);
    const QFont idFont = QvFont::px(10, QFont::Medium);
    const int nickH = QvFont::lineHeight(nickFont);
    const int idH = QvFont::lineHeight(idFont);
    // Centres both lines as one block with 1 px between them. With lines of 15 and 12 px the block
    // is 28 high, so it starts 14 px above the middle of the name's rectangle.
    const int top = name.center().y() - (nickH + 1 + idH) / 2;
    p.setFont(nickFont);
    p.setPen(ink(dark));
    p.drawText(QRect(name.left(), top, name.width(), nickH), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(nickFont).elidedText(displayNick(m_device), Qt::ElideRight, name.width()));
    p.setFont(idFont);
    p.setPen(QColor(139, 148, 163));
    p.drawText(QRect(name.left(), top + nickH + 1, name.width(), idH), Qt::AlignLeft | Qt::AlignVCenter,
               QLatin1Char('#') + QString::number(m_device.id));
}

void DevicePhoneCard::paintRail(QPainter &p)
{
    const bool dark = palette().isDark();
    p.fillRect(railRect(), dark ? QColor(26, 29, 36) : QColor(244, 245, 247));
}

void DevicePhoneCard::paintRailText(QPainter &p)
{
    const bool dark = palette().isDark();
    const QRect rail = railRect();
    p.save();
    p.setClipRect(rail);
    const QFont f = QvFont::px(11, QFont::Bold);
    p.setFont(f);
    p.setPen(dark ? QColor(200, 205, 214) : QColor(92, 99, 112));
    // The text runs along the rail, so the rail's height limits its length, less 8 px at each end.
    const int boxW = qMax(0, rail.height() - 16);
    const QString text = QStringLiteral("ID: ") + QString::number(m_device.id) + QStringLiteral("  名称: ")
                         + displayNick(m_device);
    // The origin moves to the rail's centre before the rotation, so the text turns about that
    // point and its rectangle can be laid out evenly around zero.
    p.translate(QRectF(rail).center());
    p.rotate(-90); // reads from bottom to top
    const int h = QvFont::lineHeight(f);
    p.drawText(QRectF(-boxW / 2.0, -h / 2.0, boxW, h), Qt::AlignCenter,
               QFontMetrics(f).elidedText(text, Qt::ElideRight, boxW));
    p.restore();
}

void DevicePhoneCard::mousePressEvent(QMouseEvent *event)
{
    // Forgets any earlier press, so a release can only complete the press that came just before
    // it.
    m_pressZone = {};
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    // The first zone under the pointer is remembered. Empty zones are skipped, so a home card
    // never records one and its release does nothing.
    for (const QRect &zone : {checkboxRect(), nameRect(), pencilRect(), railRect()}) {
        if (!zone.isEmpty() && zone.contains(pos)) {
            m_pressZone = zone;
            return;
        }
    }
}

void DevicePhoneCard::mouseReleaseEvent(QMouseEvent *event)
{
    const QRect zone = m_pressZone;
    m_pressZone = {};
    // A click counts only when the left button is released inside the zone where it went down;
    // dragging out of it cancels the click.
    if (event->button() != Qt::LeftButton || zone.isEmpty() || !zone.contains(event->position().toPoint()))
        return;
    if (zone == pencilRect()) {
        // Straight to the page's handler: without one a pencil does nothing.
        if (m_onAction)
            m_onAction(DeviceCardAction::remark);
        return;
    }
    // The checkbox, the name and the landscape rail all toggle the selection.
    if (m_onToggleSelect)
        m_onToggleSelect();
}

void DevicePhoneCard::contextMenuEvent(QContextMenuEvent *event)
{
    openMenu(event->globalPos());
    // An accepted event is not passed on to the parent widget, so only this card's menu opens.
    event->accept();
}
