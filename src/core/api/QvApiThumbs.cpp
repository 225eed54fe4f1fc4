/*
 * Fetches still JPEG previews of devices and builds addresses for live ones. A still is first
 * sought at the thumbnail gateway through a path signed by the API, and if that brings no real
 * JPEG, through a signed snapshot path on the API's own base. Pictures that pass the check are
 * cached in memory by device id. m_thumbLock guards the gateway, scale, cache, hold table and
 * clock, and is released before every co_await. After each wait the code checks that the client
 * still exists before using its members.
 */
#include "QvApi.h"

#include "ApiJSON.h"
#include "ReplyLimit.h"
#include "JpegCheck.h"
#include "LabHosts.h"
#include "ReplyCheck.h"
#include "async/Async.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <cmath>

namespace {
const QString kPersonalThumbSign = QStringLiteral("client/thumb.sign");
const QString kStaffThumbSign = QStringLiteral("screen/thumb.sign");
const QString kPersonalSnapshotSign = QStringLiteral("client/snapshot.sign");
const QString kStaffSnapshotSign = QStringLiteral("screen/snapshot.sign");
// A hold lasts 45 seconds from the latest mark.
constexpr qint64 kHoldMs = 45'000;

// The destructor covers every early co_return in jpegGet. The QPointer turns null if the reply was
// destroyed first, so nothing is deleted twice.
struct ReplyHolder
{
    QPointer<QNetworkReply> reply;
    ~ReplyHolder()
    {
        if (reply)
            reply->deleteLater();
    }
};

// "scale" as text: a string unchanged, a number as its integer part; anything else is no scale.
QString scaleText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (!v.isDouble())
        return {};
    const double d = v.toDouble();
    // Converting a double outside the range of qint64 is undefined, and 9.2e18 lies just under
    // that limit of about 9.223e18. Within it the fraction is cut off, so 2.9 gives "2".
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        return {};
    return QString::number(qint64(std::trunc(d)));
}

// The phone id a signing request is about: "sbid", else "id", as decimal with an optional sign.
qint64 deviceIdOf(const QvApi::Fields &fields)
{
    // A "sbid" that is present decides alone: if its text is unusable the result is 0 and "id" is
    // not tried. Zero means no device, and signedPath then leaves the holds untouched.
    const auto it = fields.constFind(QStringLiteral("sbid"));
    const QString text = it != fields.cend() ? *it : fields.value(QStringLiteral("id"));
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    if (i == text.size())
        return 0;
    for (qsizetype k = i; k < text.size(); ++k) {
        // isDigit also accepts the digits of other scripts, hence the limit to ASCII.
        if (!text[k].isDigit() || text[k].unicode() > 127)
            return 0;
    }
    bool ok = false;
    // Too many digits for 64 bits clear ok, and the id becomes 0.
    const qint64 id = text.toLongLong(&ok);
    return ok ? id : 0;
}
} // namespace

// ---- gateway

QCoro::Task<> QvApi::ensureThumbGateway(Ticket ticket)
{
    {
        // Once settled, the gateway is kept until resetThumbState. The inner block frees the lock
        // before the request below suspends. Overlapping first calls each ask the server, and the
        // last commit stays.
        QMutexLocker lock(&m_thumbLock);
        if (m_thumbGw)
            co_return;
    }
    QPointer<QvApi> self(this);
    const QString path = ticket.role == Role::staff ? QStringLiteral("admin/stream_config.json")
                                                    : QStringLiteral("client/stream_config");
    QJsonObject reply;
    try {
        reply = co_await get(ticket.apiBase, path, ticket.token);
    } catch (...) {
        reply = {}; // no configuration: the fallback address below
    }
    if (!self)
        co_return;
    const QJsonValue data = reply.value(QLatin1String("data"));
    QString address;
    QString scale;
    if (data.isObject()) {
        const QJsonObject d = data.toObject();
        address = ApiJSON::asString(d.value(QLatin1String("gatewayBaseUrl"))).value_or(QString());
        scale = scaleText(d.value(QLatin1String("scale")));
    }
    commitThumbGateway(address, scale, ticket);
}

// An empty scale keeps the one already known, while the gateway is always replaced. The address is
// worked out before the lock is taken, so the lock covers only the assignments.
void QvApi::commitThumbGateway(const QString &raw, const QString &scale, const Ticket &ticket)
{
    const QString gateway = normalizeThumbGateway(raw, ticket);
    QMutexLocker lock(&m_thumbLock);
    if (!scale.isEmpty())
        m_thumbScale = scale;
    m_thumbGw = gateway;
}

