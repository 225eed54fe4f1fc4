/*
 * Draws the rows of the folder rail and turns mouse releases on them into calls on the page model.
 * Painting, clicks and tooltips use the same static rectangle helpers, so a target moves together
 * with what is drawn there. The delegate keeps no row state: it fetches the row from the rail
 * model by index each time, and the page supplies checks and device details. Row heights are added
 * up from the same figures that painting steps through, so a change to one needs the same change
 * in the other.
 */
#include "RailDelegate.h"

#include "DevicesPageModel.h"
#include "DevicesRailMenus.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"
#include "theme/ThemeStore.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

// rowHeight() adds this below the content and paint() cuts it off again, so the gap belongs to the
// row above it.
constexpr int kGap = 2; // between the rail's items
constexpr int kHeaderH = 32;

QColor strongInk(bool dark)
{
    return dark ? QColor(Qt::white) : QColor(28, 25, 23);
}

int line(int px, QFont::Weight w = QFont::Normal)
{
    return QvFont::lineHeight(QvFont::px(px, w));
}

} // namespace

RailDelegate::RailDelegate(RailModel *rail, ThemeStore *theme, QObject *parent)
    : QStyledItemDelegate(parent), m_rail(rail), m_theme(theme)
{}

// The theme pointer becomes null by itself when the store is destroyed; a fixed palette then keeps
// painting possible.
const QvPalette &RailDelegate::palette() const
{
    return m_theme ? m_theme->palette() : QvPalette::of(true);
}

QColor RailDelegate::deviceGreen(bool isDark)
{
    return isDark ? QColor(52, 199, 89) : QColor(16, 124, 65);
}

// When both flags are set, on wins and the checkmark is drawn instead of the dash. The painter is
// saved and restored because the pen and brush change on the way.
void RailDelegate::paintTreeCheck(QPainter &p, QPointF topLeft, bool on, bool partial, bool isDark)
{
    const QColor green = deviceGreen(isDark);
    const QRectF box(topLeft, QSizeF(15, 15));
    const QPainterPath shape = ChromePaint::continuousRect(box, 3.5);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (on || partial)
        p.fillPath(shape, green);
    const QColor border =
        on || partial ? green : (isDark ? QColor(255, 255, 255, int(0.32 * 255)) : QColor(192, 182, 168));
    // The outline is inset by 0.6, half the 1.2 pen, so the stroke stays inside the 15 × 15 box.
    // The corner radius shrinks by the same amount, from 3.5 to 2.9.
    p.setPen(QPen(border, 1.2));
    p.drawPath(ChromePaint::continuousRect(box.adjusted(0.6, 0.6, -0.6, -0.6), 2.9));
    if (on) {
        // Centred, the 9-point mark leaves 3 points on each side of the 15-point box. The device's
        // pixel ratio is passed on so the icon stays sharp on dense screens.
        p.drawPixmap(QRectF(box.center() - QPointF(4.5, 4.5), QSizeF(9, 9)).toRect(),
                     QvIcons::pixmap(u"checkmark"_s, 9, Qt::white,
                                     p.device() ? p.device()->devicePixelRatioF() : 1.0));
    } else if (partial) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(box.center() - QPointF(3.5, 1), QSizeF(7, 2)), 1, 1);
    }
    p.restore();
}

// Heights include the gap, so a header takes 32 + 2 = 34. A phone row is 5 + 18 + 2 + the ID line
// + 5 + 2, with 2 more and a 10-pixel-font line when it has a note. These steps must match the y
// positions in paintDevice(), or text would run into the next row.
int RailDelegate::rowHeight(const RailModel::Row &row)
{
    switch (row.kind) {
    case RailModel::Kind::header:
    case RailModel::Kind::authHeader:
        return kHeaderH + kGap;
    case RailModel::Kind::caption:
        return 12 + line(11, QFont::Bold) + 2 + kGap;
    case RailModel::Kind::empty:
    case RailModel::Kind::authEmpty:
        return 4 + line(11) + 4 + kGap;
    case RailModel::Kind::device:
        return 5 + 18 + 2 + line(11, QFont::DemiBold) + (row.note ? 2 + line(10, QFont::Medium) : 0) + 5 +
               kGap;
    }
    return kHeaderH;
}

// The width falls back to 200 while the option has no usable rectangle; the height depends on the
// row and the fonts, not on the width.
QSize RailDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return {option.rect.width() > 0 ? option.rect.width() : 200, rowHeight(m_rail->row(index.row()))};
}

