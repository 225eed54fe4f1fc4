// Pictures of phones through the real client against zelqora-sim: the gateway and its scale, the
// maintenance hold, still thumbnails with their gate, cache and fall-back route, the live address,
// screenshots and the avatar.
#include "SimProcess.h"
#include "api/QvApi.h"
#include "async/Clock.h"

#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <vector>

namespace {
constexpr qint64 kPhone = 100001; // the first phone of "demo"

// Text that does not parse gives an empty object rather than an error. The data tables use an
// empty object for "no fault", so a row's JSON has to be valid for the row to test what its name
// says.
QJsonObject obj(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Spins an event loop until the task ends and returns its result, so a plain test slot can drive a
// coroutine. Timers and other tasks go on running meanwhile; the cancel timer and the queued
// fetches rely on that.
template <typename T>
T wait(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

// The address is taken by value because the coroutine keeps its parameters across the suspension,
// where a reference to a caller's temporary could dangle. The api is only pointed to and must
// outlive the task.
QCoro::Task<Ticket> signIn(QvApi *api, QString base, bool staff)
{
    if (staff)
        co_return co_await api->loginStaff(base, QStringLiteral("ops"), QStringLiteral("ops123"));
    co_return co_await api->loginPersonal(base, QStringLiteral("demo"), QStringLiteral("demo123"));
}

// The size a picture declares, or an invalid size when there is no picture.
QSize sizeOf(const std::optional<QByteArray> &bytes)
{
    // No bytes and bytes without a readable JPEG header both end as an invalid QSize, so a test
    // that expects QSize() accepts either outcome.
    if (!bytes)
        return {};
    return QvApi::jpegPixelSize(*bytes).value_or(QSize());
}

// Encodes a plain square in memory. The buffer has to be open for writing before the save, and it
// writes straight into the returned array.
QByteArray smallJpeg(int side = 64)
{
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::magenta);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG");
    return out;
}

// One still fetch the way every card does it: a slot of the gate around the fetch.
QCoro::Task<std::optional<QByteArray>> gatedFetch(QvApi *api, Ticket ticket, qint64 sbid, std::vector<qint64> *order)
{
    // With the gate full the coroutine suspends here. The id is noted after the slot is granted,
    // so the vector shows the order of admission and not the order of the calls.
    co_await api->thumbSlots().acquire();
    order->push_back(sbid);
    auto bytes = co_await api->fetchThumbBytes(ticket, sbid);
    api->thumbSlots().release();
    co_return bytes;
}

// A fetch whose outcome the test reads while it runs; shared, as the fetch may outlive a failed check.
struct Fetch
{
    // Tells a running fetch from one that ended without a picture, since bytes is empty in both
    // cases.
    bool done = false;
    std::optional<QByteArray> bytes;
};

// The token and the shared result are held by value in the coroutine's frame, so the fetch can
// finish after the calling test has returned. The flag is set last: whoever sees it true can read
// the bytes.
QCoro::Task<> fetchInto(QvApi *api, Ticket ticket, qint64 sbid, CancelToken cancel,
                        std::shared_ptr<Fetch> out)
{
    out->bytes = co_await api->fetchThumbBytes(ticket, sbid, cancel);
    out->done = true;
}

struct Outcome
{
    QString error; // empty on success
    QUrl file;
};

// Turns the exception into a value that a test can compare with the expected text.
QCoro::Task<Outcome> snapshot(QvApi *api, Ticket ticket, qint64 sbid)
{
    Outcome out;
    try {
        out.file = co_await api->saveSnapshot(ticket, sbid);
    } catch (const QvError &e) {
        // An empty error text would read as success, so it is replaced by a visible marker.
        out.error = e.text().isEmpty() ? QStringLiteral("(empty error text)") : e.text();
    }
    co_return out;
}

struct Upload
{
    QString error;
    QString address;
};

// An error with an empty text is passed on as it is here. The rules test still notices it, because
// the address is then empty too, and it requires an address whenever no error is expected.
QCoro::Task<Upload> upload(QvApi *api, Ticket ticket, QByteArray jpeg)
{
    Upload out;
    try {
        out.address = co_await api->uploadAvatar(ticket, jpeg);
    } catch (const QvError &e) {
        out.error = e.text();
    }
    co_return out;
}
} // namespace

// Qt Test runs initTestCase once, init before each test function and each data row, and pairs a
// slot with the one named after it plus "_data" for its rows. One simulator process serves the
// whole class.
class TestApiThumbs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void stillsByRole_data();
    void stillsByRole();
    void gatewayConfig_data();
    void gatewayConfig();
    void pictureFaults_data();
    void pictureFaults();
    void cancelledFetchSkipsSnapshotRoute();
    void cancelEndsSigning();
    void expiredAddressesRefused();
    void fiveConcurrentFetches();
    void privacyHold();
    void holdOnlyFromAcceptedReplies_data();
    void holdOnlyFromAcceptedReplies();
    void liveUrl();
    void screenshotWritesFiles();
    void screenshotFailures_data();
    void screenshotFailures();
    void avatarRoundTrip();
    void avatarUploadRules_data();
    void avatarUploadRules();
    void avatarDownloadRules();

private:
    int count(const QString &path);
    QJsonObject last(const QString &path);
    QString gateway() const { return m_sim.ready().value(QStringLiteral("thumbs")).toString(); }

    SimProcess m_sim;
};

// The simulator must be up before its gateway address can be read. An empty address would make
// later comparisons meaningless, so the run stops here instead.
void TestApiThumbs::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
    m_sim.exportEnvironment();
    QVERIFY(!gateway().isEmpty());
}

