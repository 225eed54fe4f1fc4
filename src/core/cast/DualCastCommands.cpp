// The phone window's commands: keys and device commands, paste, and the stream quality.
#include "DualCast.h"

#include "api/CtrlPaths.h"
#include "api/QvApi.h"
#include "async/Async.h"

// Turns the phone window's actions into form requests for the ticket's role and reports each
// outcome through the status. ctrl() and paste() only start a coroutine, which awaits the request
// and then sets a success text or the error's text. Requests are not queued, so with two in flight
// the one finishing last owns the status. Reconnect commands and quality changes take another way,
// through the recovery code that reopens the stream.
void DualCast::ctrl(const QString &action, const QString &title)
{
    const QString path = CtrlPaths::resolve(action, m_ticket.role);
    if (path.contains(QLatin1String("reconnect")) || action.contains(QLatin1String("reconnect"))) {
        menuReconnect();
        return;
    }
    // Commands are never cancelled: each reports its own outcome when it completes.
    spawnTask(commandRun(path, title));
}

QCoro::Task<> DualCast::commandRun(QString path, QString title)
{
    // The session may be destroyed during the wait, so what the request needs is copied to locals
    // first and self is checked before the status is touched.
    QPointer<DualCast> self(this);
    QvApi *api = m_api;
    const Ticket ticket = m_ticket;
    const qint64 id = m_deviceId;
    QString outcome;
    try {
        if (path == QLatin1String("home") || path == QLatin1String("device.home.json")) {
            co_await api->home(ticket, id);
        } else {
            // Built before the wait: a braced list inside a co_await trips GCC 12.
            QvApi::Fields fields;
            // The same device id goes out under all four names.
            for (const char *name : {"id", "sbid", "ids", "sbids"})
                fields.insert(QString::fromLatin1(name), QString::number(id));
            co_await api->deviceForm(ticket, path, fields);
        }
        outcome = title + QStringLiteral("已下发");
    } catch (...) {
        outcome = Async::errorText(std::current_exception());
    }
    if (self)
        setStatus(outcome);
}

void DualCast::paste(const QString &text)
{
    // Whitespace alone counts as empty and sends nothing; " ab " is sent as "ab".
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        setStatus(QStringLiteral("剪贴板是空的"));
        return;
    }
    spawnTask(pasteRun(trimmed));
}

QCoro::Task<> DualCast::pasteRun(QString text)
{
    QPointer<DualCast> self(this);
    QvApi *api = m_api;
    const Ticket ticket = m_ticket;
    const QString idText = QString::number(m_deviceId);
    const QString path = CtrlPaths::resolve(QStringLiteral("paste"), ticket.role);
    QString outcome;
    try {
        QvApi::Fields fields;
        fields.insert(QStringLiteral("id"), idText);
        fields.insert(QStringLiteral("sbid"), idText);
        fields.insert(QStringLiteral("text"), text);
        co_await api->deviceForm(ticket, path, fields);
        outcome = QStringLiteral("已发送到云机");
    } catch (...) {
        outcome = Async::errorText(std::current_exception());
    }
    if (self)
        setStatus(outcome);
}

void DualCast::setQuality(StreamQuality q)
{
    m_quality = q;
    emit qualityChanged(q);
    setStatus(QStringLiteral("清晰度 · ") + StreamQualities::label(q));
    // m_opened is empty before the first opening and after a takeover, so a quality change then
    // cannot start a stream or take the phone back.
    if (!m_stopping && m_opened)
        beginReopen();
}
