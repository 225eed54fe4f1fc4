#pragma once

#include "media/H264Encoder.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// The head of one unmasked WebSocket frame (the server's side): first byte, then the length.
QByteArray hostileFrameHead(quint8 first, qint64 length);
// The value of a query member of a request target ("/path?a=1&b=2"); null when it has none.
QByteArray hostileQueryValue(const QByteArray &target, const QByteArray &name);

// One socket of the hostile gateway's "/gateway" path: a gateway far enough for a real phone
// session (the connect message acknowledged, pings answered, real pictures on a video socket) that
// then fails on purpose without a word: a video socket that begins a message and never finishes it
// (or finishes it only after a long pause), or a socket that stops answering altogether while it
// holds the connection (a half-open peer).
// Lives as a child of its TCP socket, which it reads after the opening handshake.
class HostileStreamPeer : public QObject
{
public:
    struct Mode
    {
        enum class Video
        {
            Still,    // after its pictures: nothing more, pings still answered
            Stall,    // after its pictures: a message begun and trickled, a byte at a time
            Mute,     // after its pictures: nothing more, not even a pong
            Hold,     // after its pictures: half a picture's frame, then not a byte more; the
                      // client's close is answered by closing the connection
            Pause,    // after its pictures: half a picture's frame, the rest pauseMs later, then
                      // pictures go on
            Fragment, // after its pictures: the first fragment of a picture's message, never
                      // the next one; pings still answered (a pong may pass between fragments)
        };
        Video video = Video::Still;
        bool controlMute = false; // a socket that asks for no stream answers no ping after its ack
        int controlMuteMs = 0;    // ... from this long after its ack on
        bool controlHold = false; // a socket that asks for no stream within a second of its ack
                                  // gets a text frame begun and never finished
        bool videoDeaf = false;   // a socket that asked for a stream never answers a ping
        int frames = 60;
        qint64 stallBytes = 1 << 20;
        int everyMs = 2000;
        int pauseMs = 6000;

        // From the request target's query: video=still|stall|mute|hold|pause|fragment,
        // control=live|mute|hold, controlMuteMs=M, videoPings=answer|ignore, frames=N, bytes=B,
        // everyMs=T, pauseMs=P.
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
    void afterPictures();
    QList<QByteArray> picture(bool key);
    void send(quint8 opcode, const QByteArray &payload);
    bool answersPings() const;

    QTcpSocket *m_socket;
    Mode m_mode;
    QByteArray m_in;
    bool m_video = false;
    bool m_acked = false;
    QElapsedTimer m_sinceAck;
    bool m_muted = false;   // reads and writes nothing any more
    bool m_inFrame = false; // a message has been begun and not finished: nothing else can go out
    int m_sent = 0;
    qint64 m_stallSent = 0;
    bool m_afterPictures = false; // what follows the pictures has begun
    bool m_resumed = false;       // Pause: the held message went out whole; pictures go on
    H264Encoder m_encoder;
    QTimer m_timer;
};
