// bench_touch: from a mouse event on a phone view to its touch message arriving at the stand-in's
// media gateway over loopback (arrival noted by the gateway on the monotonic clock), alone and with
// window synchronisation mirroring every touch to 29 other sessions. The gateway's video is held
// still meanwhile, so that its encoder does not delay the noting. The last lines are "name: value".

#include "../present/CastBenchKit.h"
#include "SimKit.h"
#include "cast/DizIdoroPhoneView.h"
#include "cast/DualCast.h"
#include "windows/CastWindowManager.h"
#include "windows/CastWindowPort.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QMouseEvent>

using namespace CastBench;

namespace {
constexpr int kSessions = 30;
// Phone ids run on from here, one per session: 100001 to 100030. The first is the one the mouse
// drives.
constexpr qint64 kFirstPhone = 100001;

struct Arrival
{
    QString raw;
    // Subtracted from nowNs() readings later, so both must come from the same clock.
    qint64 atNs = 0;
};

// The gateway's list covers all phones and keeps growing over the run. Filtering keeps its order,
// which lets callers pair the k-th arrival with the k-th send.
QList<Arrival> arrivals(SimKit::Sim &sim, qint64 deviceId)
{
    QList<Arrival> out;
    const QJsonArray touches = sim.control("GET", QStringLiteral("/_sim/media/state")).value(QStringLiteral("touches")).toArray();
    // atNs travels as a string because a JSON number read as a double is exact only up to 2^53.
    for (const QJsonValue &v : touches) {
        const QJsonObject t = v.toObject();
        if (t.value(QStringLiteral("deviceId")).toInteger() == deviceId)
            out.append({t.value(QStringLiteral("raw")).toString(), t.value(QStringLiteral("atNs")).toString().toLongLong()});
    }
    return out;
}

// One gesture: press, three moves 20 ms apart (each passes the 16 ms limit), release where the last
// move was. Five messages; the time before each event goes to `sentAt`.
void gesture(QWidget *view, int step, std::vector<qint64> &sentAt)
{
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, at, view->mapToGlobal(at), button, held, Qt::NoModifier);
        // Noted before delivery; sendEvent runs the view's handler synchronously, so the time
        // spent there counts towards the latency.
        sentAt.push_back(nowNs());
        QApplication::sendEvent(view, &e);
    };
    // Twenty columns from 40 to 230, all inside the 375 wide view; step 23 gives 40 + 3 * 10 = 70.
    const double x = 40 + (step % 20) * 10;
    send(QEvent::MouseButtonPress, QPointF(x, 100), Qt::LeftButton, Qt::LeftButton);
    // The moves go to y 130, 160 and 190, so the release adds no further distance.
    for (int i = 1; i <= 3; ++i) {
        spinFor(20);
        send(QEvent::MouseMove, QPointF(x, 100 + i * 30), Qt::NoButton, Qt::LeftButton);
    }
    spinFor(20);
    send(QEvent::MouseButtonRelease, QPointF(x, 190), Qt::LeftButton, Qt::NoButton);
    spinFor(20);
}
} // namespace

