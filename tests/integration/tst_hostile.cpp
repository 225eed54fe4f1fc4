// The client against hostile servers: replies too large to hold, replies that trickle in,
// redirects to another origin, a token that would inject a header, an envelope code sent as
// text; and media gateways that send oversized or invalid messages or never finish opening.
#include "ApiOutcome.h"
#include "SimProcess.h"

#include "api/QvApi.h"
#include "async/Clock.h"
#include "cast/PlainWebSocket.h"
#include "cast/VideoFeed.h"
#include "cast/WsVideoDecoder.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {
QCoro::Task<bool> run(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// What a decoder reports; declared before the decoder it watches.
struct DecoderEvents
{
    void attach(WsVideoDecoder &d)
    {
        d.setOnError([this](const QString &t) { errors << t; });
        d.setOnSuperseded([this] { ++superseded; });
        d.setOnPixelBuffer([this](const VideoFrame &) { ++pictures; });
    }
    QStringList errors;
    int superseded = 0;
    std::atomic<int> pictures{0};
};
} // namespace

class TestHostile : public QObject
{
    Q_OBJECT
    SimProcess m_sim;
    std::unique_ptr<QvApi> m_api;

    QJsonObject fault(const QString &path, QJsonObject more)
    {
        more.insert(QStringLiteral("path"), path);
        return more;
    }
    Ticket signIn()
    {
        const auto t = QCoro::waitFor(
            attemptValue(m_api->loginPersonal(m_sim.apiBase(), QStringLiteral("demo"), QStringLiteral("demo123"))));
        return t.value.value_or(Ticket{});
    }
    Outcome listDevices(const Ticket &t)
    {
        QvApi *api = m_api.get();
        return QCoro::waitFor(attempt([](QvApi *a, Ticket tk) -> QCoro::Task<> {
            co_await a->listDevices(tk);
        }(api, t)));
    }
    // Requests that reached the other origin, and request headers that carry an injected line.
    int otherOriginHits()
    {
        int n = 0;
        for (const QJsonValue &v : m_sim.log())
            n += v[QStringLiteral("path")].toString().startsWith(QLatin1String("@other")) ? 1 : 0;
        return n;
    }
    bool injectedHeaderSeen()
    {
        for (const QJsonValue &v : m_sim.log()) {
            if (v[QStringLiteral("headers")].toObject().contains(QStringLiteral("x-injected")))
                return true;
        }
        return false;
    }
    QString hostile(const QString &what) const
    {
        return m_sim.ready().value(QStringLiteral("mediaHostile")).toString() + what;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
        QVERIFY(m_sim.ready().contains(QStringLiteral("otherOrigin")));
        QVERIFY(m_sim.ready().contains(QStringLiteral("mediaHostile")));
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.addCaCertificates(QSslCertificate::fromPath(m_sim.caFile()));
        QSslConfiguration::setDefaultConfiguration(conf);
    }
    void init()
    {
        m_sim.reset();
        m_api = std::make_unique<QvApi>();
    }