// The result is never empty. Trailing slashes go, because joinMedia supplies the one in front of
// the path; a value made only of slashes therefore counts as missing. The fallback is the host of
// the ticket's API base, or the local machine if that has none, on port 60009.
QString QvApi::normalizeThumbGateway(const QString &raw, const Ticket &ticket)
{
    QString text = raw.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (!text.isEmpty())
        return text;
    const QUrl base(ticket.apiBase.trimmed());
    QString host = base.isValid() ? base.host() : QString();
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    else if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 literal needs its brackets
    return QStringLiteral("http://") + host + QStringLiteral(":60009");
}

// Holds no value until a configuration attempt has been committed, and again after
// resetThumbState.
std::optional<QString> QvApi::thumbGateway() const
{
    QMutexLocker lock(&m_thumbLock);
    return m_thumbGw;
}

QString QvApi::thumbScale() const
{
    QMutexLocker lock(&m_thumbLock);
    return m_thumbScale;
}

// ---- signing and joining

QCoro::Task<QString> QvApi::signedPath(Ticket ticket, QString path, Fields fields, CancelToken cancel)
{
    // Every failure, from a lost connection to a reply without "url", ends as an empty string,
    // which joinMedia and thumbLiveUrl treat as no address.
    QPointer<QvApi> self(this);
    const qint64 id = deviceIdOf(fields);
    QJsonObject reply;
    try {
        reply = co_await formRequest(QByteArrayLiteral("POST"), ticket.apiBase, path, fields, ticket.token,
                                     cancel);
    } catch (...) {
        reply = {};
    }
    if (!self)
        co_return QString();
    const QJsonValue data = reply.value(QLatin1String("data"));
    const QString url = data.isObject()
                            ? ApiJSON::asString(data.toObject().value(QLatin1String("url"))).value_or(QString())
                            : QString();
    const QString msg = ApiJSON::asString(reply.value(QLatin1String("msg"))).value_or(QString());
    // For personal tickets the signing reply also tells the state of the device: an address lifts
    // the hold, and a message about maintenance starts or renews it. Any other outcome, a failed
    // request included, leaves the hold as it was.
    if (ticket.role == Role::personal && id >= 1) {
        if (!url.isEmpty())
            markPrivacyHold(id, false);
        else if (msg.contains(QStringLiteral("维护")))
            markPrivacyHold(id, true);
    }
    co_return url;
}

// A full http or https address is taken as it stands and base is ignored. Otherwise exactly one
// slash ends up between base and path, so base "B/" with "a.jpg" gives "B/a.jpg". An empty path
// gives nothing.
std::optional<QUrl> QvApi::joinMedia(const QString &base, const QString &path)
{
    QString p = path.trimmed();
    if (p.isEmpty())
        return std::nullopt;
    if (p.startsWith(QLatin1String("http://")) || p.startsWith(QLatin1String("https://"))) {
        const QUrl u(p, QUrl::StrictMode);
        return u.isValid() ? std::optional<QUrl>(u) : std::nullopt;
    }
    // Eight characters are removed, not nine, so the second slash stays: "/backend/a.jpg" becomes
    // "/a.jpg".
    if (p.startsWith(QLatin1String("/backend/")))
        p.remove(0, 8);
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    QString b = base.trimmed();
    qsizetype begin = 0;
    qsizetype end = b.size();
    while (begin < end && b.at(begin) == QLatin1Char('/'))
        ++begin;
    while (end > begin && b.at(end - 1) == QLatin1Char('/'))
        --end;
    // Strict mode makes a malformed address invalid, where the tolerant default would try to
    // repair it.
    const QUrl u(b.mid(begin, end - begin) + p, QUrl::StrictMode);
    return u.isValid() ? std::optional<QUrl>(u) : std::nullopt;
}

// ---- privacy hold

void QvApi::setThumbClock(Clock *clock)
{
    QMutexLocker lock(&m_thumbLock);
    // Null brings back the system clock, so the hold methods can use the pointer unchecked.
    m_thumbClock = clock ? clock : Clock::system();
}

// Marking again restarts the time: a hold set at 0 s and renewed at 30 s runs until 75 s. It takes
// m_thumbLock itself, and its callers do not hold the lock.
void QvApi::markPrivacyHold(qint64 deviceId, bool held)
{
    if (deviceId < 1)
        return;
    QMutexLocker lock(&m_thumbLock);
    if (held)
        m_privacyHoldUntil.insert(deviceId, m_thumbClock->now().addMSecs(kHoldMs));
    else
        m_privacyHoldUntil.remove(deviceId);
}

