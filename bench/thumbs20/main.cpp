// Twenty live wall cards in one window against zelqora-sim's MJPEG gateway (15 parts a second),
// signed in as the demo customer with the 60-s list poll running. Once every card shows live
// frames, measures for --seconds (60 by default, so one address refresh and one list refresh
// fall inside): whole-process CPU, the most live connections open at once at the gateway, and
// accepted frames per card per second. Runs itself under xvfb-run when there is no display.
//   bench_thumbs20 [--seconds N] [--sim PATH]

#include "../touch/SimKit.h"
#include "cards/DevicePhoneCard.h"
#include "cards/DeviceThumbView.h"
#include "cards/PreviewWell.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "thumbs/DesktopThumbModel.h"
#include "windows/CastWindowManager.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop (blocking, no busy wait) until done() or ms have passed.
bool spinUntil(const std::function<bool()> &done, int ms)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(100);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("ZQ_THUMBS20_CHILD")) {
        // A real window needs a display: run again inside a virtual one.
        qputenv("ZQ_THUMBS20_CHILD", "1");
        std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"),
                                 const_cast<char *>("-s"), const_cast<char *>("-screen 0 1920x1080x24")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::fprintf(stderr, "bench_thumbs20: xvfb-run not found; set DISPLAY\n");
        return 1;
    }
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOptions({{QStringLiteral("seconds"), QStringLiteral("measured span"), QStringLiteral("n"), QStringLiteral("60")},
                    {QStringLiteral("sim"), QStringLiteral("zelqora-sim executable"), QStringLiteral("path"), SimKit::defaultBinary()}});
    cli.process(app);
    const int seconds = qMax(1, cli.value(QStringLiteral("seconds")).toInt());

    SimKit::Sim sim;
    QString error;
    if (!sim.start(cli.value(QStringLiteral("sim")), &error)) {
        std::fprintf(stderr, "bench_thumbs20: %s\n", qPrintable(error));
        return 1;
    }
    QvApi api;
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    MemorySecretStore secrets;
    LoginPrefs prefs(&settings);
    SessionStore::Options options;
    options.secrets = &secrets;
    options.prefs = &prefs;
    options.restoreOnStart = false;
    SessionStore store(&api, options);
    QCoro::waitFor(store.login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"), sim.apiBase()));
    if (!store.ticket() || !spinUntil([&] { return store.devices().size() >= 20; }, 20000)) {
        std::fprintf(stderr, "bench_thumbs20: sign-in failed: %s\n", qPrintable(store.banner()));
        return 1;
    }

    AppContext ctx;
    ctx.api = &api;
    ctx.session = &store;
    ctx.windows = CastWindowManager::shared();
    QWidget window;
    auto *grid = new QGridLayout(&window);
    QList<DevicePhoneCard *> cards;
    for (int i = 0; i < 20; ++i) {
        auto *card = new DevicePhoneCard(ctx, store.devices().at(i), DeviceCardStyle::wall);
        card->setFixedSize(180, card->heightForWidth(180));
        grid->addWidget(card, i / 5, i % 5);
        cards.append(card);
    }
    QObject::connect(&store, &SessionStore::devicesChanged, &window, [&] {
        // The 60-s list refresh hands each card its phone's new record; nothing restarts.
        for (DevicePhoneCard *card : cards) {
            for (const DeviceItem &d : store.devices()) {
                if (d.id == card->device().id) {
                    card->setDevice(d);
                    break;
                }
            }
        }
    });
    window.show();

    const auto seqs = [&] {
        QList<quint64> out;
        for (DevicePhoneCard *card : cards)
            out.append(card->well()->thumb()->model()->frameSeq());
        return out;
    };
    const bool allLive = spinUntil([&] {
        for (quint64 s : seqs())
            if (s == 0)
                return false;
        return true;
    }, 60000);
    if (!allLive) {
        std::fprintf(stderr, "bench_thumbs20: not every card showed live frames within 60 s\n");
        return 1;
    }
    sim.control("POST", QStringLiteral("/_sim/thumbs/live/stats/clear"));
    const QList<quint64> before = seqs();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    int maxOpen = 0;
    spinUntil([] { return false; }, seconds * 1000);
    const double cpu = cpuSeconds() - cpu0;
    const double span = wall.elapsed() / 1000.0;
    const QList<quint64> after = seqs();
    quint64 frames = 0;
    for (int i = 0; i < after.size(); ++i)
        frames += after[i] - before[i];
    const QJsonObject live = sim.control("GET", QStringLiteral("/_sim/thumbs/live/stats"));
    maxOpen = live.value(QStringLiteral("maxOpen")).toInt();
    std::printf("cards: %d, measured %.1f s, frames %llu, sign-in epoch %lld\n", int(cards.size()), span,
                (unsigned long long)frames, (long long)store.thumbEpoch());
    std::printf("thumbs20_cpu_pct: %.2f\n", 100.0 * cpu / span);
    std::printf("thumbs20_connections_max: %d\n", maxOpen);
    std::printf("thumbs20_frames_per_card_s: %.2f\n", double(frames) / cards.size() / span);
    return 0;
}
