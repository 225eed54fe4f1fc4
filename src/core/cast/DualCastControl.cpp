// The control socket of a phone session: handshake with its 5-second limit, keep-alive,
// failures and takeover, and the touches.
#include "DualCast.h"

#include "MediaProtocol.h"
#include "PlainWebSocket.h"
#include "async/Async.h"
#include "async/Clock.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>

// Delivers the outcome of one handshake exactly once: the first resolve() wins, later ones do
// nothing. GUI thread only.
class ResumeBox : public QObject
{
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    DualCast::ControlConnectOutcome outcome() const { return m_outcome; }
    // true when this call decided the outcome
    bool resolve(DualCast::ControlConnectOutcome outcome)
    {
        if (m_done)
            return false;
        m_done = true;
        m_outcome = outcome;
        m_finished.cancel(); // the time-out has nothing left to do
        emit resolved();
        return true;
    }
    CancelToken finishedToken() const { return m_finished; }

signals:
    void resolved();

private:
    bool m_done = false;
    DualCast::ControlConnectOutcome m_outcome = DualCast::ControlConnectOutcome::failed;
    CancelToken m_finished;
};

bool DualCast::isControlAck(const QString &text)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject top = doc.object();
    const QJsonValue actionValue = top.value(QLatin1String("action"));
    const QString action = actionValue.isString() ? actionValue.toString() : QString();
    const QJsonValue bodyValue = top.value(QLatin1String("body"));
    const bool ok = bodyValue.isObject() && bodyValue.toObject().value(QLatin1String("ok")) == QJsonValue(true);
    // An integer only: a fraction or a text is no picture width.
    const auto intOf = [](const QJsonValue &v) -> std::optional<qint64> {
        if (!v.isDouble())
            return std::nullopt;
        const double d = v.toDouble();
        if (d != std::floor(d) || std::abs(d) > 9.0e15)
            return std::nullopt;
        return qint64(d);
    };
    std::optional<qint64> w;
    if (bodyValue.isObject())
        w = intOf(bodyValue.toObject().value(QLatin1String("w")));
    if (!w)
        w = intOf(top.value(QLatin1String("w")));
    return action == QLatin1String("websocket/connect") || ok || w.value_or(0) >= 1;
}

QCoro::Task<bool> DualCast::connectControl(StreamOpen open, CancelToken task)
{
    QPointer<DualCast> self(this);
    const QUrl url(open.ws, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        co_return false;
    tearControl();

    auto *ws = new PlainWebSocket(this);
    auto box = std::make_shared<ResumeBox>();
    m_control = ws;
    m_controlBox = box;
    wireControlCallbacks(ws, open.mediaToken, box);
    ws->connect(url);
    spawnTask(handshakeTimeout(box, box->finishedToken()));

    if (!box->isDone())
        co_await qCoro(box.get(), &ResumeBox::resolved);
    if (!self)
        co_return false;
    const ControlConnectOutcome outcome = box->outcome();
    if (m_controlBox == box)
        m_controlBox.reset();

    if (outcome == ControlConnectOutcome::ack) {
        // Only the socket this handshake opened is kept alive; a newer one is not ours to touch.
        if (m_control != ws || m_stopping)
            co_return false;
        ws->startKeepAlive(m_keepAliveSeconds);
        co_return true;
    }
    // A cancelled handshake must leave a newer socket alone and say nothing.
    if (m_control == ws)
        tearControl();
    if (outcome == ControlConnectOutcome::timeout && !task.isCancelled() && !m_stopping)
        setStatus(QStringLiteral("控制连接超时"));
    co_return false;
}

QCoro::Task<> DualCast::handshakeTimeout(std::shared_ptr<ResumeBox> box, CancelToken done)
{
    co_await m_clock->sleep(kAckTimeoutMs, done);
    box->resolve(ControlConnectOutcome::timeout);
}

void DualCast::wireControlCallbacks(PlainWebSocket *ws, const QString &token, const std::shared_ptr<ResumeBox> &box)
{
    // The socket's callbacks run on this thread; they hold the box, never the session.
    ws->onOpen = [ws, token] { ws->send(QString::fromUtf8(MediaProtocol::connectMessage(token))); };
    ws->onText = [weakBox = std::weak_ptr<ResumeBox>(box)](const QString &text) {
        if (!isControlAck(text))
            return;
        if (const auto b = weakBox.lock())
            b->resolve(ControlConnectOutcome::ack);
    };
    QPointer<DualCast> self(this);
    ws->onFailure = [self, ws, weakBox = std::weak_ptr<ResumeBox>(box)](const QString &) {
        const auto b = weakBox.lock();
        const bool decided = b && b->resolve(ControlConnectOutcome::failed);
        if (self)
            self->controlFailed(ws, decided);
    };
    ws->onClose = [self, ws, weakBox = std::weak_ptr<ResumeBox>(box)](bool clean, const std::optional<QString> &) {
        const auto b = weakBox.lock();
        const bool decided = b && b->resolve(ControlConnectOutcome::failed);
        if (self)
            self->controlClosed(ws, clean, decided);
    };
}

// decidedHandshake: the failure ended a handshake still waiting; that handshake reports it
// ("控制连接失败" and one reconnect), so it is not reported twice.
void DualCast::controlFailed(PlainWebSocket *ws, bool decidedHandshake)
{
    if (m_stopping || m_superseded || m_control != ws)
        return;
    dropControl();
    if (decidedHandshake)
        return;
    setStatus(QStringLiteral("控制断开"));
    scheduleReconnect();
}

void DualCast::controlClosed(PlainWebSocket *ws, bool clean, bool decidedHandshake)
{
    if (m_stopping)
        return;
    const bool current = m_control == ws;
    if (current)
        dropControl();
    if (clean) {
        // The gateway ends a socket cleanly only when another viewer took the phone.
        markSuperseded();
        return;
    }
    if (m_superseded || !current || decidedHandshake)
        return;
    setStatus(QStringLiteral("控制断开"));
    scheduleReconnect();
}

void DualCast::tearControl()
{
    PlainWebSocket *ws = m_control;
    m_control = nullptr;
    if (const auto box = std::exchange(m_controlBox, nullptr))
        box->resolve(ControlConnectOutcome::failed);
    if (ws) {
        ws->invalidate(); // no callback follows
        ws->deleteLater();
    }
}

// A socket that failed or refused a touch: forgotten and released, without a close of its own.
void DualCast::dropControl()
{
    tearControl();
}

// ---- touches

void DualCast::cloudPhone(QObject *, const QString &touch, int x, int y, int finger)
{
    ++m_touchCount;
    if (onTouchCount)
        onTouchCount(m_touchCount);
    if (touch == QLatin1String("touch/down") && onCloudTouch)
        onCloudTouch();
    const QString text = touchText(touch, x, y, finger);
    sendTouchPayload(touch, text);
    CastTouchMirror *mirror = CastTouchMirror::installed();
    if (mirror && mirror->syncOn())
        mirror->mirrorTouch(m_deviceId, text);
}

void DualCast::sendTouchPayload(const QString &, const QString &text)
{
    if (!m_control)
        return; // no stream yet: the touch goes nowhere
    if (m_control->isOpen()) {
        if (m_stopping)
            return;
        if (m_control->send(text))
            return;
    }
    // The socket exists but cannot carry the touch.
    dropControl();
    setStatus(QStringLiteral("控制断开"));
    scheduleReconnect();
}

void DualCast::sendMirroredTouch(const QString &text)
{
    if (m_control && m_control->isOpen() && !m_stopping)
        m_control->send(text);
}

#include "DualCastControl.moc"
