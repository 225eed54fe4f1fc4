// The conversation: opening, the 5-second poll, merging and sending text.
#include "SupportConversation.h"

#include "SupportDesktop.h"
#include "api/ApiJSON.h"
#include "api/QvApi.h"
#include "async/Async.h"
#include "async/Clock.h"
#include "session/SessionStore.h"

#include <QWidget>

// The switch has no default branch, so a compiler that checks enum switches can point out a Link
// value added later.
QColor SupportConversation::mark(Link link)
{
    switch (link) {
    case Link::live:
        return QColor(0, 229, 200);
    case Link::drop:
        return QColor(232, 163, 61);
    case Link::idle:
        break;
    }
    return QColor(139, 148, 163);
}

SupportConversation::SupportConversation(QvApi *api, SessionStore *session, Options options, QObject *parent)
    : QObject(parent), m_api(api), m_session(session),
      m_clock(options.clock ? options.clock : Clock::system()),
      m_desktop(options.desktop ? options.desktop : SupportDesktop::system())
{}

SupportConversation::~SupportConversation()
{
    // Ends the poll timer's wait; requests in flight finish on their own and find us gone.
    m_stop.cancel();
}

void SupportConversation::setDialogParent(QWidget *parent)
{
    m_dialogParent = parent;
}

void SupportConversation::start()
{
    if (m_started)
        return;
    m_started = true;
    Async::spawn(this, boot());
    Async::spawn(this, pollLoop());
}

void SupportConversation::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged(m_text);
}

void SupportConversation::setPreview(std::optional<CsPreview> preview)
{
    // Sameness goes by id alone and is decided before the move overwrites the old value. Replacing
    // id 7 with another 7 stores it silently, while 7 to 8, or 7 to none, emits, and listeners
    // then read the new preview.
    const bool same = (!m_preview && !preview) || (m_preview && preview && m_preview->id == preview->id);
    m_preview = std::move(preview);
    if (!same)
        emit previewChanged();
}

bool SupportConversation::personal() const
{
    return personalTicket().has_value();
}

bool SupportConversation::canSend() const
{
    return personal() && !m_sending && !m_text.trimmed().isEmpty();
}

// Returns a copy, so a coroutine that took it before a wait keeps the same account and token even
// if the session changes or goes away meanwhile.
std::optional<Ticket> SupportConversation::personalTicket() const
{
    if (!m_session)
        return std::nullopt;
    const std::optional<Ticket> &ticket = m_session->ticket();
    if (!ticket || ticket->role != Role::personal)
        return std::nullopt;
    return ticket;
}

void SupportConversation::setSending(bool on)
{
    if (m_sending == on)
        return;
    m_sending = on;
    emit sendingChanged(on);
}

void SupportConversation::setBooting(bool on)
{
    if (m_booting == on)
        return;
    m_booting = on;
    emit bootingChanged(on);
}

void SupportConversation::setErr(const QString &err)
{
    if (m_err == err)
        return;
    m_err = err;
    emit errChanged(err);
}

// Polls report here again and again; emitting only on a change keeps a run of good ones from
// signalling every five seconds.
void SupportConversation::setLink(Link link)
{
    if (m_link == link)
        return;
    m_link = link;
    emit linkChanged(link);
}

void SupportConversation::setPickOpen(bool open)
{
    if (m_pickOpen == open)
        return;
    m_pickOpen = open;
    emit pickOpenChanged(open);
}

// Opens the thread with a POST, then asks for the history from id 0. m_booting stays true across
// both waits, which keeps poll() from sending a request of its own before the opening is settled.
QCoro::Task<> SupportConversation::boot()
{
    QPointer<SupportConversation> self(this);
    const std::optional<Ticket> ticket = personalTicket();
    if (!ticket) {
        // m_booting starts out true, so it has to be cleared here too, or an account without a
        // conversation would seem to be opening for good.
        setBooting(false);
        setLink(Link::idle);
        if (m_session && m_session->ticket() && m_session->ticket()->role == Role::staff)
            setErr(kStaffText);
        co_return;
    }
    setBooting(true);
    setErr(QString());

    QPointer<QvApi> api(m_api);
    bool opened = false;
    if (api) {
        const QByteArray method("POST");
        const QString path = QStringLiteral("cs/thread");
        try {
            const QJsonObject reply =
                co_await api->formRequest(method, ticket->apiBase, path, {}, ticket->token);
            opened = ApiJSON::envelopeOk(reply);
        } catch (...) {
            // A failed opening shows as a dropped link; the poll goes on.
        }
    }
    if (!self)
        co_return;
    QvApi::CsPoll history;
    if (api)
        history = co_await api->csPoll(*ticket, 0);
    if (!self)
        co_return;
    setBooting(false);
    // Both steps must succeed. After a failed POST the history is still fetched but not merged,
    // and the link shows drop until a later poll or send succeeds.
    if (opened && history.ok) {
        setLink(Link::live);
        merge(history.messages, true);
    } else {
        setLink(Link::drop);
    }
}

QCoro::Task<> SupportConversation::poll()
{
    QPointer<SupportConversation> self(this);
    const std::optional<Ticket> ticket = personalTicket();
    QPointer<QvApi> api(m_api);
    if (m_booting || !ticket || !api)
        co_return;
    const qint64 after = m_thread.pollAfter();
    const QvApi::CsPoll result = co_await api->csPoll(*ticket, after);
    if (!self)
        co_return;
    if (result.ok) {
        setLink(Link::live);
        merge(result.messages, true);
    } else {
        setLink(Link::drop);
    }
}

void SupportConversation::merge(const QList<CsMsg> &incoming, bool fromPoll)
{
    const QList<int> rows = m_thread.merge(incoming, fromPoll);
    if (!rows.isEmpty())
        emit rowsInserted(rows);
}

QCoro::Task<> SupportConversation::send()
{
    QPointer<SupportConversation> self(this);
    const QString body = m_text.trimmed();
    const std::optional<Ticket> ticket = personalTicket();
    QPointer<QvApi> api(m_api);
    // One send at a time: a second Return or click while one is in flight does nothing.
    if (body.isEmpty() || !ticket || !api || m_sending)
        co_return;
    // Set with no wait between the guard above and here, so a second call already finds m_sending
    // true.
    setSending(true);
    setErr(QString());
    const QvApi::CsPosted posted = co_await api->csSend(*ticket, body);
    if (!self)
        co_return;
    setSending(false);
    // A returned message is the sign of success and is shown without waiting for the next poll. On
    // failure the text stays in place for another try, and the link is left as it was.
    if (posted.msg) {
        setText(QString());
        merge({*posted.msg}, false);
        setLink(Link::live);
    } else {
        setErr(posted.err.isEmpty() ? QStringLiteral("发送失败") : posted.err);
    }
}

QCoro::Task<> SupportConversation::pollLoop()
{
    QPointer<SupportConversation> self(this);
    // Copied into the coroutine frame, because the members may be destroyed while the wait is
    // pending.
    Clock *clock = m_clock;
    const CancelToken stop = m_stop;
    for (;;) {
        // A cancelled wait means the conversation is being destroyed: touch nothing.
        const bool due = co_await clock->sleep(kPollMs, stop);
        if (!due || !self)
            co_return;
        // Spawned rather than awaited, so a slow answer does not hold up the timer: while one
        // takes 12 seconds, two more polls start, and merge() may be handed the same messages more
        // than once.
        Async::spawn(this, poll());
    }
}
