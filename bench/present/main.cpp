// bench_present: decoding and presenting one phone stream in a 540x960 view against ffplay showing
// the same clip in a window of the same size on the same Xvfb (CPU per frame), and the delay from
// the last byte of a message to its picture on the screen. Figures are measured, never asserted;
// the last lines are "name: value" pairs.

#include "CastBenchKit.h"
#include "cast/DizIdoroMetalRenderer.h"
#include "cast/DizIdoroPhoneView.h"
#include "cast/WsVideoDecoder.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>

#include <mutex>

using namespace CastBench;

namespace {
// Paces the gateway and turns seconds into frame counts. It has to match the rate of 30 that
// makeClip writes into the clip.
constexpr int kFps = 30;
constexpr int kWarmFrames = 60; // start-up (libraries, first key frame) is left out on both sides

// CPU seconds of one ffplay run; seconds <= 0 plays the whole clip.
double ffplayCpu(const QString &ffplay, const QString &clip, double seconds)
{
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-an"), QStringLiteral("-framedrop"), QStringLiteral("-threads"), QStringLiteral("1"),
                     QStringLiteral("-flags"), QStringLiteral("low_delay"), QStringLiteral("-x"), QStringLiteral("540"),
                     QStringLiteral("-y"), QStringLiteral("960"), QStringLiteral("-autoexit")};
    if (seconds > 0)
        args << QStringLiteral("-t") << QString::number(seconds);
    args << clip;
    // The children figure only grows once a child has ended and been waited for, so the difference
    // across waitForFinished is this run alone. That holds while no other child is reaped in
    // between, which is why the gateway starts after both ffplay runs.
    const double before = childrenCpuSeconds();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(ffplay, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return childrenCpuSeconds() - before;
}
} // namespace

