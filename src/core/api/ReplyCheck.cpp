#include "ReplyCheck.h"

#include "ReplyLimit.h"

#include <QCoreApplication>
#include <QNetworkReply>

#include <zlib.h>

namespace {
constexpr qsizetype kInflateChunk = 64 * 1024;

// Whether the body Qt handed over is the one sent: the client asked for the coding (so Qt did
// not inflate), or there was none.
bool rawBody(const QNetworkReply *reply)
{
    return !reply->request().rawHeader("Accept-Encoding").isEmpty() ||
           reply->rawHeader("Content-Encoding").isEmpty();
}
} // namespace

QString ReplyCheck::brokenBodyText()
{
    return QStringLiteral("响应内容不完整或已损坏");
}

QString ReplyCheck::redirectFailedText()
{
    return QStringLiteral("服务器重定向异常，请求未完成");
}

QString ReplyCheck::connectionErrorText(const QNetworkReply *reply, bool redirected)
{
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError)
        return redirectFailedText();
    // A redirect Qt cannot follow (to another scheme than HTTP(S), or to no URL at all) is refused
    // before it is followed, so no redirect was noted: it shows as an unknown protocol on a reply
    // whose status is the redirect's.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (error == QNetworkReply::ProtocolUnknownError && status >= 300 && status < 400)
        return redirectFailedText();
    // After a redirect, a connection error of Qt's own (not a time-out or a cancel, which keep
    // their words) is the redirect's failure.
    const bool ownError = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied &&
                          error != QNetworkReply::OperationCanceledError && error != QNetworkReply::TimeoutError;
    if (redirected && ownError)
        return redirectFailedText();
    return reply->errorString();
}

void ReplyCheck::acceptCompressed(QNetworkRequest &request)
{
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
}

std::optional<TransportError> ReplyCheck::transferFailure(const QNetworkReply *reply, qsizetype rawBodySize,
                                                          bool redirected)
{
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt names an HTTP status by an error from 400 up only; any other error is the transfer's.
    const bool statusError =
        statusAttr.isValid() && statusAttr.toInt() >= 400 && error >= QNetworkReply::ContentAccessDenied;
    if (error != QNetworkReply::NoError && !statusError) {
        if (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
            return TransportError(error, brokenBodyText()); // a body Qt could not read
        return TransportError(error, connectionErrorText(reply, redirected));
    }

    // A length announced for a body as sent counts against what arrived.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && rawBody(reply) && rawBodySize < announced.toLongLong()) {
        return TransportError(QNetworkReply::RemoteHostClosedError,
                              QCoreApplication::translate("QHttp", "Connection closed"));
    }
    return std::nullopt;
}

// ---- Decoder

struct ReplyCheck::Decoder::Stream
{
    enum class Kind
    {
        Gzip,
        Deflate
    };
    Kind kind;
    z_stream z{};
    bool open = false;
    bool ended = false; // the stream (or the last gzip member) came to its end
    QByteArray head;    // "deflate" until its first two bytes tell a zlib stream from bare data

    explicit Stream(Kind k) : kind(k)
    {
        if (k == Kind::Gzip)
            open = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK;
    }
    ~Stream()
    {
        if (open)
            inflateEnd(&z);
    }
};

ReplyCheck::Decoder::Decoder(const QNetworkReply *reply, qint64 maxBytes) : m_max(maxBytes)
{
    if (reply->request().rawHeader("Accept-Encoding").isEmpty())
        return; // Qt has inflated it (or the client offered no coding)
    const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (coding.isEmpty() || coding == "identity")
        return;
    if (coding == "gzip" || coding == "x-gzip")
        m_stream = std::make_unique<Stream>(Stream::Kind::Gzip);
    else if (coding == "deflate")
        m_stream = std::make_unique<Stream>(Stream::Kind::Deflate);
    else
        m_state = State::Broken; // a coding never offered, or a chain of them
    if (m_stream && m_stream->kind == Stream::Kind::Gzip && !m_stream->open)
        m_state = State::Broken;
}

