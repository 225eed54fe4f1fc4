#pragma once

// Shared by the present and wall30 benchmarks (header only, included by both): a clip of the
// phone stream, a stand-in gateway that plays it over loopback from a child process and notes when
// the last byte of every message left, process figures, and running under Xvfb.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QWidget>
#include <QWindow>

#include "cast/VideoFrame.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace CastBench {

inline qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void figure(const char *name, double value, int decimals = 2)
{
    std::printf("%s: %.*f\n", name, decimals, value);
    std::fflush(stdout);
}

inline void note(const char *bench, const QString &text)
{
    std::fprintf(stderr, "bench_%s: %s\n", bench, qPrintable(text));
}

// Runs the event loop for ms milliseconds.
inline void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        spinFor(5);
    }
    return true;
}

inline bool waitExposed(QWidget *w)
{
    return spinUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 10000);
}

inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p / 100.0 * double(v.size())) - 1));
    return v[std::max<size_t>(0, i)];
}

inline double cpuSecondsOf(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
inline double selfCpuSeconds() { return cpuSecondsOf(RUSAGE_SELF); }
inline double childrenCpuSeconds() { return cpuSecondsOf(RUSAGE_CHILDREN); }

// A field of /proc/self/status ("VmRSS", "Threads"), as a number (kB for sizes).
inline double procStatus(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

inline int openSockets()
{
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        char target[256] = {};
        const QByteArray path = fds.filePath(name).toLocal8Bit();
        if (readlink(path.constData(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
            ++n;
    }
    return n;
}

// Runs the program again under a fresh Xvfb when there is no display (never returns then).
inline void ensureDisplay(int argc, char **argv, const char *screen = "-screen 0 1920x1080x24")
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                             const_cast<char *>(screen)};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    std::exit(2);
}

// ---- the clip: 720x1280, 30 fps, baseline, one slice, a key frame every 2 seconds (where the
// stand-in jumps to when a decoder asks for one), an access unit delimiter before each picture

inline bool makeClip(const QString &ffmpeg, const QString &h264, const QString &mkv, int seconds, QString *error)
{
    if (QFileInfo::exists(h264) && QFileInfo::exists(mkv))
        return true;
    QProcess p;
    p.start(ffmpeg, {QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=720x1280:rate=30:duration=%1").arg(seconds), QStringLiteral("-c:v"),
                     QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-tune"),
                     QStringLiteral("zerolatency"), QStringLiteral("-profile:v"), QStringLiteral("baseline"),
                     QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-b:v"), QStringLiteral("1800k"),
                     QStringLiteral("-g"), QStringLiteral("60"), QStringLiteral("-x264-params"),
                     QStringLiteral("aud=1:slices=1:repeat-headers=1"), QStringLiteral("-f"), QStringLiteral("h264"), h264});
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        *error = QStringLiteral("ffmpeg could not make the clip: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    QProcess m;
    m.start(ffmpeg, {QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-framerate"), QStringLiteral("30"), QStringLiteral("-f"), QStringLiteral("h264"),
                     QStringLiteral("-i"), h264, QStringLiteral("-c"), QStringLiteral("copy"), mkv});
    if (!m.waitForFinished(120000) || m.exitCode() != 0) {
        *error = QStringLiteral("ffmpeg could not wrap the clip: ") + QString::fromLocal8Bit(m.readAllStandardError());
        return false;
    }
    return true;
}

// Access units of a raw stream with delimiters, one per message as the gateway sends them.
inline QList<QByteArray> accessUnits(const QByteArray &stream)
{
    QList<QByteArray> out;
    const QByteArray aud("\x00\x00\x00\x01\x09", 5);
    qsizetype start = stream.indexOf(aud);
    while (start >= 0) {
        const qsizetype next = stream.indexOf(aud, start + aud.size());
        out.append(stream.mid(start, next < 0 ? -1 : next - start));
        start = next;
    }
    return out;
}

inline bool isKeyUnit(const QByteArray &au)
{
    for (qsizetype i = 0; i + 4 < au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1 && (au[i + 3] & 0x1f) == 5)
            return true;
    }
    return false;
}

// Every message carries its number in an SEI "user data unregistered" unit, which the decoder
// hands back as side data of the picture: pictures are matched to messages even when some are
// dropped on the way.
inline const QByteArray &tagUuid()
{
    static const QByteArray uuid("ZqBenchMsgNumber", 16);
    return uuid;
}

inline QByteArray tagged(const QByteArray &au, qint64 number)
{
    const QByteArray digits = QByteArray::number(number); // no zero bytes: no emulation prevention needed
    QByteArray sei("\x00\x00\x00\x01\x06\x05", 6);
    sei.append(char(tagUuid().size() + digits.size()));
    sei.append(tagUuid());
    sei.append(digits);
    sei.append(char(0x80));
    // After the access unit delimiter, before everything else.
    return au.left(6) + sei + au.mid(6);
}

// The number a picture's message carried, or -1.
inline qint64 tagOf(const AVFrame *frame)
{
    if (!frame)
        return -1;
    for (int i = 0; i < frame->nb_side_data; ++i) {
        const AVFrameSideData *sd = frame->side_data[i];
        if (sd->type != AV_FRAME_DATA_SEI_UNREGISTERED || sd->size <= 16)
            continue;
        const QByteArray data(reinterpret_cast<const char *>(sd->data), qsizetype(sd->size));
        if (data.startsWith(tagUuid()))
            return data.mid(16).toLongLong();
    }
    return -1;
}

// Remembers, on the decoder's thread, which message each picture came from, so that the presented
// hook can tell.
class TagBook
{
public:
    template <class Sink> std::function<void(const VideoFrame &)> wrap(Sink inner)
    {
        return [this, inner](const VideoFrame &f) {
            const qint64 tag = tagOf(f.avFrame());
            if (tag >= 0 && f.avFrame()) {
                std::lock_guard g(m_mutex);
                m_byPts[f.avFrame()->pts] = tag;
            }
            inner(f);
        };
    }
    // The message of the picture with this pts (-1 when unknown); older entries are dropped.
    qint64 take(qint64 pts)
    {
        std::lock_guard g(m_mutex);
        const auto it = m_byPts.find(pts);
        const qint64 tag = it == m_byPts.end() ? -1 : it->second;
        m_byPts.erase(m_byPts.begin(), m_byPts.upper_bound(pts));
        return tag;
    }

private:
    std::mutex m_mutex;
    std::map<qint64, qint64> m_byPts;
};

// ---- the stand-in gateway (child process): plays the clip in a loop to every video socket at
// 30 fps, answers a repeated stream request with the next key frame, and notes, per media token,
// when each message had left; "dump" on stdin prints the notes.

inline int serveClip(const QString &h264Path, int fps)
{
    QFile f(h264Path);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QList<QByteArray> units = accessUnits(f.readAll());
    if (units.isEmpty())
        return 1;
    QWebSocketServer server(QStringLiteral("bench gateway"), QWebSocketServer::NonSecureMode);
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    std::vector<qsizetype> keys;
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (isKeyUnit(units[i]))
            keys.push_back(i);
    }
    if (keys.empty())
        return 1;
    struct Stream
    {
        QWebSocket *ws = nullptr;
        QString token;
        qint64 sent = 0;
        qsizetype position = 0; // in the clip
        qint64 startNs = 0;
        std::vector<qint64> stamps;
    };
    std::vector<std::unique_ptr<Stream>> streams;
    const qint64 periodNs = 1'000'000'000LL / fps;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setInterval(1);
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        const qint64 now = nowNs();
        for (auto &s : streams) {
            if (!s->ws || !s->startNs)
                continue;
            // Behind schedule never bursts: one message per turn per stream.
            if (now >= s->startNs + s->sent * periodNs) {
                s->ws->sendBinaryMessage(tagged(units[s->position], s->sent));
                s->position = (s->position + 1) % units.size();
                s->ws->flush();
                s->stamps.push_back(nowNs());
                ++s->sent;
            }
        }
    });
    pacer.start();
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        while (QWebSocket *ws = server.nextPendingConnection()) {
            streams.push_back(std::make_unique<Stream>());
            Stream *s = streams.back().get();
            s->ws = ws;
            QObject::connect(ws, &QWebSocket::textMessageReceived, [s, &keys, &units](const QString &text) {
                const QJsonObject msg = QJsonDocument::fromJson(text.toUtf8()).object();
                const QString action = msg.value(QStringLiteral("action")).toString();
                if (action == QLatin1String("websocket/connect")) {
                    s->token = msg.value(QStringLiteral("body")).toObject().value(QStringLiteral("token")).toString();
                    s->ws->sendTextMessage(QStringLiteral(R"({"action":"websocket/connect","body":{"ok":true}})"));
                } else if (action == QLatin1String("screen/stream")) {
                    if (!s->startNs) {
                        s->startNs = nowNs();
                        return;
                    }
                    // A decoder asks for a key frame: the next one of the clip comes next.
                    const auto next = std::lower_bound(keys.begin(), keys.end(), s->position);
                    s->position = next == keys.end() ? keys.front() : *next;
                    Q_UNUSED(units);
                }
            });
            QObject::connect(ws, &QWebSocket::disconnected, [s] { s->ws = nullptr; });
        }
    });
    std::printf("port %d\n", int(server.serverPort()));
    std::fflush(stdout);
    // Commands on stdin, read on a helper thread so that pacing never waits for them.
    auto *reader = QThread::create([&] {
        char line[64];
        while (std::fgets(line, sizeof line, stdin)) {
            if (std::strncmp(line, "dump", 4) == 0) {
                QMetaObject::invokeMethod(qApp, [&] {
                    pacer.stop();
                    for (const auto &s : streams) {
                        for (size_t i = 0; i < s->stamps.size(); ++i)
                            std::printf("%s %zu %lld\n", qPrintable(s->token), i, static_cast<long long>(s->stamps[i]));
                    }
                    std::printf("end\n");
                    std::fflush(stdout);
                    qApp->quit();
                });
                return;
            }
        }
        QMetaObject::invokeMethod(qApp, [] { qApp->quit(); });
    });
    reader->start();
    const int rc = QCoreApplication::exec();
    reader->wait();
    delete reader;
    return rc;
}

