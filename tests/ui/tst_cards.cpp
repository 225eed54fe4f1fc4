/*
 * Tests device cards from their action names and menu layout up to the pixels they draw. The menu
 * tests read the entry list directly, then render it and trigger it. The painting tests put
 * made-up screens into the thumbnail model through showFixture and compare the result with a plain
 * QPainter drawing, with a full repaint of the window, or with a newly built card. Each test makes
 * its own context ahead of its cards, so the context outlives them, and only the last one puts a
 * theme in it.
 */
#include "cards/DeviceCardAction.h"
#include "cards/DevicePhoneCard.h"
#include "cards/DeviceThumbView.h"
#include "cards/PreviewWell.h"
#include "chrome/ChromePaint.h"
#include "theme/ThemeStore.h"
#include "thumbs/DesktopThumbModel.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {
DeviceItem phone(qint64 id, const QString &name = QStringLiteral("云机A"))
{
    DeviceItem d;
    d.id = id;
    d.name = name;
    // Thirty days lies well beyond the seven that leaseTip reports, so a card built from this has
    // no expiry tip unless a test overwrites expire.
    d.expire = QDate::currentDate().addDays(30).toString(Qt::ISODate);
    return d;
}

// A phone screen with detail everywhere: a diagonal gradient, a grid and a dark top-left block,
// so that scaling, cropping and turning the wrong way all show.
QImage screenPicture(QSize size, int hue)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    // The second colour sits a third of the colour circle away from the first: hue 30 runs to 150,
    // and hue 200 wraps round from 320 at most. Tests use 30 and 200 to get two pictures that
    // cannot be mistaken for each other.
    g.setColorAt(0, QColor::fromHsv(hue, 200, 250));
    g.setColorAt(1, QColor::fromHsv((hue + 120) % 360, 220, 120));
    p.fillRect(img.rect(), g);
    p.setPen(QColor(255, 255, 255, 160));
    for (int x = 0; x < size.width(); x += 13)
        p.drawLine(x, 0, x, size.height());
    for (int y = 0; y < size.height(); y += 17)
        p.drawLine(0, y, size.width(), y);
    // Drawn last so that it hides the grid beneath it. It is the only mark that tells one corner
    // from the others, which is what exposes a picture turned the wrong way.
    p.fillRect(QRect(0, 0, size.width() / 3, size.height() / 4), QColor(20, 20, 30));
    return img;
}

// The picture as a paint with a clip path and a scaling draw puts it into the view.
QImage drawnDirectly(const QImage &img, QSize size, const QPainterPath &clip, bool turned)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // An empty path stands for "no shape" here. Setting it as the clip would shut out the whole
    // picture, so it is skipped.
    if (!clip.isEmpty())
        p.setClipPath(clip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The scale is worked out in the picture's own orientation, so for a turned view the sides are
    // swapped first: a 220×124 view is treated as a 124×220 box.
    QSizeF box(size);
    if (turned)
        box.transpose();
    // Taking the larger ratio fills the box and lets the rest hang over. For 400×300 in 128×228
    // the ratios are 0.32 and 0.76, so the picture is drawn at 304×228 and loses 88 pixels on each
    // side.
    const qreal scale = qMax(box.width() / img.width(), box.height() / img.height());
    const QSizeF shown(img.width() * scale, img.height() * scale);
    // The origin moves to the centre before the turn, so the picture rotates about the middle of
    // the view and the crop stays even on both sides. The negative angle is anticlockwise: the top
    // of the picture ends up on the left.
    p.translate(size.width() / 2.0, size.height() / 2.0);
    if (turned)
        p.rotate(-90);
    p.drawImage(QRectF(QPointF(-shown.width() / 2, -shown.height() / 2), shown), img);
    return out;
}

// The largest difference of any channel of any pixel.
int largestDifference(const QImage &a, const QImage &b)
{
    // Both sides are brought to one premultiplied format first. Whatever colour a fully
    // transparent pixel carried then counts as zero, so clipped corners compare equal.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // 256 is more than two channels can ever differ by (255), so a wrong size fails every upper
    // limit. It would pass a "greater than" check, so such a check needs the size settled
    // beforehand.
    if (x.size() != y.size())
        return 256;
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *l = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *r = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            for (int shift : {0, 8, 16, 24})
                worst = qMax(worst, qAbs(int((l[col] >> shift) & 0xff) - int((r[col] >> shift) & 0xff)));
    }
    return worst;
}

