// bench_reconnect: the stand-in's media gateway drops every socket of a showing phone (as a
// restart would), the session schedules its reconnect, and the first new picture arrives: how much
// later than the scheduled back-off (the delay plus its random spread) it comes, over 100 cycles;
// and whether memory, threads and sockets are back at their baseline afterwards.
// The last lines are "name: value" pairs.

#include "../present/CastBenchKit.h"
#include "../touch/SimKit.h"
#include "cast/DizIdoroPhoneView.h"
#include "cast/DualCast.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <malloc.h>

using namespace CastBench;

namespace {
constexpr qint64 kPhone = 100001;

struct Probe
{
    qint64 scheduledAt = 0; // the latest reconnect was scheduled
    int delayS = 0;
    int spreadMs = 0;
    qint64 shownAt = 0; // the latest "已出画"
    qint64 openAt = 0;  // the latest "开流"
    qint64 ackAt = 0;   // the latest "等待画面"
};

struct Baseline
{
    double rssMb = 0;
    double threads = 0;
    int sockets = 0;
};

Baseline measure()
{
    malloc_trim(0); // freed memory goes back to the system, so the figure shows what is still held
    return Baseline{procStatus("VmRSS") / 1024.0, procStatus("Threads"), openSockets()};
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qv.vt.info=false"));
    QCommandLineParser cli;
    cli.addOptions({{QStringLiteral("sim"), QStringLiteral("zelqora-sim executable"), QStringLiteral("path"), SimKit::defaultBinary()},
                    {QStringLiteral("cycles"), QStringLiteral("reconnect cycles"), QStringLiteral("n"), QStringLiteral("100")}});
    cli.addHelpOption();
    cli.process(app);
    const int cycles = std::max(1, cli.value(QStringLiteral("cycles")).toInt());

    SimKit::Sim sim;
    QString error;
    if (!sim.start(cli.value(QStringLiteral("sim")), &error)) {
        note("reconnect", error);
        return 1;
    }
    QvApi api;
    const std::optional<Ticket> ticket = sim.signIn(api, QStringLiteral("demo"), QStringLiteral("demo123"));
    if (!ticket) {
        note("reconnect", QStringLiteral("sign-in failed"));
        return 1;
    }

    Probe probe;
    DualCast::Deps deps;
    deps.spreadMs = [&probe] { // the production spread, noted
        probe.spreadMs = int(QRandomGenerator::global()->bounded(301));
        return probe.spreadMs;
    };
    DizIdoroPhoneView view(nullptr, CastRenderBackend::Software);
    view.resize(375, 667);
    auto cast = std::make_unique<DualCast>(*ticket, kPhone, &api, nullptr, deps);
    const QRegularExpression timed(QStringLiteral("^重连 (\\d+)s…$"));
    bool dropped = false; // a drop was asked for and its new picture has not come yet
    int unasked = 0;      // reconnects while the stream was showing and nobody dropped it
    QObject::connect(cast.get(), &DualCast::statusChanged, [&](const QString &s) {
        if (s == QStringLiteral("重连中…") || timed.match(s).hasMatch()) {
            if (!dropped) {
                ++unasked;
                note("reconnect", QStringLiteral("reconnect nobody asked for: %1").arg(s));
            }
            probe.scheduledAt = nowNs();
            probe.delayS = s == QStringLiteral("重连中…") ? 0 : timed.match(s).captured(1).toInt();
        } else if (s == QStringLiteral("已出画")) {
            probe.shownAt = nowNs();
            dropped = false;
        } else if (s == QStringLiteral("开流")) {
            probe.openAt = nowNs();
        } else if (s == QStringLiteral("等待画面")) {
            probe.ackAt = nowNs();
        }
    });
    cast->bind(&view);
    if (!spinUntil([&] { return probe.shownAt != 0; }, 20000)) {
        note("reconnect", QStringLiteral("no first picture"));
        return 1;
    }

    // One cycle: drop, then wait for the new picture.
    std::vector<double> over;
    int schedules = 0;
    const auto cycle = [&]() -> bool {
        probe.shownAt = 0;
        probe.scheduledAt = 0;
        dropped = true;
        sim.control("POST", QStringLiteral("/_sim/media/fault"), {{QStringLiteral("deviceId"), kPhone}, {QStringLiteral("drop"), true}});
        if (!spinUntil([&] { return probe.shownAt != 0 && probe.scheduledAt != 0; }, 60000))
            return false;
        ++schedules;
        const double late = double(probe.shownAt - probe.scheduledAt) / 1e6 - probe.delayS * 1000.0 - probe.spreadMs;
        over.push_back(late);
        if (qEnvironmentVariableIsSet("BENCH_DETAIL"))
            note("reconnect", QStringLiteral("late %1 ms: opening %2 ms after the wait, acknowledged %3 ms later, picture %4 ms later")
                                  .arg(late, 0, 'f', 1)
                                  .arg(double(probe.openAt - probe.scheduledAt) / 1e6 - probe.delayS * 1000.0 - probe.spreadMs, 0, 'f', 1)
                                  .arg(double(probe.ackAt - probe.openAt) / 1e6, 0, 'f', 1)
                                  .arg(double(probe.shownAt - probe.ackAt) / 1e6, 0, 'f', 1));
        spinFor(300); // a few pictures of the new stream
        return true;
    };
    for (int i = 0; i < 3; ++i) { // the first cycles fill caches and pools
        if (!cycle()) {
            note("reconnect", QStringLiteral("warm-up cycle %1 did not come back").arg(i));
            return 1;
        }
    }
    over.clear();
    spinFor(2500); // closing sockets have their grace time
    const Baseline before = measure();
    for (int i = 0; i < cycles; ++i) {
        if (!cycle()) {
            note("reconnect", QStringLiteral("cycle %1 did not come back").arg(i));
            return 1;
        }
    }
    spinFor(2500);
    const Baseline after = measure();
    cast->stop();
    cast.reset();
    spinFor(200);

    note("reconnect", QStringLiteral("%1 cycles; baseline %2 MB, %3 threads, %4 sockets; after %5 MB, %6 threads, %7 sockets")
                          .arg(cycles)
                          .arg(before.rssMb, 0, 'f', 1)
                          .arg(before.threads)
                          .arg(before.sockets)
                          .arg(after.rssMb, 0, 'f', 1)
                          .arg(after.threads)
                          .arg(after.sockets));
    figure("reconnect_over_backoff_p50_ms", percentile(over, 50), 1);
    figure("reconnect_leak_threads", after.threads - before.threads, 0);
    figure("reconnect_leak_sockets", double(after.sockets - before.sockets), 0);
    figure("reconnect_over_backoff_ms", over.empty() ? -1 : *std::max_element(over.begin(), over.end()), 1);
    figure("reconnect_leak_rss_mb", after.rssMb - before.rssMb, 1);
    figure("reconnect_unasked", unasked, 0);
    return 0;
}