// The process outlives the single tests, so this reset is what keeps switches and faults of one
// row from reaching the next.
void TestApiThumbs::init()
{
    m_sim.reset();
}

// Reads the log afresh and adds one for each entry whose path matches exactly, repeats included.
// Tests clear the log first where sign-in or preparation must not count.
int TestApiThumbs::count(const QString &path)
{
    int n = 0;
    for (const QJsonValue &r : m_sim.log())
        n += r.toObject().value(QStringLiteral("path")).toString() == path;
    return n;
}

// Later entries overwrite earlier ones, so the newest match remains. Without a match the object is
// empty and lookups in it give empty strings, which makes a comparison fail rather than crash.
QJsonObject TestApiThumbs::last(const QString &path)
{
    QJsonObject found;
    for (const QJsonValue &r : m_sim.log()) {
        if (r.toObject().value(QStringLiteral("path")).toString() == path)
            found = r.toObject();
    }
    return found;
}

void TestApiThumbs::stillsByRole_data()
{
    QTest::addColumn<bool>("staff");
    QTest::addColumn<QString>("configPath");
    QTest::addColumn<QString>("signPath");
    QTest::newRow("customer") << false << QStringLiteral("client/stream_config") << QStringLiteral("client/thumb.sign");
    QTest::newRow("staff") << true << QStringLiteral("admin/stream_config.json") << QStringLiteral("screen/thumb.sign");
}

// The gateway is asked for once, then reused until a reset; the still comes from the gateway at the
// configured scale and lands in the cache.
void TestApiThumbs::stillsByRole()
{
    QFETCH(bool, staff);
    QFETCH(QString, configPath);
    QFETCH(QString, signPath);
    QvApi api;
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), staff));
    // Sign-in traffic is dropped here, so the counts below cover only what the picture calls ask
    // for.
    m_sim.clearLog();

    const auto first = wait(api.fetchThumbBytes(t, kPhone));
    QCOMPARE(sizeOf(first), QSize(108, 192)); // 15 % of the full screen
    // The first fetch has looked up the gateway by itself; no test code called ensureThumbGateway
    // before it.
    QCOMPARE(api.thumbGateway(), std::optional<QString>(gateway()));
    QCOMPARE(api.cachedThumb(kPhone), first);
    QCOMPARE(last(signPath).value(QStringLiteral("fields")).toObject().value(QStringLiteral("scale")).toString(),
             QStringLiteral("15"));
    QCOMPARE(last(signPath).value(QStringLiteral("fields")).toObject().value(QStringLiteral("sbid")).toString(),
             QString::number(kPhone));

    // Another phone and another kind of address both reuse the known gateway, which leaves the
    // configuration count at one after three calls.
    QVERIFY(wait(api.fetchThumbBytes(t, kPhone + 1)));
    QVERIFY(wait(api.thumbLiveUrl(t, kPhone)));
    QCOMPARE(count(configPath), 1);
    // Both roles' signing paths are added up, so the zero rules out the fall-back route whichever
    // account is signed in.
    QCOMPARE(count(QStringLiteral("client/snapshot.sign")) + count(QStringLiteral("screen/snapshot.sign")), 0);

    // Drops the gateway and the cached pictures together. The log is not cleared in between, so
    // the fetch that follows brings the configuration count from one to two.
    api.resetThumbState();
    QVERIFY(!api.thumbGateway());
    QVERIFY(!api.cachedThumb(kPhone));
    QVERIFY(wait(api.fetchThumbBytes(t, kPhone)));
    QCOMPARE(count(configPath), 2);
}

