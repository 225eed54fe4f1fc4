#include "VideoFeed.h"

#include "MediaClock.h"
#include "PlainWebSocket.h"
#include "VtLog.h"

#include <QMutexLocker>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

VideoFeed::VideoFeed(MediaClock *clock, QObject *parent)
    : QObject(parent), m_clock(clock),
      m_pipeline(clock, DecodePipeline::Hooks{
                            [this] {
                                m_streamSent = false;
                                sendStream();
                            },
                            [this](qint64 gen) {
                                m_clock->singleShot(DecodePipeline::kWashRepeatMs, this, [this, gen] {
                                    if (!m_closed)
                                        m_pipeline.washTimeout(gen);
                                });
                            },
                            [this](const QString &text) { reportError(text); },
                            [this] { emit firstFrame(m_ticket); },
                            [this](const VideoFrame &frame) { emitPicture(frame); },
                            [this](int ms) { emit latencyMs(m_ticket, ms); },
                        })
{}

VideoFeed::~VideoFeed()
{
    tearSocket();
}

void VideoFeed::setPixelSink(std::function<void(const VideoFrame &)> sink)
{
    std::function<void(const VideoFrame &)> old; // its captures are released outside the lock
    QMutexLocker lock(&m_sinkLock);
    old = std::exchange(m_sink, std::move(sink));
}

VideoInboundStats VideoFeed::inboundStats() const
{
    QMutexLocker lock(&m_statsLock);
    return m_stats;
}

void VideoFeed::setSinkTicket(quint64 ticket)
{
    QMutexLocker lock(&m_sinkLock);
    m_sinkTicket = ticket;
}

void VideoFeed::emitPicture(const VideoFrame &frame)
{
    // The call runs under the lock: whoever moves the ticket on waits for it to end, so the
    // receiver may go away right after.
    QMutexLocker lock(&m_sinkLock);
    if (m_sink && m_ticket == m_sinkTicket)
        m_sink(frame);
}

void VideoFeed::reportError(const QString &text)
{
    // Only this thread adds to the count, so nothing can slip in between.
    if (m_errorsInFlight.load() >= kErrorsInFlight)
        return;
    m_errorsInFlight.fetch_add(1);
    emit errorText(m_ticket, text);
}

void VideoFeed::tearSocket()
{
    if (!m_socket)
        return;
    m_socket->invalidate();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void VideoFeed::connectStream(const QString &url, const QString &token,
                              const MediaProtocol::StreamParams &params, quint64 ticket, int keepAliveMs)
{
    tearSocket();
    m_ticket = ticket;
    m_keepAliveMs = keepAliveMs > 0 ? keepAliveMs : kKeepAliveMs;
    m_streamSent = false;
    m_closed = false;
    m_inbound.clear();
    m_inboundBytes = 0;
    {
        QMutexLocker lock(&m_statsLock);
        m_stats = {};
    }
    m_params = params;
    m_pipeline.reset(params);
    m_mediaToken = token;

    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        reportError(QStringLiteral("坏的媒体地址"));
        return;
    }
    auto *socket = new PlainWebSocket(this);
    m_socket = socket;
    socket->onOpen = [this] { onOpen(); };
    socket->onText = [this](const QString &text) { onText(text); };
    socket->onBinary = [this](const QByteArray &data) { onBinary(data); };
    // An ended socket is let go at once, which also disarms its opening deadline.
    socket->onFailure = [this](const QString &error) {
        if (m_closed)
            return;
        tearSocket();
        reportError(error);
    };
    socket->onClose = [this](bool clean, const std::optional<QString> &reason) {
        if (m_closed)
            return;
        tearSocket();
        if (clean)
            emit superseded(m_ticket);
        else
            reportError(reason && !reason->isEmpty() ? *reason : QStringLiteral("media closed"));
    };
    socket->setMaxIncomingMessageBytes(kMaxMessageBytes);
    socket->connect(parsed);
    QTimer::singleShot(kOpenTimeoutMs, socket, [this, socket] {
        if (m_closed || m_socket != socket || socket->isOpen())
            return;
        tearSocket();
        reportError(QStringLiteral("视频连接超时"));
    });
}

