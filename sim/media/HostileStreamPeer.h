#pragma once

#include "media/H264Encoder.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// The head of one unmasked WebSocket frame (the server's side): first byte, then the length.
QByteArray hostileFrameHead(quint8 first, qint64 length);
// The value of a query member of a request target ("/path?a=1&b=2"); null when it has none.
QByteArray hostileQueryValue(const QByteArray &target, const QByteArray &name);

// One socket of the hostile gateway's "/gateway" path: a gateway far enough for a real phone
// session (the connect message acknowledged, pings answered, real pictures on a video socket) that
// then fails on purpose without a word: a video socket that begins a message and never finishes it,
// or a socket that stops answering altogether while it holds the connection (a half-open peer).
// Lives as a child of its TCP socket, which it reads after the opening handshake.
class HostileStreamPeer : public QObject
{
public:
    struct Mode
    {
        enum class Video
        {
            Still, // after its pictures: nothing more, pings still answered
            Stall, // after its pictures: a message begun and trickled, a byte at a time
            Mute,  // after its pictures: nothing more, not even a pong
        };
        Video video = Video::Still;
        bool controlMute = false; // a socket that asks for no stream answers no ping after its ack
        int frames = 60;
        qint64 stallBytes = 1 << 20;
        int everyMs = 2000;

        // From the request target's query: video=still|stall|mute, control=live|mute, frames=N,
        // bytes=B, everyMs=T.
        static Mode fromTarget(const QByteArray &target);
    };

    HostileStreamPeer(QTcpSocket *socket, Mode mode);

    // Bytes from the client after the opening handshake.
    void take(const QByteArray &bytes);

private:
    void onFrame(quint8 opcode, const QByteArray &payload);
    void onText(const QByteArray &text);
    void startStream(const QByteArray &text);
    void tick();
    void send(quint8 opcode, const QByteArray &payload);
    bool answersPings() const;

    QTcpSocket *m_socket;
    Mode m_mode;
    QByteArray m_in;
    bool m_video = false;
    bool m_acked = false;
    bool m_muted = false;   // reads and writes nothing any more
    bool m_inFrame = false; // a message has been begun and not finished: nothing else can go out
    int m_sent = 0;
    qint64 m_stallSent = 0;
    H264Encoder m_encoder;
    QTimer m_timer;
};
