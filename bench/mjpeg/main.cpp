// Parser throughput: a recorded 15-a-second stream of 15 % thumbnails from zelqora-sim, fed in
// 65,536-byte batches, plain and chunked, with the parser's clock following the recording (so
// about one part in seven is decoded, as in use). Reports 10^6 bytes per CPU second, and what the
// size bound costs: the slowest refusal of an oversized picture, and the decode of the largest
// accepted one.
//   bench_mjpeg [--seconds N] [--sim PATH] [--record-all DIR]
// --record-all writes a recording of every gateway mode to DIR (the fuzz-mjpeg seeds) and ends.

#include "JpegFixtures.h"
#include "Recording.h"
#include "thumbs/MjpegParser.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <ctime>
#include <limits>

namespace {
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// When each part of the stream was complete: the arrival time of the piece holding its last byte.
QList<qint64> partTimes(const QList<Recording::Piece> &pieces)
{
    QList<qint64> times;
    QByteArray all;
    qsizetype searched = 0;
    for (const Recording::Piece &p : pieces) {
        all += p.bytes;
        qsizetype at;
        while ((at = all.indexOf("--frame\r\n", searched)) >= 0) {
            times.append(p.ms);
            searched = at + 9;
        }
    }
    return times;
}

struct Result
{
    double mbPerCpuSecond = 0;
    qint64 frames = 0;
    qint64 parts = 0;
    qint64 decodes = 0;
};

Result measure(const QList<Recording::Piece> &pieces, double minCpu)
{
    const QByteArray all = Recording::joined(pieces);
    const QList<qint64> times = partTimes(pieces);
    Result r;
    qint64 bytes = 0;
    const double start = cpuSeconds();
    double spent = 0;
    while (spent < minCpu) {
        qsizetype call = 0;
        // A part's time is asked for when it completes; replays run on a later stretch of clock.
        const qint64 offset = qint64(r.parts) * 1000;
        MjpegParser parser([&] { return offset + times.value(qMin(call++, times.size() - 1)); });
        for (qsizetype at = 0; at < all.size(); at += 65536) {
            const QByteArrayView batch = QByteArrayView(all).sliced(at, qMin<qsizetype>(65536, all.size() - at));
            parser.onBytes(batch, [&](MjpegFrame &&) { ++r.frames; });
        }
        // Whatever the 64-step limit left waits for the next batch: hand it an empty one.
        for (int i = 0; i < 4; ++i)
            parser.onBytes({}, [&](MjpegFrame &&) { ++r.frames; });
        r.parts += times.size();
        r.decodes += parser.decodes();
        bytes += all.size();
        spent = cpuSeconds() - start;
    }
    r.mbPerCpuSecond = double(bytes) / 1e6 / spent;
    return r;
}
// Microseconds of the slowest of many refusals of a 2 KB picture declaring 20000 by 20000 pixels
// and of a real 12000 by 12000 one; -1 if one was decoded.
double worstRefusalMicros()
{
    const QByteArray pictures[] = {JpegFixtures::declaredOnly(20000, 20000),
                                   JpegFixtures::grey(12000, 12000)};
    qint64 worst = 0;
    for (int i = 0; i < 500; ++i) {
        for (const QByteArray &p : pictures) {
            QElapsedTimer t;
            t.start();
            if (!MjpegParser::decode(p).isNull())
                return -1;
            worst = qMax(worst, t.nsecsElapsed());
        }
    }
    return double(worst) / 1000.0;
}

// Milliseconds of one decode of the largest picture accepted (the best of five).
double largestDecodeMs()
{
    const QSize max = MjpegParser::kMaxPicture;
    const QByteArray largest = JpegFixtures::grey(max.width(), max.height());
    qint64 best = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        if (MjpegParser::decode(largest).isNull())
            return -1;
        best = qMin(best, t.nsecsElapsed());
    }
    return double(best) / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOptions({{QStringLiteral("seconds"), QStringLiteral("recording length"), QStringLiteral("n"), QStringLiteral("10")},
                    {QStringLiteral("sim"), QStringLiteral("zelqora-sim executable"), QStringLiteral("path"), SimKit::defaultBinary()},
                    {QStringLiteral("record-all"), QStringLiteral("write every mode's recording to dir"), QStringLiteral("dir")}});
    cli.process(app);