void VideoFeed::releaseAll()
{
    m_closed = true;
    m_inbound.clear();
    m_inboundBytes = 0;
    tearSocket();
    m_pipeline.release();
}

void VideoFeed::onOpen()
{
    if (m_closed || !m_socket)
        return;
    // The stream request follows at once; the gateway's acknowledgement is not awaited.
    m_socket->send(QString::fromUtf8(MediaProtocol::connectMessage(m_mediaToken)));
    sendStream();
    // Reading never waits for the decoder (messages queue here, one decoded per turn of the
    // loop), so a pong is late by one decode at most, never by a backlog. Gateways owe pongs on
    // the control socket only: here the deadline holds once this socket has answered one (until
    // then the control socket notices a gateway that went away). The first ping goes out now,
    // right behind the stream request: a gateway that answers pings on a video socket does so
    // behind its first picture, before it can stop half-way through a later one (which holds
    // every later pong back); one that answers none on a video socket knows it is one by then.
    m_socket->startKeepAlive(m_keepAliveMs / 1000.0, PlainWebSocket::Deadline::OncePongHeard);
}

void VideoFeed::sendStream()
{
    if (m_streamSent || m_closed)
        return;
    if (m_socket)
        m_socket->send(QString::fromUtf8(MediaProtocol::streamRequest(m_params)));
    m_streamSent = true;
    qCInfo(lcQvVT, "QvVT screen/stream %dx%d bps=%d fps=%d gop=%d", m_params.w, m_params.h, m_params.bps,
           m_params.fps, m_params.gop);
}

void VideoFeed::onText(const QString &text)
{
    {
        QMutexLocker lock(&m_statsLock);
        ++m_stats.texts;
    }
    if (m_closed)
        return;
    const MediaProtocol::GatewayText t = MediaProtocol::readGatewayText(text);
    switch (t.kind) {
    case MediaProtocol::GatewayText::Kind::Error:
        reportError(t.error);
        break;
    case MediaProtocol::GatewayText::Kind::Ack:
        sendStream(); // does nothing once the request is out
        break;
    case MediaProtocol::GatewayText::Kind::Ignored:
        break;
    }
}

void VideoFeed::onBinary(const QByteArray &data)
{
    m_pipeline.noteBytes(data.size());
    if (m_closed || data.isEmpty())
        return;
    qint64 dropped = 0;
    if (!m_inbound.empty() &&
        (int(m_inbound.size()) >= kInboundCap || m_inboundBytes + data.size() > kInboundBytes)) {
        // Decoding has fallen behind: drop the backlog and skip to a fresh key frame rather
        // than show ever older pictures.
        dropped = qint64(m_inbound.size());
        m_inbound.clear();
        m_inboundBytes = 0;
        m_pipeline.requestWash();
    }
    m_inbound.push_back(data);
    m_inboundBytes += data.size();
    {
        QMutexLocker lock(&m_statsLock);
        ++m_stats.received;
        m_stats.dropped += dropped;
        m_stats.peakCount = std::max(m_stats.peakCount, int(m_inbound.size()));
        m_stats.peakBytes = std::max(m_stats.peakBytes, m_inboundBytes);
    }
    if (!m_drainPosted) {
        m_drainPosted = true;
        QMetaObject::invokeMethod(this, &VideoFeed::drainOne, Qt::QueuedConnection);
    }
}

void VideoFeed::drainOne()
{
    m_drainPosted = false;
    if (m_inbound.empty() || m_closed)
        return;
    const QByteArray msg = std::move(m_inbound.front());
    m_inbound.pop_front();
    m_inboundBytes -= msg.size();
    if (m_beforeFeed)
        m_beforeFeed();
    {
        QMutexLocker lock(&m_statsLock);
        ++m_stats.fed;
    }
    m_pipeline.feed(msg);
    // One message per turn of the event loop, so the socket keeps being read in between and
    // a backlog shows up in the queue instead of hiding in the socket buffer.
    if (!m_inbound.empty() && !m_drainPosted) {
        m_drainPosted = true;
        QMetaObject::invokeMethod(this, &VideoFeed::drainOne, Qt::QueuedConnection);
    }
}