void TestApiThumbs::gatewayConfig_data()
{
    QTest::addColumn<QJsonObject>("config"); // sim switches; "fault" fails the request instead
    QTest::addColumn<QString>("expectGateway"); // "$GW": the sim's gateway
    QTest::addColumn<QString>("expectScale");   // the scale stood at "33" before

    QTest::newRow("as served") << QJsonObject() << QStringLiteral("$GW") << QStringLiteral("15");
    QTest::newRow("number 20") << obj(R"({"scale":20})") << QStringLiteral("$GW") << QStringLiteral("20");
    // A fraction is cut off, not rounded: 12.9 is sent as 12, where rounding would give 13.
    QTest::newRow("number 12.9") << obj(R"({"scale":12.9})") << QStringLiteral("$GW") << QStringLiteral("12");
    QTest::newRow("empty text keeps") << obj(R"({"scale":""})") << QStringLiteral("$GW") << QStringLiteral("33");
    QTest::newRow("missing keeps") << obj(R"({"scale":null})") << QStringLiteral("$GW") << QStringLiteral("33");
    QTest::newRow("boolean keeps") << obj(R"({"scale":true})") << QStringLiteral("$GW") << QStringLiteral("33");
    // Surrounding blanks and both trailing slashes go, so that a path beginning with a slash can
    // be appended. The scale of the same reply is still taken.
    QTest::newRow("blanks and slashes") << obj(R"({"gatewayBaseUrl":"  http://127.0.0.1:9/x//  "})")
                                        << QStringLiteral("http://127.0.0.1:9/x") << QStringLiteral("15");
    // Stripping the slash leaves nothing, so the built-in fall-back address is used. The reply
    // itself was good, which is why its scale of 15 replaces the 33.
    QTest::newRow("lone slash") << obj(R"({"gatewayBaseUrl":"/"})") << QStringLiteral("http://127.0.0.1:60009")
                                << QStringLiteral("15");
    // Without data there is neither an address nor a scale to take: the gateway becomes the
    // fall-back and the scale stays at 33. A failed request ends the same way.
    QTest::newRow("no data") << obj(R"({"hasData":false})") << QStringLiteral("http://127.0.0.1:60009")
                             << QStringLiteral("33");
    QTest::newRow("request fails") << obj(R"({"fault":true})") << QStringLiteral("http://127.0.0.1:60009")
                                   << QStringLiteral("33");
}

void TestApiThumbs::gatewayConfig()
{
    QFETCH(QJsonObject, config);
    QFETCH(QString, expectGateway);
    QFETCH(QString, expectScale);
    QvApi api;
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), false));
    // Puts the scale at a value that no row serves, so a kept scale can be told from a newly read
    // one. The reset then forgets the gateway, without which ensureThumbGateway could reuse it and
    // ask nothing.
    api.commitThumbGateway(QString(), QStringLiteral("33"), t);
    api.resetThumbState(); // forgets the gateway, never the scale
    QCOMPARE(api.thumbScale(), QStringLiteral("33"));
    // The "fault" key is no switch of the simulator. It selects a broken reply for the whole
    // request, while other non-empty rows change what the configuration contains.
    if (config.contains(QStringLiteral("fault")))
        m_sim.setFault(obj(R"({"path":"client/stream_config","status":502,"body":"<html>bad gateway</html>",
                              "contentType":"text/html"})"));
    else if (!config.isEmpty())
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/config"), config);

    wait(api.ensureThumbGateway(t));
    // A missing gateway becomes a readable word, so a failure shows what was absent. The "$GW"
    // mark is exchanged here for the address the running simulator reported.
    QCOMPARE(api.thumbGateway().value_or(QStringLiteral("(none)")),
             expectGateway == QLatin1String("$GW") ? gateway() : expectGateway);
    QCOMPARE(api.thumbScale(), expectScale);
    // The scale is what the next signing sends.
    wait(api.signedPath(t, QStringLiteral("client/thumb.sign"),
                        {{QStringLiteral("sbid"), QString::number(kPhone)}, {QStringLiteral("scale"), api.thumbScale()}}));
    QCOMPARE(last(QStringLiteral("client/thumb.sign")).value(QStringLiteral("fields")).toObject()
                 .value(QStringLiteral("scale")).toString(),
             expectScale);
}

void TestApiThumbs::pictureFaults_data()
{
    QTest::addColumn<QJsonObject>("fault");  // a picture fault of the sim
    QTest::addColumn<QSize>("expect");       // invalid: no picture
    QTest::addColumn<bool>("snapshotRoute"); // the business server's route was asked

    // The size tells which route delivered the picture. The gateway scales 720 x 1280 by 15 %,
    // giving 108 x 192; the snapshot is asked for at width 200, and 200 * 1280 / 720 = 355.6 is
    // cut to 355.
    const QSize gw(108, 192);
    const QSize snap(200, 355);
    QTest::newRow("healthy") << QJsonObject() << gw << false;
    QTest::newRow("placeholder") << obj(R"({"route":"gateway","mode":"placeholder"})") << snap << true;
    QTest::newRow("json type") << obj(R"({"route":"gateway","mode":"json"})") << snap << true;
    QTest::newRow("tiny") << obj(R"({"route":"gateway","mode":"tiny"})") << snap << true;
    QTest::newRow("broken") << obj(R"({"route":"gateway","mode":"broken"})") << snap << true;
    QTest::newRow("empty body") << obj(R"({"route":"gateway","mode":"empty"})") << snap << true;
    QTest::newRow("404") << obj(R"({"route":"gateway","mode":"404"})") << snap << true;
    QTest::newRow("dropped") << obj(R"({"route":"gateway","mode":"drop"})") << snap << true;
    // The delay of 3000 ms lies beyond both timeouts the test sets, 800 and 1500 ms, so the
    // gateway's answer is given up whichever applies. The snapshot route is not slowed.
    QTest::newRow("too slow") << obj(R"({"route":"gateway","mode":"slow","delayMs":3000})") << snap << true;
    // The two routes differ in strictness: the gateway's placeholder is turned down, while the
    // same fault on the snapshot route still yields an accepted picture of 200 x 355.
    QTest::newRow("placeholder on both: snapshot's accepted")
        << obj(R"({"route":"*","mode":"placeholder"})") << snap << true;
    QTest::newRow("json on both") << obj(R"({"route":"*","mode":"json"})") << QSize() << true;
    QTest::newRow("broken on both") << obj(R"({"route":"*","mode":"broken"})") << QSize() << true;
    QTest::newRow("404 on both") << obj(R"({"route":"*","mode":"404"})") << QSize() << true;
    // Head and frame header arrive, then the connection ends short of the announced length.
    QTest::newRow("cut short") << obj(R"({"route":"gateway","cutAfter":2000})") << snap << true;
    QTest::newRow("cut short on both") << obj(R"({"route":"*","cutAfter":2000})") << QSize() << true;
}

