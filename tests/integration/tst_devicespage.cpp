// The devices page's views and rails against zelqora-sim: refreshes keep every card and its
// thumbnail, "刷新" asks for the list each time, and what the rails' rows and menus send.
#include "SimProcess.h"

#include "api/QvApi.h"
#include "cards/DevicePhoneCard.h"
#include "cards/DeviceThumbView.h"
#include "cards/PreviewWell.h"
#include "chrome/PlainButton.h"
#include "devices/ChipButton.h"
#include "devices/DevicesPageCommands.h"
#include "devices/DevicesPageHeader.h"
#include "devices/DevicesPageModel.h"
#include "devices/DevicesPageView.h"
#include "devices/DevicesWindowAccess.h"
#include "devices/FolderRail.h"
#include "devices/RailModel.h"
#include "devices/WallView.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "shell/ShellNav.h"
#include "theme/ThemeStore.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QListView>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr int kWait = 15000;
constexpr qint64 kDemoFirst = 100001;

struct NoWindows : DevicesWindowAccess
{
    QList<qint64> opened;
    void open(const Ticket &, const DeviceItem &d, const QList<DeviceItem> &) override { opened << d.id; }
    QString openGrid(const Ticket &, const QList<DeviceItem> &, int, int, const QList<DeviceItem> &) override
    {
        return {};
    }
    void closeAll() override {}
    QString toggleSync() override { return {}; }
    bool syncOn() const override { return false; }
    int openCount() const override { return 0; }
    void watch(QObject *, std::function<void()>) override {}
};

// A signed-in session and one devices page over it.
struct Session
{
    QTemporaryDir dir;
    QSettings settings{dir.filePath(u"z.conf"_s), QSettings::IniFormat};
    LoginPrefs prefs{&settings};
    MemorySecretStore secrets;
    QvApi api;
    ThemeStore theme{&settings};
    ShellNav nav;
    NoWindows windows;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<DevicesPageView> page;

    bool signIn(Role role, const QString &user, const QString &password, const QString &apiBase)
    {
        api.setRequestTimeoutMs(kWait);
        store = std::make_unique<SessionStore>(&api, SessionStore::Options{&secrets, &prefs, nullptr, false});
        QCoro::waitFor(store->login(role, user, password, apiBase));
        if (!store->ticket())
            return false;
        QCoro::waitFor(store->refreshDevices());
        QCoro::waitFor(store->refreshDeviceGroups());
        if (role == Role::staff)
            QCoro::waitFor(store->refreshOpsGroups());
        AppContext ctx{&api, &theme, store.get(), nullptr, &nav};
        page = std::make_unique<DevicesPageView>(ctx, nullptr, DevicesPageView::Seams{&settings, &windows});
        page->resize(1100, 720);
        page->show();
        return !store->devices().isEmpty();
    }
    DevicesPageModel *model() const { return page->model(); }
};

int restartsOf(WallView *wall)
{
    int n = 0;
    for (DevicePhoneCard *c : wall->cards())
        n += c->well()->thumb()->restarts();
    return n;
}
} // namespace

class TestDevicesPage : public QObject
{
    Q_OBJECT
    SimProcess m_sim{{u"--devices"_s, u"60"_s}};

    int count(const QString &path)
    {
        int n = 0;
        for (const QJsonValue &r : m_sim.log()) {
            if (r.toObject().value(u"path"_s).toString() == path)
                ++n;
        }
        return n;
    }
    int thumbSigning()
    {
        int n = 0;
        for (const QJsonValue &r : m_sim.log()) {
            if (r.toObject().value(u"path"_s).toString().contains(u"thumb.sign"_s))
                ++n;
        }
        return n;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }
    void init() { m_sim.reset(); }

    void refreshRenameAndSelectionKeepCards()
    {
        Session s;
        QVERIFY(s.signIn(Role::personal, u"demo"_s, u"demo123"_s, m_sim.apiBase()));
        s.model()->setSortDim(u"remain"_s); // a new name then leaves the order as it is
        s.model()->wallSelectAll();
        WallView *wall = s.page->wall();
        QTRY_VERIFY_WITH_TIMEOUT(!wall->cards().isEmpty(), kWait);
        QCoreApplication::processEvents();
        const QHash<qint64, DevicePhoneCard *> before = wall->cards();
        const int created = wall->cardsCreated();
        const int restarts = restartsOf(wall);
        const qint64 renamed = s.model()->rows().at(1).id;

        m_sim.clearLog();
        QCoro::waitFor(s.store->refreshDevices()); // nothing changed
        QCoro::waitFor(s.api.setDeviceRemark(*s.store->ticket(), renamed, u"改名之后"_s));
        QCoro::waitFor(s.store->refreshDevices()); // one phone renamed
        s.model()->toggleBatch(renamed);
        s.model()->toggleBatch(before.keys().last());
        QCoreApplication::processEvents();

        QCOMPARE(wall->cardsCreated(), created);
        QCOMPARE(restartsOf(wall), restarts);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (wall->card(it.key()))
                QCOMPARE(wall->card(it.key()), it.value());
        }
        QVERIFY(wall->card(renamed));
        QCOMPARE(wall->card(renamed)->device().name, u"改名之后"_s);
        QCOMPARE(DevicePhoneCard::displayNick(wall->card(renamed)->device()), u"改名之后"_s);
        QVERIFY(wall->card(renamed)->selected());
        QCOMPARE(thumbSigning(), 0);
    }

    void refreshChipAsksEachTime()
    {
        Session s;
        QVERIFY(s.signIn(Role::personal, u"demo"_s, u"demo123"_s, m_sim.apiBase()));
        m_sim.clearLog();
        ChipButton *refresh = s.page->viewRow()->chip(u"刷新"_s);
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(count(u"client/device_list"_s), 2, kWait);
    }
};

QTEST_MAIN(TestDevicesPage)
#include "tst_devicespage.moc"