ReplyCheck::Decoder::~Decoder() = default;

bool ReplyCheck::Decoder::fail(State state)
{
    m_state = state;
    return false;
}

bool ReplyCheck::Decoder::feed(QByteArrayView raw, QByteArray *out)
{
    if (m_state != State::Reading)
        return false;
    if (raw.isEmpty())
        return true;
    m_sawInput = true;
    if (!m_stream) {
        m_produced += raw.size();
        if (m_produced > m_max)
            return fail(State::TooLarge);
        out->append(raw);
        return true;
    }

    Stream &s = *m_stream;
    QByteArray held;
    if (s.kind == Stream::Kind::Deflate && !s.open) {
        // "deflate" is meant as a zlib stream, but some servers send bare deflate data.
        s.head.append(raw);
        if (s.head.size() < 2)
            return true;
        const auto b0 = uchar(s.head.at(0));
        const auto b1 = uchar(s.head.at(1));
        const bool zlibHead = (b0 & 0x0F) == Z_DEFLATED && (b0 * 256 + b1) % 31 == 0;
        s.open = inflateInit2(&s.z, zlibHead ? MAX_WBITS : -MAX_WBITS) == Z_OK;
        if (!s.open)
            return fail(State::Broken);
        held.swap(s.head);
        raw = held;
    }

    s.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.data()));
    s.z.avail_in = uInt(raw.size());
    // zlib may take in the last input byte while a chunk fills and still hold output (the rest of
    // a match, the end of a bare stream that has no trailer to wait for): a full chunk is always
    // followed by another call, input left or not.
    bool chunkFilled = false;
    while (s.z.avail_in > 0 || (chunkFilled && !s.ended)) {
        if (s.ended) {
            // Only a further gzip member may follow the end.
            if (s.kind != Stream::Kind::Gzip || inflateReset(&s.z) != Z_OK)
                return fail(State::Broken);
            s.ended = false;
        }
        const qsizetype before = out->size();
        out->resize(before + kInflateChunk);
        s.z.next_out = reinterpret_cast<Bytef *>(out->data() + before);
        s.z.avail_out = uInt(kInflateChunk);
        const uInt inBefore = s.z.avail_in;
        const int rc = inflate(&s.z, Z_NO_FLUSH);
        const qsizetype made = kInflateChunk - qsizetype(s.z.avail_out);
        out->resize(before + made);
        m_produced += made;
        if (m_produced > m_max)
            return fail(State::TooLarge);
        chunkFilled = s.z.avail_out == 0;
        if (rc == Z_STREAM_END)
            s.ended = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            return fail(State::Broken);
        else if (made == 0 && s.z.avail_in == inBefore && inBefore > 0)
            return fail(State::Broken); // input that leads nowhere
        else if (made == 0 && inBefore == 0)
            break; // all that this input holds is out: the rest needs more of the body
    }
    return true;
}

bool ReplyCheck::Decoder::finish()
{
    if (m_state != State::Reading)
        return false;
    // An empty body carries no stream at all (a 204, say); any other must have come to its end.
    if (m_stream && m_sawInput && !m_stream->ended)
        return fail(State::Broken);
    return true;
}

TransportError ReplyCheck::Decoder::failure() const
{
    return TransportError(QNetworkReply::UnknownContentError,
                          m_state == State::TooLarge ? ReplyLimit::tooLargeText() : brokenBodyText());
}

ReplyCheck::Decoded ReplyCheck::decodedBody(const QNetworkReply *reply, const QByteArray &raw,
                                            qint64 maxBytes)
{
    Decoder decoder(reply, maxBytes);
    Decoded result;
    if (!decoder.feed(raw, &result.bytes) || !decoder.finish())
        return {QByteArray(), decoder.failure()};
    return result;
}