// Centred in the 32-pixel header band rather than in the row, which is taller by the gap: (32 -
// 14) / 2 puts it 9 below the top.
QRect RailDelegate::arrowRect(const QRect &row)
{
    return QRect(row.left() + 8, row.top() + (kHeaderH - 14) / 2, 14, 14);
}

// Starts 28 from the left, after 8 of padding, the 14-wide arrow and 6 of spacing. At 18 × 18 it
// is larger than the 15-point box drawn in it, which makes it easier to hit.
QRect RailDelegate::headerCheckRect(const QRect &row)
{
    return QRect(row.left() + 8 + 14 + 6, row.top() + (kHeaderH - 18) / 2, 18, 18);
}

QRect RailDelegate::deviceCheckRect(const QRect &row)
{
    return QRect(row.left() + treeIndent, row.top() + 5, 18, 19);
}

// The + 1 is needed because QRect::right() is the last pixel inside, not the edge. For a row from
// 0 with width 200, right() is 199 and the button starts at 167, covering 167 to 180.
QRect RailDelegate::renameRect(const QRect &row)
{
    // From the right: 8 of padding, the 6-point probe dot, 5 of spacing, the 14-point button.
    return QRect(row.right() - 8 - 6 - 5 - 14 + 1, row.top() + 5 + 2, 14, 14);
}

// Expects the uncut row rectangle and a point in the same coordinates. In a header starting at x =
// 0 the arrow's enlarged area covers 6 to 23, the check box 28 to 45 and the title begins at 46.
// The strip between arrow and box answers to nothing, so a near miss does not trigger the wrong
// action.
RailDelegate::Zone RailDelegate::zoneAt(RailModel::Kind kind, const QRect &r, const QPoint &at)
{
    if (kind == RailModel::Kind::header || kind == RailModel::Kind::authHeader) {
        if (at.y() > r.top() + kHeaderH)
            return Zone::none;
        if (arrowRect(r).adjusted(-2, -4, 2, 4).contains(at))
            return Zone::arrow;
        if (headerCheckRect(r).contains(at))
            return Zone::check;
        if (at.x() > headerCheckRect(r).right())
            return Zone::title;
        return Zone::none;
    }
    // Captions and empty-block rows have no targets, and neither has the indent to the left of a
    // phone.
    if (kind != RailModel::Kind::device || at.x() < r.left() + treeIndent)
        return Zone::none;
    if (renameRect(r).contains(at))
        return Zone::rename;
    if (deviceCheckRect(r).contains(at))
        return Zone::check;
    // What remains of a phone row counts as text, including the probe dot and the gap below the
    // row.
    return Zone::text;
}

