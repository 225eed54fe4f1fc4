// Live thumbnails against zelqora-sim's MJPEG gateway (15 parts a second), signed in as the demo
// customer (300 phones) with the 60-s list poll running. Runs itself under xvfb-run when there is
// no display. Three parts, one after the other:
//  1. Twenty live wall cards in one window. Once every card shows live frames, measures for
//     --seconds (60 by default, so one address refresh and one list refresh fall inside):
//     whole-process CPU, the most live connections open at once at the gateway, and accepted frames
//     per card per second.
//  2. The same cards, one of them now fed a --big picture at the full 15 parts a second, for
//     --big-seconds: the slowest of the other nineteen cards in frames a second, and the restarts
//     of all twenty loaders after failures or stalls (a stalled card would restart).
//  3. The devices page's wall of all 300 phones in a large window (--page): after each of
//     --scrolls scrolls of one screen (wheel-like steps of 120 pixels), the cards in view that show
//     live frames 3 s later, as a share of min(20, cards in view); the worst scroll counts.
//   bench_thumbs20 [--seconds N] [--big-seconds N] [--big WxH] [--scrolls N] [--page WxH] [--sim PATH]

#include "../touch/SimKit.h"
#include "cards/DevicePhoneCard.h"
#include "cards/DeviceThumbView.h"
#include "cards/PreviewWell.h"
#include "devices/DevicesPageModel.h"
#include "devices/DevicesPageView.h"
#include "devices/WallView.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "shell/ShellNav.h"
#include "theme/ThemeStore.h"
#include "thumbs/DesktopThumbModel.h"
#include "thumbs/LiveThumbSlots.h"
#include "thumbs/MjpegParser.h"
#include "thumbs/MjpegThumbLoader.h"
#include "windows/CastWindowManager.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// The picture fed to one card in part 2, unless --big says otherwise: the largest the loader
// decodes.
constexpr QSize kBigPicture = MjpegParser::kMaxPicture;
// The devices page in part 3, unless --page says otherwise: a large window, whose wall shows
// more cards than there are live slots.
constexpr QSize kPage(1480, 960);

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

void spin(int ms)
{
    spinUntil([] { return false; }, ms);
}

DesktopThumbModel *modelOf(DevicePhoneCard *card)
{
    return card->well()->thumb()->model();
}

QList<quint64> seqsOf(const QList<DevicePhoneCard *> &cards)
{
    QList<quint64> out;
    for (DevicePhoneCard *card : cards)
        out.append(modelOf(card)->frameSeq());
    return out;
}

std::optional<QSize> parseSize(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return std::nullopt;
    const QSize size(parts[0].toInt(), parts[1].toInt());
    return size.isEmpty() ? std::nullopt : std::optional<QSize>(size);
}

