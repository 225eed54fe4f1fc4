// bench_hostile: what a hostile server can make the client hold. The stand-in answers a business
// call with a 500 MB body (announced by Content-Length, then without a length) and the media
// gateway sends a 200 MB WebSocket message (in fragments, then as one frame); each is refused while
// it arrives. Then the gateway floods a video socket whose decoder is slowed down on purpose (small
// messages 10,000 a second, acknowledgements, 1 MiB messages as fast as they are read) and a control
// socket whose reader is slowed likewise: what waits for the slow side must stay bounded, so what a
// flood adds to the peak may not pass what the 200 MB message did. The figures are the growth of peak
// resident memory over the idle figure (for a flood, over the figure it started from). The last lines
// are "name: value" pairs; the exit code is 1 when a flood passed the bound.

#include "../present/CastBenchKit.h"
#include "../touch/SimKit.h"
#include "cast/DualCast.h"
#include "cast/PlainWebSocket.h"
#include "cast/WsVideoDecoder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>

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

// Per message: a decoder that takes 2 ms (500 a second), a control socket reader that takes 0.15 ms
// (6,700 a second); the floods come at 10,000 a second or as fast as the client reads.
constexpr int kSlowDecodeUs = 2000;
constexpr int kSlowReadUs = 150;

void busyFor(int us)
{
    QElapsedTimer t;
    t.start();
    while (t.nsecsElapsed() < qint64(us) * 1000) {
    }
}

struct Flood
{
    QString what;
    qint64 messages = 0;  // taken from the socket
    qint64 backlogKb = 0; // most that waited for the decoder at once
    QString error;
};

// One video socket under a flood of count messages; text: the flood is text messages.
Flood floodDecoder(const QString &address, qint64 count, bool text)
{
    Flood out;
    WsVideoDecoder decoder;
    decoder.setOnError([&out](const QString &t) { out.error = t; });
    decoder.setBeforeFeed([] { QThread::usleep(kSlowDecodeUs); });
    decoder.connect(address, QStringLiteral("t"), 360, 640, 1000000, 30, 100000);
    const auto taken = [&decoder, text] {
        const VideoInboundStats s = decoder.inboundStats();
        return text ? s.texts : s.received;
    };
    spinUntil([&] { return taken() >= count || !out.error.isEmpty(); }, 180000);
    out.messages = taken();
    out.backlogKb = decoder.inboundStats().peakBytes / 1024;
    return out;
}

// A control socket, read as the phone session reads it, under a flood of count acknowledgements.
Flood floodControl(const QString &address, qint64 count)
{
    Flood out;
    PlainWebSocket socket;
    socket.onText = [&out](const QString &t) {
        busyFor(kSlowReadUs);
        DualCast::isControlAck(t);
        ++out.messages;
    };
    socket.onFailure = [&out](const QString &e) { out.error = e; };
    socket.onClose = [&out](bool, const std::optional<QString> &) { out.error = QStringLiteral("closed"); };
    socket.connect(QUrl(address));
    spinUntil([&] { return out.messages >= count || !out.error.isEmpty(); }, 180000);
    return out;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qv.vt.info=false"));
    QCommandLineParser cli;
    cli.addOptions({{QStringLiteral("sim"), QStringLiteral("zelqora-sim executable"), QStringLiteral("path"),
                     SimKit::defaultBinary()},
                    {QStringLiteral("flood-seconds"), QStringLiteral("length of each paced flood"),
                     QStringLiteral("seconds"), QStringLiteral("20")}});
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

    const qint64 paced = 10000LL * std::max(1, cli.value(QStringLiteral("flood-seconds")).toInt());
    const QString flood = hostile + QStringLiteral("/flood?rate=10000&n=%1&kind=").arg(paced);
    struct Case
    {
        const char *what;
        std::function<Flood()> run;
        qint64 count;
    };
    const QList<Case> cases{
        {"video socket, 1 KiB messages 10000/s",
         [&] { return floodDecoder(flood + QStringLiteral("binary&bytes=1024"), paced, false); }, paced},
        {"video socket, acknowledgements 10000/s",
         [&] { return floodDecoder(flood + QStringLiteral("ack"), paced, true); }, paced},
        {"video socket, 1 MiB messages as fast as read",
         [&] {
             return floodDecoder(hostile + QStringLiteral("/flood?rate=0&n=2000&kind=binary&bytes=1048576"),
                                 2000, false);
         },
         2000},
        {"control socket, acknowledgements 10000/s",
         [&] { return floodControl(flood + QStringLiteral("ack"), paced); }, paced},
    };
    double floodPeak = 0;
    qint64 backlogKb = 0;
    bool complete = true;
    for (const Case &c : cases) {
        const double from = idleMb();
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        const Flood f = c.run();
        // Over the figure the flood started from: what an earlier case left behind is not its doing.
        const double grown = peakMb() - from;
        note("hostile",
             QStringLiteral(
                 "flood, %1: %2 of %3 messages in %4 s%5, backlog at most %6 KiB, peak +%7 MB over +%8 MB")
                 .arg(QString::fromUtf8(c.what))
                 .arg(f.messages)
                 .arg(c.count)
                 .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1)
                 .arg(f.error.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(f.error))
                 .arg(f.backlogKb)
                 .arg(grown, 0, 'f', 1)
                 .arg(from - idle, 0, 'f', 1));
        complete = complete && f.messages >= c.count;
        floodPeak = std::max(floodPeak, grown);
        backlogKb = std::max(backlogKb, f.backlogKb);
    }
    const bool bounded = complete && floodPeak <= wsPeak;
    figure("hostile_idle_rss_mb", idle, 1);
    figure("hostile_reply_peak_mb", replyPeak, 1);
    figure("hostile_ws_peak_mb", wsPeak, 1);
    figure("hostile_flood_peak_mb", floodPeak, 1);
    figure("hostile_flood_backlog_kb", double(backlogKb), 0);
    figure("hostile_flood_bounded", bounded ? 1 : 0, 0);
    return bounded ? 0 : 1;
}
