#pragma once

#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>

#include <optional>

class MediaConnection;
class QWebSocketServer;
class SimContext;
class World;

// The stand-in's media gateway: a ws and a wss server accepting the video and control sockets of
// phone sessions, plus the fault switches and inspection endpoints under "/_sim/media/".
class MediaGateway : public QObject
{
    Q_OBJECT
public:
    explicit MediaGateway(SimContext &context);
    ~MediaGateway() override;

    // Listens for ws and wss on host (ports chosen by the system) and adds both to the ready line.
    bool listen(const QHostAddress &host, QJsonObject &ready, QString *error);
    void reset();

    struct Touch
    {
        qint64 deviceId = 0;
        QString action;
        int x = 0;
        int y = 0;
        int finger = 0;
        QString raw;     // the message as it arrived
        qint64 atNs = 0; // arrival, CLOCK_MONOTONIC (comparable with other processes' steady clocks)
    };
    // Damage to apply to the next binary message of a phone's video socket.
    enum class Damage
    {
        None,
        Corrupt,
        Truncate
    };

    // Used by the connections.
    QString deviceName(qint64 deviceId) const;
    void noteTouch(const Touch &touch);
    QList<Touch> recentTouches(qint64 deviceId, int count) const;
    bool takeIgnoreWash(qint64 deviceId);
    Damage takeDamage(qint64 deviceId);
    void noteRefused() { ++m_refused; }
    // How connect messages are answered (switch "ack"): the text to send (empty: none), a refusal,
    // and a delay.
    struct AckSwitch
    {
        std::optional<QString> text; // absent: the standard acknowledgement
        bool refuse = false;
        int delayMs = 0;
    };
    const AckSwitch &ackSwitch() const { return m_ack; }

private:
    // Switches that wait for the next matching event; key 0 matches every phone.
    struct Pending
    {
        int ignoreWash = 0; // < 0: every repeated stream request until reset
        int corrupt = 0;
        int truncate = 0;
    };
    void warmUp();
    void accept(QWebSocketServer *server, bool secure);
    void installControl(SimContext &context);
    QJsonObject applyFault(const QJsonObject &fault);
    QJsonObject state() const;
    QList<MediaConnection *> connectionsOf(qint64 deviceId) const; // 0 = all

    World &m_world;
    QWebSocketServer *m_ws = nullptr;
    QWebSocketServer *m_wss = nullptr;
    QList<QPointer<MediaConnection>> m_connections;
    QHash<qint64, Pending> m_pending;
    QList<Touch> m_touches;
    int m_connects = 0;
    int m_refused = 0;
    AckSwitch m_ack;
};
