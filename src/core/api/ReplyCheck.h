#pragma once

#include "api/ApiError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <memory>
#include <optional>

class QNetworkReply;
class QNetworkRequest;

// Whether a finished download arrived whole, and its body as the server meant it. Qt reports an
// HTTP status as soon as the head is in, so a reply can carry status 200 and still have lost its
// connection half-way. And when Qt inflates a compressed body itself, a stream that breaks off
// (or a transfer cut short) goes unnoticed: what arrived is handed over as the whole. So the
// client asks for the codings itself and inflates them here, where a body that cannot be read
// whole never passes for a good one.
namespace ReplyCheck {

// Shown for a body that arrived but cannot be inflated whole.
QString brokenBodyText(); // "响应内容不完整或已损坏"
// Shown for a redirect that leads to no answer.
QString redirectFailedText(); // "服务器重定向异常，请求未完成"

// The text of a transfer that failed on the connection (not by its HTTP status). A redirect that
// leads to no answer — one that goes round until Qt gives up (which Qt reports as too many
// redirects or, as often, as an unknown error on the way), one the redirect policy refuses to
// follow, or one to a scheme Qt cannot follow (file://, ftp://) — is said plainly instead of in
// Qt's words. redirected: a redirect was followed.
QString connectionErrorText(const QNetworkReply *reply, bool redirected);

// Offers gzip and deflate on the client's own account: Qt then hands over the body as sent,
// keeps its Content-Length and reports a transfer cut short. Every request whose body the
// client reads takes this, and reads the body through Decoder or decodedBody().
void acceptCompressed(QNetworkRequest &request);

// The failure of a finished transfer that its HTTP status does not explain: the connection's own
// errors (refused, closed early, time-out, TLS, cancel), proxy and protocol errors, a content
// error that came with a status below 400 (Qt names statuses from 400 up only), or a body shorter
// than its Content-Length, with the transport's text. None when the body arrived whole, whatever
// its status. redirected: as for connectionErrorText().
std::optional<TransportError> transferFailure(const QNetworkReply *reply, qsizetype rawBodySize,
                                              bool redirected = false);

// Inflates a reply's body by its Content-Encoding as the pieces arrive (only when the client
// asked for the coding; a body Qt has inflated, or one sent plain, passes unchanged). It fails
// on a stream it cannot inflate, on a coding it never offered, and once the output passes
// maxBytes.
class Decoder
{
public:
    enum class State
    {
        Reading,
        TooLarge,
        Broken
    };

    // For a reply whose head has arrived.
    Decoder(const QNetworkReply *reply, qint64 maxBytes);
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // Appends what the next raw piece decodes to; false once decoding has failed.
    bool feed(QByteArrayView raw, QByteArray *out);
    // The body has ended: false unless a compressed stream ended with it.
    bool finish();
    State state() const { return m_state; }
    // The failure to report for a state other than Reading: "响应过大" or brokenBodyText().
    TransportError failure() const;

private:
    struct Stream;
    bool fail(State state);
    std::unique_ptr<Stream> m_stream; // none: passed through unchanged
    qint64 m_max;
    qint64 m_produced = 0;
    bool m_sawInput = false;
    State m_state = State::Reading;
};

struct Decoded
{
    QByteArray bytes;
    std::optional<TransportError> failure; // set: the body is unusable, bytes is empty
};

// The whole body of a finished reply, decoded.
Decoded decodedBody(const QNetworkReply *reply, const QByteArray &raw, qint64 maxBytes);

} // namespace ReplyCheck
