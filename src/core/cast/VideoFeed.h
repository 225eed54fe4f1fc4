#pragma once

#include "DecodePipeline.h"
#include "MediaProtocol.h"
#include "VideoFrame.h"
#include "VideoInboundStats.h"

#include <QMutex>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <deque>
#include <functional>

class MediaClock;
class PlainWebSocket;

// The worker behind WsVideoDecoder. Lives on the decoder's own thread ("qv.vt.feed"): the video
// socket, its protocol, the inbound queue and the decoding all run there. Its signals carry the
// ticket of the connect() they belong to, so the owner can drop late ones.
class VideoFeed : public QObject
{
    Q_OBJECT
public:
    // Messages waiting to be decoded, and their bytes (a single larger message is let in alone);
    // more means decoding has fallen behind, and the backlog is dropped in favour of a fresh key
    // frame.
    static constexpr int kInboundCap = 8;
    static constexpr qint64 kInboundBytes = 2 << 20;
    // One access unit at the highest bit rate is a small fraction of this.
    static constexpr qint64 kMaxMessageBytes = 8 << 20;
    // A gateway that takes the connection but never completes the opening handshake.
    static constexpr int kOpenTimeoutMs = 10000;
    // The video socket's keep-alive: a gateway that has answered a ping on it (the first goes out
    // with the stream request) and then neither answers one nor finishes a message within this
    // long of the ping (a half-open connection, a stalled message) is given up. A still phone
    // screen sends nothing for minutes, so pongs alone keep the socket; a gateway that answers no
    // ping here is left to the control socket.
    static constexpr int kKeepAliveMs = 10000;
    // Error reports on their way to the owner. A gateway can send errors faster than the owner's
    // thread takes them; past this many the later ones are dropped (the owner reconnects on the
    // first anyway).
    static constexpr int kErrorsInFlight = 4;

    explicit VideoFeed(MediaClock *clock, QObject *parent = nullptr);
    ~VideoFeed() override;

    // Feed thread only.
    // keepAliveMs: the socket's ping interval (and deadline).
    void connectStream(const QString &url, const QString &token, const MediaProtocol::StreamParams &params,
                       quint64 ticket, int keepAliveMs = kKeepAliveMs);
    void releaseAll();

    VideoInboundStats inboundStats() const; // any thread
    // Called on the feed thread before each message is decoded (tests and benchmarks slow the
    // decoder down with it). Set before the first connect.
    void setBeforeFeed(std::function<void()> hook) { m_beforeFeed = std::move(hook); }

    // Any thread; the sink is called on the feed thread with every decoded picture of the
    // connection named by setSinkTicket().
    void setPixelSink(std::function<void(const VideoFrame &)> sink);
    // Any thread. Pictures reach the sink only while the feed's connection carries this ticket.
    // Returns after any sink call already under way has ended, so once the owner moves the
    // ticket on (a new connection, a release, its own destruction) no older picture is delivered.
    void setSinkTicket(quint64 ticket);
    // The owner took one errorText(). Any thread.
    void errorTaken() { m_errorsInFlight.fetch_sub(1); }

signals:
    void firstFrame(quint64 ticket);
    void latencyMs(quint64 ticket, int ms);
    void errorText(quint64 ticket, const QString &text); // each answered by errorTaken()
    void superseded(quint64 ticket);

private:
    void tearSocket();
    void onOpen();
    void onText(const QString &text);
    void onBinary(const QByteArray &data);
    void drainOne();
    void sendStream();
    void emitPicture(const VideoFrame &frame);
    void reportError(const QString &text);

    MediaClock *m_clock;
    DecodePipeline m_pipeline;
    QPointer<PlainWebSocket> m_socket;
    QString m_mediaToken;
    MediaProtocol::StreamParams m_params;
    quint64 m_ticket = 0;
    int m_keepAliveMs = kKeepAliveMs;
    bool m_closed = false;
    bool m_streamSent = false;
    std::deque<QByteArray> m_inbound;
    qint64 m_inboundBytes = 0;
    bool m_drainPosted = false;
    std::function<void()> m_beforeFeed;
    std::atomic<int> m_errorsInFlight{0};
    mutable QMutex m_statsLock;
    VideoInboundStats m_stats;

    // Held while the sink runs (recursive: a sink may replace itself).
    QRecursiveMutex m_sinkLock;
    std::function<void(const VideoFrame &)> m_sink;
    quint64 m_sinkTicket = 0;
};