// Every bad answer of the gateway falls back to the business server's snapshot; when that fails
// too there is no picture, and the cache keeps the last good one.
void TestApiThumbs::pictureFaults()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QSize, expect);
    QFETCH(bool, snapshotRoute);
    QvApi api;
    // Shortened so that the slow row ends by timeout and not by the late answer.
    api.setThumbTimeouts(800, 1500);
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), false));
    // A good fetch comes before the fault for two reasons: it fills the cache with a picture that
    // a later failure must not remove, and it settles the gateway so that the faulty fetch starts
    // from a known address.
    const auto good = wait(api.fetchThumbBytes(t, kPhone));
    QVERIFY(good);
    m_sim.clearLog();
    if (!fault.isEmpty())
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/fault"), fault);

    const auto bytes = wait(api.fetchThumbBytes(t, kPhone));
    QCOMPARE(sizeOf(bytes), expect);
    // Exactly one request is expected on the fall-back route, so a repeated attempt would fail the
    // row as well as a missing one.
    QCOMPARE(count(QStringLiteral("screen/snapshot.jpg")), snapshotRoute ? 1 : 0);
    if (snapshotRoute) {
        const QJsonObject sign = last(QStringLiteral("client/snapshot.sign")).value(QStringLiteral("fields")).toObject();
        QCOMPARE(sign.value(QStringLiteral("w")).toString(), QStringLiteral("200"));
        QCOMPARE(sign.value(QStringLiteral("sbid")).toString(), QString::number(kPhone));
    }
    // A successful fetch replaces the cached picture whichever route it came from; a failed one
    // leaves the earlier picture in place.
    QCOMPARE(api.cachedThumb(kPhone), bytes ? bytes : good);

    // Id 0 does not stand for every phone: the cached picture survives it and goes only when its
    // own id is given.
    api.invalidateThumb(0);
    QVERIFY(api.cachedThumb(kPhone));
    api.invalidateThumb(kPhone);
    QVERIFY(!api.cachedThumb(kPhone));
}

void TestApiThumbs::cancelledFetchSkipsSnapshotRoute()
{
    QvApi api;
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), false));
    // The gateway is looked up in advance, so the 300 ms before the cancel are not spent on the
    // configuration request.
    wait(api.ensureThumbGateway(t));
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/fault"),
                  obj(R"({"route":"*","mode":"slow","delayMs":5000})"));
    m_sim.clearLog();
    CancelToken cancel;
    // The lambda holds a copy of the token, and cancelling the copy reaches the fetch because
    // copies share one state. The timer fires inside the event loop that wait() runs.
    QTimer::singleShot(300, [cancel] { cancel.cancel(); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!wait(api.fetchThumbBytes(t, kPhone, cancel)));
    // Both routes answer after 5000 ms at the earliest, so an end before 4000 ms comes from the
    // cancel. One signing and no snapshot signing show that it was not taken for a gateway
    // failure.
    QVERIFY(clock.elapsed() < 4000);
    QCOMPARE(count(QStringLiteral("client/thumb.sign")), 1);
    QCOMPARE(count(QStringLiteral("client/snapshot.sign")), 0);
}

// A fetch for a card that has already gone asks nothing; one cancelled while its address is being
// signed aborts the signing and goes no further.
void TestApiThumbs::cancelEndsSigning()
{
    QvApi api;
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), false));
    // With the gateway known, the empty log further down proves that no signing was started; a
    // configuration request cannot blur the result.
    wait(api.ensureThumbGateway(t));
    m_sim.clearLog();
    CancelToken gone;
    gone.cancel();
    QVERIFY(!wait(api.fetchThumbBytes(t, kPhone, gone)));
    QCOMPARE(m_sim.log().size(), 0);

    m_sim.clearLog();
    // The delay of 60 s is far longer than the 10 s waits below, so the fetch can end in time only
    // through the cancel.
    m_sim.setFault(obj(R"({"path":"client/thumb.sign","delayMs":60000})"));
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/stats/clear"));
    CancelToken cancel;
    const auto fetch = std::make_shared<Fetch>();
    // The coroutine starts at the call and goes on although its task object is dropped. The shared
    // result is the way to see it finish.
    fetchInto(&api, t, kPhone, cancel, fetch);
    // Cancelling before the request has arrived would test the earlier case again, so the test
    // waits until the simulator has logged the signing.
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("client/thumb.sign")), 1, 10000);
    cancel.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(fetch->done, 10000);
    QVERIFY(!fetch->bytes);
    QCOMPARE(count(QStringLiteral("client/snapshot.sign")), 0);
    const QJsonObject stats = m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/thumbs/stats"));
    // The picture statistics were cleared before the fetch, so an empty list means that no picture
    // request followed the aborted signing.
    QCOMPARE(stats.value(QStringLiteral("arrivals")).toArray().size(), 0);
}

void TestApiThumbs::expiredAddressesRefused()
{
    QvApi api;
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), false));
    // A negative lifetime makes addresses expired at the moment they are signed. The fetch
    // therefore ends without a picture, even after the fall-back route.
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/config"), obj(R"({"ttlSec":-5})"));
    QVERIFY(!wait(api.fetchThumbBytes(t, kPhone)));
    QCOMPARE(m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/thumbs/stats")).value(QStringLiteral("refused")).toInt(), 1);
    // An address nobody signed.
    QVERIFY(!wait(api.jpegGet(QUrl(gateway() + QStringLiteral("/phone-snapshot/100001?scale=15")), false)));
    QVERIFY(!api.cachedThumb(kPhone));
}