    SimKit::Sim sim;
    QString error;
    if (!sim.start(cli.value(QStringLiteral("sim")), &error)) {
        std::fprintf(stderr, "bench_mjpeg: %s\n", qPrintable(error));
        return 1;
    }
    QvApi api;
    const std::optional<Ticket> ticket = sim.signIn(api, QStringLiteral("demo"), QStringLiteral("demo123"));
    const std::optional<QUrl> url = ticket ? QCoro::waitFor(api.thumbLiveUrl(*ticket, 100001)) : std::nullopt;
    if (!url) {
        std::fprintf(stderr, "bench_mjpeg: no live address from the stand-in\n");
        return 1;
    }
    const auto setMode = [&](const QJsonObject &f) {
        sim.control("POST", QStringLiteral("/_sim/thumbs/live/faults/clear"));
        if (!f.isEmpty())
            sim.control("POST", QStringLiteral("/_sim/thumbs/live/fault"), f);
    };

    if (cli.isSet(QStringLiteral("record-all"))) {
        const QDir dir(cli.value(QStringLiteral("record-all")));
        QDir().mkpath(dir.path());
        const QList<std::pair<QString, QJsonObject>> modes{
            {QStringLiteral("plain"), {}},
            {QStringLiteral("chunked"), {{QStringLiteral("mode"), QStringLiteral("chunked")}}},
            {QStringLiteral("chunked-nohead"), {{QStringLiteral("mode"), QStringLiteral("chunked")}, {QStringLiteral("header"), false}}},
            {QStringLiteral("401"), {{QStringLiteral("mode"), QStringLiteral("status")}, {QStringLiteral("status"), 401}}},
            {QStringLiteral("429"), {{QStringLiteral("mode"), QStringLiteral("status")}, {QStringLiteral("status"), 429}}},
            {QStringLiteral("404"), {{QStringLiteral("mode"), QStringLiteral("status")}, {QStringLiteral("status"), 404}}},
            {QStringLiteral("stall"), {{QStringLiteral("mode"), QStringLiteral("stall")}}},
            {QStringLiteral("end"), {{QStringLiteral("mode"), QStringLiteral("end")}, {QStringLiteral("parts"), 3}}},
            {QStringLiteral("garbage"), {{QStringLiteral("mode"), QStringLiteral("garbage")}}},
            {QStringLiteral("noBoundary"), {{QStringLiteral("mode"), QStringLiteral("noBoundary")}}},
            {QStringLiteral("tiny"), {{QStringLiteral("mode"), QStringLiteral("tiny")}}},
            {QStringLiteral("oversize"), {{QStringLiteral("mode"), QStringLiteral("oversize")}}},
            {QStringLiteral("longHeaders"), {{QStringLiteral("mode"), QStringLiteral("longHeaders")}}},
            {QStringLiteral("badChunk"), {{QStringLiteral("mode"), QStringLiteral("badChunk")}}},
        };
        for (const auto &[name, f] : modes) {
            setMode(f);
            QFile out(dir.filePath(name + QStringLiteral(".bin")));
            out.open(QIODevice::WriteOnly);
            out.write(Recording::joined(Recording::record(*url, 700)));
        }
        std::printf("recorded %d modes into %s\n", int(modes.size()), qPrintable(dir.path()));
        return 0;
    }

    const int ms = cli.value(QStringLiteral("seconds")).toInt() * 1000;
    setMode({});
    const QList<Recording::Piece> plain = Recording::record(*url, ms);
    setMode({{QStringLiteral("mode"), QStringLiteral("chunked")}});
    const QList<Recording::Piece> chunked = Recording::record(*url, ms);
    setMode({});
    const Result a = measure(plain, 2.0);
    const Result b = measure(chunked, 2.0);
    for (const auto &[name, r] : {std::pair{"plain", a}, std::pair{"chunked", b}}) {
        std::printf("%s: %.1f MB per CPU second, %lld parts, %lld decoded, %lld frames handed on\n", name,
                    r.mbPerCpuSecond, (long long)r.parts, (long long)r.decodes, (long long)r.frames);
    }
    std::printf("recorded bytes: plain %lld, chunked %lld\n", (long long)Recording::joined(plain).size(),
                (long long)Recording::joined(chunked).size());
    std::printf("mjpeg_oversized_refusal_us: %.1f\n", worstRefusalMicros());
    std::printf("mjpeg_largest_decode_ms: %.1f\n", largestDecodeMs());
    std::printf("mjpeg_parse_mb_s: %.1f\n", qMin(a.mbPerCpuSecond, b.mbPerCpuSecond));
    return 0;
}