int main(int argc, char **argv)
{
    // ClipGateway starts this same program with --serve-clip. This branch comes first because the
    // child needs no display and the option parser below does not know that option.
    if (argc >= 3 && std::strcmp(argv[1], "--serve-clip") == 0) {
        QCoreApplication app(argc, argv);
        return serveClip(QString::fromLocal8Bit(argv[2]), kFps);
    }
    // Before QApplication, since it sets the platform and may replace the whole process with one
    // under Xvfb.
    ensureDisplay(argc, argv);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qv.vt.info=false"));

    QCommandLineParser cli;
    cli.addOptions({{QStringLiteral("work"), QStringLiteral("folder for the clip"), QStringLiteral("dir"),
                     QCoreApplication::applicationDirPath()},
                    {QStringLiteral("ffmpeg"), QStringLiteral("ffmpeg tool"), QStringLiteral("path"), QStringLiteral("ffmpeg")},
                    {QStringLiteral("ffplay"), QStringLiteral("ffplay tool"), QStringLiteral("path"), QStringLiteral("ffplay")},
                    {QStringLiteral("seconds"), QStringLiteral("clip length"), QStringLiteral("s"), QStringLiteral("20")}});
    cli.addHelpOption();
    cli.process(app);
    // Text that is not a number reads as 0 and becomes 5. Five seconds are 150 frames, which
    // leaves 90 after the warm-up, so the divisions by frames - kWarmFrames stay positive.
    const int seconds = std::max(5, cli.value(QStringLiteral("seconds")).toInt());
    const QDir work(cli.value(QStringLiteral("work")));
    // The length is part of the name because makeClip reuses files that exist; another length must
    // not pick up an old clip.
    const QString h264 = work.filePath(QStringLiteral("clip-720x1280-g60-%1s.h264").arg(seconds));
    const QString mkv = work.filePath(QStringLiteral("clip-720x1280-g60-%1s.mkv").arg(seconds));
    QString error;
    if (!makeClip(cli.value(QStringLiteral("ffmpeg")), h264, mkv, seconds, &error)) {
        note("present", error);
        return 1;
    }
    const int frames = seconds * kFps;

    // ffplay: the whole clip, less a short run that carries the same start-up.
    const QString ffplay = cli.value(QStringLiteral("ffplay"));
    const double ffFull = ffplayCpu(ffplay, mkv, 0);
    const double ffShort = ffplayCpu(ffplay, mkv, double(kWarmFrames) / kFps);
    if (ffFull < 0 || ffShort < 0) {
        note("present", QStringLiteral("ffplay did not play the clip"));
        return 1;
    }
    // With 20 seconds, 600 - 60 = 540 frames remain; 3.0 s for the full run and 0.6 s for the
    // short one give about 4.44 ms each. The floor keeps the ratio's divisor above zero when noise
    // makes the difference vanish.
    const double ffPerFrameMs = std::max(1e-6, (ffFull - ffShort) * 1000.0 / (frames - kWarmFrames));

    // Ours: the same clip from the stand-in gateway over loopback into a 540x960 view.
    ClipGateway gateway;
    if (!gateway.start(QCoreApplication::applicationFilePath(), h264, &error)) {
        note("present", error);
        return 1;
    }
    // What the render thread reports into comes first, so it outlives the view.
    std::mutex lock;
    TagBook tags;
    std::vector<std::pair<qint64, qint64>> shown; // message number, when
    DizIdoroPhoneView view;
    view.setWindowTitle(QStringLiteral("bench_present"));
    view.resize(540, 960);
    view.show();
    if (!waitExposed(&view)) {
        note("present", QStringLiteral("the view was never shown"));
        return 1;
    }
    DizIdoroMetalRenderer *renderer = view.renderer();
    renderer->onPresented = [&](qint64 pts) {
        // The time is taken before either lock, so waiting for a lock does not count as latency.
        const qint64 at = nowNs();
        const qint64 message = tags.take(pts);
        std::lock_guard g(lock);
        shown.emplace_back(message, at);
    };
    const auto shownCount = [&] {
        std::lock_guard g(lock);
        return shown.size();
    };
    WsVideoDecoder decoder;
    // The wrapper notes the message number before it passes the picture on, so the entry is there
    // when onPresented looks up the pts. Both hooks are set before connect starts the stream.
    decoder.setOnPixelBuffer(tags.wrap(view.pictureSink()));
    decoder.connect(gateway.url(), QStringLiteral("v0"), 720, 1280, 1800000, kFps, 100000);

    QElapsedTimer clock;
    clock.start();
    // Ends after 60 pictures or 20 seconds; on a timeout the measurement still goes ahead with
    // what was shown.
    while (shownCount() < size_t(kWarmFrames) && clock.elapsed() < 20000)
        spinFor(5);
    // Counts all threads of this process, but not the gateway, which is a child process.
    const double cpu0 = selfCpuSeconds();
    const qint64 t0 = clock.elapsed();
    const size_t firstMeasured = shownCount();
    // 540 frames at 30 fps are 18000 ms. The gateway loops the clip, so the stream does not run
    // dry when the warm-up took longer.
    spinFor(int(double(frames - kWarmFrames) * 1000 / kFps));
    const double cpu1 = selfCpuSeconds();
    const qint64 t1 = clock.elapsed();
    // Called after the closing CPU and clock readings, so shutting down is not charged to the
    // frames.
    decoder.releaseAll();
    spinFor(100);
    // Indexed by message number, the same number the gateway put into each message and TagBook
    // read back.
    const auto stamps = gateway.finish().value(QStringLiteral("v0"));

    std::vector<double> latencies;
    qint64 firstIdx = -1, lastIdx = -1;
    int unmatched = 0;
    {
        std::lock_guard g(lock);
        for (size_t i = firstMeasured; i < shown.size(); ++i) {
            const qint64 idx = shown[i].first;
            if (firstIdx < 0)
                firstIdx = idx;
            lastIdx = idx;
            // Left out of the latencies: pictures without a number, numbers past the gateway's
            // notes, entries still 0, and pictures stamped earlier than their message. Both
            // processes read the steady clock, so their times can be subtracted.
            if (idx < 0 || size_t(idx) >= stamps.size() || !stamps[size_t(idx)] || shown[i].second < stamps[size_t(idx)]) {
                ++unmatched;
                continue;
            }
            latencies.push_back(double(shown[i].second - stamps[size_t(idx)]) / 1e6);
        }
    }
    // Counts the span of message numbers, not the pictures shown: 60 to 599 is 540 frames even if
    // some were skipped on the way. At least 1, as it is a divisor.
    const qint64 measuredFrames = std::max<qint64>(1, lastIdx - firstIdx + 1);
    const double ourPerFrameMs = (cpu1 - cpu0) * 1000.0 / double(measuredFrames);
    const auto stats = renderer->stats();

    note("present", QStringLiteral("presenter %1, %2 frames measured over %3 ms, %4 unmatched")
                        .arg(QLatin1String(renderer->presenterName()))
                        .arg(measuredFrames)
                        .arg(t1 - t0)
                        .arg(unmatched));
    figure("present_frames", double(measuredFrames), 0);
    figure("present_presented", double(stats.presented), 0);
    figure("present_skipped", double(stats.skipped), 0);
    figure("our_cpu_ms_per_frame", ourPerFrameMs, 3);
    figure("ffplay_cpu_ms_per_frame", ffPerFrameMs, 3);
    // Below 1 means less CPU per frame than ffplay.
    figure("present_cpu_ratio_vs_ffplay", ourPerFrameMs / ffPerFrameMs, 3);
    // Prints -1 when no picture could be matched to its message.
    figure("latency_p50_ms", percentile(latencies, 50), 2);
    figure("latency_p99_ms", percentile(latencies, 99), 2);
    return 0;
}
