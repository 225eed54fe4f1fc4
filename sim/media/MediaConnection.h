#pragma once

#include "media/H264Encoder.h"

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSize>
#include <QTimer>

class MediaGateway;
class QWebSocket;

// One accepted socket of the media gateway. Its first message must be the connect message with a
// minted media token (anything else is refused with an error message and a dropped connection);
// after that it is a control socket (acknowledgement, touches) or, once it asks for
// "screen/stream", a video socket that sends the phone's synthetic screen as H.264, one access
// unit per binary message.
class MediaConnection : public QObject
{
    Q_OBJECT
public:
    MediaConnection(QWebSocket *socket, MediaGateway *gateway, bool secure);
    ~MediaConnection() override;

    enum class Role
    {
        Pending,
        Control,
        Video
    };
    qint64 deviceId() const { return m_deviceId; }
    Role role() const { return m_role; }
    QJsonObject state() const;

    // Fault actions.
    void sendError(const QString &text);
    void supersede(); // clean close: another viewer took the phone over
    void drop();      // the connection just goes away
    void resize(QSize size);
    void stall(int ms, bool burst);

signals:
    void finished(MediaConnection *self);

private:
    void onText(const QString &text);
    void refuse(const QString &why);
    void onStreamRequest(const QJsonObject &body);
    bool openEncoder();
    void tick();
    void produce(bool key);
    void sendAccessUnit(QByteArray au, bool key);
    QImage screen();

    QWebSocket *m_socket;
    MediaGateway *m_gateway;
    bool m_secure;
    Role m_role = Role::Pending;
    bool m_authenticated = false;
    qint64 m_deviceId = 0;

    H264Encoder m_encoder;
    QTimer m_timer;
    QSize m_size;
    int m_bps = 1800000;
    int m_fps = 30;
    int m_gop = 100000;
    int m_streamRequests = 0;
    int m_washesIgnored = 0;
    int m_frames = 0;
    int m_keyFrames = 0;
    int m_damaged = 0;
    qint64 m_stallUntilMs = 0;
    bool m_burst = false;
    QList<QPair<QByteArray, bool>> m_held; // access units kept back by a bursting stall
    QImage m_base;                         // the rendered screen of m_baseSecond
    qint64 m_baseSecond = -1;
};
