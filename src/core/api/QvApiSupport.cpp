#include "QvApi.h"

#include "ApiJSON.h"
#include "Multipart.h"
#include "ReplyCheck.h"
#include "ReplyLimit.h"
#include "async/Async.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace {
// Deletes the reply when the coroutine that awaits it ends, however it ends.
struct ReplyOwner
{
    QPointer<QNetworkReply> reply;
    ~ReplyOwner()
    {
        if (reply)
            reply->deleteLater();
    }
};

QString textOr(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// The text the user sees for a failed transfer; a time-out is not worded as a cancel.
QString transportText(QNetworkReply *reply, bool redirected)
{
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return QNetworkReply::tr("Operation timed out");
    return ReplyCheck::connectionErrorText(reply, redirected);
}

int httpStatus(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

// Upload and attachment requests carry the token headers but, unlike form requests, no "Accept".
void applyTokenHeaders(QNetworkRequest &request, const QString &token)
{
    if (!Ticket::isHeaderSafe(token))
        return; // never a broken header line; tickets refuse such a token when read
    const QByteArray value = token.toUtf8();
    request.setRawHeader("token", value);
    request.setRawHeader("Authorization", "Bearer " + value);
}

// String literals are kept out of co_await expressions: GCC 12 miscompiles array temporaries there.
QCoro::Task<QJsonObject> postForm(QvApi *api, Ticket ticket, QString path, QvApi::Fields fields)
{
    const QByteArray method("POST");
    co_return co_await api->formRequest(method, ticket.apiBase, path, std::move(fields), ticket.token);
}
} // namespace

std::optional<CsMsg> QvApi::parseCsMsg(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue idValue = o.value(QLatin1String("id"));
    if (!idValue.isDouble())
        return std::nullopt;
    // Integers keep all 64 bits; a fraction is cut off.
    qint64 id = idValue.toInteger(0);
    if (id == 0) {
        const double d = std::trunc(idValue.toDouble());
        if (!(d >= 1.0 && d < 9223372036854775808.0))
            return std::nullopt;
        id = qint64(d);
    }
    if (id <= 0)
        return std::nullopt;

    CsMsg msg;
    msg.id = id;
    msg.fromRole = textOr(o, "fromRole");
    msg.fromName = textOr(o, "fromName");
    msg.kind = textOr(o, "kind");
    if (msg.kind.isEmpty())
        msg.kind = QStringLiteral("text");
    msg.body = textOr(o, "body");
    msg.fileName = textOr(o, "fileName");
    msg.hasFile = ApiJSON::asBool(o.value(QLatin1String("hasFile"))).value_or(false);
    msg.createdAt = textOr(o, "createdAt");
    return msg;
}

QList<CsMsg> QvApi::parseCsMessages(const QJsonValue &value)
{
    QJsonArray elements;
    if (value.isArray())
        elements = value.toArray();
    else if (value.isObject() && value.toObject().value(QLatin1String("messages")).isArray())
        elements = value.toObject().value(QLatin1String("messages")).toArray();
    QList<CsMsg> out;
    for (const QJsonValue &e : elements) {
        if (std::optional<CsMsg> msg = parseCsMsg(e))
            out.append(*msg);
    }
    return out;
}

QvApi::CsPosted QvApi::csPostedOf(const QJsonObject &reply, bool statusOk, const QString &fallback)
{
    if (statusOk && ApiJSON::envelopeOk(reply)) {
        if (std::optional<CsMsg> msg = parseCsMsg(reply.value(QLatin1String("data"))))
            return {QString(), *msg};
        return {fallback, std::nullopt};
    }
    const QString msg = textOr(reply, "msg");
    return {msg.isEmpty() ? fallback : msg, std::nullopt};
}

QByteArray QvApi::csUploadType(const QString &fileName)
{
    const QString name = fileName.toLower();
    if (name.endsWith(QLatin1String(".png")))
        return QByteArrayLiteral("image/png");
    if (name.endsWith(QLatin1String(".gif")))
        return QByteArrayLiteral("image/gif");
    if (name.endsWith(QLatin1String(".webp")))
        return QByteArrayLiteral("image/webp");
    if (name.endsWith(QLatin1String(".txt")))
        return QByteArrayLiteral("text/plain");
    return QByteArrayLiteral("image/jpeg");
}

QCoro::Task<QvApi::CsPoll> QvApi::csPoll(Ticket ticket, qint64 afterId)
{
    const QString path = QStringLiteral("cs/poll");
    const Fields fields{{QStringLiteral("after_id"), QString::number(afterId)}};
    QJsonObject reply;
    try {
        reply = co_await postForm(this, ticket, path, fields);
    } catch (const std::exception &) {
        // The drawer shows the link as dropped and polls again.
    }
    CsPoll result;
    result.ok = ApiJSON::envelopeOk(reply);
    if (result.ok)
        result.messages = parseCsMessages(reply.value(QLatin1String("data")));
    co_return result;
}

QCoro::Task<QvApi::CsPosted> QvApi::csSend(Ticket ticket, QString body)
{
    const QString path = QStringLiteral("cs/send");
    const Fields fields{{QStringLiteral("body"), body}};
    QJsonObject reply;
    try {
        reply = co_await postForm(this, ticket, path, fields);
    } catch (const QvError &e) {
        co_return CsPosted{e.text(), std::nullopt};
    } catch (const std::exception &e) {
        co_return CsPosted{QString::fromUtf8(e.what()), std::nullopt};
    }
    co_return csPostedOf(reply, true, QStringLiteral("发送失败"));
}

QCoro::Task<QvApi::CsPosted> QvApi::csUpload(Ticket ticket, QString filename, QByteArray bytes)
{
    const QString failed = QStringLiteral("上传失败");
    if (bytes.size() > csUploadLimit)
        co_return CsPosted{csTooLargeText, std::nullopt};
    QUrl address;
    try {
        address = url(ticket.apiBase, QStringLiteral("cs/upload"));
    } catch (const ApiError &) {
        co_return CsPosted{failed, std::nullopt};
    }

    const QByteArray boundary = Multipart::newBoundary(QByteArrayLiteral("qvcs"));
    QNetworkRequest request = makeRequest(address);
    request.setRawHeader("Content-Type", Multipart::contentType(boundary));
    applyTokenHeaders(request, ticket.token);
    const QByteArray body = Multipart::body(boundary, filename, csUploadType(filename), bytes);

    ReplyOwner owner;
    owner.reply = m_session->post(request, body);
    const ReplyLimit limit(owner.reply, ReplyLimit::kBusinessBytes);
    co_await Async::finished(owner.reply);
    QNetworkReply *reply = owner.reply;
    if (!reply) // the client and its session went away
        co_return CsPosted{failed, std::nullopt};
    if (limit.tooLarge())
        co_return CsPosted{ReplyLimit::tooLargeText(), std::nullopt};

    const int status = httpStatus(reply);
    // Error statuses still carry the server's JSON; a failed connection or transfer does not.
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError && (status == 0 || error < QNetworkReply::ProxyConnectionRefusedError))
        co_return CsPosted{transportText(reply, limit.redirected()), std::nullopt};
    const QByteArray raw = reply->readAll();
    if (const auto failure = ReplyCheck::transferFailure(reply, raw.size(), limit.redirected()))
        co_return CsPosted{failure->text(), std::nullopt};
    const ReplyCheck::Decoded decoded = ReplyCheck::decodedBody(reply, raw, ReplyLimit::kBusinessBytes);
    if (decoded.failure)
        co_return CsPosted{decoded.failure->text(), std::nullopt};
    const QJsonDocument doc = QJsonDocument::fromJson(decoded.bytes);
    co_return csPostedOf(doc.object(), status >= 200 && status <= 299, failed);
}

