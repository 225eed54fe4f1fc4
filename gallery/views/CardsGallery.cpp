// Device cards with fixture phones: home and wall styles, portrait and landscape, selected or not,
// lease tips, pills, the hold, probe and empty notices, and the device menus of both roles.

#include "GalleryRegistry.h"
#include "Specimen.h"

#include "cards/DeviceCardAction.h"
#include "cards/DevicePhoneCard.h"
#include "cards/DeviceThumbView.h"
#include "cards/PreviewWell.h"
#include "thumbs/DesktopThumbModel.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

namespace {

// A stand-in phone screen: a colour band, a clock and a few rows, like the stand-in's pictures.
QImage screen(const QColor &band, const QString &label)
{
    // 216 by 384 is a 9:16 portrait screen; the fixed coordinates below all assume it.
    QImage img(216, 384, QImage::Format_RGB32);
    img.fill(QColor(18, 20, 26));
    QPainter p(&img);
    p.fillRect(0, 0, 216, 70, band);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 90, 216, 40), Qt::AlignCenter, QStringLiteral("12:08"));
    f.setPixelSize(16);
    p.setFont(f);
    p.drawText(QRect(0, 140, 216, 30), Qt::AlignCenter, label);
    // Four bars at y 200, 240, 280 and 320; the last ends at 346, inside the 384 high image.
    for (int i = 0; i < 4; ++i)
        p.fillRect(20, 200 + i * 40, 176, 26, QColor(40, 46, 58));
    return img;
}

// The lease end is counted from the system date, so the number of days left is the same whenever
// the gallery runs: on 10 January, days = -3 gives 7 January at 12:00:00, and days = 0 gives noon
// of the same day.
DeviceItem phone(qint64 id, const QString &name, int days, const QString &probe = {})
{
    DeviceItem d;
    d.id = id;
    d.name = name;
    d.expire = QDate::currentDate().addDays(days).toString(Qt::ISODate) + QStringLiteral(" 12:00:00");
    d.probeSeverity = probe;
    d.subtitle = QStringLiteral("华东一区");
    return d;
}

// What the thumbnail is fed. Only picture supplies an image and only hold sets the hold flag.
// probe and empty feed the model the same thing, no image and no hold; what sets a probe card
// apart is the severity given to phone().
enum class Look { picture, hold, probe, empty };

// Builds one card without a parent; the Specimen row it goes into takes it over. band colours the
// drawn screen and so matters only for Look::picture.
DevicePhoneCard *card(AppContext &ctx, const DeviceItem &d, DeviceCardStyle style, bool selected, Look look,
                      bool landscape = false, const QColor &band = QColor(232, 163, 61))
{
    auto *c = new DevicePhoneCard(ctx, d, style);
    c->setSelected(selected);
    c->setLandscape(landscape);
    // The call below is queued with this model as its context: it runs once renderOne() processes
    // events, and is dropped if the model is destroyed first. The image is captured by value
    // because this function has returned by then.
    DesktopThumbModel *m = c->well()->thumb()->model();
    const QImage picture = look == Look::picture ? screen(band, DevicePhoneCard::displayNick(d)) : QImage();
    // After the view's first settling (signed out here, which clears any hold).
    QMetaObject::invokeMethod(m, [m, picture, look] { m->showFixture(picture, look == Look::hold); },
                              Qt::QueuedConnection);
    // Only wall cards change width with the orientation, 330 turned and 196 upright; a home card
    // is homeCardW wide either way.
    const int w = style == DeviceCardStyle::home ? QvPalette::homeCardW : (landscape ? 330 : 196);
    // The height is asked for last, when style and orientation are already set, and the size is
    // fixed so that the row layout can neither stretch nor squeeze the card.
    c->setFixedSize(w, c->heightForWidth(w));
    return c;
}

QWidget *homeCards(AppContext &ctx, const QvPalette &)
{
    auto *s = new Specimen(ctx.theme, ctx.palette(), QStringLiteral("首页卡片"),
                           QStringLiteral("DevicePhoneCard · home"));
    using S = DeviceCardStyle;
    // Leases of 30, 7, 0 and -3 days run from far off through ending today to already over, so
    // each card has a different lease to tell about. The second card is the selected one.
    s->addRow(QStringLiteral("画面"),
              {card(ctx, phone(100001, QStringLiteral("主力机 A"), 30), S::home, false, Look::picture),
               card(ctx, phone(100002, QStringLiteral("游戏挂机"), 7), S::home, true, Look::picture,
                    false, QColor(0, 180, 160)),
               card(ctx, phone(100003, QStringLiteral("测试机"), 0), S::home, false, Look::picture, false,
                    QColor(120, 90, 220)),
               card(ctx, phone(12, QStringLiteral("12"), -3), S::home, false, Look::picture, false,
                    QColor(220, 60, 80))});
    // The three looks without a picture side by side: hold, probe, empty.
    s->addRow(QStringLiteral("提示"),
              {card(ctx, phone(100005, QStringLiteral("备用机"), 40), S::home, false, Look::hold),
               card(ctx, phone(100006, QStringLiteral("掉线机"), 40, QStringLiteral("掉线")), S::home, false,
                    Look::probe),
               card(ctx, phone(100007, QString(), 3), S::home, false, Look::empty)});
    return s;
}

