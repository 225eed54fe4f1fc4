// bench_decode: our decode stage against the ffmpeg tool on the same clip, decoder delay, time to
// the first picture over loopback, and memory per running decoder. Figures are measured, never
// asserted; the last lines are "name: value" pairs.

#include "Clip.h"
#include "LiveRuns.h"
#include "Measure.h"
#include "cast/DecodePipeline.h"
#include "cast/MediaClock.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
struct OurRun
{
    double cpuMs = 0;
    int pictures = 0;
    int maxDelay = 0; // messages fed whose picture had not come out before the next one
};

// Feeds the units back to back, without pacing, through a new pipeline. The CPU figure covers the
// whole process, with work on other threads included, but not the pipeline's construction and
// reset, which come before the first reading.
OurRun decodeClip(const QList<QByteArray> &units)
{
    OurRun run;
    DecodePipeline::Hooks hooks;
    hooks.onPicture = [&run](const VideoFrame &) { ++run.pictures; };
    DecodePipeline pipe(MediaClock::system(), hooks);
    pipe.reset(MediaProtocol::StreamParams{720, 1280, 1800000, 30, 100000});
    const double cpu0 = Measure::selfCpuMs();
    for (qsizetype i = 0; i < units.size(); ++i) {
        pipe.feed(units[i]);
        // After unit i, i + 1 messages have gone in: with 5 fed and 4 pictures out the delay is 1.
        // It stays 0 if each picture comes out during its own feed().
        run.maxDelay = std::max(run.maxDelay, int(i + 1) - run.pictures);
    }
    run.cpuMs = Measure::selfCpuMs() - cpu0;
    return run;
}

// CPU of one ffmpeg decode of the clip; frames <= 0 decodes all of it.
double ffmpegCpuMs(const QString &ffmpeg, const QString &clip, int frames)
{
    QStringList args{QStringLiteral("-hide_banner"),
                     QStringLiteral("-loglevel"),
                     QStringLiteral("error"),
                     QStringLiteral("-threads"),
                     QStringLiteral("1"),
                     QStringLiteral("-flags"),
                     QStringLiteral("low_delay"),
                     QStringLiteral("-f"),
                     QStringLiteral("h264"),
                     QStringLiteral("-i"),
                     clip};
    if (frames > 0)
        args << QStringLiteral("-frames:v") << QString::number(frames);
    // The null output discards the pictures, so no encoding or file writing is added to the decode
    // cost.
    args << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    const double cpu0 = Measure::childrenCpuMs();
    QProcess p;
    p.start(ffmpeg, args);
    // The child's CPU time enters the children's total only once it has been waited for, so this
    // wait must come before the second reading. The -1 marks failure, which main() tells from a
    // real figure by its sign.
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        return -1;
    return Measure::childrenCpuMs() - cpu0;
}

// Sorts its own copy, so the caller's order stays. With an even count it takes the upper middle
// value: 1, 2, 3, 4 gives 3. An empty list gives -1.
double median(QList<double> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void figure(const char *name, const QString &value)
{
    std::printf("%s: %s\n", name, qPrintable(value));
    std::fflush(stdout);
}

// Goes to stderr, so that stdout carries only the "name: value" pairs.
void note(const QString &text)
{
    std::fprintf(stderr, "bench_decode: %s\n", qPrintable(text));
}
} // namespace

