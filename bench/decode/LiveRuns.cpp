/*
 * Starts a simulator as a child process and measures real decoders against the gateway it
 * announces. start() has to succeed first, because it stores the JSON ready line from which mint()
 * takes the control address. Each connection then gets its own grant, whose address and token go
 * to a decoder. Waits for replies and pictures turn the Qt event loop in the calling thread, so
 * events are still delivered meanwhile.
 */
#include "LiveRuns.h"

#include "Measure.h"
#include "cast/WsVideoDecoder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <atomic>
#include <memory>
#include <vector>

namespace {
// The condition is tested before the deadline, so one that already holds gives true even with `ms`
// at 0.
bool spinUntil(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

LiveRuns::~LiveRuns()
{
    if (m_sim.state() != QProcess::NotRunning) {
        m_sim.terminate();
        // A child that ignores the request for 5 s is killed; the last wait lets it end before
        // m_sim is destroyed.
        if (!m_sim.waitForFinished(5000))
            m_sim.kill();
        m_sim.waitForFinished(2000);
    }
}

bool LiveRuns::start(const QString &simBinary, QString *error)
{
    m_sim.setProgram(simBinary);
    m_sim.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--control-port"),
                        QStringLiteral("0")});
    m_sim.setProcessChannelMode(QProcess::SeparateChannels);
    m_sim.setStandardErrorFile(QProcess::nullDevice());
    m_sim.start();
    if (!m_sim.waitForStarted(5000)) {
        *error = QStringLiteral("zelqora-sim did not start: ") + m_sim.errorString();
        return false;
    }
    QByteArray out;
    const QDeadlineTimer deadline(15000);
    // The ready line may arrive in pieces, so output is gathered up to a newline, for 15 s at most
    // or until the child exits.
    while (!out.contains('\n') && !deadline.hasExpired() && m_sim.state() == QProcess::Running) {
        m_sim.waitForReadyRead(200);
        out += m_sim.readAllStandardOutput();
    }
    // Text that is not a JSON object leaves m_ready empty, which the mediaWs test turns into an
    // error.
    m_ready = QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object();
    if (!m_ready.value(QStringLiteral("mediaWs")).isString()) {
        *error = QStringLiteral("zelqora-sim has no media gateway in its ready line");
        return false;
    }
    return true;
}

QJsonObject LiveRuns::mint()
{
    QNetworkAccessManager nam;
    QNetworkRequest req(
        QUrl(m_ready.value(QStringLiteral("control")).toString() + QStringLiteral("/_sim/media/session")));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = nam.post(req, QByteArray(R"({"deviceId":100001})"));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The local loop makes the request look synchronous. A body that is not a JSON object yields
    // an empty grant.
    loop.exec();
    const QJsonObject grant = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return grant;
}

QList<double> LiveRuns::firstPictureMs(int runs)
{
    QList<double> out;
    WsVideoDecoder decoder;
    bool framed = false;
    decoder.setOnFirstFrame([&framed] { framed = true; });
    for (int i = 0; i < runs; ++i) {
        const QJsonObject grant = mint();
        framed = false;
        QElapsedTimer t;
        // Started after mint(), so the HTTP request for the grant is not part of the figure.
        t.start();
        decoder.connect(grant.value(QStringLiteral("ws")).toString(),
                        grant.value(QStringLiteral("token")).toString(), 720, 1280, 1800000, 30, 100000);
        // A run without a picture within 10 s adds nothing, so the list can be shorter than
        // `runs`, or empty.
        if (spinUntil([&framed] { return framed; }, 10000))
            out << double(t.nsecsElapsed()) / 1e6;
        decoder.releaseAll();
        spinFor(100);
    }
    return out;
}

std::optional<double> LiveRuns::rssPerDecoderMb(int count, int streamMs)
{
    const double before = Measure::rssMb();
    std::vector<std::unique_ptr<WsVideoDecoder>> decoders;
    auto pictures = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < count; ++i) {
        auto d = std::make_unique<WsVideoDecoder>();
        // Like a renderer, keep the newest picture until the next one arrives.
        auto held = std::make_shared<VideoFrame>();
        d->setOnPixelBuffer([pictures, held](const VideoFrame &f) {
            *held = f;
            ++*pictures;
        });
        const QJsonObject grant = mint();
        d->connect(grant.value(QStringLiteral("ws")).toString(),
                   grant.value(QStringLiteral("token")).toString(), 720, 1280, 1800000, 30, 100000);
        decoders.push_back(std::move(d));
    }
    spinFor(streamMs);
    // Read while the decoders and their held pictures are still alive; after clear() their memory
    // could already be given back.
    const double during = Measure::rssMb();
    // The total must average ten pictures per decoder, 40 for four; otherwise there is no figure.
    const bool streamed = pictures->load() >= count * 10;
    decoders.clear();
    if (!streamed)
        return std::nullopt;
    return (during - before) / count;
}