// Counts the paints a widget receives.
class PaintCounter : public QObject
{
public:
    // Runs on from the moment the filter is installed and is not reset; a test notes the value and
    // waits for it to grow.
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event through, so the watched widget still paints. True would
        // swallow the paint and the test would look at an unpainted widget.
        return false;
    }
};

// Flattens entries to "section/title" so that order, grouping and wording are checked in one
// string comparison. An entry without a section begins with the slash, as "/弹出独立窗口" does.
QStringList titles(const QList<DeviceMenuEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out.append(e.section + QLatin1Char('/') + e.title);
    return out;
}
} // namespace

// Qt Test runs the private slots in the order declared, and a slot with a partner named the same
// plus _data runs once per row of it. The class has no fields, so tests share nothing through it;
// the clipboard is shared by the whole application, and a test that reads it writes a known text
// first.
class TestCards : public QObject
{
    Q_OBJECT
private slots:
    void actionTable();
    void rawValueLookup_data();
    void rawValueLookup();
    void menuLayout_data();
    void menuLayout();
    void menuDestructiveAndPeer();
    void homeMenuLeavesOutGroupSection();
    void renderedMenuFiresOnce();
    void displayNick_data();
    void displayNick();
    void leaseTip_data();
    void leaseTip();
    void fireRules();
    void pencilAndRail();
    void wellClickOpensAndMoreButtonShowsMenu();
    void preparedPicture_data();
    void preparedPicture();
    void preparedPictureFollowsItsInputs();
    void liveFrameRepaintMatchesFullPaint_data();
    void liveFrameRepaintMatchesFullPaint();
    void wallCardRepaintsEveryChange_data();
    void wallCardRepaintsEveryChange();
};

void TestCards::actionTable()
{
    const QList<DeviceCardAction> all = DeviceCardActions::all();
    QCOMPARE(all.size(), 20);
    QCOMPARE(DeviceCardActions::rawValue(all.first()), QStringLiteral("cast"));
    QCOMPARE(DeviceCardActions::title(DeviceCardAction::reconnect), QStringLiteral("重连"));
    QCOMPARE(DeviceCardActions::systemImage(DeviceCardAction::auth), QStringLiteral("key"));
    QCOMPARE(DeviceCardActions::systemImage(DeviceCardAction::authBack), QStringLiteral("key"));
    QCOMPARE(DeviceCardActions::title(DeviceCardAction::opsGroup), QStringLiteral("移动分组"));
    // The round trip also proves that no two actions share a raw value: the lookup could return
    // only one of them and the other would fail here.
    for (DeviceCardAction a : all)
        QCOMPARE(DeviceCardActions::fromRawValue(DeviceCardActions::rawValue(a)), std::optional(a));
}

void TestCards::rawValueLookup_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("found");
    // The lookup is exact: the case must match, the empty string finds nothing, and the title
    // shown to the user is not accepted in place of the raw value.
    QTest::newRow("authBack") << QStringLiteral("authBack") << true;
    QTest::newRow("capital") << QStringLiteral("AuthBack") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("title") << QStringLiteral("重启") << false;
}

void TestCards::rawValueLookup()
{
    QFETCH(QString, raw);
    QFETCH(bool, found);
    QCOMPARE(DeviceCardActions::fromRawValue(raw).has_value(), found);
}

