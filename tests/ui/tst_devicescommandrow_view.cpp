// The command row as widgets: chips follow the page (shown, enabled, titles), the popover opens
// from its chip, its steppers stop at their bounds, "开启" waits for a selection and "关闭" closes
// every window.
#include "devices/ChipButton.h"
#include "devices/DevicesCommandRow.h"
#include "devices/DevicesPageCommands.h"
#include "devices/DevicesPageModel.h"
#include "devices/DevicesWindowAccess.h"
#include "devices/MultiWindowPopover.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {
class Windows : public DevicesWindowAccess
{
public:
    int closed = 0;
    void open(const Ticket &, const DeviceItem &, const QList<DeviceItem> &) override {}
    void openGrid(CastGridRequest) override {}
    void closeAll() override { ++closed; }
    QString toggleSync() override { return {}; }
    bool syncOn() const override { return false; }
    int openCount() const override { return 0; }
    void watch(QObject *, std::function<void()>) override {}
};

DeviceItem phone(qint64 id, bool idle)
{
    DeviceItem d;
    d.id = id;
    d.leaseIdle = idle;
    return d;
}
} // namespace

class TestDevicesCommandRowView : public QObject
{
    Q_OBJECT

private slots:
    void rowAndPopover()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(u"z.conf"_s), QSettings::IniFormat);
        DevicesPageModel model(nullptr, nullptr, &settings);
        Windows windows;
        DevicesPageCommands commands(&model, nullptr, nullptr, nullptr, &windows);
        model.setSourceRole(Role::staff);
        model.setSourceDevices({phone(1, false), phone(2, true), phone(3, true)});
        // Declared last so that it is destroyed first: it deletes the row it parents while the
        // commands and the model are still alive.
        QWidget host;
        auto *row = new DevicesCommandRow(&commands, nullptr, &host);
        host.resize(1200, 60);
        host.show();

        QCOMPARE(row->counter()->text(), u"已选 0 台"_s);
        QVERIFY(row->chip(CommandRowKeys::reboot)->isVisible());
        QVERIFY(!row->chip(CommandRowKeys::reboot)->isEnabled());
        QVERIFY(!row->chip(CommandRowKeys::sell)->isVisible());
        // Phones 2 and 3 have leaseIdle set and phone 1 has not, so this scope lists two rows.
        // With {2} selected the all chip therefore still offers to select, and one click completes
        // the pair.
        model.setStaffScope(StaffScope::idle);
        model.setSelected({2, 3});
        QCOMPARE(row->counter()->text(), u"已选 2 台"_s);
        QVERIFY(row->chip(CommandRowKeys::sell)->isVisible());
        QVERIFY(row->chip(CommandRowKeys::sell)->isEnabled());
        QVERIFY(row->chip(CommandRowKeys::auth)->isHidden());
        // The select-all chip's title follows the visible list.
        model.setSelected({2});
        QCOMPARE(row->chip(CommandRowKeys::all)->title(), u"全选"_s);
        QTest::mouseClick(row->chip(CommandRowKeys::all), Qt::LeftButton);
        QCOMPARE(row->chip(CommandRowKeys::all)->title(), u"取消全选"_s);
        QVERIFY(row->chip(CommandRowKeys::all)->isOn());
        model.setSelected({});

        QTest::mouseClick(row->chip(CommandRowKeys::multi), Qt::LeftButton);
        QVERIFY(model.multiPop());
        MultiWindowPopover *pop = row->popover();
        QVERIFY(pop->isVisible());
        QVERIFY(row->chip(CommandRowKeys::multi)->isOn());
        QCOMPARE(pop->note()->text(), u"按已选 0 台 · 最多开 6 路"_s);
        QVERIFY(!pop->openButton()->isEnabled());
        // QAbstractButton::click does nothing on a disabled button, so clicks past the bound have
        // no effect: the columns stay at 5 and, further down, the rows at 1.
        for (int i = 0; i < 6; ++i)
            pop->colsPlus()->click();
        QCOMPARE(pop->colsLabel()->text(), u"5 个"_s);
        QVERIFY(!pop->colsPlus()->isEnabled());
        for (int i = 0; i < 6; ++i)
            pop->rowsMinus()->click();
        QCOMPARE(pop->rowsLabel()->text(), u"1 行"_s);
        QVERIFY(!pop->rowsMinus()->isEnabled());
        QVERIFY(pop->isVisible()); // steppers keep it open
        model.setSelected({2});
        QVERIFY(pop->openButton()->isEnabled());
        // The limit in the note is columns times rows, here 5 × 1 = 5.
        QCOMPARE(pop->note()->text(), u"按已选 1 台 · 最多开 5 路"_s);
        pop->closeButton()->click();
        QCOMPARE(windows.closed, 1);
        QCOMPARE(model.banner(), u"已关闭全部控机窗"_s);
        QVERIFY(!model.multiPop());
        QVERIFY(!pop->isVisible());
    }
};

QTEST_MAIN(TestDevicesCommandRowView)
#include "tst_devicescommandrow_view.moc"
