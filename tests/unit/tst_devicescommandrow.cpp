// The devices page's command row as a table of chips per role and scope, and the command side's
// pure answers: grant values, work-group targets, alert texts and the grid note, whose most is what
// the screen holds.
#include "devices/CastWindowsAccess.h"
#include "devices/CommandRowChips.h"
#include "devices/DevicesPageCommands.h"
#include "devices/DevicesPageModel.h"
#include "models/OpsWorkGroup.h"
#include "windows/CastWindowManager.h"

#include <QMargins>
#include <QRect>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {
// Collects the titles of chips that are both shown and enabled, in chip order, so a comparison
// checks the order as well as the membership. A chip that is enabled but hidden does not count.
QStringList enabledTitles(const CommandRowChips &chipRow)
{
    QStringList out;
    for (const CommandChip &c : chipRow.chips) {
        if (c.shown && c.enabled)
            out << c.title;
    }
    return out;
}

// A phone with nothing but an id and two flags set; the name and holder stay at their defaults, so
// no test here may depend on them.
DeviceItem phone(qint64 id, bool idle = false, bool shared = false)
{
    DeviceItem d;
    d.id = id;
    d.leaseIdle = idle;
    d.isShared = shared;
    return d;
}
} // namespace

// rows() and chipStates() hand a plain CommandRowInput to commandRowChips() and need no model. The
// later tests build a DevicesPageModel and put a DevicesPageCommands over it with null for most of
// its other collaborators, so they ask only for answers that come from the model's own state.
class TestDevicesCommandRow : public QObject
{
    Q_OBJECT

private slots:
    void rows_data()
    {
        QTest::addColumn<int>("role"); // 0 personal, 1 staff
        QTest::addColumn<bool>("idleScope");
        QTest::addColumn<bool>("inbox");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("owned");
        QTest::addColumn<bool>("allIdle");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("enabled");
        const QStringList personal = {u"全选"_s, u"授权"_s,   u"移机"_s, u"换机"_s, u"同步"_s, u"多窗口"_s,
                                      u"主页"_s, u"多任务"_s, u"安装"_s, u"重启"_s, u"重连"_s, u"初始化"_s};
        // With no target, the chips that stay enabled are select all, sync and multi-window; the
        // rest are shown but dimmed.
        QTest::newRow("personal, nothing selected") << 0 << false << false << 0 << 0 << false << personal
                                                    << QStringList{u"全选"_s, u"同步"_s, u"多窗口"_s};
        // Two selected and none owned: 授权, 移机 and 换机 stay dimmed, because those three need a phone
        // of one's own.
        QTest::newRow("personal, all shared")
            << 0 << false << false << 2 << 0 << false << personal
            << QStringList{u"全选"_s, u"同步"_s, u"多窗口"_s, u"主页"_s,  u"多任务"_s,
                           u"安装"_s, u"重启"_s, u"重连"_s,   u"初始化"_s};
        // One owned phone among the two selected is enough to enable the full row; ownership need
        // not cover the whole selection.
        QTest::newRow("personal, owned") << 0 << false << false << 2 << 1 << false << personal << personal;
        const QStringList leased = {u"全选"_s,   u"换机"_s, u"同步"_s, u"多窗口"_s, u"主页"_s,
                                    u"多任务"_s, u"安装"_s, u"重启"_s, u"重连"_s,   u"初始化"_s,
                                    u"网络"_s,   u"新机"_s, u"回收"_s};
        QTest::newRow("staff leased") << 1 << false << false << 3 << 3 << false << leased << leased;
        QStringList idle = leased;
        idle << u"上架可售"_s << u"移动分组"_s << u"标维修"_s;
        // The three extra idle chips are shown by scope but enabled by selectedAllIdle. With a
        // leased phone in the selection, the enabled list falls back to exactly the leased one.
        QTest::newRow("staff idle, some leased") << 1 << true << false << 3 << 3 << false << idle << leased;
        QTest::newRow("staff idle, all idle") << 1 << true << false << 3 << 3 << true << idle << idle;
        const QStringList inbox = {u"全选"_s,     u"新机"_s,     u"回收"_s,
                                   u"上架可售"_s, u"移动分组"_s, u"标维修"_s};
        QTest::newRow("staff inbox") << 1 << true << true << 1 << 1 << true << inbox << inbox;
        // Even 新机 is dimmed here, so in the inbox every chip but select all waits for a selection.
        QTest::newRow("staff inbox, nothing selected")
            << 1 << true << true << 0 << 0 << false << inbox << QStringList{u"全选"_s};
    }
    void rows()
    {
        QFETCH(int, role);
        QFETCH(bool, idleScope);
        QFETCH(bool, inbox);
        QFETCH(int, selected);
        QFETCH(int, owned);
        QFETCH(bool, allIdle);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, enabled);
        CommandRowInput in;
        in.role = role ? Role::staff : Role::personal;
        in.staffScope = idleScope ? StaffScope::idle : StaffScope::leased;
        in.viewingInbox = inbox;
        in.selectedCount = selected;
        in.ownedCount = owned;
        in.selectedAllIdle = allIdle;
        const CommandRowChips chipRow = commandRowChips(in);
        QCOMPARE(chipRow.shownTitles(), shown);
        QCOMPARE(enabledTitles(chipRow), enabled);
        // The counter takes selectedCount, not ownedCount: the "personal, owned" row has 2
        // selected and 1 owned and must read 已选 2 台.
        QCOMPARE(chipRow.counter, u"已选 "_s + QString::number(selected) + u" 台"_s);
        QCOMPARE(chipRow.counterTooltip,
                 role ? u"勾选后参与批量命令"_s : u"仅右侧卡片勾选才参与批量命令；左侧勾选只负责上墙显示"_s);
        QCOMPARE(chipRow.chip(CommandRowKeys::all)->tooltip,
                 role ? u"全选当前列表"_s : u"全选当前上墙设备（批量目标）"_s);
    }

    void chipStates()
    {
        // Two owned, idle phones under staff idle scope would enable the whole row, so any chip
        // found dimmed below can only be dimmed by the running set.
        CommandRowInput in;
        in.role = Role::staff;
        in.staffScope = StaffScope::idle;
        in.selectedCount = 2;
        in.ownedCount = 2;
        in.selectedAllIdle = true;
        in.allSelected = true;
        in.syncOn = true;
        in.multiPop = true;
        in.running = {CommandRowKeys::reboot, CommandRowKeys::repair, CommandRowKeys::staffSwitch};
        const CommandRowChips chipRow = commandRowChips(in);
        QCOMPARE(chipRow.chip(CommandRowKeys::all)->title, u"取消全选"_s);
        QVERIFY(chipRow.chip(CommandRowKeys::all)->on);
        QCOMPARE(chipRow.chip(CommandRowKeys::sync)->title, u"同步中"_s);
        QVERIFY(chipRow.chip(CommandRowKeys::sync)->on);
        QVERIFY(chipRow.chip(CommandRowKeys::multi)->on);
        QCOMPARE(chipRow.chip(CommandRowKeys::multi)->tooltip, u"对已选设备按网格开控机窗（对拍运维台）"_s);
        // Operations in flight keep their own chips dimmed, and only those.
        QVERIFY(!chipRow.chip(CommandRowKeys::reboot)->enabled);
        QVERIFY(!chipRow.chip(CommandRowKeys::repair)->enabled);
        QVERIFY(!chipRow.chip(CommandRowKeys::staffSwitch)->enabled);
        QVERIFY(chipRow.chip(CommandRowKeys::home)->enabled);
        QVERIFY(chipRow.chip(CommandRowKeys::sell)->enabled);
        // The same input with the running set emptied gives an enabled reboot chip again: the
        // dimming follows the input of each call and is not remembered.
        in.running.clear();
        QVERIFY(commandRowChips(in).chip(CommandRowKeys::reboot)->enabled);
    }

    void splitAuth_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("account");
        QTest::addColumn<qint64>("hours");
        // The value is split at its last bar, so an account may contain bars itself: "a|b|12"
        // gives account "a|b" and 12 hours.
        QTest::newRow("account with a bar") << u"a|b|12"_s << u"a|b"_s << qint64(12);
        QTest::newRow("no bar") << u"bob"_s << u"bob"_s << qint64(24);
        QTest::newRow("hours unreadable") << u"bob|x"_s << u"bob"_s << qint64(24);
        // The hours are not trimmed as the account is: " 5" is unreadable and falls back to 24,
        // while "+48" in the next row, with its sign, is read as 48.
        QTest::newRow("blank hours") << u"bob| 5"_s << u"bob"_s << qint64(24);
        QTest::newRow("signed hours") << u" bob |+48"_s << u"bob"_s << qint64(48);
        QTest::newRow("trailing bar") << u"bob|"_s << u"bob"_s << qint64(24);
        QTest::newRow("empty") << QString() << QString() << qint64(24);
    }
    void splitAuth()
    {
        QFETCH(QString, value);
        QFETCH(QString, account);
        QFETCH(qint64, hours);
        const auto g = DevicesPageCommands::splitAuth(value);
        QCOMPARE(g.account, account);
        QCOMPARE(g.hours, hours);
    }

    void pageAnswers()
    {
        // The settings live in a temporary directory, so the user's own are not touched. The
        // declaration order matters: locals are destroyed in reverse, so the commands go before
        // the model, the model before the settings, and the directory last.
        QTemporaryDir dir;
        QSettings settings(dir.filePath(u"z.conf"_s), QSettings::IniFormat);
        DevicesPageModel model(nullptr, nullptr, &settings);
        DevicesPageCommands commands(&model, nullptr, nullptr, nullptr, nullptr);
        model.setSourceRole(Role::staff);
        // 12, 3 and 45 are idle and owned, 7 is leased out and shared. The ids are out of numeric
        // order on purpose, so that sorted answers can be told from list order.
        model.setSourceDevices({phone(12, true), phone(3, true), phone(45, true), phone(7, false, true)});
        model.setSourceOpsGroups({OpsWorkGroup{1, u"收件箱"_s, 0, 0}, OpsWorkGroup{7, u"a"_s, 1, 0},
                                  OpsWorkGroup{8, u"b"_s, 0, 0}, OpsWorkGroup{9, u"c"_s, 2, 0}});
        const auto ids = [](const QList<OpsWorkGroup> &groups) {
            QList<qint64> out;
            for (const auto &g : groups)
                out << g.id;
            return out;
        };
        QCOMPARE(ids(commands.moveTargets()), (QList<qint64>{1, 7, 8, 9}));
        // The focused group is left out of the targets, as moving phones to where they already are
        // would do nothing.
        model.setFocusOpsGroupId(7);
        QCOMPARE(ids(commands.moveTargets()), (QList<qint64>{1, 8, 9}));
        // viewingInbox() needs both the idle scope and the focus on the inbox. From there group 8
        // drops out along with group 1: both carry 0 as their third value.
        model.setStaffScope(StaffScope::idle);
        model.setFocusOpsGroupId(1);
        QVERIFY(model.viewingInbox());
        QCOMPARE(ids(commands.moveTargets()), (QList<qint64>{7, 9}));

        // The message lists the ids by number, 3,12,45; list order or text order would put 12
        // first.
        model.setSelected({12, 3, 45});
        QCOMPARE(commands.initMessage(), u"对 3,12,45 执行初始化？只打空闲测试机。"_s);
        QCOMPARE(
            commands.sellMessage(),
            u"已选 3 台将上架可售，进各自机型的默认库存池对外出售。请先确认检查已做完（数据已清、该装的已装）。"_s);
        QCOMPARE(commands.gridNote(), u"按已选 3 台 · 最多开 6 路"_s);
        // A 9 × 9 grid asks for 81 windows, yet the note stops at 20, which is a 5 × 4 grid. The
        // note before it used the default of 3 × 2.
        model.setGridCols(9);
        model.setGridRows(9);
        QCOMPARE(commands.gridNote(), u"按已选 3 台 · 最多开 20 路"_s);
        model.setSourceRole(Role::personal);
        model.setSelected({12, 3});
        QCOMPARE(commands.initMessage(),
                 u"对已选 2 台云机执行初始化？此操作会重置机内环境，请确认后继续。"_s);
        model.setSelected({7});
        QCOMPARE(commands.consentCount(DevicePrompt::authBatch()), 1); // only a shared phone: still 1
        // The shared phone 7 is not counted, so three selected give 2.
        model.setSelected({7, 3, 12});
        QCOMPARE(commands.consentCount(DevicePrompt::moveBatch()), 2);
        // A command started on a phone inside the selection goes to the whole selection, sorted by
        // id; on a phone outside it, to that phone alone.
        QCOMPARE(commands.targets(phone(3)), (QList<qint64>{3, 7, 12}));
        QCOMPARE(commands.targets(phone(45)), QList<qint64>{45});
        // Without a ticket nothing is sent and nothing is said.
        commands.batchCtrl(u"reboot"_s, u"重启"_s);
        QVERIFY(model.banner().isEmpty());
        QVERIFY(!commands.isRunning(u"reboot"_s));
    }

    // The note's most is what the grid opens on the screen as it is: the rows (and columns) that
    // hold a window of the smallest frame. Without a screen, the grid as asked.
    void gridNoteCountsWhatFits_data()
    {
        QTest::addColumn<QRect>("screen"); // null: none
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("note");
        const QRect fullHd(0, 0, 1920, 1080);
        // 1080 / 521 leaves room for 2 rows and 1920 / 312 for 6 columns, so all 5 columns fit but
        // only 2 of the 4 rows: 5 × 2 = 10.
        QTest::newRow("5×4 on a two-row screen") << fullHd << 5 << 4 << u"按已选 2 台 · 最多开 10 路"_s;
        QTest::newRow("3×2 fits") << fullHd << 3 << 2 << u"按已选 2 台 · 最多开 6 路"_s;
        // 2160 / 521 gives 4 rows, so the grid fits as asked: 5 × 4 = 20.
        QTest::newRow("5×4 on a four-row screen")
            << QRect(0, 0, 1920, 2160) << 5 << 4 << u"按已选 2 台 · 最多开 20 路"_s;
        // 1280 / 312 gives 4 columns and 720 / 521 gives 1 row, so both sides of the grid are cut.
        QTest::newRow("1280 × 720: 4×1")
            << QRect(0, 0, 1280, 720) << 5 << 4 << u"按已选 2 台 · 最多开 4 路"_s;
        QTest::newRow("no screen") << QRect() << 5 << 4 << u"按已选 2 台 · 最多开 20 路"_s;
    }
    void gridNoteCountsWhatFits()
    {
        QFETCH(QRect, screen);
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(QString, note);
        CastWindowManager *manager = CastWindowManager::shared();
        // The manager is shared by all data rows. A failing QCOMPARE returns from the function at
        // once, so the reset sits in a scope guard; otherwise one row's screen would leak into the
        // next.
        const auto restore = qScopeGuard([manager] {
            manager->setScreenProvider({});
            manager->setFrameMargins({});
        });
        manager->setScreenProvider(
            [screen] { return screen.isNull() ? std::nullopt : std::optional(screen); });
        // The margins add 2 to the width and 23 to the height, which leaves 310 × 498 for the
        // smallest window inside its frame.
        manager->setFrameMargins([] { return QMargins(1, 22, 1, 1); }); // frames of 312 × 521
        CastWindowsAccess windows(manager);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(u"z.conf"_s), QSettings::IniFormat);
        DevicesPageModel model(nullptr, nullptr, &settings);
        DevicesPageCommands commands(&model, nullptr, nullptr, nullptr, &windows);
        model.setSourceDevices({phone(1), phone(2)});
        model.setSelected({1, 2});
        model.setGridCols(cols);
        model.setGridRows(rows);
        QCOMPARE(commands.gridNote(), note);
    }
};

// Runs on a QCoreApplication without a window system, which is why the screen and the frame
// margins have to be supplied by the test.
QTEST_GUILESS_MAIN(TestDevicesCommandRow)
#include "tst_devicescommandrow.moc"
