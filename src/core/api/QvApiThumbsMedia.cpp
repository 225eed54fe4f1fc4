/*
 * Fetches a screenshot and saves it to disk, uploads an avatar and downloads one, as coroutines
 * that suspend while the network works. For a screenshot, control runs from the business API's
 * answer to a joined address, the download in snapBytes, the cache under m_thumbLock and last the
 * file. The network steps share an order that must hold: attach the ReplyLimit before suspending,
 * await the end, check that this object and the reply still exist, and only then read and decode
 * the body. Avatar downloads report failure as an empty optional, the other paths by throwing.
 */
#include "QvApi.h"

#include "ApiJSON.h"
#include "ReplyLimit.h"
#include "LabHosts.h"
#include "Multipart.h"
#include "ReplyCheck.h"
#include "async/Async.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>

namespace {
// Inclusive limit in bytes: 524,288 (512 * 1024) passes, 524,289 is refused before a request is
// built.
constexpr qsizetype kAvatarLimit = 524'288;

// Releases the reply on every way out of a coroutine, a throw included. The QPointer turns null if
// the reply is destroyed during a suspension, so callers test it after each wait.
struct ReplyHolder
{
    QPointer<QNetworkReply> reply;
    ~ReplyHolder()
    {
        // Not a plain delete: the coroutine may be resumed from the reply's finished signal, where
        // Qt forbids deleting the sender.
        if (reply)
            reply->deleteLater();
    }
};

ApiError msgError(const char *utf8)
{
    return ApiError::message(QString::fromUtf8(utf8));
}

// A failure of the connection itself (no HTTP status came back), with Qt's text; a time-out that
// nobody asked for is reported as such, not as a cancel.
TransportError transportError(QNetworkReply *reply, bool timedOut, bool redirected)
{
    // An abort by ReplyLimit also leaves OperationCanceledError, so callers must ask tooLarge()
    // first or an oversized reply would be named a time-out.
    if (timedOut || reply->error() == QNetworkReply::OperationCanceledError)
        return TransportError(QNetworkReply::TimeoutError, QNetworkReply::tr("Operation timed out"));
    return TransportError(reply->error(), ReplyCheck::connectionErrorText(reply, redirected));
}

// "<id>-2026-01-02T030405Z.jpg", then "-2", "-3", … before ".jpg" when the name is taken, so a
// second screenshot in the same second never replaces the first.
QString writeNewFile(const QDir &dir, const QString &stem, const QByteArray &bytes)
{
    for (int n = 1;; ++n) {
        const QString suffix = n == 1 ? QString() : QLatin1Char('-') + QString::number(n);
        const QString name = stem + suffix + QStringLiteral(".jpg");
        const QString path = dir.filePath(name);
        QFile file(path);
        // NewOnly makes the existence test and the creation one step, so a file that appears in
        // between is not overwritten.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Only a taken name leads to another try; a missing permission or a full disk throws
            // at once. The last name tried ends in "-10000".
            if (file.exists() && n < 10000)
                continue;
            throw QvError(file.errorString());
        }
        // write() may only fill Qt's buffer, so flush() is needed to bring out a disk error while
        // the file can still be removed.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            // Taken before close() and remove(), which can reset the error text.
            const QString error = file.errorString();
            file.close();
            file.remove(); // no half-written picture left behind
            throw QvError(error);
        }
        file.close();
        return path;
    }
}
} // namespace

// ---- screenshots

