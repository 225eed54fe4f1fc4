/*
 * The request path under every API call. get and formRequest build an address, headers and body,
 * and send passes them to transfer, which waits for the network and returns status and bytes or
 * throws. judge then turns those into a JSON object or an exception, and on a "not signed in"
 * answer send also signals which token was refused. postOk and deviceForm add a stricter envelope
 * check on top, for calls whose result is just success or failure.
 */
#include "QvApi.h"

#include "ApiJSON.h"
#include "ReplyCheck.h"
#include "ReplyLimit.h"
#include "async/Async.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <cstring>

namespace {
QString trimSlashes(QString text)
{
    // Only the ends are stripped: "//a/b//" becomes "a/b".
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char('/'))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char('/'))
        --end;
    return text.mid(begin, end - begin);
}

ApiError badAddress()
{
    return ApiError::message(QStringLiteral("坏的 API 地址"));
}

// Deletes the reply when the request's coroutine ends, however it ends.
struct ReplyHolder
{
    // A QPointer because the session can destroy the reply first, leaving nothing to delete.
    // deleteLater is used because the coroutine may be resumed from one of the reply's own
    // signals, where a direct delete would pull the object from under its caller.
    QPointer<QNetworkReply> reply;
    ~ReplyHolder()
    {
        if (reply)
            reply->deleteLater();
    }
};
} // namespace

QString QvApi::normalizedBase(const QString &apiBase)
{
    // Spaces go first, since a trailing space would hide the slash before it from trimSlashes.
    return trimSlashes(apiBase.trimmed());
}

TransportError QvApi::goneError()
{
    // Thrown when the client or its session vanished during an await; to callers it looks like a
    // cancelled request.
    return TransportError(QNetworkReply::OperationCanceledError, QNetworkReply::tr("Operation canceled"));
}

QUrl QvApi::url(const QString &apiBase, const QString &path)
{
    // Both sides lose their outer slashes, so exactly one joins them whether or not the base ends
    // with one or the path starts with one.
    const QString joined = normalizedBase(apiBase) + QLatin1Char('/') + trimSlashes(path);
    const QUrl result(joined, QUrl::TolerantMode);
    // Only absolute web addresses: anything else could not reach a business server.
    const QString scheme = result.scheme();
    // QUrl lowercases the scheme when parsing, so comparing with lowercase names is enough.
    if (!result.isValid() || result.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw badAddress();
    return result;
}

QUrl QvApi::queryUrl(const QString &apiBase, const QString &path, const Fields &query)
{
    QUrl result = url(apiBase, path);
    // Returning early keeps a bare "?" off the address.
    if (query.isEmpty())
        return result;
    QByteArray encoded;
    for (auto it = query.cbegin(); it != query.cend(); ++it) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += percentEncode(it.key()) + '=' + percentEncode(it.value());
    }
    // The text is already percent-encoded, so strict mode takes it as it stands instead of
    // repairing it. A query that strict mode rejects makes the whole URL invalid, hence the check
    // that follows.
    result.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    if (!result.isValid())
        throw badAddress();
    return result;
}

void QvApi::applyAuth(QNetworkRequest &request, const std::optional<QString> &token)
{
    request.setRawHeader("Accept", "application/json");
    // A token that could break the header line is never sent (tickets refuse one when read).
    if (token && !token->isEmpty() && Ticket::isHeaderSafe(*token)) {
        const QByteArray value = token->toUtf8();
        // send reads this header back to learn which token a request really carried.
        request.setRawHeader("token", value);
        request.setRawHeader("Authorization", "Bearer " + value);
    }
}

QByteArray QvApi::percentEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    // Worst case: each byte grows to three characters, so the buffer need not grow in the loop.
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        // Works on UTF-8 bytes, not characters: "é" becomes %C3%A9, and a space becomes %20, not
        // "+". The separators &, =, + and % are not in the kept set, so a value cannot split a
        // field. The zero byte is excluded by hand because strchr also matches the terminator of
        // its string.
        const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')
                          || (b < 0x80 && std::strchr("!$'()*,-./:;?@_~", c) != nullptr && c != '\0');
        if (keep) {
            out += c;
        } else {
            out += '%';
            // High four bits first, then the low four: "&" is 0x26 and gives "%26".
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

QByteArray QvApi::formBody(Fields fields, const std::optional<QString> &token)
{
    // A token field set by the caller is left as it is. Header safety is not asked for here, since
    // percent-encoding covers line breaks and separators.
    if (token && !fields.contains(QStringLiteral("token")))
        fields.insert(QStringLiteral("token"), *token);
    QByteArray body;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (!body.isEmpty())
            body += '&';
        body += percentEncode(it.key()) + '=' + percentEncode(it.value());
    }
    return body;
}