QWidget *wallCards(AppContext &ctx, const QvPalette &)
{
    auto *s = new Specimen(ctx.theme, ctx.palette(), QStringLiteral("云机墙卡片"),
                           QStringLiteral("DevicePhoneCard · wall"));
    using S = DeviceCardStyle;
    // The third phone has both a probe severity and a picture, which shows how the two combine;
    // the fourth is on hold with a lease that ended yesterday.
    s->addRow(QStringLiteral("竖屏"),
              {card(ctx, phone(100001, QStringLiteral("主力机 A"), 30), S::wall, false, Look::picture),
               card(ctx, phone(100002, QStringLiteral("游戏挂机"), 7), S::wall, true, Look::picture, false,
                    QColor(0, 180, 160)),
               card(ctx, phone(100003, QStringLiteral("维护机"), 0, QStringLiteral("严重")), S::wall, false,
                    Look::picture, false, QColor(120, 90, 220)),
               card(ctx, phone(100004, QStringLiteral("暂停机"), -1), S::wall, false, Look::hold)});
    // Built ahead of the row because setStaff() has to be called on the card itself; it is the
    // only card on these sheets with the staff flag.
    auto *staff = card(ctx, phone(100006, QStringLiteral("掉线机"), 60, QStringLiteral("掉线")), S::wall, true,
                       Look::probe);
    staff->setStaff(true);
    // Two turned cards of width 330 share the row with two upright ones of width 196, so heights
    // differ and the row centres them vertically.
    s->addRow(QStringLiteral("横屏 · 提示"),
              {card(ctx, phone(12, QStringLiteral("#12"), 20), S::wall, false, Look::picture, true),
               card(ctx, phone(100009, QStringLiteral("横屏机"), 5), S::wall, true, Look::picture, true,
                    QColor(0, 180, 160)),
               staff, card(ctx, phone(100007, QString(), 90), S::wall, false, Look::empty)});
    return s;
}

// A menu drawn in place, as it looks when it pops up.
QWidget *inlineMenu(const QList<DeviceMenuEntry> &entries)
{
    QMenu *menu = DeviceContextMenuLayout::renderMenu(entries, {}, nullptr, false);
    // A QMenu is a popup window by default. As a plain widget it is placed by the sheet's layout
    // and drawn as part of the sheet when renderOne() grabs it.
    menu->setWindowFlags(Qt::Widget);
    // Holds the menu at the size its entries ask for, whatever room the row has.
    menu->setFixedSize(menu->sizeHint());
    return menu;
}

QWidget *menus(AppContext &ctx, const QvPalette &)
{
    auto *s = new Specimen(ctx.theme, ctx.palette(), QStringLiteral("设备菜单"),
                           QStringLiteral("DeviceContextMenuLayout.wallMenu"));
    // The first menu is the staff one. The other two differ only in the second argument, so any
    // difference between them comes from that flag.
    s->addRow(QStringLiteral("员工 · 个人"),
              {inlineMenu(DeviceContextMenuLayout::wallMenu(true, false, QString(), true)),
               inlineMenu(DeviceContextMenuLayout::wallMenu(false, false, QStringLiteral("peer"), false)),
               inlineMenu(DeviceContextMenuLayout::wallMenu(false, true, QStringLiteral("peer"), false))});
    return s;
}

// The adds run during static initialisation, before main() reads the registry. The chain stops at
// the first add that returns false, leaving the views after it unregistered; main() then finds the
// problem and renders nothing.
const bool registered = GalleryRegistry::add(QStringLiteral("device-cards-home"), homeCards, {820, 760})
                        && GalleryRegistry::add(QStringLiteral("device-cards-wall"), wallCards, {1120, 1000})
                        && GalleryRegistry::add(QStringLiteral("device-menus"), menus, {760, 720});
} // namespace
