// Fuzz driver for the MJPEG stream parser: recorded stand-in streams of every gateway mode are
// mutated, optionally wrapped in chunked coding, cut into batches and fed with a clock that the
// input drives. After every batch it checks the buffer bounds, the 64-step limit, and that each
// frame handed on is a complete JPEG of at least 32 by 64 pixels and within the size bound, that
// libjpeg decodes without a single warning, at least 0.45 s after the last. Before that, damaged
// (cut short, corrupt) and oversized pictures made from the seeds must all be refused. Any broken
// invariant aborts (the sanitizers see the rest).
//   fuzz_mjpeg [--runs N] SEED...

#include "JpegFixtures.h"
#include "thumbs/MjpegParser.h"

#include <QByteArray>
#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

namespace {
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_mjpeg: invariant broken: %s\n", what);
        std::abort();
    }
}

// libjpeg's own verdict, apart from the parser's decoder: the whole picture reads without any
// warning (damaged data) or error.
struct StrictErrors
{
    jpeg_error_mgr mgr;
    std::jmp_buf escape;
};

[[noreturn]] void strictFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<StrictErrors *>(info->err)->escape, 1);
}

void strictMessage(j_common_ptr info, int level)
{
    if (level < 0)
        ++info->err->num_warnings;
}

[[gnu::noinline]] bool strictRun(jpeg_decompress_struct *info, StrictErrors *errors, const QByteArray *bytes,
                                 std::vector<JSAMPLE> *row)
{
    if (setjmp(errors->escape)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    jpeg_create_decompress(info);
    jpeg_mem_src(info, reinterpret_cast<const unsigned char *>(bytes->data()), (unsigned long)bytes->size());
    jpeg_read_header(info, TRUE);
    jpeg_start_decompress(info);
    row->resize(size_t(info->output_width) * size_t(info->output_components));
    JSAMPROW rows[1] = {row->data()};
    while (info->output_scanline < info->output_height)
        jpeg_read_scanlines(info, rows, 1);
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    return errors->mgr.num_warnings == 0;
}

bool undamaged(const QByteArray &bytes)
{
    jpeg_decompress_struct info;
    StrictErrors errors;
    info.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = strictFail;
    errors.mgr.emit_message = strictMessage;
    std::vector<JSAMPLE> row;
    return strictRun(&info, &errors, &bytes, &row);
}

// The first JPEG part of a recording, or nothing.
QByteArray firstPicture(const QByteArray &stream)
{
    const qsizetype start = stream.indexOf("\r\n\r\n\xFF\xD8");
    const qsizetype end = start < 0 ? -1 : stream.indexOf("\xFF\xD9\r\n--frame", start);
    return end < 0 ? QByteArray() : stream.mid(start + 4, end + 2 - start - 4);
}

// Damaged and oversized pictures, as stills and as live parts: every one refused. Returns how many.
int refuseBadPictures(const std::vector<QByteArray> &seeds)
{
    const QSize max = MjpegParser::kMaxPicture;
    std::vector<QByteArray> bad{JpegFixtures::grey(max.width() + 1, max.height()),
                                JpegFixtures::grey(max.width(), max.height() + 1),
                                JpegFixtures::declaredOnly(20000, 20000)};
    for (const QByteArray &seed : seeds) {
        // Seeds of the faulty modes hold no clean picture (tiny parts, cut chunks): skipped.
        const QByteArray picture = firstPicture(seed);
        if (picture.isEmpty() || !undamaged(picture))
            continue;
        for (const int percent : {30, 60, 90, 99})
            bad.push_back(JpegFixtures::cutShort(picture, percent));
        bad.push_back(JpegFixtures::corruptScan(picture));
    }
    qint64 now = 1'000'000;
    for (const QByteArray &b : bad) {
        check(MjpegParser::decode(b).isNull(), "a damaged or oversized still was decoded");
        MjpegParser parser([&] { return now += 1000; });
        const QByteArray stream = "HTTP/1.1 200 OK\r\n\r\n--frame\r\nContent-Length: "
                                  + QByteArray::number(b.size()) + "\r\n\r\n" + b + "\r\n";
        check(parser.onBytes(stream, {}) == 0 && parser.rejected == 1,
              "a damaged or oversized part was handed on");
    }
    return int(bad.size());
}

QByteArray mutate(QByteArray in, std::mt19937_64 &rng)
{
    const int edits = int(rng() % 8);
    for (int i = 0; i < edits && !in.isEmpty(); ++i) {
        const qsizetype at = qsizetype(rng() % quint64(in.size()));
        switch (rng() % 7) {
        case 0: in[at] = char(in[at] ^ (1 << (rng() % 8))); break;
        case 1: in[at] = char(rng()); break;
        case 2: in.insert(at, QByteArray(int(rng() % 16) + 1, char(rng()))); break;
        case 3: in.remove(at, qsizetype(rng() % 64)); break;
        case 4: in.insert(at, QByteArray("--frame\r\nContent-Length: ") + QByteArray::number(qint64(rng() % 9000000))
                                  + "\r\n\r\n"); break;
        case 5: in.insert(at, QByteArray::number(qint64(rng() % 0x900000), 16) + "\r\n"); break;
        case 6: in.truncate(at); break;
        }
    }
    return in;
}

QByteArray chunked(const QByteArray &body, std::mt19937_64 &rng)
{
    // The head stays as it is; the rest is wrapped in chunks of random sizes.
    const qsizetype headEnd = body.indexOf("\r\n\r\n");
    const qsizetype start = headEnd < 0 ? 0 : headEnd + 4;
    QByteArray out = body.left(start);
    for (qsizetype at = start; at < body.size();) {
        const qsizetype n = qMin<qsizetype>(body.size() - at, qsizetype(rng() % 9000) + 1);
        out += QByteArray::number(n, 16) + "\r\n" + body.mid(at, n) + "\r\n";
        at += n;
    }
    return out + "0\r\n\r\n";
}

void runOne(const QByteArray &input, std::mt19937_64 &rng)
{
    qint64 now = 1'000'000;
    const int stepMax = int(rng() % 700) + 1;
    MjpegParser parser([&] {
        now += qint64(rng() % quint64(stepMax));
        return now;
    });
    std::optional<qint64> lastFrame;
    for (qsizetype at = 0; at < input.size() || at == 0;) {
        const qsizetype n = qMin<qsizetype>(input.size() - at, qsizetype(rng() % 65536) + 1);
        const QByteArrayView batch = QByteArrayView(input).sliced(at, qMax<qsizetype>(0, n));
        const int before = parser.frames + parser.rejected;
        int handed = 0;
        const int answer = parser.onBytes(batch, [&](MjpegFrame &&f) {
            check(MjpegParser::isCompleteJpeg(f.bytes), "frame is not a complete JPEG");
            check(f.image.width() >= 32 && f.image.height() >= 64, "frame smaller than 32 by 64");
            check(MjpegParser::withinBound(f.image.size()), "frame larger than the bound");
            check(undamaged(f.bytes), "a damaged picture was handed on");
            check(!lastFrame || now - *lastFrame >= 450, "frames closer than 0.45 s");
            lastFrame = now;
            ++handed;
        });
        check(answer == handed || (answer < 0 && handed == 0), "answer differs from frames handed on");
        check(parser.frames + parser.rejected - before <= 64 || answer < 0, "more than 64 parts in one batch");
        check(parser.need() <= MjpegParser::kMaxPart, "part over its bound");
        check(parser.chunkBytes() <= MjpegParser::kMaxChunkBuffer, "chunk buffer over its bound");
        // Less than the part being read, or else what may wait outside a part.
        check(parser.need() >= 0 ? parser.bufferedBytes() < parser.need()
                                 : parser.bufferedBytes() <= MjpegParser::kMaxBuffer,
              "body buffer over its bound");
        at += qMax<qsizetype>(1, n);
    }
}
} // namespace