// Five cards at once: three fetch, the rest wait and get in in the order they came.
void TestApiThumbs::fiveConcurrentFetches()
{
    QvApi api;
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), false));
    // Looking up the gateway first lets the five fetches go straight to signing and loading, with
    // no shared configuration request to affect their timing.
    wait(api.ensureThumbGateway(t));
    // Each picture takes at least 400 ms, long enough for the admitted requests to overlap. With
    // instant answers the peak might stay below three.
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/fault"),
                  obj(R"({"route":"gateway","mode":"slow","delayMs":400})"));
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/stats/clear"));

    // The coroutines write into this vector through a pointer, so it must live until the last of
    // them has ended.
    std::vector<qint64> order;
    std::vector<QCoro::Task<std::optional<QByteArray>>> tasks;
    for (qint64 id = kPhone; id < kPhone + 5; ++id)
        tasks.push_back(gatedFetch(&api, t, id, &order));
    // Tasks run at once up to their first suspension, so the gate's state is settled before any
    // event loop turns: of five callers three hold a slot and two wait.
    QCOMPARE(api.thumbSlots().inUse(), 3);
    QCOMPARE(api.thumbSlots().waiting(), 2);
    // Waiting for the first tasks also moves the queued ones on, since a released slot resumes
    // them in the same event loop. The gateway's size shows that none had to fall back.
    for (auto &task : tasks)
        QCOMPARE(sizeOf(wait(std::move(task))), QSize(108, 192));

    QCOMPARE(order, (std::vector<qint64>{kPhone, kPhone + 1, kPhone + 2, kPhone + 3, kPhone + 4}));
    const QJsonObject stats = m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/thumbs/stats"));
    // The simulator's own count confirms the limit from outside: a gate that granted more than
    // three slots would show here even if its own figures looked right.
    QCOMPARE(stats.value(QStringLiteral("maxInFlight")).toInt(), 3);
    QCOMPARE(stats.value(QStringLiteral("arrivals")).toArray().size(), 5);
    QCOMPARE(api.thumbSlots().inUse(), 0);
}

// A customer's phone under maintenance is held for 45 s from the refusal, and a signed address
// clears the hold at once. Staff accounts are never held.
void TestApiThumbs::privacyHold()
{
    // Declared before the api, which keeps a pointer to it, so that it is destroyed after it. Time
    // moves only by advance(), which makes the limits exact.
    ManualClock clock;
    QvApi api;
    api.setThumbClock(&clock);
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), false));
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/maintenance"),
                  QJsonObject{{QStringLiteral("sbid"), kPhone}, {QStringLiteral("on"), true}});

    QVERIFY(!wait(api.fetchThumbBytes(t, kPhone)));
    QVERIFY(api.isPrivacyHeld(kPhone));
    QVERIFY(!api.isPrivacyHeld(kPhone + 1));
    // The end is exclusive: at 44,999 ms the phone is still held, and one more millisecond, 45,000
    // in all, frees it.
    clock.advance(44'999);
    QVERIFY(api.isPrivacyHeld(kPhone));
    clock.advance(1);
    QVERIFY(!api.isPrivacyHeld(kPhone));

    // A further refusal starts a new 45 s; a screenshot changes nothing either way.
    QVERIFY(!wait(api.thumbLiveUrl(t, kPhone)));
    QVERIFY(api.isPrivacyHeld(kPhone));
    // Maintenance ends here, so the screenshot gets its address. The hold staying on shows that a
    // screenshot's signing does not clear it, unlike that of a still.
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/maintenance"),
                  QJsonObject{{QStringLiteral("sbid"), kPhone}, {QStringLiteral("on"), false}});
    QTemporaryDir pictures;
    api.setPicturesFolder(pictures.path());
    const Outcome shot = wait(snapshot(&api, t, kPhone));
    QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
    QVERIFY(api.isPrivacyHeld(kPhone));
    // Only 10 of the new 45 seconds have passed, so the hold cannot have run out when the fetch
    // clears it.
    clock.advance(10'000);
    QVERIFY(wait(api.fetchThumbBytes(t, kPhone)));
    QVERIFY(!api.isPrivacyHeld(kPhone)); // cleared before the 45 s were over

    // Staff: the same refusal holds nothing.
    QvApi staffApi;
    staffApi.setThumbClock(&clock);
    const Ticket s = wait(signIn(&staffApi, m_sim.apiBase(), true));
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/maintenance"),
                  QJsonObject{{QStringLiteral("sbid"), kPhone}, {QStringLiteral("on"), true}});
    QVERIFY(!wait(staffApi.fetchThumbBytes(s, kPhone)));
    QVERIFY(!staffApi.isPrivacyHeld(kPhone));

    // Id 0 names no phone, and a direct request to hold it has no effect.
    api.markPrivacyHold(0, true);
    QVERIFY(!api.isPrivacyHeld(0));
}

void TestApiThumbs::holdOnlyFromAcceptedReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("sbid");
    QTest::addColumn<bool>("held");
    // This row meets the three conditions together: an accepted reply, a text containing 维护 and an
    // id that reads as a non-zero number. Each refused row below breaks one of them.
    QTest::newRow("code 0 with 维护") << QByteArray(R"({"code":0,"msg":"维护中"})") << QStringLiteral("100001") << true;
    // The id is read as a number, so the leading plus is accepted and the hold falls on 100001.
    QTest::newRow("signed id with sign") << QByteArray(R"({"code":0,"msg":"维护中"})") << QStringLiteral("+100001") << true;
    QTest::newRow("ok false with 维护") << QByteArray(R"({"ok":false,"msg":"维护中"})") << QStringLiteral("100001") << false;
    QTest::newRow("code 500 with 维护") << QByteArray(R"({"code":500,"msg":"维护中"})") << QStringLiteral("100001") << false;
    QTest::newRow("other text") << QByteArray(R"({"code":0,"msg":"稍后再试"})") << QStringLiteral("100001") << false;
    QTest::newRow("id 0") << QByteArray(R"({"code":0,"msg":"维护中"})") << QStringLiteral("0") << false;
    QTest::newRow("id not a number") << QByteArray(R"({"code":0,"msg":"维护中"})") << QStringLiteral("1x") << false;
}