// Draws the rows entirely here without calling the base class, so the style adds no selection or
// hover look of its own. The painter's state is restored at the end so that fonts and pens do not
// leak into the next row.
void RailDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    const RailModel::Row &row = m_rail->row(index.row());
    // Hit testing uses the uncut rectangle, but the helpers measure from the left, top and right
    // edges, so both find the same places.
    const QRect r = option.rect.adjusted(0, 0, 0, -kGap);
    const QvPalette &p = palette();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (row.kind) {
    case RailModel::Kind::header:
    case RailModel::Kind::authHeader:
        paintHeader(*painter, r, row);
        break;
    case RailModel::Kind::device:
        paintDevice(*painter, r, row);
        break;
    case RailModel::Kind::caption:
        painter->setFont(QvFont::px(11, QFont::Bold));
        painter->setPen(p.textSecondary());
        painter->drawText(QRect(r.left() + 8, r.top() + 12, r.width() - 8, line(11, QFont::Bold)),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        break;
    case RailModel::Kind::empty:
    case RailModel::Kind::authEmpty:
        painter->setFont(QvFont::px(11));
        painter->setPen(p.textSecondary());
        painter->drawText(QRect(r.left() + treeIndent, r.top() + 4, r.width() - treeIndent, line(11)),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        break;
    }
    painter->restore();
}

void RailDelegate::paintHeader(QPainter &p, const QRect &r, const RailModel::Row &row) const
{
    const QvPalette &pal = palette();
    const bool dark = pal.isDark();
    if (m_rail->active(row))
        p.fillPath(ChromePaint::continuousRect(QRectF(r.left(), r.top(), r.width(), kHeaderH), 6),
                   dark ? QColor(255, 255, 255, int(0.06 * 255)) : QColor(0, 0, 0, int(0.04 * 255)));
    const bool open = m_rail->open(row);
    const QRect arrow = arrowRect(r);
    const QColor arrowInk = open ? strongInk(dark) : pal.textSecondary();
    p.drawPixmap(QRect(arrow.center() - QPoint(4, 4), QSize(8, 8)),
                 QvIcons::pixmap(open ? u"arrowtriangle.down.fill"_s : u"arrowtriangle.right.fill"_s, 8,
                                 arrowInk, p.device()->devicePixelRatioF()));
    // The box compares the block's devices with the page's check set. A tap on it passes the same
    // list to the page, so the box and the tap speak of the same phones.
    const auto check = DevicesPageModel::treeCheck(m_rail->checkGroup(row), m_rail->page()->checkSet());
    paintTreeCheck(p, QPointF(headerCheckRect(r).topLeft()) + QPointF(1.5, 1.5), check.on, check.partial,
                   dark);
    // Comes to 52 from the left (45 + 1 + 6), the same as treeIndent, so header titles line up
    // with the check boxes of the phones below.
    int x = headerCheckRect(r).right() + 1 + 6;
    const QFont titleFont = QvFont::px(13, QFont::Bold);
    const QFont countFont = QvFont::px(12, QFont::Medium);
    const QString count = u"("_s + QString::number(m_rail->count(row)) + u"台)"_s;
    const int countW = QFontMetrics(countFont).horizontalAdvance(count);
    // The count is measured first and the title gets what is left, so a long name is shortened
    // before the number is. In a 200-wide row with a count 40 wide, that is 199 - 8 - 4 - 40 - 4 -
    // 52 = 91. A negative room in a very narrow rail is raised to 0.
    const int room = r.right() - 8 - 4 - countW - 4 - x;
    const QString title =
        QFontMetrics(titleFont).elidedText(m_rail->title(row), Qt::ElideRight, qMax(0, room));
    p.setFont(titleFont);
    p.setPen(strongInk(dark));
    const QRect band(x, r.top(), r.right() - x, kHeaderH);
    p.drawText(band, Qt::AlignLeft | Qt::AlignVCenter, title);
    // Advances by the width of the shortened title, so the count follows right behind it instead
    // of standing at the right edge.
    x += QFontMetrics(titleFont).horizontalAdvance(title) + 4;
    p.setFont(countFont);
    p.setPen(pal.textSecondary());
    p.drawText(QRect(x, r.top(), countW + 2, kHeaderH), Qt::AlignLeft | Qt::AlignVCenter, count);
}

void RailDelegate::paintDevice(QPainter &p, const QRect &r, const RailModel::Row &row) const
{
    // The row holds just an id. If the page no longer knows that device, the row stays blank until
    // the model is synced.
    const DeviceItem *d = m_rail->page()->core().device(row.id);
    if (!d)
        return;
    const QvPalette &pal = palette();
    const bool dark = pal.isDark();
    const QColor green = deviceGreen(dark);
    const bool on = m_rail->page()->isOnWall(d->id);
    if (on)
        p.fillPath(ChromePaint::continuousRect(r, 6), ChromePaint::withAlpha(green, dark ? 0.15 : 0.08));
    paintTreeCheck(p, QPointF(r.left() + treeIndent + 1.5, r.top() + 5 + 2), on, false, dark);

    const int x = r.left() + treeIndent + 18 + 7;
    const int right = r.right() - 8;
    int y = r.top() + 5;
    const QRect rename = renameRect(r);
    // Six wide and 6 below the top of the 18-high title line, which centres it vertically. In a
    // 200-wide row it spans 186 to 192, 5 to the right of the rename button.
    const QRectF dot(right - 6 + 1, y + 6, 6, 6);
    p.drawPixmap(rename.adjusted(2, 2, -2, -2),
                 QvIcons::pixmap(u"square.and.pencil"_s, 10, ChromePaint::withAlpha(pal.textSecondary(), 0.8),
                                 p.device()->devicePixelRatioF()));
    p.setPen(Qt::NoPen);
    p.setBrush(d->isProbeConfirmed() ? ChromePaint::withAlpha(pal.textSecondary(), 0.35) : green);
    p.drawEllipse(dot);

    const QFont titleFont = QvFont::px(13, QFont::DemiBold);
    p.setFont(titleFont);
    p.setPen(green);
    // The title ends 5 before the rename button. In a 200-wide row, x is 52 + 18 + 7 = 77 and the
    // button starts at 167, which leaves 85.
    const int titleW = rename.left() - 5 - x;
    p.drawText(QRect(x, y, titleW, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(titleFont).elidedText(DevicesRailMenus::deviceTitleString(*d), Qt::ElideRight,
                                                  qMax(0, titleW)));
    y += 18 + 2;

    const QFont idFont = QvFont::px(11, QFont::DemiBold);
    const QString idText = u"ID:"_s + QString::number(d->id);
    const int lh = line(11, QFont::DemiBold);
    p.setFont(idFont);
    p.setPen(strongInk(dark));
    p.drawText(QRect(x, y, right - x, lh), Qt::AlignLeft | Qt::AlignVCenter, idText);
    const int daysX = x + QFontMetrics(idFont).horizontalAdvance(idText) + 8;
    const std::optional<qint64> days = d->daysLeft();
    // A phone without a day count is treated as 99 and stays green. With 7 days left or fewer the
    // label takes the primary colour; with 8 it is still green.
    const bool expiring = days.value_or(99) < 8;
    const QFont daysFont = QvFont::px(11, QFont::Medium);
    p.setFont(daysFont);
    p.setPen(expiring ? pal.primary() : green);
    p.drawText(QRect(daysX, y, qMax(0, right - daysX), lh), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(daysFont).elidedText(d->daysLeftLabel(), Qt::ElideRight, qMax(0, right - daysX)));
    y += lh + 2;

    // The note is shown under the same condition as the row's note flag set in RailModel::build(),
    // which rowHeight() uses to reserve the line. A grant to someone else takes precedence over
    // the shared mark.
    QString note;
    if (!d->authPeer.isEmpty())
        note = u"授权给 "_s + d->authPeer;
    else if (d->isShared)
        note = u"别人授权给我"_s;
    if (!note.isEmpty()) {
        const QFont f = QvFont::px(10, QFont::Medium);
        p.setFont(f);
        p.setPen(pal.textSecondary());
        p.drawText(QRect(x, y, right - x, line(10, QFont::Medium)), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(note, Qt::ElideRight, right - x));
    }
}

// Acts on the release of the left button, at the point where it is let go. Returning false leaves
// the event to the view; true means it was dealt with here.
bool RailDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonDblClick)
        return true; // a second click of a quick pair is a tap of its own (release below)
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    if (me->button() != Qt::LeftButton)
        return false;
    // Held as a copy, since a call on the page below can lead the rail model to sync and change
    // its row list while this function is still running.
    const RailModel::Row row = m_rail->row(index.row());
    const Zone zone = zoneAt(row.kind, option.rect, me->position().toPoint());
    DevicesPageModel *page = m_rail->page();
    if (row.kind == RailModel::Kind::header || row.kind == RailModel::Kind::authHeader) {
        const bool auth = row.kind == RailModel::Kind::authHeader;
        switch (zone) {
        case Zone::arrow:
            if (auth)
                page->toggleAuthOpen(RailModel::lensOf(row.block));
            else
                page->toggleGroupOpen(RailModel::folderOf(row.block));
            return true;
        case Zone::check:
            page->toggleGroup(m_rail->checkGroup(row));
            return true;
        case Zone::title:
            if (auth)
                page->tapAuthTitle(RailModel::lensOf(row.block));
            else
                page->tapFolderTitle(RailModel::folderOf(row.block));
            return true;
        default:
            return false;
        }
    }
    if (row.kind != RailModel::Kind::device)
        return false;
    // A tap on the pencil is consumed even if the device is gone, so it does not fall through to
    // putting the phone on the wall.
    if (zone == Zone::rename) {
        if (const DeviceItem *d = page->core().device(row.id))
            page->setPrompt(DevicePrompt::remark(*d));
        return true;
    }
    if (zone == Zone::check || zone == Zone::text) {
        page->toggleWall(row.id);
        return true;
    }
    return false;
}

// Chooses a tip by zone rather than by row. Where a row has no tip, the old one is hidden so it
// does not linger from a neighbouring zone, and true is returned so the view does not look for a
// tooltip itself.
bool RailDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                             const QModelIndex &index)
{
    if (!index.isValid())
        return false;
    const RailModel::Row &row = m_rail->row(index.row());
    if (row.kind != RailModel::Kind::device) {
        QToolTip::hideText();
        return true;
    }
    const Zone zone = zoneAt(row.kind, option.rect, event->pos());
    if (zone == Zone::check) {
        QToolTip::showText(event->globalPos(), m_rail->page()->isPersonal() ? kPersonalCheckTip : kCheckTip,
                           view);
        return true;
    }
    if (zone == Zone::rename) {
        QToolTip::showText(event->globalPos(), kRenameTip, view);
        return true;
    }
    QToolTip::hideText();
    return true;
}