int main(int argc, char **argv)
{
    qint64 runs = 100000;
    std::vector<QByteArray> seeds;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoll(argv[++i]);
            continue;
        }
        QFile f(QString::fromLocal8Bit(argv[i]));
        if (f.open(QIODevice::ReadOnly))
            seeds.push_back(f.readAll());
    }
    if (seeds.empty()) {
        // Without recordings: a small stream of its own making.
        seeds.push_back("HTTP/1.1 200 OK\r\n\r\n--frame\r\nContent-Length: 3\r\n\r\nabc\r\n");
    }
    const int refused = refuseBadPictures(seeds);
    std::mt19937_64 rng(20261216);
    for (qint64 i = 0; i < runs; ++i) {
        QByteArray input = seeds[size_t(rng() % seeds.size())];
        if (rng() % 4 == 0)
            input += seeds[size_t(rng() % seeds.size())].mid(qsizetype(rng() % 4096));
        input = mutate(input, rng);
        if (rng() % 3 == 0)
            input = chunked(input, rng);
        if (rng() % 2000 == 0)
            input = input.repeated(qMax<qsizetype>(1, 3 * 1024 * 1024 / qMax<qsizetype>(1, input.size())));
        runOne(input, rng);
    }
    std::printf("fuzz_mjpeg_bad_pictures_refused: %d\n", refused);
    std::printf("fuzz_mjpeg_seeds: %d\n", int(seeds.size()));
    std::printf("fuzz_mjpeg_runs: %lld\n", (long long)runs);
    return 0;
}
