// bench_hostile: what a hostile server can make the client hold. The stand-in answers a business
// call with a 500 MB body (announced by Content-Length, then without a length) and the media
// gateway sends a 200 MB WebSocket message (in fragments, then as one frame); each is refused while
// it arrives. The figures are the growth of peak resident memory over the idle figure.
// The last lines are "name: value" pairs.

#include "../present/CastBenchKit.h"
#include "../touch/SimKit.h"
#include "cast/WsVideoDecoder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <malloc.h>

using namespace CastBench;

namespace {
double idleMb()
{
    malloc_trim(0); // freed memory goes back to the system, so the figure shows what is held
    return procStatus("VmRSS") / 1024.0;
}

// Starts a new peak: the kernel sets the high-water mark back to the present figure.
bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

double peakMb()
{
    return procStatus("VmHWM") / 1024.0;
}

// The error text a device list ended with (waitFor must not see the exception: it can hang).
QCoro::Task<QString> listText(QvApi *api, Ticket ticket)
{
    try {
        co_await api->listDevices(ticket);
        co_return QStringLiteral("(accepted)");
    } catch (const QvError &e) {
        co_return e.text();
    }
}

// One business call against a huge body; the error text it ended with.
QString hugeCall(SimKit::Sim &sim, QvApi &api, const Ticket &ticket, qint64 bytes, bool withLength)
{
    sim.control("POST", QStringLiteral("/_sim/fault"),
                {{QStringLiteral("path"), QStringLiteral("client/device_list")},
                 {QStringLiteral("hugeBytes"), double(bytes)},
                 {QStringLiteral("contentLength"), withLength},
                 {QStringLiteral("times"), 1}});
    return QCoro::waitFor(listText(&api, ticket));
}

// One video socket against a huge message; the error it ended with.
QString hugeMessage(const QString &address)
{
    QString error;
    WsVideoDecoder decoder;
    decoder.setOnError([&error](const QString &text) { error = text; });
    decoder.connect(address, QStringLiteral("t"), 360, 640, 1000000, 30, 100000);
    if (!spinUntil([&error] { return !error.isEmpty(); }, 60000))
        return QStringLiteral("(no error within a minute)");
    return error;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qv.vt.info=false"));
    QCommandLineParser cli;
    cli.addOptions({{QStringLiteral("sim"), QStringLiteral("zelqora-sim executable"), QStringLiteral("path"),
                     SimKit::defaultBinary()}});
    cli.addHelpOption();
    cli.process(app);

    SimKit::Sim sim;
    QString error;
    if (!sim.start(cli.value(QStringLiteral("sim")), &error)) {
        note("hostile", error);
        return 1;
    }
    QvApi api;
    const std::optional<Ticket> ticket = sim.signIn(api, QStringLiteral("demo"), QStringLiteral("demo123"));
    if (!ticket) {
        note("hostile", QStringLiteral("sign-in failed"));
        return 1;
    }
    const QString hostile = sim.ready().value(QStringLiteral("mediaHostile")).toString();
    if (hostile.isEmpty()) {
        note("hostile", QStringLiteral("the stand-in has no hostile media gateway"));
        return 1;
    }

    // Warm-up: connections, TLS and buffers that any client keeps are not the attack's doing.
    hugeCall(sim, api, *ticket, 1 << 20, true);
    hugeMessage(hostile + QStringLiteral("/badutf8"));

    const double idle = idleMb();
    double replyPeak = 0;
    for (const bool withLength : {true, false}) {
        resetPeak();
        const QString text = hugeCall(sim, api, *ticket, 500'000'000, withLength);
        const double grown = peakMb() - idle;
        note("hostile", QStringLiteral("500 MB reply %1: \"%2\", peak +%3 MB")
                            .arg(withLength ? QStringLiteral("with length") : QStringLiteral("without length"), text)
                            .arg(grown, 0, 'f', 1));
        replyPeak = std::max(replyPeak, grown);
    }
    double wsPeak = 0;
    for (const QString &what : {QStringLiteral("/huge"), QStringLiteral("/hugeframe")}) {
        idleMb();
        resetPeak();
        const QString text = hugeMessage(hostile + what);
        const double grown = peakMb() - idle;
        note("hostile", QStringLiteral("200 MB message %1: \"%2\", peak +%3 MB").arg(what, text).arg(grown, 0, 'f', 1));
        wsPeak = std::max(wsPeak, grown);
    }
    figure("hostile_idle_rss_mb", idle, 1);
    figure("hostile_reply_peak_mb", replyPeak, 1);
    figure("hostile_ws_peak_mb", wsPeak, 1);
    return 0;
}