int main(int argc, char **argv)
{
    // Must precede the QGuiApplication constructor, which chooses the platform plugin; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qv.vt.info=false")); // figures only on stdout

    QCommandLineParser cli;
    cli.addOptions({{QStringLiteral("work"), QStringLiteral("folder for the clip"), QStringLiteral("dir"),
                     QCoreApplication::applicationDirPath()},
                    {QStringLiteral("sim"), QStringLiteral("zelqora-sim executable"), QStringLiteral("path"),
                     QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/zelqora-sim")},
                    {QStringLiteral("ffmpeg"), QStringLiteral("ffmpeg tool"), QStringLiteral("path"),
                     QStringLiteral("ffmpeg")},
                    {QStringLiteral("runs"), QStringLiteral("repetitions (best counts)"), QStringLiteral("n"),
                     QStringLiteral("5")}});
    cli.addHelpOption();
    cli.process(app);
    // Text that is not a number converts to 0 and is raised to 1. With no run at all the minima
    // below would keep their 1e300 start values.
    const int runs = std::max(1, cli.value(QStringLiteral("runs")).toInt());
    const QString ffmpeg = cli.value(QStringLiteral("ffmpeg"));
    const QString clip =
        QDir(cli.value(QStringLiteral("work"))).filePath(QStringLiteral("decode-clip-720x1280.h264"));

    QString error;
    if (!Clip::ensure(ffmpeg, clip, 20, &error)) {
        note(error);
        return 1;
    }
    QFile f(clip);
    if (!f.open(QIODevice::ReadOnly)) {
        note(QStringLiteral("cannot read ") + clip);
        return 1;
    }
    const QList<QByteArray> units = Clip::accessUnits(f.readAll());
    const int frames = int(units.size());
    note(QStringLiteral("clip %1: %2 access units").arg(clip).arg(frames));

    // Warm-up, so that code loading is not counted as decoder memory.
    decodeClip(units.mid(0, 2));

    // Live decoders against the stand-in's gateway.
    std::optional<double> rssPerDecoder;
    QList<double> firstMs;
    {
        // The scope ends the simulator before the CPU comparison, so it does not compete with
        // those runs.
        LiveRuns live;
        if (live.start(QDir::cleanPath(cli.value(QStringLiteral("sim"))), &error)) {
            rssPerDecoder = live.rssPerDecoderMb(4, 3000);
            // At least five runs are made even when --runs asks for fewer.
            firstMs = live.firstPictureMs(std::max(5, runs));
        } else {
            note(error + QStringLiteral(" (live figures skipped)"));
        }
    }
    // Reached when the simulator did not start, and also when it did but too few pictures arrived.
    if (!rssPerDecoder) {
        // No gateway: decoders kept alive after decoding the clip's first two seconds.
        const double before = Measure::rssMb();
        std::vector<std::unique_ptr<DecodePipeline>> pipes;
        // Sized once and not grown, because the hooks refer to its elements by index. Holding each
        // pipeline's newest picture makes it count as memory, as in the live measurement.
        std::vector<VideoFrame> held(4);
        for (int i = 0; i < 4; ++i) {
            DecodePipeline::Hooks hooks;
            hooks.onPicture = [&held, i](const VideoFrame &fr) { held[size_t(i)] = fr; };
            pipes.push_back(std::make_unique<DecodePipeline>(MediaClock::system(), hooks));
            pipes.back()->reset(MediaProtocol::StreamParams{720, 1280, 1800000, 30, 100000});
            for (const QByteArray &u : units.mid(0, 60))
                pipes.back()->feed(u);
        }
        // Taken while `pipes` and `held` are still in scope, so the difference covers all four
        // decoders.
        rssPerDecoder = (Measure::rssMb() - before) / 4;
        note(QStringLiteral("decoder memory measured on the clip, not on live streams"));
    }

    double ourBest = 1e300;
    int delay = 0, pictures = 0;
    double ffFull = 1e300, ffOne = 1e300;
    for (int r = 0; r < runs; ++r) {
        const OurRun run = decodeClip(units);
        // Other load on the machine tends to add CPU time, so the smallest run counts; for the
        // delay the largest counts.
        ourBest = std::min(ourBest, run.cpuMs);
        delay = std::max(delay, run.maxDelay);
        pictures = run.pictures;
        const double full = ffmpegCpuMs(ffmpeg, clip, 0);
        const double one = ffmpegCpuMs(ffmpeg, clip, 1);
        if (full < 0 || one < 0) {
            note(QStringLiteral("ffmpeg failed to decode the clip"));
            return 1;
        }
        ffFull = std::min(ffFull, full);
        ffOne = std::min(ffOne, one);
    }
    // ffmpeg's start-up (libraries, probing) is taken out by its one-frame run.
    const double ourPerFrame = ourBest / frames;
    // Both runs include start-up and the first frame, so their difference covers frames - 1. With
    // 600 frames, 1300 ms in full and 102 ms for one, that is 1198 / 599 = 2 ms per frame. The
    // inner bound avoids dividing by zero for a single frame, and the outer one keeps the ratio's
    // divisor positive if noise makes the difference zero or negative.
    const double ffPerFrame = std::max(1e-6, (ffFull - ffOne) / std::max(1, frames - 1));

    figure("frames", QString::number(frames));
    figure("pictures", QString::number(pictures));
    figure("our_cpu_ms_per_frame", QString::number(ourPerFrame, 'f', 3));
    figure("ffmpeg_cpu_ms_per_frame", QString::number(ffPerFrame, 'f', 3));
    // The slowest run, beside the median printed further down. Both read n/a when the live part
    // was skipped or no run got a picture in time.
    figure("first_picture_ms_max",
           firstMs.isEmpty() ? QStringLiteral("n/a")
                             : QString::number(*std::max_element(firstMs.begin(), firstMs.end()), 'f', 1));
    // Below 1 means less CPU per frame than ffmpeg: 1.5 ms against 2 ms gives 0.750.
    figure("decode_cpu_ratio_vs_ffmpeg", QString::number(ourPerFrame / ffPerFrame, 'f', 3));
    figure("decoder_delay_frames", QString::number(delay));
    figure("first_picture_ms",
           firstMs.isEmpty() ? QStringLiteral("n/a") : QString::number(median(firstMs), 'f', 1));
    // Has a value on both paths, since the clip measurement fills it in whenever the live one did
    // not.
    figure("decoder_rss_mb", QString::number(*rssPerDecoder, 'f', 1));
    return 0;
}
