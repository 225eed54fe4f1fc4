// The thumbnail view and the wall card against zelqora-sim: one restart per key change however
// many changes land at once, nothing restarted by a new list of the same phones, what is shown
// first, sign-out, and the live connection's life with the view.
#include "SimProcess.h"
#include "api/QvApi.h"
#include "cards/DevicePhoneCard.h"
#include "cards/DeviceThumbView.h"
#include "cards/PreviewWell.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "thumbs/DesktopThumbModel.h"
#include "thumbs/LiveThumbSlots.h"
#include "bus/QvBus.h"
#include "windows/CastWindowManager.h"
#include "windows/CastWindowPort.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr qint64 kPhone = 100001;

// A window that only registers: no session, closing reports at once.
class FakeWindow : public CastWindowPort
{
public:
    explicit FakeWindow(qint64 id) : m_id(id) {}
    qint64 deviceId() const override { return m_id; }
    DualCast *session() const override { return nullptr; }
    void setOnClose(std::function<void(qint64)> fn) override { m_onClose = std::move(fn); }
    void showWindow() override {}
    void bringToFront() override {}
    void closeWindow() override
    {
        if (m_onClose)
            m_onClose(m_id);
    }
    void applyShellSync(bool) override {}
    void placeCompact(int, QPointF) override {}
    void setFrame(const QRect &) override {}
    void dispose() override { delete this; }

private:
    qint64 m_id;
    std::function<void(qint64)> m_onClose;
};
} // namespace

class TestThumbView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void oneRestartPerKeyChange();
    void precedenceAndSignOut();
    void hiddenStreamsDestroyedCloses();
    void cardTakesNewRecordWithoutRestart();
    void openWindowTurnsWallCardStill();
    void outOfViewGivesSlotUpAtOnce();

private:
    int signs();
    int openLive()
    {
        return m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/thumbs/live/stats"))
            .value(QStringLiteral("open"))
            .toInt();
    }
    void signIn()
    {
        QCoro::waitFor(m_store->login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"), m_sim.apiBase()));
        QTRY_VERIFY_WITH_TIMEOUT(m_store->devices().size() > 10, 10000);
    }
    AppContext ctx()
    {
        AppContext c;
        c.api = m_api.get();
        c.session = m_store.get();
        return c;
    }

    SimProcess m_sim;
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<QvApi> m_api;
    MemorySecretStore m_secrets;
    std::unique_ptr<LoginPrefs> m_prefs;
    std::unique_ptr<SessionStore> m_store;
};

void TestThumbView::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
    m_sim.exportEnvironment();
    m_api = std::make_unique<QvApi>();
    m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    m_prefs = std::make_unique<LoginPrefs>(m_settings.get());
    SessionStore::Options o;
    o.secrets = &m_secrets;
    o.prefs = m_prefs.get();
    o.restoreOnStart = false;
    m_store = std::make_unique<SessionStore>(m_api.get(), o);
    signIn();
}

void TestThumbView::init()
{
    if (!m_store->ticket())
        signIn();
    QTRY_COMPARE_WITH_TIMEOUT(openLive(), 0, 5000);
    m_sim.clearLog();
}

int TestThumbView::signs()
{
    int n = 0;
    for (const QJsonValue &r : m_sim.log())
        n += r.toObject().value(QStringLiteral("path")).toString().endsWith(QStringLiteral("thumb.sign"));
    return n;
}

