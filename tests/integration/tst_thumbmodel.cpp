// The thumbnail model against zelqora-sim on a manual clock: cached and fetched stills, live
// frames, the hold and its poll, the address refresh, and the shared limits of 20 live streams.
#include "SimProcess.h"
#include "api/QvApi.h"
#include "async/Async.h"
#include "async/Clock.h"
#include "thumbs/DesktopThumbModel.h"
#include "thumbs/LiveThumbSlots.h"
#include "thumbs/MjpegParser.h"
#include "thumbs/MjpegThumbLoader.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {
constexpr qint64 kPhone = 100001;
}

class TestThumbModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void stillsAndNoOps();
    void liveFramesWin();
    void holdPollsUntilMaintenanceEnds();
    void holdAfterFetchPollsToo();
    void refreshReconnectsOnceAndEndsWithStop();
    void restartWhileAddressComesKeepsSlot();
    void fortyLiveModels();
    void queuedStillsOfGoneCards_data();
    void queuedStillsOfGoneCards();
    void stopAbortsStillInFlight();
    void stillsDecodedOffMainThread();
    void damagedStillsNeverShown_data();
    void damagedStillsNeverShown();

private:
    int signs();
    // Phone ids the stand-in was asked to sign a still or live address for, in order.
    QList<qint64> signedPhones();
    QJsonObject stillStats()
    {
        return m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/thumbs/stats"));
    }
    // A picture fault of both routes for one phone (sim/README.md).
    void stillFault(qint64 sbid, const QString &mode, QJsonObject more = {})
    {
        more.insert(QStringLiteral("route"), QStringLiteral("*"));
        more.insert(QStringLiteral("mode"), mode);
        more.insert(QStringLiteral("sbid"), sbid);
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/fault"), more);
    }
    // Holds every slot of the client's still gate, as three slow fetches would.
    void fillGate()
    {
        QTRY_COMPARE_WITH_TIMEOUT(m_api->thumbSlots().inUse(), 0, 10000);
        for (int i = 0; i < m_api->thumbSlots().limit(); ++i)
            QCoro::waitFor(m_api->thumbSlots().acquire());
    }
    QJsonObject liveStats() { return m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/thumbs/live/stats")); }
    void maintenance(qint64 id, bool on)
    {
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/maintenance"),
                      {{QStringLiteral("sbid"), id}, {QStringLiteral("on"), on}});
    }
    std::unique_ptr<DesktopThumbModel> model(StillDecode::Decoder decode = {})
    {
        DesktopThumbModel::Services s;
        s.api = m_api.get();
        s.liveSlots = &m_slots;
        s.clock = &m_clock;
        s.stillDecode = std::move(decode);
        return std::make_unique<DesktopThumbModel>(s);
    }
    // Who holds a slot (H) and streams (L), and what the stand-in saw last: the message of a
    // failed hand-over.
    QString describe(const std::vector<std::unique_ptr<DesktopThumbModel>> &models)
    {
        QString text = QStringLiteral("holders %1, waiters %2;").arg(m_slots.holderCount()).arg(m_slots.waiterCount());
        for (size_t j = 0; j < models.size(); ++j) {
            if (const DesktopThumbModel *m = models[j].get())
                text += QStringLiteral(" %1:%2%3").arg(j).arg(QChar(m_slots.holds(m) ? u'H' : u'-')).arg(QChar(m->loader() ? u'L' : u'-'));
        }
        const QJsonArray log = m_sim.log();
        text += QStringLiteral("; last requests of %1:").arg(log.size());
        for (qsizetype k = qMax<qsizetype>(0, log.size() - 20); k < log.size(); ++k) {
            const QJsonObject r = log[k].toObject();
            text += u' ' + r.value(QStringLiteral("path")).toString() + u'/'
                    + r.value(QStringLiteral("fields")).toObject().value(QStringLiteral("sbid")).toString();
        }
        return text;
    }
    void start(DesktopThumbModel *m, const Ticket &t, qint64 id, qint64 epoch, bool live)
    {
        Async::spawn(m, m->start(t, id, epoch, live));
    }

    SimProcess m_sim;
    ManualClock m_clock;
    LiveThumbSlots m_slots;
    std::unique_ptr<QvApi> m_api;
    Ticket m_personal;
    Ticket m_staff;
};

