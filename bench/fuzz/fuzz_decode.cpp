// Fuzz target for the video socket's input path: the Annex B framing of every message and the
// decode pipeline behind it (parameter sets, decoder rebuilds, washes). Built for libFuzzer by
// run.sh when clang is there; otherwise (and in the normal build) with a small mutation driver of
// its own. Any broken invariant aborts, so the sanitizers and the driver both see it.

#include "cast/DecodePipeline.h"
#include "cast/H264AnnexB.h"
#include "cast/MediaClock.h"

#include <QLoggingCategory>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_decode: invariant broken: %s\n", what);
        std::abort();
    }
}

// The sample must be a chain of 4-byte big-endian lengths and non-empty units, without delimiters.
void checkFraming(QByteArrayView input)
{
    const H264AnnexB::ParsedFrame f = H264AnnexB::parseSinglePass(input);
    const QByteArray &a = f.avcc;
    qsizetype i = 0;
    qsizetype payload = 0;
    while (i < a.size()) {
        check(i + 4 <= a.size(), "length prefix cut short");
        const auto *p = reinterpret_cast<const uchar *>(a.constData() + i);
        const qsizetype n = (qsizetype(p[0]) << 24) | (qsizetype(p[1]) << 16) | (qsizetype(p[2]) << 8) | p[3];
        check(n > 0 && i + 4 + n <= a.size(), "unit length out of range");
        check((p[4] & 0x1f) != 9, "access unit delimiter kept");
        payload += n;
        i += 4 + n;
    }
    check(payload <= input.size(), "sample holds more than the input");
    check(!f.sps || (!f.sps->isEmpty() && (f.sps->at(0) & 0x1f) == 7), "sps is not a type 7 unit");
    check(!f.pps || (!f.pps->isEmpty() && (f.pps->at(0) & 0x1f) == 8), "pps is not a type 8 unit");
    check(!f.keyframe || !a.isEmpty(), "key frame without a sample");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("qv.vt.info=false"));
        return true;
    }();
    (void)quiet;
    const QByteArrayView all(reinterpret_cast<const char *>(data), qsizetype(size));
    checkFraming(all);

    // The input is a run of messages: [op][length hi][length lo][bytes…]. Bits of op ask for
    // what the socket side can do between messages: a new connection, a wash, its repeat, time.
    ManualMediaClock clock;
    int pictures = 0;
    DecodePipeline::Hooks hooks;
    hooks.onPicture = [&pictures](const VideoFrame &f) {
        check(!f.isNull() && f.width() > 0 && f.height() > 0, "empty picture passed on");
        ++pictures;
    };
    DecodePipeline pipe(&clock, hooks);
    pipe.reset(MediaProtocol::StreamParams{64, 64, 400000, 30, 100000});
    qint64 armed = 0;
    qsizetype i = 0;
    while (i + 3 <= all.size()) {
        const uint8_t op = uint8_t(all[i]);
        const qsizetype len = std::min<qsizetype>((qsizetype(uint8_t(all[i + 1])) << 8) | uint8_t(all[i + 2]),
                                                  all.size() - i - 3);
        const QByteArrayView msg = all.sliced(i + 3, len);
        i += 3 + len;
        if (op & 4)
            pipe.reset(MediaProtocol::StreamParams{64 + (op >> 4), 64, 400000, 1 + (op >> 3), 100000});
        checkFraming(msg);
        pipe.feed(msg);
        pipe.noteBytes(msg.size());
        if (op & 1) {
            pipe.requestWash();
            armed = pipe.washGen();
        }
        if (op & 2)
            pipe.washTimeout(armed);
        if (op & 8)
            clock.advance(1100);
    }
    return 0;
}

#ifndef ZQ_LIBFUZZER
// Without libFuzzer: mutate the seeds given on the command line (files), or a built-in one, for a
// bounded number of rounds. Usage: bench_fuzz [--rounds N] [seed files...]
//                                  bench_fuzz --make-seeds CLIP.h264 OUTDIR
#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

namespace {
// Seeds in the target's message format from a raw clip with access unit delimiters.
int makeSeeds(const QString &clipPath, const QString &outDir)
{
    QFile clip(clipPath);
    if (!clip.open(QIODevice::ReadOnly) || !QDir().mkpath(outDir))
        return 1;
    const QByteArray stream = clip.readAll();
    static const QByteArray aud = QByteArray::fromHex("0000000109");
    QList<QByteArray> units;
    for (qsizetype at = stream.indexOf(aud); at >= 0;) {
        const qsizetype next = stream.indexOf(aud, at + aud.size());
        units << stream.mid(at, next < 0 ? -1 : next - at);
        at = next;
    }
    const char ops[] = {0, 0, 1, 0, 2, 8, 4, 0};
    int written = 0;
    for (qsizetype first = 0; first + 4 <= units.size() && written < 12; first += 3, ++written) {
        QByteArray seed;
        for (qsizetype k = first == 0 ? 0 : first; k < first + 4; ++k) {
            const QByteArray &u = units[k].left(0xffff);
            seed.append(ops[(k + written) % 8])
                .append(char(u.size() >> 8))
                .append(char(u.size() & 0xff))
                .append(u);
        }
        QFile out(QDir(outDir).filePath(QStringLiteral("seed-%1").arg(written)));
        if (!out.open(QIODevice::WriteOnly) || out.write(seed) != seed.size())
            return 1;
    }
    return written > 0 ? 0 : 1;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArrayView(argv[1]) == "--make-seeds")
        return makeSeeds(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    long rounds = 20000;
    QList<QByteArray> seeds;
    for (int a = 1; a < argc; ++a) {
        if (QByteArrayView(argv[a]) == "--rounds" && a + 1 < argc) {
            rounds = std::atol(argv[++a]);
            continue;
        }
        QFile f(QString::fromLocal8Bit(argv[a]));
        if (f.open(QIODevice::ReadOnly))
            seeds << f.readAll();
    }
    if (seeds.isEmpty())
        seeds << QByteArray::fromHex("000010"
                                     "0000000167aabb0000000168cc00000165112233");
    QRandomGenerator rng(12345);
    for (long r = 0; r < rounds; ++r) {
        QByteArray in = seeds[int(rng.bounded(int(seeds.size())))];
        const int edits = 1 + int(rng.bounded(8));
        for (int e = 0; e < edits && !in.isEmpty(); ++e) {
            const int at = int(rng.bounded(int(in.size())));
            switch (rng.bounded(5)) {
            case 0:
                in[at] = char(in[at] ^ (1 << rng.bounded(8)));
                break;
            case 1:
                in.insert(at, char(rng.bounded(256)));
                break;
            case 2:
                in.remove(at, 1 + int(rng.bounded(16)));
                break;
            case 3:
                in.insert(at, QByteArray::fromHex(rng.bounded(2) ? "000001" : "00000001"));
                break;
            default:
                in.append(seeds[int(rng.bounded(int(seeds.size())))].mid(at));
                break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(in.constData()), size_t(in.size()));
    }
    std::printf("fuzz_rounds: %ld\n", rounds);
    return 0;
}
#endif
