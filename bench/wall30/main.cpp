// bench_wall30: a wall of 30 phone views (180x320 windows tiled on a 1920x1080 Xvfb), each showing
// its own 720x1280 30 fps stream from the stand-in gateway over loopback: delay from the last byte
// of a message to its picture on the screen, share of pictures presented, process CPU, and drift
// between the first and the last minute. --seconds shortens the run (default 600).

#include "../present/CastBenchKit.h"
#include "cast/DizIdoroMetalRenderer.h"
#include "cast/DizIdoroPhoneView.h"
#include "cast/WsVideoDecoder.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>

#include <mutex>
#include <set>

using namespace CastBench;

namespace {
constexpr int kFps = 30;
constexpr int kViews = 30;
constexpr int kWarmMs = 5000;

// One picture a view put on the screen. The message number is an index into the send times the
// gateway returns for that stream, and -1 or another number outside that list is skipped in the
// evaluation.
struct Shown
{
    qint64 message = -1; // the number the gateway gave it
    qint64 at = 0;
};
} // namespace

int main(int argc, char **argv)
{
    // The gateway below is started with this program's own path, so the same binary also serves
    // the clip. This branch comes before ensureDisplay because serving needs only a
    // QCoreApplication and no screen.
    if (argc >= 3 && std::strcmp(argv[1], "--serve-clip") == 0) {
        QCoreApplication app(argc, argv);
        return serveClip(QString::fromLocal8Bit(argv[2]), kFps);
    }
    ensureDisplay(argc, argv);
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("BENCH_VT_LOG"))
        QLoggingCategory::setFilterRules(QStringLiteral("qv.vt.info=false"));

    QCommandLineParser cli;
    cli.addOptions({{QStringLiteral("work"), QStringLiteral("folder for the clip"), QStringLiteral("dir"),
                     QCoreApplication::applicationDirPath()},
                    {QStringLiteral("ffmpeg"), QStringLiteral("ffmpeg tool"), QStringLiteral("path"), QStringLiteral("ffmpeg")},
                    {QStringLiteral("seconds"), QStringLiteral("measured run"), QStringLiteral("s"), QStringLiteral("600")}});
    cli.addHelpOption();
    cli.process(app);
    // toInt gives 0 for text that is no number, so such a value, like one below 10, becomes a
    // 10-second run.
    const int seconds = std::max(10, cli.value(QStringLiteral("seconds")).toInt());
    const QDir work(cli.value(QStringLiteral("work")));
    const QString h264 = work.filePath(QStringLiteral("clip-720x1280-g60-20s.h264"));
    const QString mkv = work.filePath(QStringLiteral("clip-720x1280-g60-20s.mkv"));
    QString error;
    if (!makeClip(cli.value(QStringLiteral("ffmpeg")), h264, mkv, 20, &error)) {
        note("wall30", error);
        return 1;
    }
    ClipGateway gateway;
    if (!gateway.start(QCoreApplication::applicationFilePath(), h264, &error)) {
        note("wall30", error);
        return 1;
    }

    // What the render and decoder threads report into comes first, so it outlives them.
    std::vector<std::vector<Shown>> shown(kViews);
    std::vector<std::unique_ptr<TagBook>> tags;
    std::mutex lock;
    int videoErrors = 0; // a live stream must never be given up (a keep-alive that misjudges it)
    // Locals go in reverse order: decoders first, then the views they feed, and only then the
    // books, lists and mutex their callbacks use. Keep this order of declaration.
    std::vector<std::unique_ptr<DizIdoroPhoneView>> views;
    std::vector<std::unique_ptr<WsVideoDecoder>> decoders;
    for (int i = 0; i < kViews; ++i) {
        auto view = std::make_unique<DizIdoroPhoneView>();
        view->setWindowTitle(QStringLiteral("wall %1").arg(i));
        view->resize(180, 320);
        // Ten columns and three rows. View 29 has column 9 and row 2, so it sits at x 1720, y 710
        // and ends at 1900 by 1030, inside the 1920x1080 screen.
        view->move(10 + (i % 10) * 190, 10 + (i / 10) * 350);
        view->show();
        tags.push_back(std::make_unique<TagBook>());
        TagBook *book = tags.back().get();
        // i and book are captured by value because both end with this turn of the loop, while the
        // callback lives on. The time is read before the lock, so waiting for another view's
        // callback adds nothing to the delay.
        view->renderer()->onPresented = [&, i, book](qint64 pts) {
            const qint64 at = nowNs();
            const qint64 message = book->take(pts);
            std::lock_guard g(lock);
            shown[size_t(i)].push_back({message, at});
        };
        auto decoder = std::make_unique<WsVideoDecoder>();
        // The book stands between the decoder and the view's sink, which lets onPresented turn a
        // pts back into the gateway's message number.
        decoder->setOnPixelBuffer(book->wrap(view->pictureSink()));
        decoder->setOnError([&videoErrors, i](const QString &text) {
            ++videoErrors;
            note("wall30", QStringLiteral("view %1: %2").arg(i).arg(text));
        });
        views.push_back(std::move(view));
        decoders.push_back(std::move(decoder));
    }
    for (auto &v : views)
        waitExposed(v.get());
    // The stream name "v0" to "v29" is also the key under which the send times are looked up after
    // the run. Connecting waits until the loop above has gone through all windows.
    for (int i = 0; i < kViews; ++i)
        decoders[size_t(i)]->connect(gateway.url(), QStringLiteral("v%1").arg(i), 720, 1280, 1800000, kFps, 100000);

    // Messages sent during the warm-up have stamps before t0 and are left out of every figure.
    spinFor(kWarmMs);
    const qint64 t0 = nowNs();
    const double cpu0 = selfCpuSeconds();
    QElapsedTimer progress;
    progress.start();
    while (nowNs() - t0 < qint64(seconds) * 1'000'000'000LL) {
        spinFor(1000);
        if (progress.elapsed() > 60000) {
            progress.restart();
            note("wall30", QStringLiteral("%1 s of %2").arg((nowNs() - t0) / 1'000'000'000LL).arg(seconds));
        }
    }
    // The loop checks the time only after each full second of spinning and can overshoot, so rates
    // divide by t1 - t0 and not by the seconds asked for.
    const qint64 t1 = nowNs();
    const double cpu1 = selfCpuSeconds();
    for (auto &d : decoders)
        d->releaseAll();
    spinFor(200);
    const auto stamps = gateway.finish();
    const char *presenter = views.front()->renderer()->presenterName();

    // Messages whose last byte left in the window, and the pictures of them that were shown.
    std::vector<double> latencies, firstMinute, lastMinute;
    qint64 sent = 0, presented = 0;
    const qint64 minute = 60'000'000'000LL;
    // Messages sent in the last 200 ms count neither as sent nor as presented, so the end of the
    // run does not lower the share.
    const qint64 lateEnd = t1 - 200'000'000LL; // the last pictures get time to arrive
    {
        std::lock_guard g(lock);
        for (int i = 0; i < kViews; ++i) {
            const std::vector<qint64> st = stamps.value(QStringLiteral("v%1").arg(i));
            std::set<qint64> seen;
            for (const Shown &s : shown[size_t(i)]) {
                const qint64 idx = s.message;
                // A stamp of 0 counts as no send time, and the bounds check must come before the
                // lookup.
                if (idx < 0 || size_t(idx) >= st.size() || !st[size_t(idx)])
                    continue;
                const qint64 out = st[size_t(idx)];
                // The insert stands last so that only pictures passing the other tests are marked
                // as seen. A message shown twice counts once, with its first showing.
                if (out < t0 || out > lateEnd || s.at < out || !seen.insert(idx).second)
                    continue;
                const double ms = double(s.at - out) / 1e6;
                latencies.push_back(ms);
                // The two minutes overlap in a run shorter than about two minutes. At 60 seconds
                // or less every sample can land in both lists, and the drift then comes out as 0.
                if (out < t0 + minute)
                    firstMinute.push_back(ms);
                if (out > lateEnd - minute)
                    lastMinute.push_back(ms);
            }
            for (qint64 out : st)
                sent += out >= t0 && out <= lateEnd;
            presented += qint64(seen.size());
        }
    }
    note("wall30", QStringLiteral("presenter %1, %2 s measured, %3 messages sent, %4 presented")
                       .arg(QLatin1String(presenter))
                       .arg(double(t1 - t0) / 1e9, 0, 'f', 1)
                       .arg(sent)
                       .arg(presented));
    // The difference of the two medians: 20 ms in the first minute and 23 ms in the last gives
    // 3.00, so a positive figure means the delay grew.
    figure("wall30_drift_ms", percentile(lastMinute, 50) - percentile(firstMinute, 50), 2);
    figure("wall30_latency_p50_ms", percentile(latencies, 50), 2);
    figure("wall30_latency_p99_ms", percentile(latencies, 99), 2);
    figure("wall30_presented_pct", sent ? 100.0 * double(presented) / double(sent) : 0, 2);
    // CPU seconds per second of run: 1200 CPU seconds over 600 seconds are 2.00 cores.
    figure("wall30_cpu_cores", (cpu1 - cpu0) / (double(t1 - t0) / 1e9), 2);
    figure("wall30_video_errors", videoErrors, 0);
    return 0;
}