void TestCards::menuLayout_data()
{
    QTest::addColumn<bool>("staff");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("idle");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("tail");
    const QString head = QStringLiteral("/弹出独立窗口|控制/主页|控制/多任务|控制/重连|控制/重启|");
    // The count includes the five entries of the common head. This row has 5 + 8 = 13; "勾选/取消" is
    // a single title that contains a slash, so slashes cannot be used to count entries.
    QTest::newRow("staff leased") << true << false << QString() << false << 13
                                  << QStringLiteral("控制/网络|快捷/勾选/取消|快捷/复制设备号|快捷/截一张|应用/安装应用|"
                                                    "应用/启动应用|应用/卸载应用|运维/修改设备名");
    // An idle phone gives staff three more entries, the 分组 section, which takes 13 to 16. The row
    // below is idle too but not staff, and gets no such section.
    QTest::newRow("staff idle") << true << false << QString() << true << 16
                                << QStringLiteral("控制/网络|快捷/勾选/取消|快捷/复制设备号|快捷/截一张|应用/安装应用|"
                                                  "应用/启动应用|应用/卸载应用|分组/上架可售|分组/标维修|分组/移动分组|"
                                                  "运维/修改设备名");
    QTest::newRow("own") << false << false << QString() << true << 15
                         << QStringLiteral("快捷/勾选/取消|快捷/复制设备号|快捷/截一张|应用/安装应用|应用/启动应用|"
                                           "应用/卸载应用|归属/修改设备名|归属/去续费|归属/授权给他人|归属/移机转让");
    // Naming a peer on a phone that is not shared adds the entry for taking the grant back (15 to
    // 16). In the next row the phone is shared, so the authorise, take back and transfer entries
    // give way to 退回授权 alone, which makes 14.
    QTest::newRow("granted away") << false << false << QStringLiteral("peer") << false << 16
                                  << QStringLiteral("快捷/勾选/取消|快捷/复制设备号|快捷/截一张|应用/安装应用|"
                                                    "应用/启动应用|应用/卸载应用|归属/修改设备名|归属/去续费|"
                                                    "归属/授权给他人|归属/收回对 peer 的授权|归属/移机转让");
    QTest::newRow("granted to me") << false << true << QStringLiteral("peer") << false << 14
                                   << QStringLiteral("快捷/勾选/取消|快捷/复制设备号|快捷/截一张|应用/安装应用|"
                                                     "应用/启动应用|应用/卸载应用|归属/修改设备名|归属/去续费|"
                                                     "归属/退回授权");
    Q_UNUSED(head);
}

void TestCards::menuLayout()
{
    QFETCH(bool, staff);
    QFETCH(bool, shared);
    QFETCH(QString, peer);
    QFETCH(bool, idle);
    QFETCH(int, count);
    QFETCH(QString, tail);
    const auto entries = DeviceContextMenuLayout::wallMenu(staff, shared, peer, idle);
    QCOMPARE(entries.size(), count);
    const QString head = QStringLiteral("/弹出独立窗口|控制/主页|控制/多任务|控制/重连|控制/重启|");
    // The head is the same for every row: the rows vary only what follows the restart entry.
    QCOMPARE(titles(entries).join(QLatin1Char('|')), head + tail);
}

void TestCards::menuDestructiveAndPeer()
{
    QStringList destructive;
    // Three menus that between them hold every entry the layout rows list: staff with an idle
    // phone, a phone granted to the user, and a phone the user granted away. Titles found in more
    // than one menu are collected once.
    for (const auto &[staff, shared, peer, idle] :
         {std::tuple{true, false, QString(), true}, std::tuple{false, true, QStringLiteral("p"), false},
          std::tuple{false, false, QStringLiteral("p"), false}}) {
        for (const auto &e : DeviceContextMenuLayout::wallMenu(staff, shared, peer, idle)) {
            if (e.destructive && !destructive.contains(e.title))
                destructive.append(e.title);
        }
    }
    // Both lists are sorted because only the set of destructive titles matters here, not the menu
    // they were first met in.
    destructive.sort();
    QStringList want{QStringLiteral("重启"), QStringLiteral("卸载应用"), QStringLiteral("退回授权")};
    want.sort();
    QCOMPARE(destructive, want);

    // A blank peer still names the grant; the entry fires authBack and is not destructive.
    const auto blank = DeviceContextMenuLayout::wallMenu(false, false, QStringLiteral("  "), false);
    const auto it = std::find_if(blank.begin(), blank.end(),
                                 [](const DeviceMenuEntry &e) { return e.action == DeviceCardAction::authBack; });
    QVERIFY(it != blank.end());
    // The peer's name goes in as it is, without trimming: two blanks from the name plus one on
    // either side make the four in a row.
    QCOMPARE(it->title, QStringLiteral("收回对    的授权"));
    QVERIFY(!it->destructive);
    QCOMPARE(it->icon, QStringLiteral("key"));
}

