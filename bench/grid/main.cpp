// bench_grid: 20 phone windows opened as a 5 × 4 grid on a 1920x2160 Xvfb (tall enough for four
// rows of windows at their smallest, which never overlap), signed in as the demo
// customer against zelqora-sim, whose stream starts hand out a gateway playing a recorded 720x1280
// 30 fps clip (so no encoder competes for the processor). Figures: time from the grid call to the
// last window's first picture, process CPU with the 20 windows over 30 s after that, and resident
// memory at the end.

#include "../present/CastBenchKit.h"
#include "../touch/SimKit.h"
#include "cast/DizIdoroMetalRenderer.h"
#include "cast/DualCast.h"
#include "windows/CastWindowManager.h"
#include "windows/CloudPhoneWindowController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>

using namespace CastBench;

namespace {
constexpr int kFps = 30;
constexpr int kPhones = 20;
constexpr qint64 kFirstPhone = 100001;
} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--serve-clip") == 0) {
        QCoreApplication app(argc, argv);
        return serveClip(QString::fromLocal8Bit(argv[2]), kFps);
    }
    ensureDisplay(argc, argv, "-screen 0 1920x2160x24");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("BENCH_VT_LOG"))
        QLoggingCategory::setFilterRules(QStringLiteral("qv.vt.info=false"));

    QCommandLineParser cli;
    cli.addOptions({{QStringLiteral("sim"), QStringLiteral("zelqora-sim executable"), QStringLiteral("path"), SimKit::defaultBinary()},
                    {QStringLiteral("work"), QStringLiteral("folder for the clip"), QStringLiteral("dir"),
                     QCoreApplication::applicationDirPath()},
                    {QStringLiteral("ffmpeg"), QStringLiteral("ffmpeg tool"), QStringLiteral("path"), QStringLiteral("ffmpeg")},
                    {QStringLiteral("seconds"), QStringLiteral("CPU window"), QStringLiteral("s"), QStringLiteral("30")}});
    cli.addHelpOption();
    cli.process(app);
    const int seconds = std::max(5, cli.value(QStringLiteral("seconds")).toInt());

    const QDir work(cli.value(QStringLiteral("work")));
    const QString h264 = work.filePath(QStringLiteral("clip-720x1280-g60-20s.h264"));
    const QString mkv = work.filePath(QStringLiteral("clip-720x1280-g60-20s.mkv"));
    QString error;
    if (!makeClip(cli.value(QStringLiteral("ffmpeg")), h264, mkv, 20, &error)) {
        note("grid", error);
        return 1;
    }
    ClipGateway gateway;
    if (!gateway.start(QCoreApplication::applicationFilePath(), h264, &error)) {
        note("grid", error);
        return 1;
    }
    SimKit::Sim sim;
    if (!sim.start(cli.value(QStringLiteral("sim")), &error)) {
        note("grid", error);
        return 1;
    }
    // A client of the benchmark's own, gone before the application (the process-wide one would
    // outlive it).
    QvApi api;
    const std::optional<Ticket> ticket = sim.signIn(api, QStringLiteral("demo"), QStringLiteral("demo123"));
    if (!ticket) {
        note("grid", QStringLiteral("sign-in failed"));
        return 1;
    }
    sim.control("POST", QStringLiteral("/_sim/streams/switch"), {{QStringLiteral("gateway"), gateway.url()}});

    QList<DeviceItem> phones;
    for (int i = 0; i < kPhones; ++i) {
        DeviceItem d;
        d.id = kFirstPhone + i;
        phones << d;
    }
    CastWindowManager *windows = CastWindowManager::shared();
    windows->setWindowFactory([&api](const Ticket &t, const DeviceItem &d) { return new CloudPhoneWindowController(t, d, &api); });
    // Nobody to answer an alert (a screen that holds fewer windows): noted, not waited on.
    windows->setAlertRunner([](const CastAlert &alert, QObject *, const std::function<void(int)> &) {
        note("grid", alert.message);
    });
    const qint64 t0 = nowNs();
    CastGridRequest grid{*ticket, phones, 5, 4, phones, nullptr, {}, {}};
    grid.done = [](const QString &text) { note("grid", text); };
    windows->openGrid(std::move(grid)); // a customer's grid asks nothing: done at once
    if (windows->controllerIds().size() != kPhones) {
        note("grid", QStringLiteral("the screen holds fewer than %1 windows").arg(kPhones));
        return 1;
    }
    const auto allFramed = [&] {
        for (qint64 id : windows->controllerIds()) {
            if (!windows->controller(id)->session()->framed())
                return false;
        }
        return windows->controllerIds().size() == kPhones;
    };
    if (!spinUntil(allFramed, 60000)) {
        note("grid", QStringLiteral("not every window showed a picture"));
        return 1;
    }
    const double allPicturesMs = double(nowNs() - t0) / 1e6;
    const char *presenter = "?";
    if (auto *w = dynamic_cast<CloudPhoneWindowController *>(windows->controller(kFirstPhone)))
        presenter = w->phoneView()->renderer() ? w->phoneView()->renderer()->presenterName() : "none";
    note("grid", QStringLiteral("presenter %1").arg(QString::fromLatin1(presenter)));

    const double cpu0 = selfCpuSeconds();
    const qint64 c0 = nowNs();
    spinFor(seconds * 1000);
    const double cores = (selfCpuSeconds() - cpu0) / (double(nowNs() - c0) / 1e9);
    const double rssMb = procStatus("VmRSS") / 1024.0;
    windows->closeAll();
    spinFor(500);
    windows->setWindowFactory({});

    figure("grid20_all_pictures_ms", allPicturesMs, 0);
    figure("grid20_cpu_cores", cores, 2);
    figure("grid20_rss_mb", rssMb, 0);
    return 0;
}