// The attachment request: the ticket's base, "/cs/file?id=", the token headers. None when no
// address can be formed.
std::optional<QNetworkRequest> QvApi::csFileRequest(const Ticket &ticket, qint64 id) const
{
    QUrl address;
    try {
        address = queryUrl(ticket.apiBase, QStringLiteral("cs/file"), {{QStringLiteral("id"), QString::number(id)}});
    } catch (const ApiError &) {
        return std::nullopt;
    }
    QNetworkRequest request = makeRequest(address);
    applyTokenHeaders(request, ticket.token);
    return request;
}

QCoro::Task<std::optional<QvApi::CsFile>> QvApi::csFile(Ticket ticket, qint64 id)
{
    const std::optional<QNetworkRequest> request = csFileRequest(ticket, id);
    if (!request)
        co_return std::nullopt;

    ReplyOwner owner;
    owner.reply = m_session->get(*request);
    const ReplyLimit limit(owner.reply, ReplyLimit::kSupportFileBytes); // an oversized file ends as a failure
    co_await Async::finished(owner.reply);
    QNetworkReply *reply = owner.reply;
    if (!reply)
        co_return std::nullopt;
    const int status = httpStatus(reply);
    // A transfer cut short is as useless as an error status.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        co_return std::nullopt;
    const QByteArray raw = reply->readAll();
    if (ReplyCheck::transferFailure(reply, raw.size()))
        co_return std::nullopt;
    QByteArray bytes = std::move(ReplyCheck::decodedBody(reply, raw, ReplyLimit::kSupportFileBytes).bytes);
    if (bytes.isEmpty())
        co_return std::nullopt;
    co_return CsFile{std::move(bytes), QString::fromUtf8(reply->rawHeader("Content-Type"))};
}