void TestCards::homeMenuLeavesOutGroupSection()
{
    const auto home = DeviceContextMenuLayout::wallMenu(true, false, QString(), true, DeviceCardStyle::home);
    // The same arguments give 16 entries on the wall; without the three of the 分组 section, 13
    // remain.
    QCOMPARE(home.size(), 13);
    for (const auto &e : home)
        QVERIFY(e.section != QStringLiteral("分组"));
}

void TestCards::renderedMenuFiresOnce()
{
    QWidget host;
    QList<DeviceCardAction> fired;
    const auto entries = DeviceContextMenuLayout::wallMenu(false, false, QStringLiteral("peer"), false);
    QMenu *menu = DeviceContextMenuLayout::renderMenu(entries, [&](DeviceCardAction a) { fired.append(a); }, &host,
                                                      false);
    QStringList sections;
    QList<QAction *> buttons;
    for (QAction *a : menu->actions()) {
        // Section headings are actions of the menu as well, told apart by a property. They have to
        // be sorted out before the indexes of the remaining actions can be matched with the
        // entries.
        if (a->property("sectionTitle").toBool())
            sections.append(a->text());
        else if (!a->isSeparator())
            buttons.append(a);
    }
    // Four headings, though the entries have five different sections: the first entry's section is
    // empty and gets no heading.
    QCOMPARE(sections, (QStringList{QStringLiteral("控制"), QStringLiteral("快捷"), QStringLiteral("应用"),
                                    QStringLiteral("归属")}));
    QCOMPARE(buttons.size(), entries.size());
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i]->text(), entries[i].title);
        QCOMPARE(buttons[i]->property("destructive").toBool(), entries[i].destructive);
        buttons[i]->trigger();
    }
    // Each action was triggered once, so equal sizes mean that none fired twice or not at all. The
    // loop below then checks that each one reported its own action and not, say, that of the last
    // entry.
    QCOMPARE(fired.size(), entries.size());
    for (int i = 0; i < fired.size(); ++i)
        QCOMPARE(fired[i], entries[i].action);
}

void TestCards::displayNick_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // Each row is shown on a phone with id 12. A name that is blank or merely repeats that id,
    // with or without the hash, counts as no name; "#13" is somebody's choice and stays.
    // Surrounding white space is cut off.
    QTest::newRow("blank") << QStringLiteral(" \n ") << QStringLiteral("未命名");
    QTest::newRow("id") << QStringLiteral("12") << QStringLiteral("未命名");
    QTest::newRow("hash id") << QStringLiteral("#12") << QStringLiteral("未命名");
    QTest::newRow("other id") << QStringLiteral("#13") << QStringLiteral("#13");
    QTest::newRow("padded") << QStringLiteral("  主力机 \n") << QStringLiteral("主力机");
}

void TestCards::displayNick()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(DevicePhoneCard::displayNick(phone(12, name)), shown);
}

void TestCards::leaseTip_data()
{
    QTest::addColumn<QString>("expire");
    QTest::addColumn<QString>("tip");
    const QDate today(2026, 5, 10);
    // Seven days is the last value that gives a tip, and eight gives none. The time after the date
    // does not disturb the reading. Today and past days have words of their own, and text that is
    // not a date gives no tip.
    QTest::newRow("7") << today.addDays(7).toString(Qt::ISODate) + QStringLiteral(" 10:00:00") << QStringLiteral("7天");
    QTest::newRow("8") << today.addDays(8).toString(Qt::ISODate) << QString();
    QTest::newRow("0") << today.toString(Qt::ISODate) << QStringLiteral("今天");
    QTest::newRow("-3") << today.addDays(-3).toString(Qt::ISODate) << QStringLiteral("到期");
    QTest::newRow("1") << today.addDays(1).toString(Qt::ISODate) << QStringLiteral("1天");
    QTest::newRow("unparsable") << QStringLiteral("永久") << QString();
}

void TestCards::leaseTip()
{
    QFETCH(QString, expire);
    QFETCH(QString, tip);
    DeviceItem d = phone(1);
    d.expire = expire;
    // The day is passed in, so the rows hold whenever the test runs. No tip and an empty tip both
    // come out as an empty string here and are not told apart.
    QCOMPARE(DevicePhoneCard::leaseTip(d, QDate(2026, 5, 10)).value_or(QString()), tip);
}

