#include "thumbs/DesktopThumbModel.h"

#include "api/QvApi.h"
#include "async/Async.h"
#include "async/Clock.h"
#include "thumbs/LiveThumbSlots.h"
#include "thumbs/MjpegParser.h"
#include "thumbs/MjpegThumbLoader.h"

DesktopThumbModel::DesktopThumbModel(QObject *parent) : DesktopThumbModel(Services{}, parent) {}

DesktopThumbModel::DesktopThumbModel(Services services, QObject *parent)
    : QObject(parent), m_api(services.api ? services.api : QvApi::shared()),
      m_slots(services.liveSlots ? services.liveSlots : &LiveThumbSlots::shared()),
      m_clock(services.clock ? services.clock : Clock::system()),
      m_stillDecode(std::move(services.stillDecode))
{
}

DesktopThumbModel::~DesktopThumbModel()
{
    stop();
}

QString DesktopThumbModel::startKey(qint64 deviceId, const QString &token, qint64 epoch, bool live)
{
    return QString::number(deviceId) + QLatin1Char('-') + token + QLatin1Char('-') + QString::number(epoch)
           + (live ? QStringLiteral("-true") : QStringLiteral("-false"));
}

void DesktopThumbModel::setImage(const QImage &image)
{
    m_image = image;
    emit imageChanged();
}

void DesktopThumbModel::setHold(bool held)
{
    if (held == m_privacyHold)
        return;
    m_privacyHold = held;
    emit privacyHoldChanged(held);
}

void DesktopThumbModel::stop()
{
    m_background.cancel();
    m_background = CancelToken();
    // The refresh belongs to the start it came from: it must not outlive it.
    m_refresh.cancel();
    m_refresh = CancelToken();
    // A still of this start that still waits for the gate, fetches or decodes must not land.
    m_stills.cancel();
    m_stills = CancelToken();
    if (m_loader) {
        m_loader->setActive(false);
        delete m_loader;
        m_loader = nullptr;
    }
    m_startedFor.clear();
    setHold(false);
    m_slots->release(this);
    ++m_stops;
}

QCoro::Task<> DesktopThumbModel::start(Ticket ticket, qint64 deviceId, qint64 epoch, bool live, CancelToken task)
{
    const QString key = startKey(deviceId, ticket.token, epoch, live);
    if (key == m_startedFor && (m_loader || !live))
        co_return;
    stop();
    m_startedFor = key;
    const CancelToken stills = m_stills;
    // A stop() after this point gives back whatever slot this start holds, and a later start of
    // the same key may take one of its own: from then on this start must not release anything.
    const quint64 run = m_stops;
    const bool personal = ticket.role == Role::personal;
    QPointer<DesktopThumbModel> guard(this);

    if (personal && m_api->isPrivacyHeld(deviceId)) {
        setHold(true);
        setImage({});
        m_background = CancelToken();
        Async::spawn(this, holdPoll(ticket, deviceId, epoch, live, key, m_background));
        co_return;
    }
    if (const std::optional<QByteArray> cached = m_api->cachedThumb(deviceId)) {
        // Decoded before any request goes out, so the card shows it first.
        const QImage picture = co_await StillDecode::run(*cached, m_stillDecode);
        if (!guard || stills.isCancelled())
            co_return;
        if (!picture.isNull())
            setImage(picture);
    }
    if (!live) {
        co_await loadStill(ticket, deviceId, true, stills);
        if (!guard || m_startedFor != key)
            co_return;
        holdAfterFetch(ticket, deviceId, epoch, live, key);
        co_return;
    }

    if (!m_slots->tryAcquire(this)) {
        // Not empty while queued: a still first.
        co_await loadStill(ticket, deviceId, true, stills);
        if (!guard || run != m_stops)
            co_return;
        const bool granted = co_await m_slots->wait(this);
        if (!guard || !granted)
            co_return;
        if (run != m_stops || task.isCancelled()) {
            if (run == m_stops)
                m_slots->release(this);
            co_return;
        }
    }

    const std::optional<QUrl> url = co_await m_api->thumbLiveUrl(ticket, deviceId);
    if (!guard || !m_api)
        co_return;
    if (task.isCancelled() || run != m_stops) {
        if (run == m_stops)
            m_slots->release(this);
        co_return;
    }
    if (personal && m_api->isPrivacyHeld(deviceId)) {
        m_slots->release(this);
        holdAfterFetch(ticket, deviceId, epoch, live, key);
        co_return;
    }
    if (!url) {
        m_slots->release(this);
        co_await loadStill(ticket, deviceId, false, stills);
        if (!guard || m_startedFor != key)
            co_return;
        holdAfterFetch(ticket, deviceId, epoch, live, key);
        co_return;
    }

    m_loader = new MjpegThumbLoader(this);
    connect(m_loader, &MjpegThumbLoader::frame, this, &DesktopThumbModel::applyFrame);
    m_loader->setUrl(*url);
    m_loader->setActive(true);

    m_background = CancelToken();
    Async::spawn(this, softStill(ticket, deviceId, m_background));
    m_refresh = CancelToken();
    Async::spawn(this, refresh(ticket, deviceId, key, m_refresh));
}