void TestApiThumbs::holdOnlyFromAcceptedReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, sbid);
    QFETCH(bool, held);
    ManualClock clock;
    QvApi api;
    api.setThumbClock(&clock);
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), false));
    m_sim.setFault(QJsonObject{{QStringLiteral("path"), QStringLiteral("client/thumb.sign")},
                               {QStringLiteral("status"), 200},
                               {QStringLiteral("body"), QString::fromUtf8(reply)}});
    // Signing is called directly because the id is passed as text here, which lets the rows send
    // "1x" or "+100001". None of the replies carries an address, so the result is empty whether or
    // not a hold is set.
    const QString url = wait(api.signedPath(t, QStringLiteral("client/thumb.sign"), {{QStringLiteral("sbid"), sbid}}));
    QVERIFY(url.isEmpty());
    QCOMPARE(api.isPrivacyHeld(100001), held);
}

void TestApiThumbs::liveUrl()
{
    QvApi api;
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), false));
    m_sim.clearLog();
    // Id 0 is turned down before the network is touched, the configuration request included.
    QVERIFY(!wait(api.thumbLiveUrl(t, 0)));
    QCOMPARE(m_sim.log().size(), 0);

    const auto live = wait(api.thumbLiveUrl(t, kPhone));
    QVERIFY(live);
    // The query is left out of the comparison because it holds the signature; that one is present
    // is checked on its own.
    QCOMPARE(live->toString(QUrl::RemoveQuery), gateway() + QStringLiteral("/stream/100001"));
    QVERIFY(QUrlQuery(*live).hasQueryItem(QStringLiteral("sig")));

    m_sim.setFault(obj(R"({"path":"client/thumb.sign","status":200,
                          "body":"{\"ok\":true,\"data\":{\"url\":\"/phone-snapshot/7?next=phone-snapshot\"}}"})"));
    // The word is replaced wherever it occurs, in the query as well as the path, and the relative
    // address is put behind the gateway. The 7 comes from the reply and is not matched against the
    // phone asked for.
    QCOMPARE(wait(api.thumbLiveUrl(t, kPhone)), std::optional<QUrl>(QUrl(gateway() + QStringLiteral("/stream/7?next=stream"))));
    // Only web addresses are handed out or fetched: a gateway of another scheme gives no live
    // address, and stills take the business server's route.
    m_sim.clearFaults();
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/config"),
                  obj(R"({"gatewayBaseUrl":"file:///tmp"})"));
    // Without the reset the gateway already known would be reused and the new configuration never
    // read.
    api.resetThumbState();
    QVERIFY(!wait(api.thumbLiveUrl(t, kPhone)));
    QCOMPARE(sizeOf(wait(api.fetchThumbBytes(t, kPhone))), QSize(200, 355));
}

void TestApiThumbs::screenshotWritesFiles()
{
    QTemporaryDir pictures;
    // A fixed UTC time makes the file name predictable: 09:15:02 becomes 091502Z, without colons,
    // which some file systems do not allow in names.
    ManualClock clock(QDateTime(QDate(2026, 3, 4), QTime(9, 15, 2), Qt::UTC));
    QvApi api;
    api.setThumbClock(&clock);
    api.setPicturesFolder(pictures.path());
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), false));
    m_sim.clearLog();

    const Outcome first = wait(snapshot(&api, t, kPhone));
    QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
    const QString dir = pictures.filePath(QStringLiteral("Zelqora/截图"));
    QCOMPARE(first.file, QUrl::fromLocalFile(dir + QStringLiteral("/100001-2026-03-04T091502Z.jpg")));
    QFile file(first.file.toLocalFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(QvApi::jpegPixelSize(bytes), std::optional<QSize>(QSize(720, 1280)));
    // The cache gets the very bytes that were written to disk, at full size, and not a scaled
    // copy.
    QCOMPARE(api.cachedThumb(kPhone), std::optional<QByteArray>(bytes));

    const QJsonArray log = m_sim.log();
    // The gateway is looked up before anything is signed, as for a still. The screenshot then
    // signs with scale 100, whatever scale was configured.
    QCOMPARE(log.at(0).toObject().value(QStringLiteral("path")).toString(), QStringLiteral("client/stream_config"));
    QCOMPARE(last(QStringLiteral("client/thumb.sign")).value(QStringLiteral("fields")).toObject()
                 .value(QStringLiteral("scale")).toString(),
             QStringLiteral("100"));

    // Same phone, same second: a second file, the first untouched.
    const Outcome second = wait(snapshot(&api, t, kPhone));
    QVERIFY2(second.error.isEmpty(), qPrintable(second.error));
    QCOMPARE(second.file, QUrl::fromLocalFile(dir + QStringLiteral("/100001-2026-03-04T091502Z-2.jpg")));
    QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 2);
    QFile again(first.file.toLocalFile());
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), bytes);
}