void TestCards::fireRules()
{
    AppContext ctx;
    DevicePhoneCard card(ctx, phone(4242), DeviceCardStyle::wall);
    int opened = 0, toggled = 0;
    card.setOnOpen([&] { ++opened; });
    card.setOnToggleSelect([&] { ++toggled; });
    QApplication::clipboard()->setText(QStringLiteral("x"));
    // As long as no onAction is set the card carries out what it can itself: copy puts the id on
    // the clipboard, select calls the toggle callback and cast the open callback. Reboot moves
    // neither counter.
    card.fire(DeviceCardAction::copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("4242"));
    card.fire(DeviceCardAction::select);
    card.fire(DeviceCardAction::cast);
    card.fire(DeviceCardAction::reboot);
    QCOMPARE(opened, 1);
    QCOMPARE(toggled, 1);

    QList<DeviceCardAction> got;
    // Once onAction is set it takes over completely. The counters stay at 1 and the clipboard
    // keeps its "x", so an owner that sets it must also handle copy, select and cast.
    card.setOnAction([&](DeviceCardAction a) { got.append(a); });
    QApplication::clipboard()->setText(QStringLiteral("x"));
    for (DeviceCardAction a : {DeviceCardAction::copy, DeviceCardAction::select, DeviceCardAction::cast})
        card.fire(a);
    QCOMPARE(got, (QList{DeviceCardAction::copy, DeviceCardAction::select, DeviceCardAction::cast}));
    QCOMPARE(opened, 1);
    QCOMPARE(toggled, 1);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("x"));
}

void TestCards::pencilAndRail()
{
    AppContext ctx;
    DevicePhoneCard card(ctx, phone(7), DeviceCardStyle::wall);
    card.resize(200, card.heightForWidth(200));
    card.show();
    int toggled = 0;
    card.setOnToggleSelect([&] { ++toggled; });
    // Without onAction the pencil does nothing; with it, it sends remark.
    QVERIFY(!card.pencilRect().isEmpty());
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.pencilRect().center());
    // The click must not fall through to the area around the pencil either, where it could count
    // as a selection.
    QCOMPARE(toggled, 0);
    QList<DeviceCardAction> got;
    card.setOnAction([&](DeviceCardAction a) { got.append(a); });
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.pencilRect().center());
    QCOMPARE(got, QList{DeviceCardAction::remark});
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.checkboxRect().center());
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.nameRect().center());
    QCOMPARE(toggled, 2);

    // Staff have no pencil on the card. An empty rectangle is how the card says that a part is
    // absent, and the landscape checks below read it the same way.
    card.setStaff(true);
    QVERIFY(card.pencilRect().isEmpty());

    card.setLandscape(true);
    // The height is asked for after the switch to landscape because it depends on the orientation.
    // The check box gives way to the rail, which toggles the selection in its place.
    card.resize(320, card.heightForWidth(320));
    QVERIFY(card.checkboxRect().isEmpty());
    QVERIFY(!card.railRect().isEmpty());
    QVERIFY(qAbs(card.well()->width() / double(card.well()->height()) - 16.0 / 9.0) < 0.05);
    QVERIFY(card.well()->thumb()->turned());
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.railRect().center());
    QCOMPARE(toggled, 3);

    // Home cards ignore landscape.
    DevicePhoneCard home(ctx, phone(8), DeviceCardStyle::home);
    home.setLandscape(true);
    home.resize(156, home.heightForWidth(156));
    QVERIFY(home.well()->width() < home.well()->height());
    QVERIFY(!home.well()->thumb()->turned());
    QVERIFY(!home.well()->thumb()->live());
    QVERIFY(home.well()->moreButtonRect().isEmpty());
}