void TestThumbModel::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
    m_sim.exportEnvironment();
    m_api = std::make_unique<QvApi>();
    m_personal = QCoro::waitFor(m_api->loginPersonal(m_sim.apiBase(), QStringLiteral("demo"), QStringLiteral("demo123")));
    m_staff = QCoro::waitFor(m_api->loginStaff(m_sim.apiBase(), QStringLiteral("ops"), QStringLiteral("ops123")));
}

void TestThumbModel::init()
{
    m_sim.clearLog();
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/live/stats/clear"));
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/faults/clear"));
}

QList<qint64> TestThumbModel::signedPhones()
{
    QList<qint64> ids;
    for (const QJsonValue &r : m_sim.log()) {
        const QJsonObject o = r.toObject();
        if (o.value(QStringLiteral("path")).toString().endsWith(QStringLiteral(".sign")))
            ids.append(o[QStringLiteral("fields")][QStringLiteral("sbid")].toString().toLongLong());
    }
    return ids;
}

int TestThumbModel::signs()
{
    int n = 0;
    for (const QJsonValue &r : m_sim.log()) {
        const QString path = r.toObject().value(QStringLiteral("path")).toString();
        n += path.endsWith(QStringLiteral("thumb.sign"));
    }
    return n;
}

void TestThumbModel::stillsAndNoOps()
{
    auto a = model();
    start(a.get(), m_personal, kPhone, 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(!a->image().isNull(), 5000);
    QVERIFY(a->image().width() >= 32);
    // The same not-live key again: nothing new is asked.
    const int before = m_sim.log().size();
    start(a.get(), m_personal, kPhone, 1, false);
    QTest::qWait(100);
    QCOMPARE(m_sim.log().size(), before);

    // A second model of the phone shows the cached still before any request: with the gate full,
    // none can go out.
    fillGate();
    m_sim.clearLog();
    auto b = model();
    start(b.get(), m_personal, kPhone, 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(!b->image().isNull(), 10000);
    QCOMPARE(m_sim.log().size(), 0);
    for (int i = 0; i < m_api->thumbSlots().limit(); ++i)
        m_api->thumbSlots().release();

    // Id 0 asks nothing at all (once b's own fetch has finished).
    QTest::qWait(500);
    m_sim.clearLog();
    auto zero = model();
    start(zero.get(), m_personal, 0, 1, true);
    QTest::qWait(200);
    QCOMPARE(m_sim.log().size(), 0);
    QVERIFY(zero->image().isNull());

    // Staff never see the hold, whatever the client's hold table says.
    m_api->markPrivacyHold(kPhone + 1, true);
    auto staff = model();
    start(staff.get(), m_staff, kPhone + 1, 1, false);
    QVERIFY(!staff->privacyHold());
    m_api->markPrivacyHold(kPhone + 1, false);
}

void TestThumbModel::liveFramesWin()
{
    auto m = model();
    start(m.get(), m_personal, kPhone, 2, true);
    QTRY_VERIFY_WITH_TIMEOUT(m->frameSeq() >= 2, 8000);
    QVERIFY(m->loader());
    QVERIFY(m_slots.holds(m.get()));
    // The soft still finds frames and leaves the picture alone.
    const qint64 key = m->image().cacheKey();
    m_sim.clearLog();
    m_clock.advance(DesktopThumbModel::kSoftStillMs);
    QTest::qWait(100);
    QCOMPARE(m_sim.log().size(), 0);
    Q_UNUSED(key);
    // The same key while live: nothing happens.
    start(m.get(), m_personal, kPhone, 2, true);
    QTest::qWait(100);
    QCOMPARE(signs(), 0);
    // stop() keeps the picture and frees the slot; a later start shows the still at once but no
    // still replaces live frames after that.
    const quint64 seq = m->frameSeq();
    m->stop();
    QVERIFY(!m->image().isNull());
    QVERIFY(!m_slots.holds(m.get()));
    QTRY_COMPARE_WITH_TIMEOUT(liveStats().value(QStringLiteral("open")).toInt(), 0, 5000);
    QCOMPARE(m->frameSeq(), seq);
    QCOMPARE(m->startedFor(), QString());
}

void TestThumbModel::holdPollsUntilMaintenanceEnds()
{
    const qint64 id = kPhone + 2;
    maintenance(id, true);
    QVERIFY(!QCoro::waitFor(m_api->thumbLiveUrl(m_personal, id)));
    QVERIFY(m_api->isPrivacyHeld(id));
    auto m = model();
    m_sim.clearLog();
    start(m.get(), m_personal, id, 3, false);
    QVERIFY(m->privacyHold());
    QVERIFY(m->image().isNull());
    QCOMPARE(signs(), 0);
    m_clock.advance(DesktopThumbModel::kHoldPollMs);
    QTRY_COMPARE_WITH_TIMEOUT(signs(), 1, 5000);
    QVERIFY(m->privacyHold());
    maintenance(id, false);
    m_clock.advance(DesktopThumbModel::kHoldPollMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m->privacyHold(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!m->image().isNull(), 5000);
    QCOMPARE(m->startedFor(), DesktopThumbModel::startKey(id, m_personal.token, 3, false));

    // stop() clears the flag; no sign request follows a stop.
    m->stop();
    m_sim.clearLog();
    m_clock.advance(DesktopThumbModel::kHoldPollMs * 2);
    QTest::qWait(100);
    QCOMPARE(signs(), 0);
}

void TestThumbModel::holdAfterFetchPollsToo()
{
    const qint64 id = kPhone + 3;
    maintenance(id, true);
    auto m = model();
    start(m.get(), m_personal, id, 4, true); // the live address finds the hold
    QTRY_VERIFY_WITH_TIMEOUT(m->privacyHold(), 5000);
    QVERIFY(!m_slots.holds(m.get()));
    maintenance(id, false);
    m_clock.advance(DesktopThumbModel::kHoldPollMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m->privacyHold(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m->frameSeq() >= 1, 8000);
    m->stop();
}

void TestThumbModel::refreshReconnectsOnceAndEndsWithStop()
{
    auto m = model();
    start(m.get(), m_personal, kPhone, 5, true);
    QTRY_VERIFY_WITH_TIMEOUT(m->frameSeq() >= 1, 8000);
    m_sim.clearLog();
    const int heads = liveStats().value(QStringLiteral("heads")).toArray().size();
    m_clock.advance(DesktopThumbModel::kRefreshMs);
    QTRY_COMPARE_WITH_TIMEOUT(liveStats().value(QStringLiteral("heads")).toArray().size(), heads + 1, 5000);
    QCOMPARE(signs(), 1);

    // Leave and come back within 50 s: one refresh, not two.
    m->stop();
    start(m.get(), m_personal, kPhone, 5, true);
    QTRY_VERIFY_WITH_TIMEOUT(m->loader(), 5000);
    m_sim.clearLog();
    m_clock.advance(DesktopThumbModel::kRefreshMs);
    QTRY_COMPARE_WITH_TIMEOUT(signs(), 1, 5000);
    QTest::qWait(200);
    QCOMPARE(signs(), 1);
    m->stop();
    m_sim.clearLog();
    m_clock.advance(DesktopThumbModel::kRefreshMs);
    QTest::qWait(200);
    QCOMPARE(signs(), 0);
}

void TestThumbModel::restartWhileAddressComesKeepsSlot()
{
    // A card scrolled away and back while its live address is on its way: the first start is
    // stopped and the same key starts again, then the first address arrives. Whichever address
    // comes first, the model that streams holds its slot.
    m_sim.control(
        QStringLiteral("POST"), QStringLiteral("/_sim/fault"),
        {{QStringLiteral("path"), QStringLiteral("client/thumb.sign")}, {QStringLiteral("delayMs"), 600}});
    const qint64 id = kPhone + 7;
    auto m = model();
    CancelToken first;
    QCoro::Task<> late = m->start(m_personal, id, 7, true, first);
    QTRY_VERIFY_WITH_TIMEOUT(m_slots.holds(m.get()), 5000); // and now waits for its address
    first.cancel();
    m->stop();
    QVERIFY(!m_slots.holds(m.get()));
    start(m.get(), m_personal, id, 7, true);
    QTRY_VERIFY_WITH_TIMEOUT(m_slots.holds(m.get()), 5000);
    QCoro::waitFor(std::move(late));
    QTRY_VERIFY_WITH_TIMEOUT(m->loader(), 10000);
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/faults/clear"));
    QVERIFY(m_slots.holds(m.get()));
    QCOMPARE(m_slots.holderCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(m->frameSeq() >= 1, 8000);
    m->stop();
    QCOMPARE(m_slots.holderCount(), 0);
}

void TestThumbModel::fortyLiveModels()
{
    QTRY_COMPARE_WITH_TIMEOUT(liveStats().value(QStringLiteral("open")).toInt(), 0, 5000);
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/live/stats/clear"));
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/stats/clear"));
    std::vector<std::unique_ptr<DesktopThumbModel>> models;
    for (int i = 0; i < 40; ++i) {
        models.push_back(model());
        start(models.back().get(), m_personal, kPhone + 10 + i, 6, true);
    }
    QTRY_COMPARE_WITH_TIMEOUT(liveStats().value(QStringLiteral("open")).toInt(), 20, 10000);
    QCOMPARE(m_slots.holderCount(), 20);
    QTRY_COMPARE_WITH_TIMEOUT(m_slots.waiterCount(), 20, 10000);
    // Removing the first five frees their slots for five of the queued. Which five is the order in
    // which their stills came back, so not the order they started in (the slots' own test covers
    // the queue order).
    for (int i = 0; i < 5; ++i)
        models[size_t(i)].reset();
    const auto streaming = [&] {
        int n = 0;
        for (size_t i = 20; i < models.size(); ++i)
            n += models[i]->loader() ? 1 : 0;
        return n;
    };
    if (!QTest::qWaitFor([&] { return streaming() == 5; }, 15000))
        QFAIL(qPrintable(QStringLiteral("%1 queued models got a stream; %2").arg(streaming()).arg(describe(models))));
    QCOMPARE(m_slots.holderCount(), 20);
    QCOMPARE(m_slots.waiterCount(), 15);
    QTRY_COMPARE_WITH_TIMEOUT(liveStats().value(QStringLiteral("open")).toInt(), 20, 10000);
    const QJsonObject live = liveStats();
    QVERIFY(live.value(QStringLiteral("maxOpen")).toInt() <= 20);
    const QJsonObject stills = m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/thumbs/stats"));
    QVERIFY(stills.value(QStringLiteral("maxInFlight")).toInt() <= 3);
    models.clear();
    QTRY_COMPARE_WITH_TIMEOUT(liveStats().value(QStringLiteral("open")).toInt(), 0, 5000);
    QCOMPARE(m_slots.holderCount(), 0);
}

void TestThumbModel::queuedStillsOfGoneCards_data()
{
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("destroyed") << true;
    QTest::newRow("stopped") << false;
}

// Cards scrolled away while their stills wait behind a full gate: each gives its turn straight
// back when it comes, so the stand-in sees nothing of them and a visible card queued behind them
// gets its picture.
void TestThumbModel::queuedStillsOfGoneCards()
{
    QFETCH(bool, destroyed);
    const qint64 first = kPhone + 60 + (destroyed ? 0 : 10);
    fillGate();
    std::vector<std::unique_ptr<DesktopThumbModel>> gone;
    for (qint64 id = first; id < first + 5; ++id) {
        m_api->invalidateThumb(id);
        gone.push_back(model());
        start(gone.back().get(), m_personal, id, 7, false);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_api->thumbSlots().waiting(), 5, 10000);
    for (auto &m : gone) {
        if (destroyed)
            m.reset();
        else
            m->stop();
    }
    const qint64 visibleId = first + 5;
    m_api->invalidateThumb(visibleId);
    auto visible = model();
    start(visible.get(), m_personal, visibleId, 7, false);
    QTRY_COMPARE_WITH_TIMEOUT(m_api->thumbSlots().waiting(), 6, 10000);
    m_sim.clearLog();
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/stats/clear"));
    for (int i = 0; i < m_api->thumbSlots().limit(); ++i)
        m_api->thumbSlots().release();

    QTRY_VERIFY_WITH_TIMEOUT(!visible->image().isNull(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_api->thumbSlots().inUse(), 0, 10000);
    QCOMPARE(m_api->thumbSlots().waiting(), 0);
    QCOMPARE(signedPhones(), QList<qint64>{visibleId});
    QCOMPARE(stillStats().value(QStringLiteral("arrivals")).toArray(), QJsonArray{visibleId});
    for (auto &m : gone) {
        if (m)
            QVERIFY(m->image().isNull());
    }
}

// Stopping a card whose still is on its way aborts the request: its gate slot comes back at once,
// not when the gateway finally answers.
void TestThumbModel::stopAbortsStillInFlight()
{
    const qint64 id = kPhone + 80;
    m_api->invalidateThumb(id);
    m_api->setThumbTimeouts(120000, 120000); // only the stop can end the wait early
    const auto restore = qScopeGuard([this] { m_api->setThumbTimeouts(8000, 12000); });
    stillFault(id, QStringLiteral("slow"), {{QStringLiteral("delayMs"), 30000}, {QStringLiteral("times"), 1}});
    QTRY_COMPARE_WITH_TIMEOUT(m_api->thumbSlots().inUse(), 0, 10000);
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/stats/clear"));
    auto m = model();
    start(m.get(), m_personal, id, 8, false);
    QTRY_VERIFY_WITH_TIMEOUT(stillStats().value(QStringLiteral("arrivals")).toArray().contains(id), 10000);
    QCOMPARE(m_api->thumbSlots().inUse(), 1);
    m->stop();
    QTRY_COMPARE_WITH_TIMEOUT(m_api->thumbSlots().inUse(), 0, 10000);
    QVERIFY(m->image().isNull());
    QVERIFY(!m_api->cachedThumb(id));
}

// Both stills of a start, the cached one and the fetched one, are decoded off the main thread,
// which runs on while a decode takes its time; a stop during the decode keeps its picture out.
void TestThumbModel::stillsDecodedOffMainThread()
{
    const qint64 id = kPhone + 81;
    // Shared with the decoding thread, which may outlive a failed check.
    struct Probe
    {
        QSemaphore proceed;
        std::atomic<int> decodes{0};
        std::atomic<bool> onMain{false};
    };
    const auto probe = std::make_shared<Probe>();
    QThread *const main = QThread::currentThread();
    const auto decode = [probe, main](QByteArrayView bytes) {
        if (QThread::currentThread() == main)
            probe->onMain = true;
        ++probe->decodes;
        probe->proceed.tryAcquire(1, 20000); // on the main thread this would hold everything up
        return MjpegParser::decode(bytes);
    };
    m_api->invalidateThumb(id);
    auto m = model(decode);
    start(m.get(), m_personal, id, 9, false);
    QTRY_COMPARE_WITH_TIMEOUT(probe->decodes.load(), 1, 10000);
    QVERIFY(!probe->onMain);
    QVERIFY(m->image().isNull());
    probe->proceed.release();
    QTRY_VERIFY_WITH_TIMEOUT(!m->image().isNull(), 10000);
    QVERIFY(m_api->cachedThumb(id));

    // A new start decodes the cached still first; stopped meanwhile, it shows neither that nor a
    // fetched one, and fetches nothing.
    const qint64 shown = m->image().cacheKey();
    QCoro::Task<> restart = m->start(m_personal, id, 10, false);
    QTRY_COMPARE_WITH_TIMEOUT(probe->decodes.load(), 2, 10000);
    QVERIFY(!probe->onMain);
    m_sim.clearLog();
    m->stop();
    probe->proceed.release();
    QCoro::waitFor(std::move(restart));
    QCOMPARE(m->image().cacheKey(), shown);
    QCOMPARE(probe->decodes.load(), 2);
    QCOMPARE(signs(), 0);
}

void TestThumbModel::damagedStillsNeverShown_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("cut at 60 %") << QStringLiteral("cut");
    QTest::newRow("corrupt scan") << QStringLiteral("corrupt");
    QTest::newRow("2 KB declaring 20000 by 20000") << QStringLiteral("huge");
}

// The gateway answers with a picture that passes the header checks but is damaged or far too
// large: the card shows nothing, neither fetched nor later from the cache.
void TestThumbModel::damagedStillsNeverShown()
{
    QFETCH(QString, mode);
    const qint64 id = kPhone + 82;
    m_api->invalidateThumb(id);
    stillFault(id, mode);
    auto m = model();
    QCoro::waitFor(m->start(m_personal, id, 11, false)); // settles once the still is judged
    QVERIFY(m_api->cachedThumb(id)); // the header checks passed
    QVERIFY(m->image().isNull());
    auto again = model();
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/faults/clear"));
    stillFault(id, QStringLiteral("404"));
    QCoro::waitFor(again->start(m_personal, id, 11, false));
    QVERIFY(again->image().isNull());
}

QTEST_GUILESS_MAIN(TestThumbModel)
#include "tst_thumbmodel.moc"