// The benchmark's side of the stand-in gateway.
class ClipGateway
{
public:
    ~ClipGateway()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(3000);
        }
    }
    bool start(const QString &self, const QString &clip, QString *error)
    {
        m_proc.setProgram(self);
        m_proc.setArguments({QStringLiteral("--serve-clip"), clip});
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start();
        QByteArray out;
        const QDeadlineTimer deadline(10000);
        while (!out.contains('\n') && !deadline.hasExpired() && m_proc.state() != QProcess::NotRunning) {
            m_proc.waitForReadyRead(100);
            out += m_proc.readAllStandardOutput();
        }
        if (!out.startsWith("port ")) {
            *error = QStringLiteral("the clip gateway did not start");
            return false;
        }
        m_url = QStringLiteral("ws://127.0.0.1:%1/media").arg(out.mid(5).trimmed().toInt());
        return true;
    }
    QString url() const { return m_url; }
    // Ends playing; per token, when each message had left (steady clock ns).
    QHash<QString, std::vector<qint64>> finish()
    {
        QHash<QString, std::vector<qint64>> stamps;
        m_proc.write("dump\n");
        m_proc.waitForBytesWritten(2000);
        QByteArray all;
        const QDeadlineTimer deadline(60000);
        while (!all.endsWith("end\n") && !deadline.hasExpired() && m_proc.state() != QProcess::NotRunning) {
            m_proc.waitForReadyRead(200);
            all += m_proc.readAllStandardOutput();
        }
        for (const QByteArray &line : all.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 3)
                continue;
            auto &v = stamps[QString::fromLatin1(parts[0])];
            const size_t i = size_t(parts[1].toULongLong());
            if (v.size() <= i)
                v.resize(i + 1, 0);
            v[i] = parts[2].toLongLong();
        }
        m_proc.waitForFinished(5000);
        return stamps;
    }

private:
    QProcess m_proc;
    QString m_url;
};

} // namespace CastBench