void TestThumbView::oneRestartPerKeyChange()
{
    DeviceThumbView view(ctx(), kPhone, false);
    QTRY_COMPARE_WITH_TIMEOUT(view.restarts(), 1, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!view.model()->image().isNull(), 5000);

    // A live flip: one restart, one sign request for the live address.
    QTest::qWait(300);
    m_sim.clearLog();
    view.setLive(true);
    QTRY_COMPARE_WITH_TIMEOUT(view.restarts(), 2, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(view.model()->frameSeq() >= 1, 8000);
    QCOMPARE(signs(), 1);

    // Three epoch bumps in one turn of the event loop: one restart.
    m_store->bumpThumbs();
    m_store->bumpThumbs();
    m_store->bumpThumbs();
    QTRY_COMPARE_WITH_TIMEOUT(view.restarts(), 3, 2000);
    QTest::qWait(100);
    QCOMPARE(view.restarts(), 3);
    QCOMPARE(view.taskKey(), DesktopThumbModel::startKey(kPhone, m_store->ticket()->token, m_store->thumbEpoch(), true));

    // A new list of the same phones restarts nothing.
    QCoro::waitFor(m_store->refreshDevices());
    QTest::qWait(100);
    QCOMPARE(view.restarts(), 3);

    // A new sign-in (new token): one restart.
    const int before = view.restarts();
    signIn();
    QTRY_VERIFY_WITH_TIMEOUT(view.restarts() > before, 2000);
    QTest::qWait(100);
    QVERIFY(view.restarts() - before <= 2); // sign-out then sign-in may land in separate turns
    QVERIFY(view.taskKey().contains(m_store->ticket()->token));
}

void TestThumbView::precedenceAndSignOut()
{
    DeviceThumbView view(ctx(), kPhone, false);
    QTRY_VERIFY_WITH_TIMEOUT(!view.model()->image().isNull(), 5000);
    QCOMPARE(view.shows(), DeviceThumbView::Shows::picture);
    view.model()->showFixture(view.model()->image(), true);
    QCOMPARE(view.shows(), DeviceThumbView::Shows::hold); // the hold wins over a held picture
    // Signed out: the model stops, the hold goes, the picture stays.
    QCoro::waitFor(m_store->logout());
    QTRY_VERIFY_WITH_TIMEOUT(!view.model()->privacyHold(), 2000);
    QCOMPARE(view.shows(), DeviceThumbView::Shows::picture);

    // A phone the list does not hold counts as not confirmed: the placeholder.
    DeviceThumbView unknown(ctx(), 999999, false);
    QCOMPARE(unknown.shows(), DeviceThumbView::Shows::placeholder);
}

void TestThumbView::hiddenStreamsDestroyedCloses()
{
    auto view = std::make_unique<DeviceThumbView>(ctx(), kPhone + 1, true);
    view->show();
    QTRY_VERIFY_WITH_TIMEOUT(view->model()->frameSeq() >= 1, 8000);
    view->hide();
    const quint64 seq = view->model()->frameSeq();
    QTRY_VERIFY_WITH_TIMEOUT(view->model()->frameSeq() > seq, 5000); // minimising stops nothing
    QCOMPARE(openLive(), 1);
    view.reset();
    QTRY_COMPARE_WITH_TIMEOUT(openLive(), 0, 5000);
}

void TestThumbView::cardTakesNewRecordWithoutRestart()
{
    DeviceItem d = m_store->devices().at(2);
    DevicePhoneCard card(ctx(), d, DeviceCardStyle::wall);
    DeviceThumbView *thumb = card.well()->thumb();
    QVERIFY(thumb->live());
    QTRY_COMPARE_WITH_TIMEOUT(thumb->restarts(), 1, 2000);
    d.name = QStringLiteral("改名后");
    card.setDevice(d);
    QTest::qWait(100);
    QCOMPARE(thumb->restarts(), 1);
    QCOMPARE(DevicePhoneCard::displayNick(card.device()), QStringLiteral("改名后"));
    // Recycled for another phone: a restart for the new id.
    card.setDevice(m_store->devices().at(3));
    QTRY_COMPARE_WITH_TIMEOUT(thumb->restarts(), 2, 2000);
    QCOMPARE(thumb->deviceId(), m_store->devices().at(3).id);
}

void TestThumbView::openWindowTurnsWallCardStill()
{
    CastWindowManager *windows = CastWindowManager::shared();
    windows->setWindowFactory([](const Ticket &, const DeviceItem &d) { return new FakeWindow(d.id); });
    windows->setPrivacyCheck([](qint64) { return false; });
    windows->setAlertRunner([](const CastAlert &, QObject *, const std::function<void(int)> &) {});
    AppContext c = ctx();
    c.windows = windows;
    const DeviceItem d = m_store->devices().at(4);
    DevicePhoneCard card(c, d, DeviceCardStyle::wall);
    DeviceThumbView *thumb = card.well()->thumb();
    QTRY_VERIFY_WITH_TIMEOUT(thumb->model()->frameSeq() >= 1, 8000);
    QCOMPARE(openLive(), 1);

    QVERIFY(windows->openReturning(*m_store->ticket(), d, m_store->devices()));
    QVERIFY(card.casting());
    QVERIFY(!thumb->live());
    QVERIFY(card.well()->pillTexts().contains(QStringLiteral("投屏中")));
    QTRY_COMPARE_WITH_TIMEOUT(openLive(), 0, 5000);

    // Closing three windows at once bumps the epoch three times (as the shell forwards each
    // close to the store): the card restarts once.
    QTRY_VERIFY_WITH_TIMEOUT(thumb->taskKey().endsWith(QStringLiteral("-false")), 2000);
    const QMetaObject::Connection forward = connect(QvBus::instance(), &QvBus::castClosed, m_store.get(),
                                                    &SessionStore::noteCastClosed);
    QVERIFY(windows->openReturning(*m_store->ticket(), m_store->devices().at(5), m_store->devices()));
    QVERIFY(windows->openReturning(*m_store->ticket(), m_store->devices().at(6), m_store->devices()));
    QTest::qWait(50);
    const int restarts = thumb->restarts();
    const qint64 epoch = m_store->thumbEpoch();
    windows->closeAll();
    QVERIFY(!card.casting());
    QVERIFY(thumb->live());
    QTRY_COMPARE_WITH_TIMEOUT(m_store->thumbEpoch(), epoch + 3, 2000);
    QTest::qWait(100);
    QCOMPARE(thumb->restarts(), restarts + 1);
    disconnect(forward);
    QTRY_COMPARE_WITH_TIMEOUT(openLive(), 1, 8000);
    windows->setWindowFactory({});
    windows->setPrivacyCheck({});
    windows->setAlertRunner({});
}

void TestThumbView::outOfViewGivesSlotUpAtOnce()
{
    LiveThumbSlots &liveSlots = LiveThumbSlots::shared();
    DeviceThumbView view(ctx(), kPhone + 5, true);
    QTRY_VERIFY_WITH_TIMEOUT(view.model()->frameSeq() >= 1, 8000);
    QVERIFY(liveSlots.holds(view.model()));

    // Out of view while starts are put off (its wall scrolls): the slot goes back at once, the
    // picture stays, nothing is fetched.
    view.setStartsDeferred(true);
    m_sim.clearLog();
    view.setInView(false);
    QTRY_VERIFY_WITH_TIMEOUT(!liveSlots.holds(view.model()), 2000);
    QVERIFY(!view.model()->loader());
    QVERIFY(!view.model()->image().isNull());
    QTRY_COMPARE_WITH_TIMEOUT(openLive(), 0, 5000);
    // Back in view: the stream waits for the end of the deferral.
    view.setInView(true);
    QTest::qWait(100);
    QVERIFY(!view.model()->loader());
    view.setStartsDeferred(false);
    QTRY_VERIFY_WITH_TIMEOUT(view.model()->loader() && liveSlots.holds(view.model()), 5000);
    QCOMPARE(view.taskKey(), view.keyFor(true));

    // A view that never had a picture shows a still out of view, once it may start; no slot.
    DeviceThumbView fresh(ctx(), kPhone + 6, true);
    fresh.setInView(false);
    fresh.setStartsDeferred(true);
    QTest::qWait(100);
    QVERIFY(fresh.taskKey().isEmpty());
    fresh.setStartsDeferred(false);
    QTRY_VERIFY_WITH_TIMEOUT(!fresh.model()->image().isNull(), 5000);
    QCOMPARE(fresh.taskKey(), fresh.keyFor(false));
    QVERIFY(!liveSlots.holds(fresh.model()));
    QVERIFY(m_sim.log().size() > 0);
}

QTEST_MAIN(TestThumbView)
#include "tst_thumbview.moc"