QCoro::Task<QUrl> QvApi::saveSnapshot(Ticket ticket, qint64 sbid)
{
    // The object may be destroyed while the coroutine is suspended, so members are touched after a
    // co_await only once this pointer has been tested.
    QPointer<QvApi> self(this);
    co_await ensureThumbGateway(ticket);
    if (!self)
        throw goneError();
    const QString gateway = thumbGateway().value_or(QString());
    if (gateway.isEmpty())
        throw msgError("截图网关未配置");

    const QString path = ticket.role == Role::staff ? QStringLiteral("screen/thumb.sign")
                                                    : QStringLiteral("client/thumb.sign");
    // Straight through formRequest: a screenshot neither sets nor clears the privacy hold.
    Fields fields;
    fields.insert(QStringLiteral("sbid"), QString::number(sbid));
    fields.insert(QStringLiteral("scale"), QStringLiteral("100"));
    const QJsonObject reply = co_await formRequest(QByteArrayLiteral("POST"), ticket.apiBase, path, fields, ticket.token);
    if (!self)
        throw goneError();
    // A refusal carries the server's own msg when there is one, else a fixed text.
    if (!ApiJSON::envelopeOk(reply)) {
        const QString msg = ApiJSON::asString(reply.value(QLatin1String("msg"))).value_or(QString());
        throw ApiError::message(msg.isEmpty() ? QStringLiteral("截图接口失败") : msg);
    }
    const QJsonValue data = reply.value(QLatin1String("data"));
    const QString url = data.isObject()
                            ? ApiJSON::asString(data.toObject().value(QLatin1String("url"))).value_or(QString())
                            : QString();
    const auto u = joinMedia(gateway, url);
    // The address comes from the server's answer, so it must both join to a URL and pass the host
    // check before it is requested.
    if (!u || !LabHosts::isFetchableUrl(*u))
        throw msgError("截图地址无效");

    // Throws unless a real JPEG came back, so an error page reaches neither the cache nor the
    // disk.
    const QByteArray bytes = co_await snapBytes(*u);
    if (!self)
        throw goneError();
    QDateTime now;
    {
        // Covers just the cache and the clock. No co_await or file work may move into this block,
        // or other users of the lock would wait for it.
        QMutexLocker lock(&m_thumbLock);
        // Cached before the file is written: the card shows the new picture even if saving fails.
        m_thumbCache.insert(sbid, bytes);
        now = m_thumbClock->now();
    }

    const QString pictures = !m_picturesFolder.isEmpty()
                                 ? m_picturesFolder
                                 : QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        throw msgError("找不到图片文件夹");
    const QString folder = QDir(pictures).filePath(QStringLiteral("Zelqora/截图"));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw QvError(QStringLiteral("无法创建文件夹：") + QDir::toNativeSeparators(folder));

    // UTC keeps names independent of the local time zone, and Windows allows no colon in a file
    // name: sbid 7 at 03:04:05 gives "7-2026-01-02T030405Z".
    QString stamp = now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    stamp.remove(QLatin1Char(':'));
    const QString file = writeNewFile(QDir(folder), QString::number(sbid) + QLatin1Char('-') + stamp, bytes);
    co_return QUrl::fromLocalFile(file);
}

QCoro::Task<QByteArray> QvApi::snapBytes(QUrl url)
{
    if (!LabHosts::isFetchableUrl(url))
        throw msgError("截图地址无效");
    QPointer<QvApi> self(this);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "image/jpeg");
    // This limit restarts whenever bytes move, so a slow trickle could go on without end; the
    // single-shot timer below bounds the whole download.
    request.setTransferTimeout(m_thumbTransferMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    ReplyCheck::acceptCompressed(request);
    ReplyHolder holder;
    holder.reply = thumbSession()->get(request);
    // Shared, not a local variable: the timer's lambda can outlive this coroutine's frame.
    auto timedOut = std::make_shared<bool>(false);
    // With the reply as context, the timer is dropped when the reply is destroyed.
    QTimer::singleShot(m_thumbOverallMs, holder.reply, [r = holder.reply, timedOut] {
        *timedOut = true;
        if (r)
            r->abort();
    });
    const ReplyLimit limit(holder.reply, ReplyLimit::kImageBytes);
    co_await Async::finished(holder.reply);
    if (!self || !holder.reply)
        throw goneError();
    if (limit.tooLarge())
        throw ApiError::message(ReplyLimit::tooLargeText());
    QNetworkReply *reply = holder.reply;
    // Read before transferFailure, which compares this size with the announced Content-Length.
    const QByteArray raw = reply->readAll();
    // A status may already have arrived when the transfer broke off: a cut-off picture is a
    // transport failure, never a screenshot.
    if (const auto failure = ReplyCheck::transferFailure(reply, raw.size(), limit.redirected())) {
        // Connection errors lie below ContentAccessDenied, so a cancel at the deadline is renamed
        // here. A body that is merely short has NoError on the reply but RemoteHostClosedError in
        // the failure, so it is thrown unchanged below.
        if (failure->networkError() == reply->error() && reply->error() < QNetworkReply::ContentAccessDenied)
            throw transportError(reply, *timedOut, limit.redirected()); // a time-out is named as such
        throw *failure;
    }
    // The cap applies again to the inflated size, since a small compressed body can grow far
    // beyond what ReplyLimit counted.
    ReplyCheck::Decoded decoded = ReplyCheck::decodedBody(reply, raw, ReplyLimit::kImageBytes);
    if (decoded.failure)
        throw *decoded.failure;
    const QByteArray body = std::move(decoded.bytes);
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.isValid() ? statusAttr.toInt() : -1;
    // transferFailure lets HTTP errors through: a complete 404 answer arrives here and is reported
    // with its number.
    if (status != 200)
        throw ApiError::message(QStringLiteral("截图请求失败（") + QString::number(status) + QStringLiteral("）"));
    // Tested apart from the JPEG check, because a placeholder can be a valid picture sent with
    // status 200.
    if (reply->rawHeader("X-Snapshot-Status").toLower() == "placeholder")
        throw msgError("截图接口没有返回画面");
    if (!isRealJpeg(body))
        throw msgError("截图接口没有返回画面");
    co_return body;
}

// ---- avatar