// Not const, because an expired entry is erased when someone asks about it; no timer clears the
// table. At exactly 45 seconds the hold is already over.
bool QvApi::isPrivacyHeld(qint64 deviceId)
{
    QMutexLocker lock(&m_thumbLock);
    const auto it = m_privacyHoldUntil.constFind(deviceId);
    if (it == m_privacyHoldUntil.cend())
        return false;
    if (m_thumbClock->now() < *it)
        return true;
    m_privacyHoldUntil.erase(it);
    return false;
}

// ---- still thumbnails

QNetworkAccessManager *QvApi::thumbSession()
{
    // Separate from the business session so pictures never queue behind (or in front of) API
    // calls; it has no disk cache.
    if (!m_thumbSession)
        m_thumbSession = new QNetworkAccessManager(this);
    return m_thumbSession;
}

// transferMs limits the time without progress and overallMs the whole request. Zero switches the
// first off but makes the second abort almost at once. Requests already running keep their old
// limits.
void QvApi::setThumbTimeouts(int transferMs, int overallMs)
{
    m_thumbTransferMs = transferMs;
    m_thumbOverallMs = overallMs;
}

bool QvApi::isRealJpeg(QByteArrayView bytes)
{
    return JpegCheck::isRealJpeg(bytes);
}

std::optional<QSize> QvApi::jpegPixelSize(QByteArrayView bytes)
{
    return JpegCheck::jpegPixelSize(bytes);
}

