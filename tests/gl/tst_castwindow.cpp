// Phone windows under Xvfb against zelqora-sim: the window's chrome and live labels, the
// synchronised look, the user's resize, mirroring across three windows and closing.
#include "SimProcess.h"

#include "api/QvApi.h"
#include "bus/QvBus.h"
#include "cast/DualCast.h"
#include "windows/CastControls.h"
#include "windows/CastWindowManager.h"
#include "windows/CloudPhoneWindowController.h"

#include <QApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
constexpr qint64 kPhoneA = 100001;
constexpr qint64 kPhoneB = 100002;
constexpr qint64 kPhoneC = 100003;
constexpr int kWait = 15000;

QString S(const char16_t *text)
{
    return QString::fromUtf16(text);
}

DeviceItem phone(qint64 id, const QString &name = QString())
{
    DeviceItem d;
    d.id = id;
    d.name = name;
    return d;
}

void mouse(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
} // namespace

class TstCastWindow : public QObject
{
    Q_OBJECT

    CastWindowManager *m = CastWindowManager::shared();

    CloudPhoneWindowController *open(qint64 id, const QString &name = QString())
    {
        return dynamic_cast<CloudPhoneWindowController *>(m->openReturning(m_demo, phone(id, name), {}, true));
    }

    QJsonArray socketsOf(qint64 id)
    {
        QJsonArray out;
        const QJsonObject state = m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/media/state"));
        for (const QJsonValue &v : state.value(QLatin1String("sockets")).toArray()) {
            if (v.toObject().value(QLatin1String("deviceId")).toInteger() == id)
                out.append(v);
        }
        return out;
    }

    QStringList rawTouches(qint64 id)
    {
        QStringList out;
        const QJsonObject state = m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/media/state"));
        for (const QJsonValue &v : state.value(QLatin1String("touches")).toArray()) {
            if (v.toObject().value(QLatin1String("deviceId")).toInteger() == id)
                out << v.toObject().value(QLatin1String("raw")).toString();
        }
        return out;
    }