QJsonObject QvApi::judge(int status, const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    // Comes before any look at the status, so an HTML error page ends as a JSON error even with
    // status 502.
    if (parseError.error != QJsonParseError::NoError)
        throw JsonError(parseError.errorString());
    if (!doc.isObject()) {
        // Valid JSON that is no object, such as "[]": with status 404 the status is the error,
        // with 200 the format is.
        if (status > 399)
            throw ApiError::http(status);
        throw ApiError::badJSON();
    }
    const QJsonObject reply = doc.object();
    const QJsonValue msg = reply.value(QLatin1String("msg"));
    // A code sent as text ("401") counts like the number, as integers are read elsewhere.
    const QJsonValue codeValue = reply.value(QLatin1String("code"));
    // An absent or unreadable code stays empty and passes the code test below. For an object body
    // the HTTP status alone refuses nothing; ok and code decide.
    const std::optional<qint64> code = codeValue.isString() ? ApiJSON::intVal(codeValue) : ApiJSON::asInt(codeValue);
    // "Not signed in" is the server's word on the ticket; an outage (5xx) says nothing about it.
    const auto refusal = [&](const QString &text) {
        // Code 401 with status 200 reports "not signed in"; the same code with status 503 is an
        // ordinary message, so the ticket is not blamed.
        return code == 401 && status < 500 ? ApiError::notSignedIn(text) : ApiError::message(text);
    };

    // Compared with false on purpose: a reply without an "ok" field gives an empty optional, which
    // is not equal to false and passes.
    if (ApiJSON::asBool(reply.value(QLatin1String("ok"))) == false)
        throw refusal(msg.isString() ? msg.toString() : QStringLiteral("请求失败"));

    // Codes 0, 200 and 202 mean success. Any other is refused unless success is true; without a
    // text msg, code 500 reads "请求失败(500)".
    if (code && *code != 0 && *code != 200 && *code != 202) {
        if (ApiJSON::asBool(reply.value(QLatin1String("success"))) == true)
            return reply;
        throw refusal(msg.isString() ? msg.toString()
                                     : QStringLiteral("请求失败(") + QString::number(*code) + QLatin1Char(')'));
    }
    return reply;
}

QNetworkRequest QvApi::makeRequest(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_requestTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    // The token, its headers and any password in a form body never follow a redirect to another
    // host, port or scheme (so never from https to http either).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    ReplyCheck::acceptCompressed(request);
    return request;
}

QCoro::Task<QJsonObject> QvApi::get(QString apiBase, QString path, std::optional<QString> token, Fields query,
                                    CancelToken cancel)
{
    // A bad address throws inside the coroutine, so the caller meets it at co_await like any
    // network error.
    QNetworkRequest request = makeRequest(queryUrl(apiBase, path, query));
    // For a GET the token travels in the headers only; it is not added to the query.
    applyAuth(request, token);
    co_return co_await send(std::move(request), QByteArrayLiteral("GET"), QByteArray(), std::move(cancel));
}