// Part 3: the share of the cards in view that stream live frames 3 s after each scroll of one
// screen, the worst of `scrolls`.
double liveInViewAfterScroll(const AppContext &ctx, QSettings &settings, const SessionStore &store,
                             QSize pageSize, int scrolls)
{
    DevicesPageView page(ctx, nullptr, {&settings, nullptr});
    page.resize(pageSize);
    page.show();
    QSet<qint64> all;
    for (const DeviceItem &d : store.devices())
        all.insert(d.id);
    page.model()->setOnWall(all);
    WallView *wall = page.wall();
    QScrollBar *bar = wall->verticalScrollBar();

    const auto liveInView = [&](const QHash<qint64, quint64> &since) {
        int live = 0;
        for (DevicePhoneCard *c : wall->cardsInView()) {
            DesktopThumbModel *m = modelOf(c);
            if (m->loader() && LiveThumbSlots::shared().holds(m) &&
                m->frameSeq() > since.value(c->device().id, 0))
                ++live;
        }
        return live;
    };
    const auto target = [&] { return qMin(int(LiveThumbSlots::kLimit), int(wall->cardsInView().size())); };
    if (!spinUntil([&] { return target() > 0 && liveInView({}) >= target(); }, 30000))
        std::fprintf(stderr, "bench_thumbs20: the wall's first screen did not go live within 30 s\n");

    double worst = 1.0;
    for (int k = 0; k < scrolls && bar->value() < bar->maximum(); ++k) {
        const int goal = qMin(bar->maximum(), bar->value() + bar->pageStep());
        while (bar->value() < goal) {
            bar->setValue(qMin(goal, bar->value() + 120));
            spin(16);
        }
        QHash<qint64, quint64> since;
        for (DevicePhoneCard *c : wall->cards())
            since.insert(c->device().id, modelOf(c)->frameSeq());
        spin(3000);
        const int live = liveInView(since);
        const double share = double(live) / qMax(1, target());
        std::printf("scroll %d to %d of %d: %d cards in view, %d live after 3 s\n", k + 1, bar->value(),
                    bar->maximum(), int(wall->cardsInView().size()), live);
        worst = qMin(worst, share);
    }
    return worst;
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
    cli.addOptions({{QStringLiteral("seconds"), QStringLiteral("measured span"), QStringLiteral("n"),
                     QStringLiteral("60")},
                    {QStringLiteral("big-seconds"), QStringLiteral("span with one big picture"),
                     QStringLiteral("n"), QStringLiteral("20")},
                    {QStringLiteral("big"), QStringLiteral("the big picture's size"), QStringLiteral("WxH"),
                     QStringLiteral("%1x%2").arg(kBigPicture.width()).arg(kBigPicture.height())},
                    {QStringLiteral("scrolls"), QStringLiteral("scrolls of one screen"), QStringLiteral("n"),
                     QStringLiteral("3")},
                    {QStringLiteral("page"), QStringLiteral("the devices page's size"), QStringLiteral("WxH"),
                     QStringLiteral("%1x%2").arg(kPage.width()).arg(kPage.height())},
                    {QStringLiteral("sim"), QStringLiteral("zelqora-sim executable"), QStringLiteral("path"),
                     SimKit::defaultBinary()}});
    cli.process(app);
    const int seconds = qMax(1, cli.value(QStringLiteral("seconds")).toInt());
    const int bigSeconds = qMax(1, cli.value(QStringLiteral("big-seconds")).toInt());
    const int scrolls = qMax(1, cli.value(QStringLiteral("scrolls")).toInt());
    const std::optional<QSize> big = parseSize(cli.value(QStringLiteral("big")));
    const std::optional<QSize> pageSize = parseSize(cli.value(QStringLiteral("page")));
    if (!big || !pageSize) {
        std::fprintf(stderr, "bench_thumbs20: --big and --page take WIDTHxHEIGHT\n");
        return 2;
    }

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

    ThemeStore theme(&settings);
    ShellNav nav;
    AppContext ctx;
    ctx.api = &api;
    ctx.theme = &theme;
    ctx.session = &store;
    ctx.windows = CastWindowManager::shared();
    ctx.nav = &nav;
    auto window = std::make_unique<QWidget>();
    auto *grid = new QGridLayout(window.get());
    QList<DevicePhoneCard *> cards;
    for (int i = 0; i < 20; ++i) {
        auto *card = new DevicePhoneCard(ctx, store.devices().at(i), DeviceCardStyle::wall);
        card->setFixedSize(180, card->heightForWidth(180));
        grid->addWidget(card, i / 5, i % 5);
        cards.append(card);
    }
    QObject::connect(&store, &SessionStore::devicesChanged, window.get(), [&] {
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
    window->show();

    // ---- 1. twenty live cards
    const bool allLive = spinUntil(
        [&] {
            for (quint64 s : seqsOf(cards))
                if (s == 0)
                    return false;
            return true;
        },
        60000);
    if (!allLive) {
        std::fprintf(stderr, "bench_thumbs20: not every card showed live frames within 60 s\n");
        return 1;
    }
    sim.control("POST", QStringLiteral("/_sim/thumbs/live/stats/clear"));
    QList<quint64> before = seqsOf(cards);
    const double cpu0 = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    spin(seconds * 1000);
    const double cpu = cpuSeconds() - cpu0;
    const double span = clock.elapsed() / 1000.0;
    QList<quint64> after = seqsOf(cards);
    quint64 frames = 0;
    double slowest = 1e9;
    for (int i = 0; i < after.size(); ++i) {
        frames += after[i] - before[i];
        slowest = qMin(slowest, double(after[i] - before[i]) / span);
    }
    const int maxOpen = sim.control("GET", QStringLiteral("/_sim/thumbs/live/stats"))
                            .value(QStringLiteral("maxOpen"))
                            .toInt();
    std::printf(
        "cards: %d, measured %.1f s, frames %llu, the slowest card %.2f frames/s, sign-in epoch %lld\n",
        int(cards.size()), span, (unsigned long long)frames, slowest, (long long)store.thumbEpoch());

    // ---- 2. one card fed a big picture at the full rate
    DeviceThumbView *bigThumb = cards.first()->well()->thumb();
    sim.control("POST", QStringLiteral("/_sim/thumbs/live/config"),
                {{QStringLiteral("sbid"), double(cards.first()->device().id)},
                 {QStringLiteral("width"), big->width()},
                 {QStringLiteral("height"), big->height()}});
    // Out of view and back: the card streams again, now the big picture.
    bigThumb->setInView(false);
    spinUntil([&] { return !modelOf(cards.first())->loader(); }, 5000);
    bigThumb->setInView(true);
    if (!spinUntil([&] { return modelOf(cards.first())->image().size() == *big; }, 30000)) {
        std::fprintf(stderr, "bench_thumbs20: the %dx%d picture was not shown within 30 s\n", big->width(),
                     big->height());
        return 1;
    }
    auto retries = std::make_shared<int>(0);
    for (DevicePhoneCard *card : cards) {
        if (MjpegThumbLoader *loader = modelOf(card)->loader())
            QObject::connect(loader, &MjpegThumbLoader::retryScheduled, loader,
                             [retries](int) { ++*retries; });
    }
    before = seqsOf(cards);
    clock.restart();
    spin(bigSeconds * 1000);
    const double bigSpan = clock.elapsed() / 1000.0;
    after = seqsOf(cards);
    double othersMin = 1e9;
    for (int i = 1; i < after.size(); ++i)
        othersMin = qMin(othersMin, double(after[i] - before[i]) / bigSpan);
    const double bigRate = double(after[0] - before[0]) / bigSpan;
    std::printf(
        "big picture %dx%d: its card %.2f frames/s, the slowest other %.2f frames/s, %d loader restarts\n",
        big->width(), big->height(), bigRate, othersMin, *retries);
    sim.control("POST", QStringLiteral("/_sim/thumbs/live/config"),
                {{QStringLiteral("sbid"), double(cards.first()->device().id)}});

    // ---- 3. the wall of 300 phones, scrolled
    cards.clear();
    window.reset(); // the twenty cards give their slots back
    const double share = liveInViewAfterScroll(ctx, settings, store, *pageSize, scrolls);

    std::printf("thumbs20_cpu_pct: %.2f\n", 100.0 * cpu / span);
    std::printf("thumbs20_connections_max: %d\n", maxOpen);
    std::printf("thumbs20_frames_per_card_s: %.2f\n", double(frames) / 20 / span);
    std::printf("thumbs20_big_others_min_frames_s: %.2f\n", othersMin);
    std::printf("thumbs20_big_restarts: %d\n", *retries);
    std::printf("thumbs_live_in_view_after_scroll: %.2f\n", share);
    return 0;
}