void TestApiThumbs::screenshotFailures_data()
{
    QTest::addColumn<QJsonObject>("fault");   // business fault ("path") or picture fault ("mode")
    QTest::addColumn<bool>("maintenance");
    QTest::addColumn<QString>("error");       // empty: succeeds
    QTest::addColumn<bool>("cached");          // the picture reached the cache

    // Code 202 counts as a refusal although the HTTP status is 200. Its own message is shown when
    // there is one, otherwise the general text.
    QTest::newRow("202 without msg") << obj(R"({"path":"client/thumb.sign","status":200,"body":"{\"code\":202}"})")
                                     << false << QStringLiteral("截图接口失败") << false;
    QTest::newRow("202 with msg") << obj(R"({"path":"client/thumb.sign","status":200,"body":"{\"code\":202,\"msg\":\"稍后\"}"})")
                                  << false << QStringLiteral("稍后") << false;
    QTest::newRow("refused by envelope") << obj(R"({"path":"client/thumb.sign","status":200,"body":"{\"ok\":false,\"msg\":\"不行\"}"})")
                                         << false << QStringLiteral("不行") << false;
    QTest::newRow("no url") << obj(R"({"path":"client/thumb.sign","status":200,"body":"{\"ok\":true}"})")
                            << false << QStringLiteral("截图地址无效") << false;
    // The same refusal that holds a still only makes the address invalid here; a screenshot sets
    // no hold.
    QTest::newRow("maintenance: no url, no hold") << QJsonObject() << true << QStringLiteral("截图地址无效") << false;
    // A screenshot has no fall-back route: a gateway error is reported with its status, where a
    // still would turn to the business server.
    QTest::newRow("404") << obj(R"({"route":"gateway","mode":"404"})") << false
                         << QStringLiteral("截图请求失败（404）") << false;
    QTest::newRow("placeholder") << obj(R"({"route":"gateway","mode":"placeholder"})") << false
                                 << QStringLiteral("截图接口没有返回画面") << false;
    QTest::newRow("tiny") << obj(R"({"route":"gateway","mode":"tiny"})") << false
                          << QStringLiteral("截图接口没有返回画面") << false;
    // The picture is judged by its bytes here and not by the declared type, so a JPEG labelled as
    // JSON is saved. The still route refuses the same answer.
    QTest::newRow("json type is fine") << obj(R"({"route":"gateway","mode":"json"})") << false << QString() << true;
    // A status of 200 came, then the connection closed a few KB into the picture.
    QTest::newRow("cut short") << obj(R"({"route":"gateway","cutAfter":3000})") << false
                               << QStringLiteral("Connection closed") << false;
}

void TestApiThumbs::screenshotFailures()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, maintenance);
    QFETCH(QString, error);
    QFETCH(bool, cached);
    QTemporaryDir pictures;
    QvApi api;
    api.setPicturesFolder(pictures.path());
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), false));
    // Two kinds of fault share one column: a "path" replaces the reply of a business request,
    // anything else goes to the picture faults.
    if (fault.contains(QStringLiteral("path")))
        m_sim.setFault(fault);
    else if (!fault.isEmpty())
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/fault"), fault);
    if (maintenance)
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/maintenance"),
                      QJsonObject{{QStringLiteral("sbid"), kPhone}, {QStringLiteral("on"), true}});

    const Outcome out = wait(snapshot(&api, t, kPhone));
    QCOMPARE(out.error, error);
    QCOMPARE(bool(api.cachedThumb(kPhone)), cached);
    QVERIFY(!api.isPrivacyHeld(kPhone));
    // Listing a folder that does not exist gives nothing, so a failed row passes whether or not
    // the folder was made. What counts is that no file, not even a partial one, is left.
    QCOMPARE(QDir(pictures.filePath(QStringLiteral("Zelqora/截图"))).entryList(QDir::Files).size(), error.isEmpty() ? 1 : 0);
}

void TestApiThumbs::avatarRoundTrip()
{
    QvApi api;
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), false));
    const QByteArray jpeg = smallJpeg();
    m_sim.clearLog();
    const Upload up = wait(upload(&api, t, jpeg));
    QVERIFY2(up.error.isEmpty(), qPrintable(up.error));
    QVERIFY(QUrlQuery(QUrl(up.address)).hasQueryItem(QStringLiteral("exp")));

    const QJsonObject req = last(QStringLiteral("user/profile.avatar.json"));
    const QJsonObject headers = req.value(QStringLiteral("headers")).toObject();
    // Only the beginning of the boundary is compared, so whatever follows it may vary between
    // uploads.
    QVERIFY(headers.value(QStringLiteral("content-type")).toString()
                .startsWith(QStringLiteral("multipart/form-data; boundary=qvavatar")));
    QCOMPARE(headers.value(QStringLiteral("token")).toString(), t.token);
    QCOMPARE(headers.value(QStringLiteral("authorization")).toString(), QStringLiteral("Bearer ") + t.token);
    QVERIFY(!headers.contains(QStringLiteral("accept")));
    const QJsonArray parts = req.value(QStringLiteral("parts")).toArray();
    QCOMPARE(parts.size(), 1);
    const QJsonObject part = parts.at(0).toObject();
    QCOMPARE(part.value(QStringLiteral("name")).toString(), QStringLiteral("file"));
    QCOMPARE(part.value(QStringLiteral("fileName")).toString(), QStringLiteral("avatar.jpg"));
    QCOMPARE(part.value(QStringLiteral("contentType")).toString(), QStringLiteral("image/jpeg"));
    QCOMPARE(part.value(QStringLiteral("size")).toInt(), int(jpeg.size()));

    // The download is compared byte for byte, so a server or client that re-encoded the picture
    // would fail here.
    QCOMPARE(wait(api.avatarBytes(t, up.address)), std::optional<QByteArray>(jpeg));
    QCOMPARE(wait(api.userFlags(t)).avatarUrl, up.address);
}