void TestCards::wellClickOpensAndMoreButtonShowsMenu()
{
    AppContext ctx;
    DeviceItem d = phone(9);
    d.expire = QDate::currentDate().addDays(3).toString(Qt::ISODate);
    d.probeSeverity = QStringLiteral(" 严重 ");
    DevicePhoneCard card(ctx, d, DeviceCardStyle::wall);
    card.resize(200, card.heightForWidth(200));
    card.show();
    int opened = 0;
    card.setOnOpen([&] { ++opened; });
    PreviewWell *well = card.well();
    // The severity was given with blanks around it and still produces the pill, so it is trimmed
    // before it is compared.
    QCOMPARE(well->pillTexts(), QStringList{QStringLiteral("维护")});
    QCOMPARE(well->tipText(), QStringLiteral("3天"));
    // Pills, tip and shade open the phone like any other click in the well.
    for (const QPoint &at : {QPoint(12, well->height() - 10), QPoint(well->width() - 12, 40), well->rect().center()})
        QTest::mouseClick(well, Qt::LeftButton, {}, at);
    QCOMPARE(opened, 3);
    QMenu *shown = nullptr;
    connect(&card, &DevicePhoneCard::menuOpened, this, [&](QMenu *m) { shown = m; });
    QTest::mouseClick(well, Qt::LeftButton, {}, well->moreButtonRect().center());
    // The button lies inside the well, yet its click must not open the phone as well: the count
    // stays at 3. The menu signal has to arrive during the click itself, since nothing waits for
    // it.
    QCOMPARE(opened, 3);
    QVERIFY(shown);
    shown->close();
}

void TestCards::preparedPicture_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<bool>("rounded");
    QTest::addColumn<bool>("turned");
    QTest::newRow("portrait, scaled up") << QSize(162, 288) << QSize(180, 320) << false << false;
    QTest::newRow("portrait, rounded well") << QSize(162, 288) << QSize(180, 320) << true << false;
    QTest::newRow("wide picture, sides cropped") << QSize(400, 300) << QSize(128, 228) << true << false;
    // The ratios are 0.157 for the width and 0.126 for the height, so the width decides: the
    // picture is drawn about 85×189 and loses some 19 pixels at the top and at the bottom.
    QTest::newRow("tall picture, scaled down") << QSize(540, 1200) << QSize(85, 151) << true << false;
    QTest::newRow("same size") << QSize(180, 320) << QSize(180, 320) << true << false;
    QTest::newRow("turned into a landscape well") << QSize(162, 288) << QSize(220, 124) << true << true;
    QTest::newRow("turned, no shape") << QSize(90, 160) << QSize(330, 186) << false << true;
}

void TestCards::preparedPicture()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, view);
    QFETCH(bool, rounded);
    QFETCH(bool, turned);
    AppContext ctx;
    DeviceThumbView thumb(ctx, 1, false);
    thumb.resize(view);
    const QPainterPath clip = rounded ? ChromePaint::continuousRect(QRectF(QPointF(0, 0), QSizeF(view)), 12) : QPainterPath();
    thumb.setClipShape(clip);
    thumb.setTurned(turned);
    const QImage img = screenPicture(picture, 30);
    thumb.model()->showFixture(img);
    QVERIFY(thumb.opaquePicture());
    const QImage frame = thumb.pictureFrame();
    QCOMPARE(frame.size(), view);
    // Aspect fill, centre crop, turned and clipped as a direct paint would, to rounding.
    QVERIFY2(largestDifference(frame, drawnDirectly(img, view, clip, turned)) <= 3,
             qPrintable(QString::number(largestDifference(frame, drawnDirectly(img, view, clip, turned)))));
    // The corners must stay transparent so that the card shows through outside the rounded shape,
    // while the middle is fully opaque.
    if (rounded) {
        QCOMPARE(qAlpha(frame.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(frame.pixel(view.width() - 1, view.height() - 1)), 0);
    }
    QCOMPARE(qAlpha(frame.pixel(view.width() / 2, view.height() / 2)), 255);
}

