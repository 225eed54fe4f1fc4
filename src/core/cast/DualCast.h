#pragma once

#include "DualCastNetwork.h"
#include "DualCastPorts.h"
#include "async/CancelToken.h"
#include "models/StreamOpen.h"
#include "models/StreamQuality.h"
#include "models/Ticket.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class PlainWebSocket;
class QvApi;
class ResumeBox;
class WsVideoDecoder;

// Seams of a phone session for tests and benchmarks; every null member takes the production default.
struct DualCastDeps
{
    Clock *clock = nullptr;             // every wait of the session
    NetworkPathSource *paths = nullptr; // network reports
    std::function<int()> spreadMs;      // random extra wait of a reconnect, 0..300 ms
    int keepAliveMs = 0;                // ping interval (and deadline) of both sockets; 0: their own
};

// The live session of one phone window: starts the phone's stream on the business server, holds
// the control socket (acknowledgement, keep-alive, touches), runs the video decoder into the bound
// view, repairs itself after failures and network changes, gives way to another viewer, and sends
// the window's phone commands. GUI thread only; it reports through its published fields.
class DualCast : public QObject, public DizIdoroPhoneViewDelegate
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool framed READ framed NOTIFY framedChanged)
    Q_PROPERTY(int latencyMs READ latencyMs NOTIFY latencyMsChanged)
public:
    enum class ControlConnectOutcome { ack, timeout, failed };

    using Deps = DualCastDeps;

    // Stream request constants.
    static constexpr int kStreamW = 750;
    static constexpr int kStreamH = 1334;
    static constexpr int kGop = 100000;
    static constexpr int kAckTimeoutMs = 5000;
    // The control socket pings this often; a ping with no sign of life from the gateway by the
    // next one drops the socket ("控制断开" and a reconnect).
    static constexpr double kKeepAliveSeconds = 20;

    DualCast(Ticket ticket, qint64 deviceId, QvApi *api, QObject *parent = nullptr, Deps deps = {});
    ~DualCast() override;

    // Published fields: every value set is signalled, in order, also a repeated one.
    QString status() const { return m_status; }
    bool framed() const { return m_framed; }
    StreamQuality quality() const { return m_quality; }
    int latencyMs() const { return m_latencyMs; }
    int touchCount() const { return m_touchCount; }
    qint64 deviceId() const { return m_deviceId; }
    bool isStopping() const { return m_stopping; }
    bool isSuperseded() const { return m_superseded; }
    int attempt() const { return m_attempt; }

    // Hooks for the session's owner; stop() clears them.
    std::function<void(int count)> onTouchCount;
    std::function<void()> onCloudTouch;

    // Wires the view and, the first time, opens the stream.
    void bind(CastViewPort *view);
    // Final teardown; idempotent.
    void stop();

    // Commands of the phone window. They return at once and report through status().
    void ctrl(const QString &action, const QString &title);
    void paste(const QString &text);
    void setQuality(StreamQuality q);

    // A touch mirrored from another window: sent only on an open control socket of a running session.
    void sendMirroredTouch(const QString &text);

    // DizIdoroPhoneViewDelegate
    void cloudPhone(QObject *view, const QString &touch, int x, int y, int finger) override;

    // The touch message, exactly as it goes on the wire.
    static QString touchText(const QString &action, int x, int y, int finger);
    // Whether a text of the control socket acknowledges the connect message.
    static bool isControlAck(const QString &text);
    // A start refused because the phone's stream still runs or is occupied.
    static bool isBusyStartError(const QString &text);
    // Back-off before the reconnect number attempt (0-based): 0, 1, 2, 5, 10, then 30 seconds.
    static int backoffSeconds(int attempt);

signals:
    void statusChanged(const QString &status);
    void framedChanged(bool framed);
    void qualityChanged(StreamQuality quality);
    void latencyMsChanged(int ms);

private:
    struct StartOutcome
    {
        std::optional<StreamOpen> open;
        QString error;
        bool deadTicket = false; // refused as "not signed in": no retry with this ticket can help
    };
    // Whether a failed request's error is the server calling the session's ticket dead.
    static bool isDeadTicket(const std::exception_ptr &error);

    void setStatus(const QString &text);
    void setFramed(bool framed);
    void setLatencyMs(int ms);
    void spawnTask(QCoro::Task<> task);
    static void cancelTask(std::optional<CancelToken> &slot, bool drop);

    // Opening (DualCast.cpp)
    QCoro::Task<> runSession(CancelToken task);
    QCoro::Task<StartOutcome> startStream(CancelToken task);
    void startDecoder();

    // Control channel (DualCastControl.cpp)
    QCoro::Task<bool> connectControl(StreamOpen open, CancelToken task);
    QCoro::Task<> handshakeTimeout(std::shared_ptr<ResumeBox> box, CancelToken done);
    void wireControlCallbacks(PlainWebSocket *ws, const QString &token, const std::shared_ptr<ResumeBox> &box);
    void controlFailed(PlainWebSocket *ws, bool decidedHandshake);
    void controlClosed(PlainWebSocket *ws, bool clean, bool decidedHandshake);
    void tearControl();
    void dropControl();
    void sendTouchPayload(const QString &action, const QString &text);

    // Recovery (DualCastRecovery.cpp)
    void scheduleReconnect();
    QCoro::Task<> reconnectRun(CancelToken task, int delaySeconds);
    void markSuperseded();
    void menuReconnect();
    QCoro::Task<> menuReconnectRun(CancelToken task, QString path);
    void beginReopen();
    QCoro::Task<> reopenRun(CancelToken task);
    QCoro::Task<> reopenFresh(CancelToken task);
    void startPathMonitor();
    void onPathReport(const NetworkPath &path);

    // Commands (DualCastCommands.cpp)
    QCoro::Task<> commandRun(QString path, QString title);
    QCoro::Task<> pasteRun(QString text);

    QString m_status = QStringLiteral("准备");
    bool m_framed = false;
    StreamQuality m_quality = StreamQuality::mid;
    int m_latencyMs = 0;
    int m_touchCount = 0;

    QvApi *m_api;
    Ticket m_ticket;
    qint64 m_deviceId;
    Clock *m_clock;
    QPointer<NetworkPathSource> m_paths; // may go before the session
    std::function<int()> m_spreadMs;
    double m_keepAliveSeconds;

    QPointer<PlainWebSocket> m_control;
    std::shared_ptr<ResumeBox> m_controlBox; // the handshake of m_control while it runs
    WsVideoDecoder *m_video;
    QPointer<QObject> m_viewObject;
    CastViewPort *m_view = nullptr; // valid while m_viewObject lives
    std::optional<StreamOpen> m_opened;
    bool m_stopping = false;
    bool m_superseded = false;
    std::optional<CancelToken> m_sessionTask;
    std::optional<CancelToken> m_reconnectTask;
    int m_attempt = 0;
    bool m_pathMonitoring = false;
    std::optional<bool> m_lastPathSatisfied;
    std::optional<QString> m_lastPathFingerprint;
};