    // A reply past the cap is cut off while it downloads, announced or not.
    void hugeReplyRefused_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::newRow("announced by Content-Length") << true;
        QTest::newRow("no length") << false;
    }
    void hugeReplyRefused()
    {
        QFETCH(bool, withLength);
        const Ticket t = signIn();
        QVERIFY(!t.token.isEmpty());
        m_sim.setFault(fault(QStringLiteral("client/device_list"),
                             {{QStringLiteral("hugeBytes"), 500'000'000}, {QStringLiteral("contentLength"), withLength}}));
        QElapsedTimer clock;
        clock.start();
        const Outcome out = listDevices(t);
        QVERIFY(!out.ok);
        QCOMPARE(out.error, QStringLiteral("响应过大"));
        QVERIFY2(clock.elapsed() < 20000, "cut off long before the whole body could arrive");
    }

    // Pictures and support files have caps of their own: a body past them is cut off as it comes
    // (the stand-in counts what it wrote; without a cap the client would take all of it) and is
    // no picture, no file.
    void hugePictureOrFileRefused_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("withLength");
        for (const bool withLength : {true, false}) {
            const char *how = withLength ? "announced" : "no length";
            QTest::addRow("screenshot, %s", how) << QStringLiteral("screenshot") << withLength;
            QTest::addRow("still, %s", how) << QStringLiteral("still") << withLength;
            QTest::addRow("avatar, %s", how) << QStringLiteral("avatar") << withLength;
            QTest::addRow("support file, %s", how) << QStringLiteral("file") << withLength;
        }
    }
    void hugePictureOrFileRefused()
    {
        QFETCH(QString, what);
        QFETCH(bool, withLength);
        const Ticket t = signIn();
        QVERIFY(!t.token.isEmpty());
        const qint64 body = 1LL << 30;
        const QString path = what == QLatin1String("file") ? QStringLiteral("cs/file") : QStringLiteral("media/huge.jpg");
        m_sim.setFault(fault(path, {{QStringLiteral("hugeBytes"), double(body)}, {QStringLiteral("contentLength"), withLength}}));
        const QUrl address(m_sim.apiBase() + QStringLiteral("/media/huge.jpg"));
        QvApi *api = m_api.get();
        if (what == QLatin1String("screenshot")) {
            const Outcome out = QCoro::waitFor(attempt([](QvApi *a, QUrl u) -> QCoro::Task<> {
                co_await a->snapBytes(u);
            }(api, address)));
            QVERIFY(!out.ok);
            QCOMPARE(out.error, QStringLiteral("响应过大"));
        } else if (what == QLatin1String("still")) {
            QVERIFY(!QCoro::waitFor(api->jpegGet(address, false)));
        } else if (what == QLatin1String("avatar")) {
            QVERIFY(!QCoro::waitFor(api->avatarBytes(t, address.toString())));
        } else {
            QVERIFY(!QCoro::waitFor(api->csFile(t, 7)));
        }
        // Socket buffers and the network thread's read-ahead take tens of megabytes more than the
        // cap before the abort lands; taking the whole body would be four times the bound.
        const auto written = [this] {
            return qint64(m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/hostile"))
                              .value(QStringLiteral("hugeWritten"))
                              .toDouble());
        };
        if (!withLength)
            QTRY_VERIFY_WITH_TIMEOUT(written() > 0, 5000); // the counter does count
        QVERIFY2(written() < (256 << 20), qPrintable(QString::number(written())));
    }

    // A compressed body that cannot be read whole (inflating to far too much, a stream that breaks
    // off or is garbled, a transfer cut short) fails as a transfer: never a partial body taken for
    // the whole, whatever status came with it.
    void unreadableCompressedReply_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("status");
        for (const char *how : {"bomb", "cut", "corrupt", "short"}) {
            for (const char *what :
                 {"list", "sign-in", "screenshot", "avatar", "still", "file", "saved file"})
                QTest::addRow("%s, %s", how, what)
                    << QString::fromLatin1(how) << QString::fromLatin1(what) << 200;
        }
        QTest::newRow("cut, list, status 401") << QStringLiteral("cut") << QStringLiteral("list") << 401;
        QTest::newRow("corrupt, sign-in, status 500")
            << QStringLiteral("corrupt") << QStringLiteral("sign-in") << 500;
    }
    void unreadableCompressedReply()
    {
        QFETCH(QString, how);
        QFETCH(QString, what);
        QFETCH(int, status);
        const Ticket t = signIn();
        QVERIFY(!t.token.isEmpty());
        QSignalSpy refused(m_api.get(), &QvApi::ticketRefused);
        const QString path = what == QLatin1String("list")          ? QStringLiteral("client/device_list")
                             : what == QLatin1String("sign-in")     ? QStringLiteral("client/login")
                             : what == QLatin1String("avatar")      ? QStringLiteral("avatar.jpg")
                             : what.contains(QLatin1String("file")) ? QStringLiteral("cs/file")
                                                                    : QStringLiteral("media/shot.jpg");
        const QString type = path.endsWith(QLatin1String(".jpg"))
                                 ? QStringLiteral("image/jpeg")
                                 : QStringLiteral("application/json; charset=utf-8");
        m_sim.setFault(fault(path, {{QStringLiteral("gzip"), how},
                                    {QStringLiteral("status"), status},
                                    {QStringLiteral("contentType"), type}}));
        const QString address = m_sim.apiBase() + QLatin1Char('/') + path;
        QvApi *api = m_api.get();
        Outcome out;
        if (what == QLatin1String("list")) {
            out = listDevices(t);
        } else if (what == QLatin1String("sign-in")) {
            const auto signedIn = QCoro::waitFor(attemptValue(
                api->loginPersonal(m_sim.apiBase(), QStringLiteral("demo"), QStringLiteral("demo123"))));
            out = {signedIn.value.has_value(), signedIn.error};
        } else if (what == QLatin1String("screenshot")) {
            out = QCoro::waitFor(attempt(
                [](QvApi *a, QUrl u) -> QCoro::Task<> { co_await a->snapBytes(u); }(api, QUrl(address))));
        } else if (what == QLatin1String("avatar")) {
            const std::optional<QByteArray> bytes = QCoro::waitFor(api->avatarBytes(t, address));
            QVERIFY2(!bytes, bytes
                                 ? qPrintable(QString::number(bytes->size()) + QStringLiteral(" bytes taken"))
                                 : "");
            return;
        } else if (what == QLatin1String("still")) {
            const std::optional<QByteArray> bytes = QCoro::waitFor(api->jpegGet(QUrl(address), false));
            QVERIFY2(!bytes, bytes
                                 ? qPrintable(QString::number(bytes->size()) + QStringLiteral(" bytes taken"))
                                 : "");
            return;
        } else if (what == QLatin1String("file")) {
            const std::optional<QvApi::CsFile> file = QCoro::waitFor(api->csFile(t, 7));
            QVERIFY2(!file,
                     file ? qPrintable(QString::number(file->bytes.size()) + QStringLiteral(" bytes taken"))
                          : "");
            return;
        } else {
            QTemporaryDir dir;
            const QString target = dir.filePath(QStringLiteral("附件.txt"));
            QCOMPARE(QCoro::waitFor(api->csSaveFile(t, 7, target, 5 << 20)),
                     how == QLatin1String("bomb") ? QvApi::CsSaved::tooLarge : QvApi::CsSaved::failed);
            QVERIFY(!QFile::exists(target));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
            return;
        }
        QVERIFY(!out.ok);
        // A cut connection keeps the transport's own words; what arrived but cannot be inflated,
        // or inflates past the bound, is named in the user's language.
        const QString expected = how == QLatin1String("bomb") ? QStringLiteral("响应过大")
                                 : how == QLatin1String("short")
                                     ? QCoreApplication::translate("QHttp", "Connection closed")
                                     : QStringLiteral("响应内容不完整或已损坏");
        QCOMPARE(out.error, expected);
        QCOMPARE(refused.size(), 0);
    }

    // A well-formed compressed reply is read and judged like a plain one, its status included.
    void compressedReplyJudgedAsAny_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("outcome"); // "ok", or the error text
        QTest::addColumn<bool>("refusesTicket");
        QTest::newRow("list") << 200
                              << QStringLiteral(
                                     R"({"ok":true,"count":1,"data":[{"devId":100001,"name":"压缩"}]})")
                              << QStringLiteral("ok") << false;
        QTest::newRow("not signed in, status 401")
            << 401 << QStringLiteral(R"({"ok":false,"code":401,"msg":"登录已失效"})")
            << QStringLiteral("登录已失效") << true;
        QTest::newRow("array, status 404")
            << 404 << QStringLiteral("[]") << QStringLiteral("HTTP 404") << false;
        QTest::newRow("refusal, status 500")
            << 500 << QStringLiteral(R"({"ok":false,"msg":"维护中"})") << QStringLiteral("维护中") << false;
    }
    void compressedReplyJudgedAsAny()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, outcome);
        QFETCH(bool, refusesTicket);
        const Ticket t = signIn();
        QVERIFY(!t.token.isEmpty());
        QSignalSpy refused(m_api.get(), &QvApi::ticketRefused);
        m_sim.setFault(
            fault(QStringLiteral("client/device_list"), {{QStringLiteral("gzip"), QStringLiteral("whole")},
                                                         {QStringLiteral("status"), status},
                                                         {QStringLiteral("body"), body},
                                                         {QStringLiteral("times"), 1}}));
        QvApi *api = m_api.get();
        const auto listed = QCoro::waitFor(attemptValue(api->listDevices(t)));
        if (outcome == QLatin1String("ok")) {
            QVERIFY2(listed.value, qPrintable(listed.error));
            QCOMPARE(listed.value->size(), 1);
            QCOMPARE(listed.value->first().name, QStringLiteral("压缩"));
        } else {
            QCOMPARE(listed.error, outcome);
        }
        QCOMPARE(refused.size(), refusesTicket ? 1 : 0);

        // The avatar too: the picture comes out as it went in.
        m_sim.setFault(fault(QStringLiteral("avatar.jpg"),
                             {{QStringLiteral("gzip"), QStringLiteral("whole")},
                              {QStringLiteral("body"), QStringLiteral("不是图片也照收")},
                              {QStringLiteral("contentType"), QStringLiteral("image/jpeg")},
                              {QStringLiteral("times"), 1}}));
        const std::optional<QByteArray> avatar =
            QCoro::waitFor(api->avatarBytes(t, m_sim.apiBase() + QStringLiteral("/avatar.jpg")));
        QCOMPARE(avatar, std::optional<QByteArray>(QStringLiteral("不是图片也照收").toUtf8()));
    }

    // The time-out is the whole call's budget: a byte now and then does not keep a call alive.
    void trickleEndsAtDeadline()
    {
        const Ticket t = signIn();
        m_api->setRequestTimeoutMs(1500);
        m_sim.setFault(fault(QStringLiteral("client/device_list"),
                             {{QStringLiteral("trickleMs"), 300},
                              {QStringLiteral("body"), QStringLiteral(R"({"ok":true,"count":0,"data":[]})")}}));
        QElapsedTimer clock;
        clock.start();
        const Outcome out = listDevices(t);
        QVERIFY(!out.ok);
        QCOMPARE(out.error, QNetworkReply::tr("Operation timed out"));
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
    }

    // Credentials never follow a redirect to another origin; one to the same origin is followed.
    // A redirect that leads to no answer (to another origin, round and round, which Qt ends now
    // as too many redirects and now as an unknown error on the way, or to a scheme Qt cannot
    // follow, which it refuses as an unknown protocol) is said in one text.
    void redirects_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("where"); // "other", "same", or the Location sent
        QTest::addColumn<int>("times");     // 0: every request
        QTest::addColumn<bool>("ok");
        QTest::newRow("sign-in to another origin")
            << QStringLiteral("client/login") << QStringLiteral("other") << 1 << false;
        QTest::newRow("signed-in call to another origin")
            << QStringLiteral("client/device_list") << QStringLiteral("other") << 1 << false;
        QTest::newRow("signed-in call, same origin")
            << QStringLiteral("client/device_list") << QStringLiteral("same") << 1 << true;
        QTest::newRow("sign-in, same origin without end")
            << QStringLiteral("client/login") << QStringLiteral("same") << 0 << false;
        QTest::newRow("signed-in call, same origin without end")
            << QStringLiteral("client/device_list") << QStringLiteral("same") << 0 << false;
        QTest::newRow("sign-in to file://")
            << QStringLiteral("client/login") << QStringLiteral("file:///etc/hosts") << 1 << false;
        QTest::newRow("signed-in call to file://")
            << QStringLiteral("client/device_list") << QStringLiteral("file:///etc/hosts") << 1 << false;
        QTest::newRow("sign-in to ftp://")
            << QStringLiteral("client/login") << QStringLiteral("ftp://127.0.0.1/backend/client/login") << 1
            << false;
        QTest::newRow("signed-in call to ftp://")
            << QStringLiteral("client/device_list") << QStringLiteral("ftp://127.0.0.1/x") << 1 << false;
    }
    void redirects()
    {
        QFETCH(QString, path);
        QFETCH(QString, where);
        QFETCH(int, times);
        QFETCH(bool, ok);
        Ticket t;
        if (path != QLatin1String("client/login"))
            t = signIn();
        const bool named = where == QLatin1String("other") || where == QLatin1String("same");
        QJsonObject redirect{{QStringLiteral("redirect"), named ? where : QStringLiteral("to")}};
        if (!named)
            redirect.insert(QStringLiteral("location"), where);
        if (times > 0)
            redirect.insert(QStringLiteral("times"), times);
        m_sim.setFault(fault(path, redirect));
        // A loop ends one way or the other by chance: a few tries meet both.
        for (int attempt = 0; attempt < (times > 0 ? 1 : 4); ++attempt) {
            Outcome out;
            if (t.token.isEmpty()) {
                const auto signedIn = QCoro::waitFor(attemptValue(
                    m_api->loginPersonal(m_sim.apiBase(), QStringLiteral("demo"), QStringLiteral("demo123"))));
                out = {signedIn.value.has_value(), signedIn.error};
            } else {
                out = listDevices(t);
            }
            QCOMPARE(out.ok, ok);
            if (!ok)
                QCOMPARE(out.error, QStringLiteral("服务器重定向异常，请求未完成"));
        }
        QCOMPARE(otherOriginHits(), 0);
    }

    // A token that would split a header line fails the sign-in: nothing stored, nothing injected.
    void tokenWithLineBreakRefused()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("z.conf")), QSettings::IniFormat);
        LoginPrefs prefs(&settings);
        MemorySecretStore secrets;
        ManualClock clock(QDateTime::currentDateTime());
        SessionStore store(m_api.get(), SessionStore::Options{&secrets, &prefs, &clock, false});
        m_sim.setFault(canned(QStringLiteral("client/login"),
                              QStringLiteral(R"({"ok":true,"msg":"登录异常","data":{"token":"abc\r\nX-Injected: yes","username":"demo"}})")));
        const bool ok = QCoro::waitFor(run(store.login(Role::personal, QStringLiteral("demo"),
                                                       QStringLiteral("demo123"), m_sim.apiBase())));
        QVERIFY(ok);
        QVERIFY(!store.ticket());
        QCOMPARE(store.banner(), QStringLiteral("登录异常")); // the reply's own text, as for a missing token
        QVERIFY(!secrets.value(SecretStore::ticketItem()));
        QVERIFY(!injectedHeaderSeen());
        QCOMPARE(m_sim.log().size(), 1); // the sign-in alone: nothing was sent with that token
    }

    // An expired session reported with the code as text is an error, not an empty list.
    void codeAsTextIsJudged()
    {
        const Ticket t = signIn();
        m_sim.setFault(canned(QStringLiteral("client/device_list"), QStringLiteral(R"({"code":"401","msg":"登录已失效"})")));
        const Outcome out = listDevices(t);
        QVERIFY(!out.ok);
        QCOMPARE(out.error, QStringLiteral("登录已失效"));
    }

    // Media sockets: oversized or invalid messages end the connection as a failure (the reconnect
    // path), never as a takeover; an opening that never completes ends at the deadline.
    void videoSocketFailures_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("error");
        QTest::newRow("huge message") << QStringLiteral("/huge") << QString();
        QTest::newRow("huge frame") << QStringLiteral("/hugeframe") << QString();
        QTest::newRow("invalid UTF-8 text") << QStringLiteral("/badutf8") << QString();
        QTest::newRow("no handshake answer") << QStringLiteral("/silent") << QStringLiteral("视频连接超时");
    }
    void videoSocketFailures()
    {
        QFETCH(QString, where);
        QFETCH(QString, error);
        DecoderEvents events;
        WsVideoDecoder decoder;
        events.attach(decoder);
        QElapsedTimer clock;
        clock.start();
        decoder.connect(hostile(where), QStringLiteral("t"), 360, 640, 1000000, 30, 100000);
        QTRY_COMPARE_WITH_TIMEOUT(events.errors.size(), 1, 15000);
        if (!error.isEmpty()) {
            QCOMPARE(events.errors.first(), error);
            QVERIFY(clock.elapsed() >= 9000);
        }
        QCOMPARE(events.superseded, 0);
        QCOMPARE(events.pictures.load(), 0);
    }

    // A gateway that floods a decoder slower than the flood: what waits for the decoder stays
    // within a few messages and a couple of MiB, the rest is dropped for a fresh key frame, and the
    // socket is read to the end.
    void floodedDecoderHoldsLittle_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("outruns"); // certain to outrun the decoder
        QTest::newRow("1 KiB messages, 10000 a second") << 1024 << 20000 << 10000 << true;
        // How many of these come in while one is decoded depends on how much the network lets
        // through at a time, which a slow build keeps small.
        QTest::newRow("1 MiB messages, as fast as read") << (1 << 20) << 48 << 0 << false;
    }
    void floodedDecoderHoldsLittle()
    {
        QFETCH(int, bytes);
        QFETCH(int, count);
        QFETCH(int, rate);
        QFETCH(bool, outruns);
        DecoderEvents events;
        WsVideoDecoder decoder;
        events.attach(decoder);
        decoder.setBeforeFeed([] { QThread::msleep(2); }); // at most 500 messages a second
        const QString flood =
            QStringLiteral("/flood?kind=binary&bytes=%1&n=%2&rate=%3").arg(bytes).arg(count).arg(rate);
        decoder.connect(hostile(flood), QStringLiteral("t"), 360, 640, 1000000, 30, 100000);
        QTRY_COMPARE_WITH_TIMEOUT(decoder.inboundStats().received, qint64(count), 60000);
        const VideoInboundStats stats = decoder.inboundStats();
        if (outruns)
            QVERIFY2(stats.dropped > 0, "the flood outran the decoder");
        QVERIFY2(stats.peakCount <= VideoFeed::kInboundCap, qPrintable(QString::number(stats.peakCount)));
        QVERIFY2(stats.peakBytes <= std::max<qint64>(VideoFeed::kInboundBytes, bytes),
                 qPrintable(QString::number(stats.peakBytes)));
        QVERIFY2(events.errors.isEmpty(), qPrintable(events.errors.join(u'|')));
    }

    // Error texts that arrive faster than the owner takes them: only a few reports wait for the
    // owner, which is busy for the whole flood and then told of the first ones.
    void floodedErrorsWaitBounded()
    {
        constexpr int kCount = 5000;
        DecoderEvents events;
        WsVideoDecoder decoder;
        events.attach(decoder);
        decoder.connect(hostile(QStringLiteral("/flood?kind=error&n=%1&rate=0").arg(kCount)),
                        QStringLiteral("t"), 360, 640, 1000000, 30, 100000);
        // This thread takes no events until the decoder has read the whole flood.
        QElapsedTimer clock;
        clock.start();
        while (decoder.inboundStats().texts < kCount && clock.elapsed() < 30000)
            QThread::msleep(5);
        QCOMPARE(decoder.inboundStats().texts, qint64(kCount));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(events.errors, QStringList(VideoFeed::kErrorsInFlight, QStringLiteral("flood")));
    }

    // A socket whose reader is slower than the flood: what has been read from the network but not
    // yet taken by the reader (Qt's read buffer, looked at through the socket's own TCP socket)
    // stays within one largest message; the rest waits in the network.
    void floodedSocketReadsLittleAhead_data()
    {
        QTest::addColumn<QString>("flood");
        QTest::addColumn<int>("count");
        QTest::newRow("acknowledgements") << QStringLiteral("kind=ack&n=60000") << 60000;
        QTest::newRow("1 KiB messages") << QStringLiteral("kind=binary&bytes=1024&n=8000") << 8000;
    }
    void floodedSocketReadsLittleAhead()
    {
        QFETCH(QString, flood);
        QFETCH(int, count);
        int messages = 0;
        qint64 readAhead = 0;
        QString failure;
        PlainWebSocket socket;
        const auto take = [&] {
            ++messages;
            if (const auto *tcp = socket.findChild<QTcpSocket *>())
                readAhead = std::max(readAhead, tcp->bytesAvailable());
            QElapsedTimer busy; // a reader that takes 50 µs a message
            busy.start();
            while (busy.nsecsElapsed() < 50'000) {
            }
        };
        socket.onText = [&](const QString &) { take(); };
        socket.onBinary = [&](const QByteArray &) { take(); };
        socket.onFailure = [&](const QString &e) { failure = e; };
        socket.connect(QUrl(hostile(QStringLiteral("/flood?rate=0&") + flood)));
        QTRY_VERIFY_WITH_TIMEOUT(messages == count || !failure.isEmpty(), 60000);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(readAhead > 0, "the read buffer was looked at");
        QVERIFY2(readAhead <= PlainWebSocket::kDefaultMaxMessageBytes + PlainWebSocket::kReadAheadBytes,
                 qPrintable(QString::number(readAhead)));
    }

    // A video socket whose gateway goes quiet after real pictures, without closing: one error,
    // within two keep-alive intervals of the last picture, and no takeover.
    void videoGatewayGoesQuiet_data()
    {
        QTest::addColumn<QString>("gateway"); // ready-line key of the hostile gateway
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("frames"); // pictures before it goes quiet, at 30 a second
        QTest::addColumn<QSize>("size");
        // Forty pictures (over a second) outlast the first timed ping.
        QTest::newRow("message begun, never finished")
            << "mediaHostile" << QStringLiteral("video=stall&everyMs=50") << 40 << QSize(360, 640);
        QTest::newRow("half-open: no pong, nothing")
            << "mediaHostile" << QStringLiteral("video=mute") << 40 << QSize(360, 640);
        // Ten do not, and the frame begun after them holds every pong back; only the ping sent
        // with the stream request was answered. Over wss Qt leaves a phone-sized picture's half frame
        // unread for ever; over ws its read time-out would come later than the deadline.
        QTest::newRow("wss: phone-sized frame held before the first timed ping")
            << "mediaHostileWss" << QStringLiteral("video=hold") << 10 << QSize(750, 1334);
        QTest::newRow("ws: phone-sized frame held before the first timed ping")
            << "mediaHostile" << QStringLiteral("video=hold") << 10 << QSize(750, 1334);
    }
    void videoGatewayGoesQuiet()
    {
        QFETCH(QString, gateway);
        QFETCH(QString, mode);
        QFETCH(int, frames);
        QFETCH(QSize, size);
        constexpr int kIntervalMs = 500;
        DecoderEvents events;
        WsVideoDecoder decoder;
        events.attach(decoder);
        decoder.setKeepAliveMs(kIntervalMs);
        decoder.connect(m_sim.ready().value(gateway).toString() +
                            QStringLiteral("/gateway?frames=%1&%2").arg(frames).arg(mode),
                        QStringLiteral("t"), size.width(), size.height(), 1000000, 30, 100000);
        QTRY_COMPARE_WITH_TIMEOUT(decoder.inboundStats().received, qint64(frames), 10000);
        QElapsedTimer quiet;
        quiet.start();
        QTRY_COMPARE_WITH_TIMEOUT(events.errors.size(), 1, 10 * kIntervalMs);
        QVERIFY2(quiet.elapsed() <= 2 * kIntervalMs + 1000, qPrintable(QString::number(quiet.elapsed())));
        QCOMPARE(events.errors.first(), PlainWebSocket::keepAliveFailureText());
        QVERIFY(events.pictures.load() > 0);
        QTest::qWait(kIntervalMs);
        QCOMPARE(events.errors.size(), 1);
        QCOMPARE(events.superseded, 0);
    }

    // A live gateway is never taken for a dead one: not while the phone's screen stands still
    // (no video for many intervals, pongs answered), nor while the decoder lags behind the stream.
    void liveGatewayKeepsVideoSocket_data()
    {
        QTest::addColumn<bool>("still");
        QTest::addColumn<int>("decodeMs");
        QTest::newRow("still screen") << true << 0;
        QTest::newRow("decoder slower than the stream") << false << 60;
    }
    void liveGatewayKeepsVideoSocket()
    {
        QFETCH(bool, still);
        QFETCH(int, decodeMs);
        constexpr int kIntervalMs = 300;
        constexpr int kSpanMs = 3000;
        const QJsonObject grant = m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/media/session"),
                                                {{QStringLiteral("deviceId"), 100001}});
        DecoderEvents events;
        WsVideoDecoder decoder;
        events.attach(decoder);
        decoder.setKeepAliveMs(kIntervalMs);
        if (decodeMs > 0)
            decoder.setBeforeFeed([decodeMs] { QThread::msleep(decodeMs); });
        decoder.connect(grant.value(QStringLiteral("ws")).toString(), grant.value(QStringLiteral("token")).toString(),
                        360, 640, 1000000, 30, 100000);
        QTRY_VERIFY_WITH_TIMEOUT(events.pictures.load() > 0, 10000);
        if (still)
            m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/media/fault"),
                          {{QStringLiteral("stallMs"), kSpanMs}});
        const qint64 before = decoder.inboundStats().received;
        QTest::qWait(kSpanMs); // the span looked at: ten intervals
        QVERIFY2(events.errors.isEmpty(), qPrintable(events.errors.join(u'|')));
        if (still) {
            QVERIFY2(decoder.inboundStats().received - before <= 3, "the screen stood still"); // in flight at most
            QTRY_VERIFY_WITH_TIMEOUT(decoder.inboundStats().received > before + 5, 5000); // and moves again
        } else {
            QVERIFY2(decoder.inboundStats().dropped > 0, "the decoder fell behind");
        }
        QVERIFY(events.errors.isEmpty());
    }

    // The control socket takes far smaller messages than the video socket.
    void controlSocketMessageLimit_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("fails");
        QTest::newRow("under 1 MiB") << 1000000 << false;
        QTest::newRow("over 1 MiB") << 1100000 << true;
    }
    void controlSocketMessageLimit()
    {
        QFETCH(int, bytes);
        QFETCH(bool, fails);
        int binaries = 0;
        QString failure;
        bool closed = false;
        PlainWebSocket socket;
        socket.onBinary = [&](const QByteArray &) { ++binaries; };
        socket.onFailure = [&](const QString &e) { failure = e; };
        socket.onClose = [&](bool, const std::optional<QString> &) { closed = true; };
        socket.connect(QUrl(hostile(QStringLiteral("/huge?bytes=%1").arg(bytes))));
        if (fails) {
            QTRY_VERIFY_WITH_TIMEOUT(!failure.isEmpty(), 10000);
            QCOMPARE(binaries, 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(binaries, 1, 10000);
            QVERIFY(failure.isEmpty());
        }
        QVERIFY(!closed);
    }
};

QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