QCoro::Task<QJsonObject> QvApi::formRequest(QByteArray method, QString apiBase, QString path, Fields fields,
                                            std::optional<QString> token, CancelToken cancel)
{
    QNetworkRequest request = makeRequest(url(apiBase, path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    applyAuth(request, token);
    // Here the token goes into the body as well as the headers, unless fields already has one.
    QByteArray body = formBody(std::move(fields), token);
    co_return co_await send(std::move(request), std::move(method), std::move(body), std::move(cancel));
}

QCoro::Task<QJsonObject> QvApi::send(QNetworkRequest request, QByteArray method, QByteArray body,
                                     CancelToken cancel)
{
    QPointer<QvApi> self(this);
    // Must be read before the request is moved away. It is empty when applyAuth left the token
    // out, and then no refusal is signalled.
    const QString token = QString::fromUtf8(request.rawHeader("token"));
    const RawReply reply = co_await transfer(std::move(request), std::move(method), std::move(body),
                                             std::move(cancel));
    QJsonObject judged;
    try {
        judged = judge(reply.status, reply.body);
    } catch (const ApiError &e) {
        // The signal names the token that was sent, so a listener can tell an old ticket from the
        // current one. The client may have gone during the transfer, hence the self test. Errors
        // thrown by transfer lie outside this try and never signal a refusal.
        if (e.isNotSignedIn() && !token.isEmpty() && self)
            emit self->ticketRefused(token, e.text());
        throw;
    }
    co_return judged;
}

QCoro::Task<QvApi::RawReply> QvApi::transfer(QNetworkRequest request, QByteArray method, QByteArray body,
                                             CancelToken cancel)
{
    ReplyHolder holder;
    if (method == "GET")
        holder.reply = m_session->get(request);
    else if (method == "POST")
        holder.reply = m_session->post(request, body);
    else if (method == "PUT")
        holder.reply = m_session->put(request, body);
    else
        holder.reply = m_session->sendCustomRequest(request, method, body);

    // The time-out is the whole call's budget, not only a limit on silence.
    const ReplyLimit limit(holder.reply, ReplyLimit::kBusinessBytes, m_requestTimeoutMs);
    // Resumes when the reply finishes or the caller cancels; the checks below find out which of
    // the possible endings it was.
    co_await Async::finished(holder.reply, cancel);

    QNetworkReply *reply = holder.reply;
    if (!reply) // the session went away with the client
        throw goneError();
    // The limits are asked before the reply's own error, so an oversized or overlong reply is
    // reported as such and not as whatever network error it left behind.
    if (limit.tooLarge())
        throw ApiError::message(ReplyLimit::tooLargeText());
    if (limit.timedOut())
        throw TransportError(QNetworkReply::TimeoutError, QNetworkReply::tr("Operation timed out"));

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // -1 stands for "no HTTP status arrived" and always sends an error down the transport path
    // below.
    const int status = statusAttr.isValid() ? statusAttr.toInt() : -1;
    // Errors below 100 are the connection's own (refused, TLS, time-out, cancel); the rest stand
    // for HTTP statuses, whose bodies are judged like any other.
    if (error != QNetworkReply::NoError && (status < 0 || error < 100)) {
        if (error == QNetworkReply::OperationCanceledError && !cancel.isCancelled()) {
            // Nobody cancelled: the transfer time-out fired. Callers must not take it for a cancel.
            throw TransportError(QNetworkReply::TimeoutError, QNetworkReply::tr("Operation timed out"));
        }
        throw TransportError(error, ReplyCheck::connectionErrorText(reply, limit.redirected()));
    }
    // A body that did not arrive whole, or cannot be inflated whole, is no reply to judge.
    const QByteArray raw = reply->readAll();
    if (const auto failure = ReplyCheck::transferFailure(reply, raw.size(), limit.redirected()))
        throw *failure;
    // The byte cap is passed again for decoding, because a small compressed body can inflate to
    // far more than was received.
    ReplyCheck::Decoded decoded = ReplyCheck::decodedBody(reply, raw, ReplyLimit::kBusinessBytes);
    if (decoded.failure)
        throw *decoded.failure;
    co_return RawReply{status, std::move(decoded.bytes)};
}

QCoro::Task<> QvApi::postOk(Ticket ticket, QString path, Fields fields, CancelToken cancel)
{
    const QJsonObject reply = co_await formRequest(QByteArrayLiteral("POST"), ticket.apiBase, std::move(path),
                                                   std::move(fields), ticket.token, std::move(cancel));
    // judge has already thrown on clear refusals; this catches replies it let through whose
    // envelope still does not report success.
    if (ApiJSON::envelopeOk(reply))
        co_return;
    const QJsonValue msg = reply.value(QLatin1String("msg"));
    // An empty msg counts as none, so the user never gets a blank error.
    throw ApiError::message(msg.isString() && !msg.toString().isEmpty() ? msg.toString()
                                                                        : QStringLiteral("操作失败"));
}

QCoro::Task<> QvApi::deviceForm(Ticket ticket, QString path, Fields fields, CancelToken cancel)
{
    // A device id given only as "id" is copied to "sbid", and both are sent: id 7 goes out as id=7
    // and sbid=7. An sbid set by the caller is kept.
    if (!fields.contains(QStringLiteral("sbid")) && fields.contains(QStringLiteral("id")))
        fields.insert(QStringLiteral("sbid"), fields.value(QStringLiteral("id")));
    const QJsonObject reply = co_await formRequest(QByteArrayLiteral("POST"), ticket.apiBase, std::move(path),
                                                   std::move(fields), ticket.token, std::move(cancel));
    // Same check as in postOk, but the error text is picked by errMsg, with the general failure
    // text as its fallback.
    if (!ApiJSON::envelopeOk(reply))
        throw ApiError::message(ApiJSON::errMsg(reply, QStringLiteral("操作失败")));
}