// Runs the same gestures twice, first with one session receiving them and then with all thirty,
// and pairs sends with arrivals by index. Any missing or surplus message ends the run with 1
// before a figure is printed, since one gap would shift every later pair.
int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qv.vt.info=false"));
    QCommandLineParser cli;
    cli.addOptions({{QStringLiteral("sim"), QStringLiteral("zelqora-sim executable"), QStringLiteral("path"), SimKit::defaultBinary()},
                    {QStringLiteral("gestures"), QStringLiteral("gestures per phase"), QStringLiteral("n"), QStringLiteral("60")}});
    cli.addHelpOption();
    cli.process(app);
    // Text that is not a number reads as 0 and so becomes 10; the smallest phase still has 50
    // messages.
    const int gestures = std::max(10, cli.value(QStringLiteral("gestures")).toInt());

    SimKit::Sim sim;
    QString error;
    if (!sim.start(cli.value(QStringLiteral("sim")), &error)) {
        note("touch", error);
        return 1;
    }
    QvApi api;
    const std::optional<Ticket> ticket = sim.signIn(api, QStringLiteral("demo"), QStringLiteral("demo123"));
    if (!ticket) {
        note("touch", QStringLiteral("sign-in failed"));
        return 1;
    }

    // Declared before the sessions, so destroyed after them: each session is bound to a raw view
    // pointer that has to outlive it.
    std::vector<std::unique_ptr<DizIdoroPhoneView>> views;
    std::vector<std::unique_ptr<DualCast>> sessions;
    CastWindowManager *manager = CastWindowManager::shared();
    for (int i = 0; i < kSessions; ++i) {
        auto view = std::make_unique<DizIdoroPhoneView>(nullptr, CastRenderBackend::Software);
        view->resize(375, 667);
        auto cast = std::make_unique<DualCast>(*ticket, kFirstPhone + i, &api);
        cast->bind(view.get());
        // The factory is replaced before each opening, so that the window made for phone i wraps
        // session i. The window gets a raw pointer; the session stays owned by the vector below.
        manager->setWindowFactory([raw = cast.get()](const Ticket &, const DeviceItem &device) {
            return new SessionCastWindow(device.id, raw);
        });
        manager->openReturning(*ticket, DeviceItem{.id = kFirstPhone + i}, {}, true);
        views.push_back(std::move(view));
        sessions.push_back(std::move(cast));
    }
    // Every session needs a picture before the video is held still, as none would get its first
    // one afterwards.
    const bool allShown = spinUntil(
        [&] { return std::all_of(sessions.begin(), sessions.end(), [](const auto &s) { return s->framed(); }); }, 60000);
    if (!allShown) {
        note("touch", QStringLiteral("not every session showed a picture"));
        return 1;
    }
    // 3600000 ms is an hour, meant to outlast both phases; the pause after it lets pictures
    // already under way drain.
    sim.control("POST", QStringLiteral("/_sim/media/fault"), {{QStringLiteral("stallMs"), 3600000}});
    spinFor(500);

    // Alone.
    std::vector<qint64> sentAt;
    for (int g = 0; g < gestures; ++g)
        gesture(views[0].get(), g, sentAt);
    // Gives the last messages time to arrive before the list is read.
    spinFor(300);
    const QList<Arrival> alone = arrivals(sim, kFirstPhone);
    std::vector<double> single;
    // With the default 60 gestures, 300 messages are expected. Equal counts are what makes pairing
    // by index valid.
    if (alone.size() != qsizetype(sentAt.size())) {
        note("touch", QStringLiteral("%1 touches sent, %2 arrived").arg(sentAt.size()).arg(alone.size()));
        return 1;
    }
    // Nanoseconds to milliseconds: a gap of 2500000 ns gives 2.5.
    for (qsizetype i = 0; i < alone.size(); ++i)
        single.push_back(double(alone[i].atNs - sentAt[size_t(i)]) / 1e6);

    // Mirrored to the 29 others: when the last of the 30 copies arrived.
    manager->setSync(true);
    // A fresh list, so its indexes start at 0 with the first mirrored message.
    std::vector<qint64> mirroredAt;
    for (int g = 0; g < gestures; ++g)
        gesture(views[0].get(), g, mirroredAt);
    spinFor(500);
    // Starts at 0 and is raised phone by phone, leaving the slowest copy of each message: arrivals
    // after 0.4, 0.9 and 0.7 ms give 0.9.
    std::vector<double> mirrored(mirroredAt.size(), 0);
    for (int i = 0; i < kSessions; ++i) {
        QList<Arrival> got = arrivals(sim, kFirstPhone + i);
        // The first phone's list still begins with the messages of the first phase, 300 by
        // default. The other phones got none then, as synchronisation was off.
        if (i == 0)
            got = got.mid(alone.size());
        if (got.size() != qsizetype(mirroredAt.size())) {
            note("touch", QStringLiteral("phone %1: %2 touches sent, %3 arrived").arg(kFirstPhone + i).arg(mirroredAt.size()).arg(got.size()));
            return 1;
        }
        for (qsizetype k = 0; k < got.size(); ++k)
            mirrored[size_t(k)] = std::max(mirrored[size_t(k)], double(got[k].atNs - mirroredAt[size_t(k)]) / 1e6);
    }
    // Stopped while the event loop can still run, so that closing work is handled before the
    // sessions are destroyed.
    for (auto &s : sessions)
        s->stop();
    spinFor(300);

    // Both sets hold one value per message sent, not one per copy, so the single and mirrored
    // percentiles compare like with like.
    figure("touch_p50_ms", percentile(single, 50), 3);
    figure("mirror30_p50_ms", percentile(mirrored, 50), 3);
    figure("touch_p99_ms", percentile(single, 99), 3);
    figure("mirror30_p99_ms", percentile(mirrored, 99), 3);
    return 0;
}