// Every kind of failure gives nullopt, without a reason. The bytes are not checked to be a JPEG
// here; fetchThumbBytes does that before it caches them.
QCoro::Task<std::optional<QByteArray>> QvApi::jpegGet(QUrl url, bool rejectPlaceholder, CancelToken cancel)
{
    if (!LabHosts::isFetchableUrl(url) || cancel.isCancelled())
        co_return std::nullopt;
    QPointer<QvApi> self(this);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "image/jpeg");
    request.setTransferTimeout(m_thumbTransferMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    ReplyCheck::acceptCompressed(request);
    ReplyHolder holder;
    holder.reply = thumbSession()->get(request);
    // The transfer timeout starts anew whenever data arrives, so a slow trickle could go on
    // indefinitely; this timer bounds the total. With the reply as its context, it lapses when the
    // reply is destroyed.
    QTimer::singleShot(m_thumbOverallMs, holder.reply, [r = holder.reply] {
        if (r)
            r->abort();
    });
    const ReplyLimit limit(holder.reply, ReplyLimit::kImageBytes); // a refused one ends with an error
    co_await Async::finished(holder.reply, cancel);
    if (!self || !holder.reply)
        co_return std::nullopt;
    QNetworkReply *reply = holder.reply;
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Only 200 will do; other success codes are refused as well.
    if (!statusAttr.isValid() || statusAttr.toInt() != 200 || reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    const QByteArray type = reply->rawHeader("Content-Type").toLower();
    if (type.contains("application/json"))
        co_return std::nullopt;
    if (rejectPlaceholder && reply->rawHeader("X-Snapshot-Status").toLower() == "placeholder")
        co_return std::nullopt;
    const QByteArray raw = reply->readAll();
    if (ReplyCheck::transferFailure(reply, raw.size()))
        co_return std::nullopt;
    QByteArray body = std::move(ReplyCheck::decodedBody(reply, raw, ReplyLimit::kImageBytes).bytes);
    if (body.isEmpty())
        co_return std::nullopt;
    // Reading leaves up to twice the picture's size reserved, and the still cache keeps a
    // picture of every phone ever shown.
    body.squeeze();
    co_return body;
}

QCoro::Task<std::optional<QByteArray>> QvApi::fetchThumbBytes(Ticket ticket, qint64 sbid, CancelToken cancel)
{
    // A fetch whose card has already gone asks nothing; one cancelled later aborts the request
    // in flight, which then yields nothing.
    if (sbid < 1 || cancel.isCancelled())
        co_return std::nullopt;
    QPointer<QvApi> self(this);
    co_await ensureThumbGateway(ticket);
    if (!self || cancel.isCancelled())
        co_return std::nullopt;
    // Copied under the lock, since resetThumbState or another commit may change the members while
    // the signing request is pending.
    QString gateway;
    QString scale;
    {
        QMutexLocker lock(&m_thumbLock);
        gateway = m_thumbGw.value_or(QString());
        scale = m_thumbScale;
    }
    const QString id = QString::number(sbid);
    const bool staff = ticket.role == Role::staff;

    if (!gateway.isEmpty()) {
        Fields fields;
        fields.insert(QStringLiteral("sbid"), id);
        fields.insert(QStringLiteral("scale"), scale);
        const QString url =
            co_await signedPath(ticket, staff ? kStaffThumbSign : kPersonalThumbSign, fields, cancel);
        if (!self)
            co_return std::nullopt;
        // A failed signing gives an empty url and so no address here, and control falls through to
        // the snapshot below.
        if (const auto u = joinMedia(gateway, url)) {
            const auto bytes = co_await jpegGet(*u, true, cancel);
            if (!self)
                co_return std::nullopt;
            if (bytes && isRealJpeg(*bytes)) {
                QMutexLocker lock(&m_thumbLock);
                m_thumbCache.insert(sbid, *bytes);
                co_return bytes;
            }
        }
    }
    // Cancelling also ends the gateway attempt without a picture, and that must not set off a
    // second request.
    if (cancel.isCancelled())
        co_return std::nullopt;

    Fields fields;
    fields.insert(QStringLiteral("sbid"), id);
    fields.insert(QStringLiteral("w"), QStringLiteral("200"));
    const QString url =
        co_await signedPath(ticket, staff ? kStaffSnapshotSign : kPersonalSnapshotSign, fields, cancel);
    if (!self)
        co_return std::nullopt;
    // The snapshot path belongs to the API base, not to the gateway used above.
    const auto u = joinMedia(ticket.apiBase, url);
    if (!u)
        co_return std::nullopt;
    // Placeholders are accepted this time, as there is no further source to try.
    const auto bytes = co_await jpegGet(*u, false, cancel);
    if (!self || !bytes || !isRealJpeg(*bytes))
        co_return std::nullopt;
    QMutexLocker lock(&m_thumbLock);
    m_thumbCache.insert(sbid, *bytes);
    co_return bytes;
}

// Entries carry no age: a picture stays until a newer fetch replaces it or it is invalidated or
// reset. The caller gets its own QByteArray, which remains valid after the lock is released.
std::optional<QByteArray> QvApi::cachedThumb(qint64 sbid) const
{
    QMutexLocker lock(&m_thumbLock);
    const auto it = m_thumbCache.constFind(sbid);
    if (it == m_thumbCache.cend())
        return std::nullopt;
    return *it;
}

// Drops the picture but cancels nothing, so a fetch already in flight can store a new one
// afterwards.
void QvApi::invalidateThumb(qint64 sbid)
{
    if (sbid < 1)
        return;
    QMutexLocker lock(&m_thumbLock);
    m_thumbCache.remove(sbid);
}

// Makes the next fetch ask for the gateway again. The scale and the privacy holds are kept.
void QvApi::resetThumbState()
{
    QMutexLocker lock(&m_thumbLock);
    m_thumbCache.clear();
    m_thumbGw.reset();
}

// ---- live thumbnail address

QCoro::Task<std::optional<QUrl>> QvApi::thumbLiveUrl(Ticket ticket, qint64 sbid)
{
    if (sbid <= 0)
        co_return std::nullopt;
    QPointer<QvApi> self(this);
    co_await ensureThumbGateway(ticket);
    if (!self)
        co_return std::nullopt;
    QString gateway;
    QString scale;
    {
        QMutexLocker lock(&m_thumbLock);
        gateway = m_thumbGw.value_or(QString());
        scale = m_thumbScale;
    }
    if (gateway.isEmpty())
        co_return std::nullopt;
    Fields fields;
    fields.insert(QStringLiteral("sbid"), QString::number(sbid));
    fields.insert(QStringLiteral("scale"), scale);
    // Uses the same signing path as the still picture, but without a cancel token.
    QString url = co_await signedPath(ticket, ticket.role == Role::staff ? kStaffThumbSign : kPersonalThumbSign, fields);
    if (!self || url.isEmpty())
        co_return std::nullopt;
    // The signed still path becomes the live one by swapping this part, so "/phone-snapshot/7"
    // turns into "/stream/7". A path without it stays unchanged.
    url.replace(QStringLiteral("phone-snapshot"), QStringLiteral("stream"));
    const auto u = joinMedia(gateway, url);
    // The address is handed out and not fetched here, so it gets the check that jpegGet makes for
    // stills.
    if (!u || !LabHosts::isFetchableUrl(*u))
        co_return std::nullopt;
    co_return u;
}