QCoro::Task<QString> QvApi::uploadAvatar(Ticket ticket, QByteArray jpeg)
{
    if (jpeg.size() > kAvatarLimit)
        throw msgError("图片太大");
    if (ticket.role == Role::staff)
        throw msgError("员工账号请用合作商后台改头像");
    // StrictMode makes a malformed base an invalid URL instead of letting Qt repair it.
    const QUrl url(normalizedBase(ticket.apiBase) + QStringLiteral("/user/profile.avatar.json"), QUrl::StrictMode);
    if (!url.isValid() || !LabHosts::isFetchableUrl(url))
        throw msgError("上传失败");

    // The header and the body must use this same boundary, or the server cannot split the parts.
    const QByteArray boundary = Multipart::newBoundary("qvavatar");
    QNetworkRequest request = makeRequest(url);
    request.setRawHeader("Content-Type", Multipart::contentType(boundary));
    if (Ticket::isHeaderSafe(ticket.token)) { // tickets refuse any other token when read
        const QByteArray token = ticket.token.toUtf8();
        request.setRawHeader("token", token);
        request.setRawHeader("Authorization", "Bearer " + token);
    }
    const QByteArray body = Multipart::body(boundary, QStringLiteral("avatar.jpg"), "image/jpeg", jpeg);

    QPointer<QvApi> self(this);
    ReplyHolder holder;
    holder.reply = session()->post(request, body);
    const ReplyLimit limit(holder.reply, ReplyLimit::kBusinessBytes);
    co_await Async::finished(holder.reply);
    if (!self || !holder.reply)
        throw goneError();
    if (limit.tooLarge())
        throw ApiError::message(ReplyLimit::tooLargeText());
    QNetworkReply *reply = holder.reply;
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Only a reply without a status stops here; an HTTP error goes on, so that the msg in its body
    // can be shown.
    if (reply->error() != QNetworkReply::NoError && !statusAttr.isValid())
        throw transportError(reply, false, limit.redirected());
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    const QByteArray raw = reply->readAll();
    if (const auto failure = ReplyCheck::transferFailure(reply, raw.size(), limit.redirected()))
        throw *failure;
    const ReplyCheck::Decoded decoded = ReplyCheck::decodedBody(reply, raw, ReplyLimit::kBusinessBytes);
    if (decoded.failure)
        throw *decoded.failure;
    const QJsonDocument doc = QJsonDocument::fromJson(decoded.bytes);
    // Broken JSON, or JSON that is no object, becomes an empty object in which the lookups below
    // find nothing.
    const QJsonObject object = doc.isObject() ? doc.object() : QJsonObject();

    // Both levels must agree: a 200 with a refused envelope is still a failure.
    if (status >= 200 && status <= 299 && ApiJSON::envelopeOk(object)) {
        const QJsonObject data = object.value(QLatin1String("data")).toObject();
        QString address;
        // Either spelling is accepted, avatarUrl first: a data object with only avatar_url
        // "/a.jpg" yields "/a.jpg".
        if (const auto a = ApiJSON::asString(data.value(QLatin1String("avatarUrl"))))
            address = *a;
        else if (const auto b = ApiJSON::asString(data.value(QLatin1String("avatar_url"))))
            address = *b;
        if (address.isEmpty())
            throw msgError("上传失败");
        // Returned as the server wrote it, possibly relative; avatarBytes joins such text to the
        // API base.
        co_return address;
    }
    const auto msg = ApiJSON::asString(object.value(QLatin1String("msg")));
    throw ApiError::message(msg ? *msg : QStringLiteral("上传失败"));
}

QCoro::Task<std::optional<QByteArray>> QvApi::avatarBytes(Ticket ticket, QString raw)
{
    const auto u = joinMedia(ticket.apiBase, raw);
    if (!u || !LabHosts::isFetchableUrl(*u))
        co_return std::nullopt;
    QPointer<QvApi> self(this);
    QNetworkRequest request = makeRequest(*u);
    // No credentials travel with the picture, so it may come from elsewhere (never https to http).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    ReplyHolder holder;
    holder.reply = session()->get(request);
    // tooLarge() need not be asked later: an abort leaves either no status or a cancel error, and
    // both end in nullopt.
    const ReplyLimit limit(holder.reply, ReplyLimit::kImageBytes); // a refused one is no picture
    co_await Async::finished(holder.reply);
    if (!self || !holder.reply)
        co_return std::nullopt;
    QNetworkReply *reply = holder.reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() != 200)
        co_return std::nullopt;
    const QByteArray sent = reply->readAll();
    // A picture cut off on the way, or one that cannot be inflated whole, would show half grey:
    // no avatar rather than a broken one.
    if (ReplyCheck::transferFailure(reply, sent.size()))
        co_return std::nullopt;
    ReplyCheck::Decoded body = ReplyCheck::decodedBody(reply, sent, ReplyLimit::kImageBytes);
    // decodedBody counts an empty body as a success, so emptiness is tested separately.
    if (body.failure || body.bytes.isEmpty())
        co_return std::nullopt;
    // A member is not moved implicitly on return, so std::move avoids a copy.
    co_return std::move(body.bytes);
}