void TestCards::preparedPictureFollowsItsInputs()
{
    AppContext ctx;
    DeviceThumbView thumb(ctx, 1, false);
    thumb.resize(120, 200);
    QVERIFY(!thumb.opaquePicture());
    QVERIFY(thumb.pictureFrame().isNull());
    const QImage a = screenPicture(QSize(90, 160), 30);
    thumb.model()->showFixture(a);
    // Keeping this copy costs no pixels, as QImage shares its data. Two copies of one image have
    // the same cacheKey, so an equal key below means that the frame was not rendered again.
    const QImage first = thumb.pictureFrame();
    // Made once per picture: painting again reuses it.
    QCOMPARE(thumb.pictureFrame().cacheKey(), first.cacheKey());
    QCOMPARE(thumb.pictureFrame(), first);

    const QImage b = screenPicture(QSize(90, 160), 200);
    thumb.model()->showFixture(b);
    QVERIFY(largestDifference(thumb.pictureFrame(), drawnDirectly(b, QSize(120, 200), {}, false)) <= 3);
    // The counterpart of the line above: the old picture must be clearly off, or the small
    // tolerance would prove nothing. The line above has already settled the size, so the 256 for
    // unequal sizes cannot make this pass.
    QVERIFY(largestDifference(thumb.pictureFrame(), drawnDirectly(a, QSize(120, 200), {}, false)) > 40);

    thumb.setTurned(true);
    QVERIFY(largestDifference(thumb.pictureFrame(), drawnDirectly(b, QSize(120, 200), {}, true)) <= 3);

    const QPainterPath clip = ChromePaint::continuousRect(QRectF(0, 0, 150, 100), 12);
    // The clip is in the view's coordinates and was built for 150×100, so whoever resizes the view
    // has to set a new shape too. The turn set earlier stays in force, and the reference is drawn
    // turned.
    thumb.resize(150, 100);
    thumb.setClipShape(clip);
    QCOMPARE(thumb.pictureFrame().size(), QSize(150, 100));
    QVERIFY(largestDifference(thumb.pictureFrame(), drawnDirectly(b, QSize(150, 100), clip, true)) <= 3);

    // A picture with transparency is not opaque: what lies beneath must still be painted.
    QImage clear(QSize(90, 160), QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    thumb.model()->showFixture(clear);
    QVERIFY(!thumb.opaquePicture());
    thumb.model()->showFixture(QImage());
    QVERIFY(!thumb.opaquePicture());
    QCOMPARE(thumb.shows(), DeviceThumbView::Shows::placeholder);
}

void TestCards::liveFrameRepaintMatchesFullPaint_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<bool>("selected");
    QTest::newRow("wall") << int(DeviceCardStyle::wall) << false << false;
    QTest::newRow("wall, selected") << int(DeviceCardStyle::wall) << false << true;
    QTest::newRow("wall, landscape") << int(DeviceCardStyle::wall) << true << false;
    QTest::newRow("home") << int(DeviceCardStyle::home) << false << false;
}

void TestCards::liveFrameRepaintMatchesFullPaint()
{
    QFETCH(int, style);
    QFETCH(bool, landscape);
    QFETCH(bool, selected);
    // A new frame repaints only the well: the card and the well leave out what the picture
    // covers. The window must then look exactly as when everything is painted afresh.
    AppContext ctx;
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    // A strong orange that contrasts with the picture: wherever a part is wrongly left unpainted,
    // it shows up in the comparison.
    pal.setColor(QPalette::Window, QColor(200, 120, 40));
    window.setPalette(pal);
    window.resize(260, 460);
    auto *card = new DevicePhoneCard(ctx, phone(5), DeviceCardStyle(style), &window);
    card->setLandscape(landscape);
    card->setSelected(selected);
    const int w = landscape ? 220 : 180;
    card->setGeometry(10, 10, w, card->heightForWidth(w));
    DeviceThumbView *thumb = card->well()->thumb();
    thumb->model()->showFixture(screenPicture(QSize(162, 288), 30));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintCounter counter;
    thumb->installEventFilter(&counter);
    // Works off the paints still pending from showing the window. Otherwise one of them could
    // raise the counter later and pass for the paint of the new frame.
    QCoreApplication::processEvents();
    // Reads the window back from the screen. QWidget::grab would paint all the widgets anew and so
    // hide just the leftovers of a partial repaint that this test looks for.
    const auto grab = [&] { return window.screen()->grabWindow(window.winId()).toImage(); };

    const int before = counter.paints;
    thumb->model()->showFixture(screenPicture(QSize(162, 288), 200));
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > before, 5000);
    const QImage afterFrame = grab();
    window.repaint();
    const QImage afresh = grab();
    QVERIFY(!afresh.isNull());
    // No tolerance at all: both images come from the same painting code, so a single differing
    // pixel means that the partial repaint left something out or painted it twice.
    QCOMPARE(largestDifference(afterFrame, afresh), 0);

    // What the skipping rests on: inside its solid region the well covers everything beneath,
    // with a picture and without.
    PreviewWell *well = card->well();
    const QRegion solid = well->solidRegion();
    QVERIFY(!solid.isEmpty());
    const auto coversSolid = [&](QWidget *w) {
        QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // Only DrawChildren is passed, without the flag for the window background. Qt then does
        // not fill in behind the widget, and the alpha left in the image is what the widget and
        // its children painted themselves.
        w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        for (const QRect &r : solid)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (qAlpha(img.pixel(x, y)) != 255)
                        return false;
        // The corners are not covered: the card shows there.
        return qAlpha(img.pixel(0, 0)) < 255;
    };
    QVERIFY(coversSolid(well));
    QVERIFY(thumb->opaquePicture());
    QVERIFY(coversSolid(thumb));
    // The region was taken while a picture was showing and is tested again without one: the well
    // has to fill it by itself then, because the card goes on leaving it out.
    thumb->model()->showFixture(QImage());
    QVERIFY(coversSolid(well));
}