    QList<QJsonObject> requests(const QString &path)
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : m_sim.log()) {
            if (v.toObject().value(QLatin1String("path")).toString() == path)
                out << v.toObject();
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
        m_api = std::make_unique<QvApi>();
        m_api->setRequestTimeoutMs(15000);
    }

    void init()
    {
        m_sim.reset();
        m_demo = QCoro::waitFor(m_api->loginPersonal(m_sim.apiBase(), QStringLiteral("demo"), QStringLiteral("demo123")));
        m_sim.clearLog();
        m->setWindowFactory([this](const Ticket &t, const DeviceItem &d) {
            return new CloudPhoneWindowController(t, d, m_api.get(), {CastRenderBackend::Software});
        });
    }

    void cleanup()
    {
        m->closeAll();
        m->setSync(false);
        QTest::qWait(50);
    }

    void cleanupTestCase() { m->setWindowFactory({}); }

    // An unnamed phone: title and top bar fall back to its id; chips, rail, labels and size as new.
    void newWindow()
    {
        CloudPhoneWindowController *w = open(kPhoneA);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), S(u"iPhone(100001)"));
        QCOMPARE(w->titleField()->text(), S(u"iPhone(100001)"));
        QCOMPARE(w->masterBtn()->text(), S(u"主控"));
        QCOMPARE(w->syncBtn()->text(), S(u"同步"));
        QCOMPARE(w->latField()->text(), S(u"—ms"));
        QCOMPARE(w->qualityBtn()->text(), S(u"标清"));
        QCOMPARE(w->pinBtn()->toolTip(), S(u"置顶"));
        QStringList titles, tips;
        for (CastRailButton *b : w->railButtons()) {
            titles << b->text();
            tips << b->toolTip();
        }
        const QStringList rail{S(u"设置"), S(u"应用"), S(u"切换"), S(u"旋转"), S(u"粘贴"), S(u"主页"), S(u"多任务")};
        QCOMPARE(titles, rail);
        QCOMPARE(tips, rail);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->size(), QSize(390, 640));
        QCOMPARE(w->phoneView()->size(), QSize(330, 594)); // the 340 × 604 slot less its 5-point margin
        QTRY_COMPARE_WITH_TIMEOUT(w->statusField()->text(), S(u"已出画"), kWait);

        w->applyShellSync(true);
        QCOMPARE(w->syncBtn()->text(), S(u"同步·开"));
        QCOMPARE(w->syncBtn()->tint(), CastColors::amber);
        QCOMPARE(w->statusField()->text(), S(u"同步已开"));
        w->applyShellSync(false);
        QCOMPARE(w->syncBtn()->text(), S(u"同步"));
        QCOMPARE(w->statusField()->text(), S(u"同步已关"));

        CloudPhoneWindowController *named = open(kPhoneB, S(u"测试机"));
        QCOMPARE(named->titleField()->text(), S(u"测试机"));
        QCOMPARE(named->windowTitle(), S(u"iPhone(100002)"));
    }

    // A drag of the bottom edge to 700 settles at 424 × 702; tiling may set any size.
    void userResizeSnaps()
    {
        CloudPhoneWindowController *w = open(kPhoneA);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_COMPARE(w->size(), QSize(390, 640));
        QTest::qWait(1100); // past the window's own sizing
        w->resize(390, 700);
        QTRY_COMPARE(w->size(), QSize(424, 702));
        QCOMPARE(w->viewW(), 374);
        m->tile();
        QTRY_VERIFY(w->size() != QSize(424, 702));
        QTest::qWait(200);
        QVERIFY(w->size().width() > 1000); // one window: the whole available area, not snapped back
    }

    // Synchronisation on: a touch on one window reaches the others unchanged; a window whose
    // control socket is down gets nothing.
    void mirroring()
    {
        CloudPhoneWindowController *a = open(kPhoneA);
        CloudPhoneWindowController *b = open(kPhoneB);
        CloudPhoneWindowController *c = open(kPhoneC);
        QTRY_VERIFY_WITH_TIMEOUT(a->dual()->framed() && b->dual()->framed() && c->dual()->framed(), kWait);
        QCOMPARE(m->toggleSync(), S(u"同步中 · 点主控画面，其它开窗会跟"));
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/media/fault"),
                      {{QStringLiteral("ack"), QJsonObject{{QStringLiteral("refuse"), true}}}});
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/media/fault"),
                      {{QStringLiteral("deviceId"), kPhoneC}, {QStringLiteral("drop"), true}});
        QTRY_VERIFY_WITH_TIMEOUT(c->statusField()->text().contains(S(u"重连")), kWait);

        qint64 clockUs = 0;
        a->phoneView()->setMonotonicClock([&clockUs] { return clockUs; });
        DizIdoroPhoneView *view = a->phoneView();
        mouse(view, QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton);
        clockUs += 20000;
        mouse(view, QEvent::MouseMove, QPointF(120, 110), Qt::NoButton, Qt::LeftButton);
        mouse(view, QEvent::MouseButtonRelease, QPointF(120, 110), Qt::LeftButton, Qt::NoButton);
        QTRY_COMPARE_WITH_TIMEOUT(rawTouches(kPhoneB).size(), 3, kWait);
        QCOMPARE(rawTouches(kPhoneA).size(), 3);
        QCOMPARE(rawTouches(kPhoneB), rawTouches(kPhoneA));
        QTest::qWait(200);
        QVERIFY(rawTouches(kPhoneC).isEmpty());
    }

    // Closing stops the phone's stream on the server and closes both of its sockets.
    void closing()
    {
        CloudPhoneWindowController *w = open(kPhoneA);
        QTRY_VERIFY_WITH_TIMEOUT(w->dual()->framed(), kWait);
        QCOMPARE(socketsOf(kPhoneA).size(), 2);
        m_sim.clearLog();
        QSignalSpy closed(QvBus::instance(), &QvBus::castClosed);
        w->close();
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(m->openIds().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("websocket/stop")).size(), 1, kWait);
        const QJsonObject stop = requests(QStringLiteral("websocket/stop")).first();
        QCOMPARE(stop.value(QLatin1String("fields")).toObject().value(QLatin1String("id")).toString(), QStringLiteral("100001"));
        QTRY_COMPARE_WITH_TIMEOUT(socketsOf(kPhoneA).size(), 0, kWait);
    }

private:
    SimProcess m_sim{{QStringLiteral("--devices"), QStringLiteral("20")}};
    std::unique_ptr<QvApi> m_api;
    Ticket m_demo;
};

QTEST_MAIN(TstCastWindow)
#include "tst_castwindow.moc"