namespace {
// Where a saved attachment's bytes go while they arrive: written through at once, so only the
// chunk in hand is ever in memory.
struct FileSink
{
    explicit FileSink(const QString &path) : file(path) {}

    QSaveFile file;
    qint64 written = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    bool broken = false; // a compressed body that cannot be inflated whole
    // Made with the first piece, when the reply's head is in.
    std::unique_ptr<ReplyCheck::Decoder> decoder;

    static bool statusOk(QNetworkReply *reply)
    {
        const int status = httpStatus(reply);
        return status >= 200 && status <= 299;
    }
    // Takes what has arrived; stops the transfer at the first byte past maxBytes, the first
    // failed write or a stream that cannot be inflated. The body of an error status is dropped,
    // not written.
    void drain(QNetworkReply *reply, qint64 maxBytes)
    {
        while (!tooLarge && !writeFailed && !broken && reply->bytesAvailable() > 0) {
            const QByteArray raw = reply->read(std::min<qint64>(reply->bytesAvailable(), 1 << 16));
            if (!statusOk(reply))
                continue;
            if (!decoder)
                decoder = std::make_unique<ReplyCheck::Decoder>(reply, maxBytes);
            QByteArray chunk;
            if (!decoder->feed(raw, &chunk)) {
                tooLarge = decoder->state() == ReplyCheck::Decoder::State::TooLarge;
                broken = !tooLarge;
                reply->abort();
                return;
            }
            if (written + chunk.size() > maxBytes) {
                tooLarge = true;
                reply->abort();
                return;
            }
            if (file.write(chunk) != chunk.size()) {
                writeFailed = true;
                reply->abort();
                return;
            }
            written += chunk.size();
        }
    }
};
} // namespace

QCoro::Task<QvApi::CsSaved> QvApi::csSaveFile(Ticket ticket, qint64 id, QString path, qint64 maxBytes)
{
    const std::optional<QNetworkRequest> request = csFileRequest(ticket, id);
    if (!request)
        co_return CsSaved::failed;
    auto sink = std::make_shared<FileSink>(path);
    if (path.isEmpty() || !sink->file.open(QIODevice::WriteOnly))
        co_return CsSaved::unwritable;

    ReplyOwner owner;
    owner.reply = m_session->get(*request);
    QNetworkReply *pending = owner.reply;
    // A length announced over the bound is refused before any byte is taken.
    connect(pending, &QNetworkReply::metaDataChanged, pending, [pending, sink, maxBytes] {
        const QVariant length = pending->header(QNetworkRequest::ContentLengthHeader);
        if (FileSink::statusOk(pending) && length.isValid() && length.toLongLong() > maxBytes &&
            !sink->tooLarge) {
            sink->tooLarge = true;
            pending->abort();
        }
    });
    connect(pending, &QNetworkReply::readyRead, pending,
            [pending, sink, maxBytes] { sink->drain(pending, maxBytes); });
    co_await Async::finished(owner.reply);
    QNetworkReply *reply = owner.reply;
    if (!reply) { // the client and its session went away
        sink->file.cancelWriting();
        co_return CsSaved::failed;
    }
    sink->drain(reply, maxBytes);
    CsSaved outcome = CsSaved::saved;
    if (sink->tooLarge)
        outcome = CsSaved::tooLarge;
    else if (sink->writeFailed)
        outcome = CsSaved::unwritable;
    else if (sink->broken || reply->error() != QNetworkReply::NoError || !FileSink::statusOk(reply) ||
             sink->written == 0 || (sink->decoder && !sink->decoder->finish()))
        outcome = CsSaved::failed;
    if (outcome != CsSaved::saved) {
        sink->file.cancelWriting();
        sink->file.commit(); // only discards the unfinished copy
        co_return outcome;
    }
    co_return sink->file.commit() ? CsSaved::saved : CsSaved::unwritable;
}
