#include "WsVideoDecoder.h"

#include "MediaClock.h"
#include "MediaProtocol.h"
#include "VideoFeed.h"

#include <QThread>

WsVideoDecoder::WsVideoDecoder(QObject *parent, MediaClock *clock) : QObject(parent)
{
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("qv.vt.feed")); // also the OS thread name
    m_feed = new VideoFeed(clock ? clock : MediaClock::system());
    m_feed->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_feed, &QObject::deleteLater);

    QObject::connect(m_feed, &VideoFeed::firstFrame, this, [this](quint64 ticket) {
        if (ticket == m_ticket && m_onFirstFrame)
            m_onFirstFrame();
    });
    QObject::connect(m_feed, &VideoFeed::latencyMs, this, [this](quint64 ticket, int ms) {
        if (ticket == m_ticket && m_onLatencyMs)
            m_onLatencyMs(ms);
    });
    QObject::connect(m_feed, &VideoFeed::errorText, this, [this](quint64 ticket, const QString &text) {
        m_feed->errorTaken();
        if (ticket == m_ticket && m_onError)
            m_onError(text);
    });
    QObject::connect(m_feed, &VideoFeed::superseded, this, [this](quint64 ticket) {
        if (ticket == m_ticket && m_onSuperseded)
            m_onSuperseded();
    });
    // As urgent as the render thread: a starved decoder overflows its short backlog and washes.
    m_thread->start(QThread::HighPriority);
}

WsVideoDecoder::~WsVideoDecoder()
{
    // Nothing reaches the owner's callbacks from here on, whatever order the owner tears its
    // members down in: the picture sink is shut (waiting out a call under way) and the owner's
    // queued reports fail the ticket check.
    ++m_ticket;
    m_feed->setSinkTicket(m_ticket);
    m_feed->setPixelSink(nullptr);
    m_onFirstFrame = nullptr;
    m_onError = nullptr;
    m_onSuperseded = nullptr;
    m_onLatencyMs = nullptr;
    VideoFeed *feed = m_feed;
    QMetaObject::invokeMethod(feed, [feed] {
        feed->releaseAll();
        QThread::currentThread()->quit();
    });
    m_thread->wait();
}

void WsVideoDecoder::setOnPixelBuffer(std::function<void(const VideoFrame &)> fn)
{
    m_feed->setPixelSink(std::move(fn));
}

VideoInboundStats WsVideoDecoder::inboundStats() const
{
    return m_feed->inboundStats();
}

void WsVideoDecoder::setBeforeFeed(std::function<void()> hook)
{
    m_feed->setBeforeFeed(std::move(hook));
}

void WsVideoDecoder::connect(const QString &url, const QString &token, int w, int h, int bps, int fps,
                             int gop)
{
    const quint64 ticket = ++m_ticket;
    m_feed->setSinkTicket(ticket);
    const MediaProtocol::StreamParams params = MediaProtocol::clampParams(w, h, bps, fps, gop);
    VideoFeed *feed = m_feed;
    const int keepAliveMs = m_keepAliveMs;
    QMetaObject::invokeMethod(feed, [feed, url, token, params, ticket, keepAliveMs] {
        feed->connectStream(url, token, params, ticket, keepAliveMs);
    });
}

void WsVideoDecoder::releaseAll()
{
    m_feed->setSinkTicket(++m_ticket);
    VideoFeed *feed = m_feed;
    QMetaObject::invokeMethod(feed, [feed] { feed->releaseAll(); });
}
