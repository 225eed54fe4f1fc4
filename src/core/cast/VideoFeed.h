#pragma once

#include "DecodePipeline.h"
#include "MediaProtocol.h"
#include "VideoFrame.h"

#include <QMutex>
#include <QObject>
#include <QPointer>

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
    // Messages waiting to be decoded; more than this means decoding has fallen behind, and the
    // backlog is dropped in favour of a fresh key frame.
    static constexpr int kInboundCap = 8;
    // One access unit at the highest bit rate is a small fraction of this.
    static constexpr qint64 kMaxMessageBytes = 8 << 20;
    // A gateway that takes the connection but never completes the opening handshake.
    static constexpr int kOpenTimeoutMs = 10000;

    explicit VideoFeed(MediaClock *clock, QObject *parent = nullptr);
    ~VideoFeed() override;

    // Feed thread only.
    void connectStream(const QString &url, const QString &token, const MediaProtocol::StreamParams &params,
                       quint64 ticket);
    void releaseAll();

    // Any thread; the sink is called on the feed thread with every decoded picture of the
    // connection named by setSinkTicket().
    void setPixelSink(std::function<void(const VideoFrame &)> sink);
    // Any thread. Pictures reach the sink only while the feed's connection carries this ticket.
    // Returns after any sink call already under way has ended, so once the owner moves the
    // ticket on (a new connection, a release, its own destruction) no older picture is delivered.
    void setSinkTicket(quint64 ticket);

signals:
    void firstFrame(quint64 ticket);
    void latencyMs(quint64 ticket, int ms);
    void errorText(quint64 ticket, const QString &text);
    void superseded(quint64 ticket);

private:
    void tearSocket();
    void onOpen();
    void onText(const QString &text);
    void onBinary(const QByteArray &data);
    void drainOne();
    void sendStream();
    void emitPicture(const VideoFrame &frame);

    MediaClock *m_clock;
    DecodePipeline m_pipeline;
    QPointer<PlainWebSocket> m_socket;
    QString m_mediaToken;
    MediaProtocol::StreamParams m_params;
    quint64 m_ticket = 0;
    bool m_closed = false;
    bool m_streamSent = false;
    std::deque<QByteArray> m_inbound;
    bool m_drainPosted = false;

    // Held while the sink runs (recursive: a sink may replace itself).
    QRecursiveMutex m_sinkLock;
    std::function<void(const VideoFrame &)> m_sink;
    quint64 m_sinkTicket = 0;
};