bool DesktopThumbModel::holdAfterFetch(const Ticket &ticket, qint64 deviceId, qint64 epoch, bool live,
                                       const QString &key)
{
    if (ticket.role != Role::personal || !m_api->isPrivacyHeld(deviceId))
        return false;
    enterHold(ticket, deviceId, epoch, live, key);
    return true;
}

void DesktopThumbModel::enterHold(const Ticket &ticket, qint64 deviceId, qint64 epoch, bool live, const QString &key)
{
    setHold(true);
    setImage({});
    // Polled like a hold found at start, so the picture returns when the hold ends.
    m_background.cancel();
    m_background = CancelToken();
    Async::spawn(this, holdPoll(ticket, deviceId, epoch, live, key, m_background));
}

QCoro::Task<> DesktopThumbModel::loadStill(Ticket ticket, qint64 deviceId, bool allowReplace,
                                           CancelToken cancel)
{
    if (deviceId <= 0 || cancel.isCancelled())
        co_return;
    // The gate belongs to the client: a queued fetch that wakes after its client was torn down
    // must neither fetch nor hand a slot back to a gate that is gone.
    const QPointer<QvApi> api = m_api;
    QPointer<DesktopThumbModel> guard(this);
    const StillDecode::Decoder decode = m_stillDecode;
    if (!api)
        co_return;
    co_await api->thumbSlots().acquire();
    if (!api)
        co_return;
    // Stopped or gone while queued: the turn goes straight to the next card, nothing is fetched.
    std::optional<QByteArray> bytes;
    if (guard && !cancel.isCancelled())
        bytes = co_await api->fetchThumbBytes(ticket, deviceId, cancel);
    if (!api)
        co_return;
    api->thumbSlots().release();
    if (!guard || cancel.isCancelled() || !bytes)
        co_return;
    const QImage picture = co_await StillDecode::run(*bytes, decode);
    if (!guard || cancel.isCancelled() || picture.isNull())
        co_return;
    // A still never covers a live frame.
    if (!allowReplace && m_frameSeq != 0)
        co_return;
    setImage(picture);
}

QCoro::Task<> DesktopThumbModel::softStill(Ticket ticket, qint64 deviceId, CancelToken token)
{
    QPointer<DesktopThumbModel> guard(this);
    co_await m_clock->sleep(kSoftStillMs, token);
    if (!guard || token.isCancelled() || m_frameSeq != 0)
        co_return;
    co_await loadStill(ticket, deviceId, false, token);
}

QCoro::Task<> DesktopThumbModel::holdPoll(Ticket ticket, qint64 deviceId, qint64 epoch, bool live, QString key,
                                          CancelToken token)
{
    QPointer<DesktopThumbModel> guard(this);
    Clock *clock = m_clock;
    const QPointer<QvApi> api = m_api;
    for (;;) {
        if (token.isCancelled())
            co_return;
        co_await clock->sleep(kHoldPollMs, token);
        if (!guard || !api || token.isCancelled() || m_startedFor != key)
            co_return;
        // Asking for a signed address is how the client learns that the hold has ended.
        co_await api->thumbLiveUrl(ticket, deviceId);
        if (!guard || !api || token.isCancelled() || m_startedFor != key)
            co_return;
        if (api->isPrivacyHeld(deviceId))
            continue;
        setHold(false);
        m_startedFor.clear();
        co_await start(ticket, deviceId, epoch, live);
        co_return;
    }
}

QCoro::Task<> DesktopThumbModel::refresh(Ticket ticket, qint64 deviceId, QString key, CancelToken token)
{
    QPointer<DesktopThumbModel> guard(this);
    Clock *clock = m_clock;
    const QPointer<QvApi> api = m_api;
    for (;;) {
        co_await clock->sleep(kRefreshMs, token);
        if (!guard || !api || token.isCancelled() || m_startedFor != key)
            co_return;
        const std::optional<QUrl> url = co_await api->thumbLiveUrl(ticket, deviceId);
        if (!guard || !api || token.isCancelled() || m_startedFor != key)
            co_return;
        // Every fresh signature reconnects, whether or not the address changed.
        if (url && m_loader)
            m_loader->setUrl(*url);
    }
}

void DesktopThumbModel::applyFrame(const QByteArray &jpeg, const QImage &image)
{
    if (!MjpegParser::isCompleteJpeg(jpeg))
        return;
    const QImage picture = image.isNull() ? MjpegParser::decode(jpeg) : image;
    if (picture.isNull() || picture.width() < 32 || picture.height() < 64)
        return;
    setImage(picture);
    ++m_frameSeq;
    emit frameSeqChanged(m_frameSeq);
}