void TestApiThumbs::avatarUploadRules_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("staff");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("error");  // empty: the address comes back
    QTest::addColumn<bool>("sent");

    const QJsonObject none;
    // The limit is inclusive: 512 * 1024 = 524,288 bytes are sent, one more is refused without a
    // request.
    QTest::newRow("exactly 512 KiB") << 524288 << false << none << QString() << true;
    QTest::newRow("one byte more") << 524289 << false << none << QStringLiteral("图片太大") << false;
    // Size is checked before the role. A staff account with a picture that is too large hears
    // about the size, and about the role only when the size fits.
    QTest::newRow("too big for staff too") << 524289 << true << none << QStringLiteral("图片太大") << false;
    QTest::newRow("staff") << 1000 << true << none << QStringLiteral("员工账号请用合作商后台改头像") << false;
    // An HTML body holds no message to show, so the general text is used; the 400 row below has
    // JSON and shows its own.
    QTest::newRow("413 html") << 1000 << false
                              << obj(R"({"path":"user/profile.avatar.json","status":413,"contentType":"text/html","body":"<h1>too large</h1>"})")
                              << QStringLiteral("上传失败") << true;
    QTest::newRow("400 with msg") << 1000 << false
                                  << obj(R"({"path":"user/profile.avatar.json","status":400,"body":"{\"msg\":\"格式不对\"}"})")
                                  << QStringLiteral("格式不对") << true;
    QTest::newRow("code 500 with msg") << 1000 << false
                                       << obj(R"({"path":"user/profile.avatar.json","status":200,"body":"{\"code\":500,\"msg\":\"存储失败\"}"})")
                                       << QStringLiteral("存储失败") << true;
    QTest::newRow("only avatar_url") << 1000 << false
                                     << obj(R"({"path":"user/profile.avatar.json","status":200,"body":"{\"ok\":true,\"data\":{\"avatar_url\":\"/a.jpg?exp=1\"}}"})")
                                     << QString() << true;
    // The second spelling is used only when the first is absent. An avatarUrl that is present but
    // empty counts as the answer, and the upload fails.
    QTest::newRow("empty avatarUrl wins") << 1000 << false
                                          << obj(R"({"path":"user/profile.avatar.json","status":200,"body":"{\"ok\":true,\"data\":{\"avatarUrl\":\"\",\"avatar_url\":\"/a.jpg\"}}"})")
                                          << QStringLiteral("上传失败") << true;
    QTest::newRow("no data") << 1000 << false
                             << obj(R"({"path":"user/profile.avatar.json","status":200,"body":"{\"ok\":true}"})")
                             << QStringLiteral("上传失败") << true;
}

void TestApiThumbs::avatarUploadRules()
{
    QFETCH(int, size);
    QFETCH(bool, staff);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, error);
    QFETCH(bool, sent);
    QvApi api;
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), staff));
    if (!fault.isEmpty())
        m_sim.setFault(fault);
    m_sim.clearLog();
    QByteArray jpeg = smallJpeg();
    // Zero bytes after the end of the JPEG bring it to the exact size. A row's size must not be
    // below that of the plain picture: a negative count appends nothing, and the upload would keep
    // its own length.
    jpeg.append(QByteArray(size - jpeg.size(), '\0'));
    const Upload up = wait(upload(&api, t, jpeg));
    QCOMPARE(up.error, error);
    // Ties the two results together: an address comes back exactly when no error is expected.
    QCOMPARE(up.address.isEmpty(), !error.isEmpty());
    QCOMPARE(count(QStringLiteral("user/profile.avatar.json")), sent ? 1 : 0);
}

void TestApiThumbs::avatarDownloadRules()
{
    QvApi api;
    const Ticket t = wait(signIn(&api, m_sim.apiBase(), false));
    const Upload up = wait(upload(&api, t, smallJpeg()));
    QVERIFY(up.error.isEmpty());
    m_sim.clearLog();
    QVERIFY(!wait(api.avatarBytes(t, QString())));
    QVERIFY(!wait(api.avatarBytes(t, QStringLiteral("   "))));
    QCOMPARE(m_sim.log().size(), 0);

    // The download carries no credentials of the client: the signature alone opens it.
    QVERIFY(wait(api.avatarBytes(t, up.address)));
    const QJsonObject headers = last(QStringLiteral("avatar.jpg")).value(QStringLiteral("headers")).toObject();
    QVERIFY(!headers.contains(QStringLiteral("token")));
    QVERIFY(!headers.contains(QStringLiteral("authorization")));

    QString tampered = up.address;
    // The address carries a version under its signature, so changing it must make the signature
    // fail. Were "v=1" not in the address, nothing would change and the download would succeed,
    // failing the check below.
    tampered.replace(QStringLiteral("v=1"), QStringLiteral("v=2"));
    QVERIFY(!wait(api.avatarBytes(t, tampered)));
    // A good status and type are not enough: an empty body counts as no picture.
    m_sim.setFault(obj(R"({"path":"avatar.jpg","status":200,"contentType":"image/jpeg","body":""})"));
    QVERIFY(!wait(api.avatarBytes(t, up.address)));

    // A picture cut off on the way is no picture, not half of one.
    m_sim.clearFaults();
    // The fault applies once, so the last download of the same address succeeds and shows that the
    // failure left nothing behind.
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/fault"),
                  obj(R"({"route":"avatar","cutAfter":200,"times":1})"));
    QVERIFY(!wait(api.avatarBytes(t, up.address)));
    // Four downloads reached the server since the log was cleared: the good one, the altered one,
    // the empty one and the one cut short. The two blank addresses added none.
    QCOMPARE(count(QStringLiteral("avatar.jpg")), 4);
    QVERIFY(wait(api.avatarBytes(t, up.address)));
}

// Runs under QCoreApplication, so no display is needed; QImage works without one. The moc file is
// included because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestApiThumbs)
#include "tst_api_thumbs.moc"
