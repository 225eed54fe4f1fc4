#include "cards/DeviceCardAction.h"
#include "cards/DevicePhoneCard.h"
#include "cards/DeviceThumbView.h"
#include "cards/PreviewWell.h"
#include "theme/ThemeStore.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {
DeviceItem phone(qint64 id, const QString &name = QStringLiteral("云机A"))
{
    DeviceItem d;
    d.id = id;
    d.name = name;
    d.expire = QDate::currentDate().addDays(30).toString(Qt::ISODate);
    return d;
}

QStringList titles(const QList<DeviceMenuEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out.append(e.section + QLatin1Char('/') + e.title);
    return out;
}
} // namespace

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
    for (DeviceCardAction a : all)
        QCOMPARE(DeviceCardActions::fromRawValue(DeviceCardActions::rawValue(a)), std::optional(a));
}

void TestCards::rawValueLookup_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("found");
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
    QTest::newRow("staff leased") << true << false << QString() << false << 13
                                  << QStringLiteral("控制/网络|快捷/勾选/取消|快捷/复制设备号|快捷/截一张|应用/安装应用|"
                                                    "应用/启动应用|应用/卸载应用|运维/修改设备名");
    QTest::newRow("staff idle") << true << false << QString() << true << 16
                                << QStringLiteral("控制/网络|快捷/勾选/取消|快捷/复制设备号|快捷/截一张|应用/安装应用|"
                                                  "应用/启动应用|应用/卸载应用|分组/上架可售|分组/标维修|分组/移动分组|"
                                                  "运维/修改设备名");
    QTest::newRow("own") << false << false << QString() << true << 15
                         << QStringLiteral("快捷/勾选/取消|快捷/复制设备号|快捷/截一张|应用/安装应用|应用/启动应用|"
                                           "应用/卸载应用|归属/修改设备名|归属/去续费|归属/授权给他人|归属/移机转让");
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
    QCOMPARE(titles(entries).join(QLatin1Char('|')), head + tail);
}

void TestCards::menuDestructiveAndPeer()
{
    QStringList destructive;
    for (const auto &[staff, shared, peer, idle] :
         {std::tuple{true, false, QString(), true}, std::tuple{false, true, QStringLiteral("p"), false},
          std::tuple{false, false, QStringLiteral("p"), false}}) {
        for (const auto &e : DeviceContextMenuLayout::wallMenu(staff, shared, peer, idle)) {
            if (e.destructive && !destructive.contains(e.title))
                destructive.append(e.title);
        }
    }
    destructive.sort();
    QStringList want{QStringLiteral("重启"), QStringLiteral("卸载应用"), QStringLiteral("退回授权")};
    want.sort();
    QCOMPARE(destructive, want);

    // A blank peer still names the grant; the entry fires authBack and is not destructive.
    const auto blank = DeviceContextMenuLayout::wallMenu(false, false, QStringLiteral("  "), false);
    const auto it = std::find_if(blank.begin(), blank.end(),
                                 [](const DeviceMenuEntry &e) { return e.action == DeviceCardAction::authBack; });
    QVERIFY(it != blank.end());
    QCOMPARE(it->title, QStringLiteral("收回对    的授权"));
    QVERIFY(!it->destructive);
    QCOMPARE(it->icon, QStringLiteral("key"));
}

void TestCards::homeMenuLeavesOutGroupSection()
{
    const auto home = DeviceContextMenuLayout::wallMenu(true, false, QString(), true, DeviceCardStyle::home);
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
        if (a->property("sectionTitle").toBool())
            sections.append(a->text());
        else if (!a->isSeparator())
            buttons.append(a);
    }
    QCOMPARE(sections, (QStringList{QStringLiteral("控制"), QStringLiteral("快捷"), QStringLiteral("应用"),
                                    QStringLiteral("归属")}));
    QCOMPARE(buttons.size(), entries.size());
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i]->text(), entries[i].title);
        QCOMPARE(buttons[i]->property("destructive").toBool(), entries[i].destructive);
        buttons[i]->trigger();
    }
    QCOMPARE(fired.size(), entries.size());
    for (int i = 0; i < fired.size(); ++i)
        QCOMPARE(fired[i], entries[i].action);
}

void TestCards::displayNick_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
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
    card.fire(DeviceCardAction::copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("4242"));
    card.fire(DeviceCardAction::select);
    card.fire(DeviceCardAction::cast);
    card.fire(DeviceCardAction::reboot);
    QCOMPARE(opened, 1);
    QCOMPARE(toggled, 1);

    QList<DeviceCardAction> got;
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
    QCOMPARE(toggled, 0);
    QList<DeviceCardAction> got;
    card.setOnAction([&](DeviceCardAction a) { got.append(a); });
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.pencilRect().center());
    QCOMPARE(got, QList{DeviceCardAction::remark});
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.checkboxRect().center());
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.nameRect().center());
    QCOMPARE(toggled, 2);

    card.setStaff(true);
    QVERIFY(card.pencilRect().isEmpty());

    card.setLandscape(true);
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
    QCOMPARE(well->pillTexts(), QStringList{QStringLiteral("维护")});
    QCOMPARE(well->tipText(), QStringLiteral("3天"));
    // Pills, tip and shade open the phone like any other click in the well.
    for (const QPoint &at : {QPoint(12, well->height() - 10), QPoint(well->width() - 12, 40), well->rect().center()})
        QTest::mouseClick(well, Qt::LeftButton, {}, at);
    QCOMPARE(opened, 3);
    QMenu *shown = nullptr;
    connect(&card, &DevicePhoneCard::menuOpened, this, [&](QMenu *m) { shown = m; });
    QTest::mouseClick(well, Qt::LeftButton, {}, well->moreButtonRect().center());
    QCOMPARE(opened, 3);
    QVERIFY(shown);
    shown->close();
}

void TestCards::wallCardRepaintsEveryChange_data()
{
    QTest::addColumn<QString>("change");
    for (const char *c : {"selected", "unselected", "renamed", "theme", "staff", "landscape", "resized"})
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
        int width = 150;
    } state;
    if (change == u"unselected")
        state.selected = true;
    auto apply = [](DevicePhoneCard &card, const State &s) {
        card.setDevice(s.device);
        card.setSelected(s.selected);
        card.setStaff(s.staff);
        card.setLandscape(s.landscape);
        card.resize(s.width, card.heightForWidth(s.width));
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
    QVERIFY(after != before);

    DevicePhoneCard fresh(ctx, state.device, DeviceCardStyle::wall);
    apply(fresh, state);
    QCOMPARE(after, fresh.grab().toImage());
}

QTEST_MAIN(TestCards)
#include "tst_cards.moc"