void TestCards::wallCardRepaintsEveryChange_data()
{
    QTest::addColumn<QString>("change");
    for (const char *c :
         {"selected", "unselected", "renamed", "probe", "expiring", "hold", "theme", "staff", "landscape", "resized"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

// A wall card keeps its painting between repaints; after any change of what it shows it must
// look exactly like a card made in the new state.
void TestCards::wallCardRepaintsEveryChange()
{
    QFETCH(QString, change);
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("t.ini")), QSettings::IniFormat);
    ThemeStore theme(&settings);
    theme.setPref(ThemePref::light);
    AppContext ctx;
    ctx.theme = &theme;
    struct State
    {
        DeviceItem device = phone(7);
        bool selected = false;
        bool staff = false;
        bool landscape = false;
        bool hold = false;
        int width = 150;
    } state;
    // This row needs a selected card to begin with, or there would be nothing to take away.
    if (change == u"unselected")
        state.selected = true;
    // Brings a card to a given state through its setters. The size comes after the landscape
    // switch because heightForWidth depends on it. The same function serves the old and the new
    // card, so they can differ only in their history.
    auto apply = [](DevicePhoneCard &card, const State &s) {
        card.setDevice(s.device);
        card.setSelected(s.selected);
        card.setStaff(s.staff);
        card.setLandscape(s.landscape);
        card.resize(s.width, card.heightForWidth(s.width));
        // The model is touched only when the hold really changes. In the other rows a needless
        // showFixture could set off a repaint of its own and cover up a change the card failed to
        // notice.
        if (card.well()->thumb()->model()->privacyHold() != s.hold)
            card.well()->thumb()->model()->showFixture({}, s.hold);
    };
    DevicePhoneCard card(ctx, state.device, DeviceCardStyle::wall);
    apply(card, state);
    card.show(); // delivers the pending resize before the first painting
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    const QImage before = card.grab().toImage();

    if (change == u"selected")
        state.selected = true;
    else if (change == u"unselected")
        state.selected = false;
    else if (change == u"renamed")
        state.device.name = QStringLiteral("改名后");
    else if (change == u"probe")
        state.device.probeSeverity = QStringLiteral("严重");
    else if (change == u"expiring")
        state.device.expire = QDate::currentDate().addDays(2).toString(Qt::ISODate);
    else if (change == u"hold")
        state.hold = true;
    else if (change == u"theme")
        theme.setPref(ThemePref::dark);
    else if (change == u"staff")
        state.staff = true;
    else if (change == u"landscape")
        state.landscape = true, state.width = 300;
    else if (change == u"resized")
        state.width = 190;
    apply(card, state);
    const QImage after = card.grab().toImage();
    // Without this a change that has no visible effect would pass the final comparison unnoticed,
    // since both cards would simply look as before.
    QVERIFY(after != before);

    // This card has never painted before, so it cannot hold an outdated painting. Any difference
    // from it is something the first card kept from its earlier state.
    DevicePhoneCard fresh(ctx, state.device, DeviceCardStyle::wall);
    apply(fresh, state);
    QCOMPARE(after, fresh.grab().toImage());
}

QTEST_MAIN(TestCards)
#include "tst_cards.moc"
