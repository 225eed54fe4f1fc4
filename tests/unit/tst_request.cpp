/*
 * Checks an HTTP API client in three layers: the pure steps that build addresses, headers and form
 * bodies and judge replies, then whole requests sent to a small server on loopback, then settings
 * read from the environment. Requests are coroutines; capture() turns what they throw into an
 * Outcome, and QCoro::waitFor blocks the test while its event loop lets client and server, both in
 * this thread, take turns. The gzip and deflate samples are made here from qCompress, and one test
 * feeds them straight to the decoder. Slots ending in _data supply rows for the slot of the same
 * name. A fixture's reply or silent flag has to be set before the request is sent.
 */
#include "api/ApiConfig.h"
#include "api/QvApi.h"
#include "api/ReplyCheck.h"

#include <QCoroTask>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

// What an operation ended with: its reply, or the class and text of what it threw.
struct Outcome
{
    QString error; // "" on success, else "api", "transport" or "json"
    QString text;
    QJsonObject reply;
    // Set from a TransportError alone, as the int value of a QNetworkReply::NetworkError; 0 equals
    // NoError.
    int networkError = 0;
    bool cancelled = false;
};

// Awaits a task and turns the three known exception types into data, so a test can compare
// failures like values. The task is taken by value: it then lives in this coroutine's frame, so a
// temporary passed by the caller survives until the request ends. Other exceptions pass through to
// whoever waits.
template<typename T>
QCoro::Task<Outcome> capture(QCoro::Task<T> task)
{
    Outcome out;
    try {
        // Awaiting a Task<void> gives nothing to assign, so the branch has to be picked at compile
        // time; a plain if would not compile for void. The reply then stays an empty object.
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out.reply = co_await std::move(task);
    } catch (const ApiError &e) {
        out.error = u"api"_s;
        out.text = e.text();
    } catch (const TransportError &e) {
        out.error = u"transport"_s;
        out.text = e.text();
        out.networkError = e.networkError();
        out.cancelled = e.isCancelled();
    } catch (const JsonError &e) {
        out.error = u"json"_s;
        out.text = e.text();
    }
    co_return out;
}

// A one-request-per-connection HTTP server on loopback that records what it receives and answers
// with a canned reply (or never answers).
class HttpFixture : public QObject
{
public:
    // One complete request; it is recorded once the whole body has come, so a test that finds an
    // entry can read all of it.
    struct Seen
    {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };

    // Raw bytes written back as they stand, status line and headers included; answer() and
    // encodedAnswer() build them.
    QByteArray reply;
    // When set, a request is still recorded but the connection stays open without a reply, so the
    // client waits until something on its own side ends the request.
    bool silent = false;
    QList<Seen> seen;

    HttpFixture()
    {
        // No port is named, so the system picks a free one and fixtures cannot collide; base()
        // reads it back.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Takes every waiting connection, as several may be queued by the time the signal is
            // handled.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                // Makes the fixture the socket's owner instead of the server. Sockets are not
                // deleted when they disconnect; they go with the fixture.
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
            }
        });
    }
    QString base() const { return u"http://127.0.0.1:%1/backend"_s.arg(server.serverPort()); }

    // Builds a full JSON reply unless another type is given. Content-Length counts bytes, so "[]"
    // gives 2, and "Connection: close" announces what onData() does after writing.
    static QByteArray answer(int status, const QByteArray &body, const QByteArray &type = "application/json")
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type
               + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    // Runs whenever bytes arrive, which may be in the middle of a head or body, so it collects
    // them by socket and returns early until the request is complete. It then records the request
    // and, unless silent, answers and closes.
    void onData(QTcpSocket *s)
    {
        // The first access creates an empty buffer. This is a reference into the hash, so it must
        // not be used after the remove() below.
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        const qsizetype headEnd = buf.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        Seen r;
        // Splitting at the line feed leaves a carriage return on each line; the trimmed() calls
        // take it off.
        const QList<QByteArray> lines = buf.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A request without this header, such as a GET, counts as having no body and is complete
        // once its head is.
        const qsizetype length = r.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line that ends the head. With headEnd at 200 and a length of 30, the
        // request is complete at 234 bytes.
        if (buf.size() < headEnd + 4 + length)
            return;
        r.body = buf.mid(headEnd + 4, length);
        seen.append(r);
        // Dropped before the silent check, so an unanswered request leaves no buffer behind
        // either.
        m_buffers.remove(s);
        if (silent)
            return;
        s->write(reply);
        // Closes after the pending reply bytes have been written, so the reply is not cut off.
        s->disconnectFromHost();
    }

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Reads a form body back into a map. A "+" stays a plus, because fromPercentEncoding does not
// treat it as a space, so a client that wrote spaces as "+" would fail the comparisons. A repeated
// name keeps its last value, which hides duplicates; formTokenField() counts the separators for
// that reason.
QMap<QString, QString> decodeForm(const QByteArray &body)
{
    QMap<QString, QString> out;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        out.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
                   QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))));
    }
    return out;
}

// Shared starting point: tests that need a ticket copy it and point apiBase at their own fixture.
// The "tk-1" is what the form's token field must then carry.
const Ticket kTicket{Role::personal, QString(), u"tk-1"_s, u"demo"_s};

// Compressed forms of a body, built from qCompress (a zlib stream after a 4-byte length).
QByteArray zlibStream(const QByteArray &data)
{
    return qCompress(data, 9).mid(4);
}
// Strips the zlib wrapping, a 2-byte header in front and a 4-byte checksum behind, leaving the raw
// deflate data that gzip also carries and that some servers send as "deflate".
QByteArray bareDeflate(const QByteArray &data)
{
    return zlibStream(data).mid(2).chopped(4);
}
// Computes the CRC-32 that a gzip trailer needs, bit by bit. Empty input gives 0, the complement
// of the start value.
quint32 crc32Of(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and flip the upper 24 bits too.
        crc ^= uchar(c);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and 0 otherwise, so the
        // polynomial is mixed in just when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
// Wraps data as one gzip member: a 10-byte header without optional fields, the bare deflate data,
// then 8 trailer bytes with the checksum and the uncompressed length.
QByteArray gzipMember(const QByteArray &data)
{
    QByteArray out = QByteArray::fromHex("1f8b08000000000000ff") + bareDeflate(data);
    for (const quint32 v : {crc32Of(data), quint32(data.size())}) {
        // Gzip stores both numbers lowest byte first: a length of 300 (0x12C) becomes 2C 01 00 00.
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xFF);
    }
    return out;
}
// Like HttpFixture::answer() but with a Content-Encoding. Content-Length counts the bytes sent,
// not the inflated size, and the coding is written as given even if the body does not match it,
// which the "br" row relies on.
QByteArray encodedAnswer(int status, const QByteArray &coding, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) +
           " X\r\nContent-Type: application/json\r\nContent-Encoding: " + coding +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A reply whose head has arrived with a coding the client asked for; its body is fed to a decoder
// by hand, whole or piece by piece.
class CodedReply : public QNetworkReply
{
public:
    // Sets the request through acceptCompressed() as well as the reply header, so the decoder
    // meets a reply whose request offered the codings. The setters are protected in QNetworkReply,
    // hence the subclass.
    explicit CodedReply(const QByteArray &coding)
    {
        QNetworkRequest request;
        ReplyCheck::acceptCompressed(request);
        setRequest(request);
        setRawHeader("Content-Encoding", coding);
        open(QIODevice::ReadOnly);
    }
    void abort() override {}

protected:
    // Reports no data, since the test hands the body to Decoder::feed() itself; the reply supplies
    // just the head.
    qint64 readData(char *, qint64) override { return -1; }
};

} // namespace

// QTest runs each private slot as a test, once per row where a _data slot exists. Fixtures and
// clients are local to a slot, so tests share no connection state; the environment variables and
// the default TLS configuration are process-wide.
class TestRequest : public QObject
{
    Q_OBJECT
private slots:
    // The base loses surrounding white space and trailing slashes, the path its outer slashes, and
    // one slash joins them. White space in the path is data and gets encoded.
    void joinsBaseAndPath_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // empty: "坏的 API 地址"
        QTest::newRow("spaces and two slashes") << u"  https://h.example/backend//"_s << u"/client/login"_s
                                                << u"https://h.example/backend/client/login"_s;
        QTest::newRow("line break, trailing path slash") << u"https://h.example/backend\n"_s << u"a/b/"_s
                                                         << u"https://h.example/backend/a/b"_s;
        QTest::newRow("port kept") << u"https://127.0.0.1:8443/backend"_s << u"auth.json"_s
                                   << u"https://127.0.0.1:8443/backend/auth.json"_s;
        QTest::newRow("query in the path") << u"https://h/backend"_s << u"client/x?a=1"_s
                                           << u"https://h/backend/client/x?a=1"_s;
        QTest::newRow("path white space is kept") << u"https://h/b"_s << u" x"_s << u"https://h/b/%20x"_s;
        QTest::newRow("empty base") << QString() << u"client/login"_s << QString();
        // Without a scheme QUrl reads this as a relative path, so there is no host to send to.
        QTest::newRow("bare host") << u"h.example/backend"_s << u"x"_s << QString();
        QTest::newRow("no host") << u"https:///backend"_s << u"x"_s << QString();
        // A port goes up to 65535.
        QTest::newRow("bad port") << u"https://h:99999/backend"_s << u"x"_s << QString();
        QTest::newRow("file scheme") << u"file:///etc"_s << u"passwd"_s << QString();
    }
    void joinsBaseAndPath()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        try {
            const QUrl url = QvApi::url(base, path);
            QCOMPARE(QString::fromUtf8(url.toEncoded()), expected);
        } catch (const ApiError &e) {
            // Reached when url() throws. If the row expected an address, the check fails and
            // prints the error text.
            QVERIFY2(expected.isEmpty(), qPrintable(e.text()));
            QCOMPARE(e.text(), u"坏的 API 地址"_s);
        }
    }

    void queryItems()
    {
        const QString base = u"https://h/backend"_s;
        // A non-empty map replaces a query written into the path; an empty one keeps it.
        QCOMPARE(QvApi::queryUrl(base, u"client/x?old=1"_s, {{u"page"_s, u"2"_s}}).toEncoded(),
                 QByteArray("https://h/backend/client/x?page=2"));
        QCOMPARE(QvApi::queryUrl(base, u"client/x?old=1"_s, {}).toEncoded(),
                 QByteArray("https://h/backend/client/x?old=1"));
        // The names come out sorted, k before q, although q is written first here. In the value
        // the blank becomes %20, "+" %2B, "&" %26 and "=" %3D, so none of them can be taken for
        // query syntax.
        const QUrl odd = QvApi::queryUrl(base, u"x"_s, {{u"q"_s, u"a b+&=设"_s}, {u"k"_s, u"v"_s}});
        QCOMPARE(odd.toEncoded(), QByteArray("https://h/backend/x?k=v&q=a%20b%2B%26%3D%E8%AE%BE"));
        QCOMPARE(QUrlQuery(odd).queryItemValue(u"q"_s, QUrl::FullyDecoded), u"a b+&=设"_s);
    }

    // A token has three states here: absent, empty and present. An invalid QVariant stands for
    // absent, while QVariant(QString()) is valid and holds an empty string, so the two rows reach
    // applyAuth() as different values yet both send no token header.
    void authHeaders_data()
    {
        QTest::addColumn<QVariant>("token"); // invalid: absent
        QTest::addColumn<bool>("sent");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("empty") << QVariant(QString()) << false;
        QTest::newRow("present") << QVariant(u"abc"_s) << true;
    }
    void authHeaders()
    {
        QFETCH(QVariant, token);
        QFETCH(bool, sent);
        QNetworkRequest request;
        QvApi::applyAuth(request, token.isValid() ? std::optional<QString>(token.toString()) : std::nullopt);
        QCOMPARE(request.rawHeader("Accept"), QByteArray("application/json"));
        QCOMPARE(request.hasRawHeader("token"), sent);
        QCOMPARE(request.hasRawHeader("Authorization"), sent);
        if (sent) {
            QCOMPARE(request.rawHeader("token"), QByteArray("abc"));
            QCOMPARE(request.rawHeader("Authorization"), QByteArray("Bearer abc"));
        }
    }

    void percentEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("kept as they are") << u"AZaz09!$'()*,-./:;?@_~"_s << QByteArray("AZaz09!$'()*,-./:;?@_~");
        // "&" and "=" separate form fields and many servers read "+" as a blank, so leaving any of
        // them bare would change the value on arrival.
        QTest::newRow("separators and space") << u"a&b=c+d e"_s << QByteArray("a%26b%3Dc%2Bd%20e");
        QTest::newRow("other ASCII") << u"#%\"<>[]\\^`{|}"_s << QByteArray("%23%25%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D");
        QTest::newRow("line break and tab") << u"\r\n\t"_s << QByteArray("%0D%0A%09");
        QTest::newRow("UTF-8, upper-case hex") << u"设备"_s << QByteArray("%E8%AE%BE%E5%A4%87");
        // One character but two UTF-16 units; they have to be encoded together as one four-byte
        // UTF-8 sequence, not each on its own.
        QTest::newRow("emoji") << u"😀"_s << QByteArray("%F0%9F%98%80");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void percentEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, encoded);
        QCOMPARE(QvApi::percentEncode(text), encoded);
    }

    void formTokenField_data()
    {
        QTest::addColumn<QVariant>("token");
        QTest::addColumn<QString>("callerToken"); // "-": none given
        QTest::addColumn<QString>("sentToken");   // "-": no field
        QTest::newRow("no token") << QVariant() << u"-"_s << u"-"_s;
        QTest::newRow("token added") << QVariant(u"t1"_s) << u"-"_s << u"t1"_s;
        // Unlike the headers, which are left out for an empty token, the form field is sent with
        // an empty value.
        QTest::newRow("empty token still added") << QVariant(QString()) << u"-"_s << QString();
        // A token field already given by the caller wins over the one passed beside the fields.
        QTest::newRow("caller's differing token kept") << QVariant(u"t1"_s) << u"other"_s << u"other"_s;
        QTest::newRow("caller's token without ticket") << QVariant() << u"mine"_s << u"mine"_s;
    }
    void formTokenField()
    {
        QFETCH(QVariant, token);
        QFETCH(QString, callerToken);
        QFETCH(QString, sentToken);
        QvApi::Fields fields{{u"v"_s, u"a&b=c+d e"_s}};
        if (callerToken != u"-"_s)
            fields.insert(u"token"_s, callerToken);
        const QByteArray body =
            QvApi::formBody(fields, token.isValid() ? std::optional<QString>(token.toString()) : std::nullopt);
        const QMap<QString, QString> decoded = decodeForm(body);
        QCOMPARE(decoded.value(u"v"_s), u"a&b=c+d e"_s);
        QCOMPARE(decoded.contains(u"token"_s), sentToken != u"-"_s);
        if (sentToken != u"-"_s)
            QCOMPARE(decoded.value(u"token"_s), sentToken);
        // Two fields need one "&". A token written twice would vanish in the decoded map but leave
        // an extra separator, which this count catches.
        QCOMPARE(body.count('&'), decoded.size() - 1);
    }

    // An object is judged by its own fields, whatever the HTTP status: {"data":1} passes even with
    // 500. The status decides the text for an array, "HTTP n" from 400 up and a not-JSON message
    // below. Bodies that are neither object nor array are JSON errors.
    void judge_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // "" accepted, else api/json
        QTest::addColumn<QString>("text");
        QTest::newRow("ok false, no msg") << 200 << QByteArray(R"({"ok":false})") << u"api"_s << u"请求失败"_s;
        // A msg that is present but empty is kept; the default text comes in only when the field
        // is absent, as in the row above.
        QTest::newRow("ok false, empty msg") << 200 << QByteArray(R"({"ok":false,"msg":""})") << u"api"_s << QString();
        QTest::newRow("ok false, msg kept whole") << 200 << QByteArray(R"({"ok":false,"msg":"密码错误."})") << u"api"_s
                                                   << u"密码错误."_s;
        QTest::newRow("ok 0") << 200 << QByteArray(R"({"ok":0,"msg":"m"})") << u"api"_s << u"m"_s;
        // A true success outweighs a bad code, as later rows show, but not a false ok.
        QTest::newRow("success does not save ok false")
            << 200 << QByteArray(R"({"ok":false,"success":true})") << u"api"_s << u"请求失败"_s;
        QTest::newRow("ok true, code 500") << 200 << QByteArray(R"({"ok":true,"code":500})") << u"api"_s
                                           << u"请求失败(500)"_s;
        QTest::newRow("code 500 with success") << 200 << QByteArray(R"({"ok":true,"code":500,"success":true})")
                                               << QString() << QString();
        QTest::newRow("code 500 with success 1") << 200 << QByteArray(R"({"code":500,"success":1})") << QString()
                                                 << QString();
        QTest::newRow("code 401 with msg") << 200 << QByteArray(R"({"code":401,"msg":"未登录"})") << u"api"_s
                                           << u"未登录"_s;
        QTest::newRow("code -1") << 200 << QByteArray(R"({"code":-1})") << u"api"_s << u"请求失败(-1)"_s;
        QTest::newRow("code true is 1") << 200 << QByteArray(R"({"code":true})") << u"api"_s << u"请求失败(1)"_s;
        // A code sent as text counts like the number: an expired session must not look like success.
        QTest::newRow("code as text") << 200 << QByteArray(R"({"code":"401","msg":"登录已失效"})") << u"api"_s
                                      << u"登录已失效"_s;
        // The leading blank keeps this text from counting as a number, so it is ignored like "E42"
        // below, while a plain "500" is refused.
        QTest::newRow("code as padded text passes") << 200 << QByteArray(R"({"code":" 500"})") << QString() << QString();
        QTest::newRow("code as text 500") << 200 << QByteArray(R"({"code":"500"})") << u"api"_s
                                          << u"请求失败(500)"_s;
        QTest::newRow("code as text 200 passes") << 200 << QByteArray(R"({"code":"200"})") << QString() << QString();
        QTest::newRow("code as other text passes") << 200 << QByteArray(R"({"code":"E42"})") << QString() << QString();
        QTest::newRow("code 12.5 is no integer") << 200 << QByteArray(R"({"code":12.5})") << QString() << QString();
        QTest::newRow("code 202 passes") << 200 << QByteArray(R"({"code":202})") << QString() << QString();
        QTest::newRow("empty object passes") << 200 << QByteArray("{}") << QString() << QString();
        QTest::newRow("500 with plain object") << 500 << QByteArray(R"({"data":1})") << QString() << QString();
        QTest::newRow("array with 404") << 404 << QByteArray("[1]") << u"api"_s << u"HTTP 404"_s;
        QTest::newRow("empty array with 200") << 200 << QByteArray("[]") << u"api"_s << u"响应不是 JSON"_s;
        QTest::newRow("array with 399") << 399 << QByteArray("[]") << u"api"_s << u"响应不是 JSON"_s;
        // -1 stands for a reply that had no HTTP status.
        QTest::newRow("array without status") << -1 << QByteArray("[]") << u"api"_s << u"响应不是 JSON"_s;
        QTest::newRow("HTML 200") << 200 << QByteArray("<html>oops</html>") << u"json"_s << QString();
        QTest::newRow("HTML 502") << 502 << QByteArray("<html>bad gateway</html>") << u"json"_s << QString();
        QTest::newRow("truncated object") << 200 << QByteArray(R"({"ok":tr)") << u"json"_s << QString();
        // A lone number is valid JSON, yet it is reported as a JSON error and not with the API
        // error an array gets.
        QTest::newRow("bare number") << 200 << QByteArray("42") << u"json"_s << QString();
        QTest::newRow("empty body") << 200 << QByteArray() << u"json"_s << QString();
    }
    void judge()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(QString, text);
        QString got;
        QString gotText;
        try {
            QvApi::judge(status, body);
        } catch (const ApiError &e) {
            got = u"api"_s;
            gotText = e.text();
        } catch (const JsonError &e) {
            got = u"json"_s;
            // The parser's wording is not pinned down, just that there is some; the text column is
            // compared for API errors alone.
            QVERIFY(!e.text().isEmpty());
        }
        QCOMPARE(got, error);
        if (error == u"api"_s)
            QCOMPARE(gotText, text);
    }

    // ---- on the wire, against a local plain-HTTP fixture

    void formRequestOnTheWire()
    {
        // The base ends in a slash and the path starts with one, so the recorded target also shows
        // that the join leaves a single slash on the wire.
        HttpFixture fx;
        fx.reply = HttpFixture::answer(200, R"({"ok":true})");
        QvApi api;
        const Outcome o = QCoro::waitFor(capture(api.formRequest(
            "POST", fx.base() + u"/"_s, u"/client/remark"_s, {{u"remark"_s, u"a&b=c+d e"_s}}, u"tk"_s)));
        QCOMPARE(o.error, QString());
        // Checked before first() is called, which needs a non-empty list.
        QCOMPARE(fx.seen.size(), 1);
        const HttpFixture::Seen &r = fx.seen.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, QByteArray("/backend/client/remark"));
        QCOMPARE(r.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(r.headers.value("accept"), QByteArray("application/json"));
        QCOMPARE(r.headers.value("token"), QByteArray("tk"));
        QCOMPARE(r.headers.value("authorization"), QByteArray("Bearer tk"));
        // Looks at the raw bytes, because decodeForm() would also accept other spellings such as
        // lower-case hex.
        QVERIFY(r.body.contains("remark=a%26b%3Dc%2Bd%20e"));
        // The parentheses around the map keep the commas in its braces from being taken as macro
        // arguments.
        QCOMPARE(decodeForm(r.body), (QMap<QString, QString>{{u"remark"_s, u"a&b=c+d e"_s}, {u"token"_s, u"tk"_s}}));
    }

    void getOnTheWire()
    {
        HttpFixture fx;
        fx.reply = HttpFixture::answer(200, R"({"code":0})");
        QvApi api;
        const Outcome o = QCoro::waitFor(
            capture(api.get(fx.base(), u"client/device_list"_s, u"tk"_s, {{u"page"_s, u"1"_s}, {u"pagesize"_s, u"200"_s}})));
        QCOMPARE(o.error, QString());
        const HttpFixture::Seen &r = fx.seen.first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.target, QByteArray("/backend/client/device_list?page=1&pagesize=200"));
        QCOMPARE(r.headers.value("token"), QByteArray("tk"));
        // A GET sends no form, so the token travels in the headers and not in a body.
        QVERIFY(!r.headers.contains("content-type"));
        QVERIFY(r.body.isEmpty());
    }

    // A login happens before there is a token. With nullopt, all three places that could carry
    // one, both headers and the form field, must stay out of the request.
    void noCredentialsWithoutToken()
    {
        HttpFixture fx;
        fx.reply = HttpFixture::answer(200, R"({"ok":true,"data":{"token":"x"}})");
        QvApi api;
        QCoro::waitFor(capture(api.formRequest("POST", fx.base(), u"client/login"_s,
                                               {{u"username"_s, u"u"_s}, {u"password"_s, u"p"_s}}, std::nullopt)));
        const HttpFixture::Seen &r = fx.seen.first();
        QVERIFY(!r.headers.contains("token"));
        QVERIFY(!r.headers.contains("authorization"));
        QVERIFY(!decodeForm(r.body).contains(u"token"_s));
    }

    // Qt reports 4xx and 5xx replies as network errors although their bodies arrive. These rows
    // make sure the body is still read and judged as in judge(), and does not end up as a
    // transport failure.
    void statusAndBodyThroughSend_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("404 with array") << HttpFixture::answer(404, "[]") << u"api"_s << u"HTTP 404"_s;
        QTest::newRow("400 with array") << HttpFixture::answer(400, "[1]") << u"api"_s << u"HTTP 400"_s;
        QTest::newRow("500 with envelope-free object") << HttpFixture::answer(500, R"({"data":1})") << QString()
                                                       << QString();
        QTest::newRow("401 with ok false") << HttpFixture::answer(401, R"({"ok":false,"msg":"登录过期"})") << u"api"_s
                                           << u"登录过期"_s;
        QTest::newRow("503 HTML") << HttpFixture::answer(503, "<html>down</html>", "text/html") << u"json"_s
                                  << QString();
        QTest::newRow("200 with array") << HttpFixture::answer(200, "[]") << u"api"_s << u"响应不是 JSON"_s;
    }
    void statusAndBodyThroughSend()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        QFETCH(QString, text);
        HttpFixture fx;
        fx.reply = reply;
        QvApi api;
        const Outcome o = QCoro::waitFor(capture(api.get(fx.base(), u"x"_s, std::nullopt)));
        QCOMPARE(o.error, error);
        if (error == u"api"_s)
            QCOMPARE(o.text, text);
    }

    // The client offers gzip and deflate itself and inflates what comes: every form a server may
    // send is read, and a body that cannot be inflated whole (or inflates past the bound) is a
    // transfer failure, never a partial reply.
    void compressedBodies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        const QByteArray json = R"({"ok":true,"data":"压缩的回复，压缩的回复，压缩的回复"})";
        const QString broken = u"响应内容不完整或已损坏"_s;
        const QByteArray gz = gzipMember(json);
        QTest::newRow("gzip") << encodedAnswer(200, "gzip", gz) << QString() << QString();
        QTest::newRow("x-gzip") << encodedAnswer(200, "x-gzip", gz) << QString() << QString();
        QTest::newRow("deflate as a zlib stream")
            << encodedAnswer(200, "deflate", zlibStream(json)) << QString() << QString();
        QTest::newRow("deflate as bare data")
            << encodedAnswer(200, "deflate", bareDeflate(json)) << QString() << QString();
        // A gzip body may consist of several members whose contents are joined. The JSON text
        // before the first Chinese character is 19 bytes long, so a cut at 20 splits that
        // character, and the halves read correctly only if joined as bytes before decoding.
        QTest::newRow("two gzip members")
            << encodedAnswer(200, "gzip", gzipMember(json.left(20)) + gzipMember(json.mid(20))) << QString()
            << QString();
        QTest::newRow("identity named") << encodedAnswer(200, "identity", json) << QString() << QString();
        QTest::newRow("404 with a compressed array")
            << encodedAnswer(404, "gzip", gzipMember("[]")) << u"api"_s << u"HTTP 404"_s;
        // Twelve bytes are the 8-byte trailer and the last four of the deflate data, so the stream
        // itself never reaches its end.
        QTest::newRow("stream stops short")
            << encodedAnswer(200, "gzip", gz.chopped(12)) << u"transport"_s << broken;
        // Inflated whole, this body would be an API error. Cut short, it has to be a transport
        // error, so that a damaged reply is not taken for the server's refusal.
        QTest::newRow("stream stops short, status 401")
            << encodedAnswer(401, "gzip", gzipMember(R"({"ok":false,"code":401,"msg":"x"})").chopped(12))
            << u"transport"_s << broken;
        QTest::newRow("noise after the stream")
            << encodedAnswer(200, "gzip", gz + "junk") << u"transport"_s << broken;
        // The ten header bytes are kept, so the body is still recognised as gzip and the damage
        // lies in the deflate data.
        QTest::newRow("garbled stream")
            << encodedAnswer(200, "gzip", gz.left(10) + QByteArray(40, 'z') + gz.mid(50)) << u"transport"_s
            << broken;
        // The body is plain, readable JSON, but its label names a coding absent from the request's
        // accept-encoding, and that alone refuses it.
        QTest::newRow("a coding never offered") << encodedAnswer(200, "br", json) << u"transport"_s << broken;
        // (No raw string here: moc misreads one that ends in a quotation mark.)
        const QByteArray big = "{\"ok\":true,\"pad\":\"" + QByteArray(17 << 20, ' ') + "\"}";
        // 17 << 20 is 17,825,792 blanks, which shrink to a tiny fraction on the wire. The limit
        // therefore has to be applied to the inflated size, and it has its own message, distinct
        // from the one for damage.
        QTest::newRow("inflates past the bound")
            << encodedAnswer(200, "gzip", gzipMember(big)) << u"transport"_s << u"响应过大"_s;
    }
    void compressedBodies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        QFETCH(QString, text);
        HttpFixture fx;
        fx.reply = reply;
        QvApi api;
        const Outcome o = QCoro::waitFor(capture(api.get(fx.base(), u"x"_s, std::nullopt)));
        QCOMPARE(o.error, error);
        if (!error.isEmpty())
            QCOMPARE(o.text, text);
        else
            QCOMPARE(o.reply.value(u"data"_s).toString(), u"压缩的回复，压缩的回复，压缩的回复"_s);
        QCOMPARE(fx.seen.size(), 1);
        // Qt stops inflating replies by itself once a request sets this header, so each coding
        // named here is one the client has to undo.
        QCOMPARE(fx.seen.first().headers.value("accept-encoding"), QByteArray("gzip, deflate"));
    }

    // Streams whose end comes just as the inflater fills its output: a bare deflate stream (no
    // trailer left to read) of one repeated byte ends with the rest of a match still held by zlib
    // when the last input byte has gone in. Around every multiple of the inflater's chunk, fed
    // whole and a few bytes at a time, every coding reads back the body whole.
    void inflatesStreamsThatEndWithAFullChunk_data()
    {
        // "zlib" is a label for this test alone: such a body is sent under "deflate", which covers
        // both the wrapped and the bare form.
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<int>("piece"); // 0: the whole body at once
        QTest::newRow("bare deflate, whole") << QByteArray("deflate") << 0;
        QTest::newRow("bare deflate, in pieces") << QByteArray("deflate") << 7;
        QTest::newRow("zlib-wrapped deflate, whole") << QByteArray("zlib") << 0;
        QTest::newRow("gzip, whole") << QByteArray("gzip") << 0;
        QTest::newRow("gzip, in pieces") << QByteArray("gzip") << 7;
    }
    void inflatesStreamsThatEndWithAFullChunk()
    {
        QFETCH(QByteArray, coding);
        QFETCH(int, piece);
        QList<int> sizes;
        // The first chunk size is tried at every length from 65,472 to 65,836, the larger ones at
        // every 13th to save time. Going 300 past the boundary covers more than the longest
        // deflate match, 258 bytes.
        for (const int chunk : {65536, 131072, 262144}) {
            for (int n = chunk - 64; n <= chunk + 300; n += chunk == 65536 ? 1 : 13)
                sizes << n;
        }
        // Failing lengths are collected instead of stopping at the first, since the pattern of
        // lengths shows which boundary is at fault.
        QStringList failed;
        for (const int n : std::as_const(sizes)) {
            const QByteArray body(n, 'a');
            const QByteArray sent = coding == "gzip" ? gzipMember(body)
                                    : coding == "zlib" ? zlibStream(body)
                                                       : bareDeflate(body);
            // Declared before the decoder that is given its address, so it is destroyed after it.
            CodedReply reply(coding == "gzip" ? "gzip" : "deflate");
            // The bound of 1,048,576 bytes lies well above the longest body, 262,444, so a failure
            // here cannot come from the size limit.
            ReplyCheck::Decoder decoder(&reply, 1 << 20);
            QByteArray out;
            bool ok = true;
            // With piece 0 the step is the whole body and the loop runs once. Otherwise the last
            // piece may be shorter: 20 bytes in sevens go in as 7, 7 and 6.
            const qsizetype step = piece ? piece : sent.size();
            for (qsizetype at = 0; ok && at < sent.size(); at += step)
                ok = decoder.feed(QByteArrayView(sent).sliced(at, std::min(step, sent.size() - at)), &out);
            // Asked after all input is in: feed() succeeding does not yet show that the stream
            // reached its end.
            ok = ok && decoder.finish();
            if (!ok || out != body)
                failed << QString::number(n);
        }
        QVERIFY2(failed.isEmpty(), qPrintable(u"not read back whole: "_s + failed.join(u' ')));
    }

    void refusedConnectionIsTransportError()
    {
        quint16 port;
        {
            // Borrows a free port and gives it up at the end of this block, so that nothing
            // listens there when the request goes out.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            port = probe.serverPort();
        }
        QvApi api;
        const Outcome o = QCoro::waitFor(capture(api.get(u"http://127.0.0.1:%1/backend"_s.arg(port), u"x"_s, {})));
        QCOMPARE(o.error, u"transport"_s);
        QCOMPARE(o.networkError, int(QNetworkReply::ConnectionRefusedError));
        QVERIFY(!o.text.isEmpty());
    }

    void timeOutIsNotACancel()
    {
        HttpFixture fx;
        fx.silent = true;
        QvApi api;
        // Has to be set before the request starts. The elapsed check at the end is loose enough
        // for a slow machine but still shows that this limit ended the wait.
        api.setRequestTimeoutMs(300);
        QElapsedTimer t;
        t.start();
        const Outcome o = QCoro::waitFor(capture(api.get(fx.base(), u"x"_s, {})));
        QCOMPARE(o.error, u"transport"_s);
        // Callers treat a cancel as the user's wish and a timeout as a failure, so the two must
        // stay distinguishable although both end a request early.
        QVERIFY(!o.cancelled);
        QCOMPARE(o.networkError, int(QNetworkReply::TimeoutError));
        QVERIFY(t.elapsed() < 5000);
    }

    void cancelAbortsRequestInFlight()
    {
        HttpFixture fx;
        fx.silent = true;
        QvApi api;
        CancelToken cancel;
        // The lambda holds a copy of the token, so this works because copies share one state. The
        // delay lets the request get under way first.
        QTimer::singleShot(100, [cancel] { cancel.cancel(); });
        const Outcome o = QCoro::waitFor(capture(api.get(fx.base(), u"x"_s, {}, {}, cancel)));
        QCOMPARE(o.error, u"transport"_s);
        QVERIFY(o.cancelled);
    }

    // The client goes (and its session's replies with it) while a request waits for an answer:
    // the request ends at once as cancelled instead of waiting for ever.
    void clientGoingEndsRequestInFlight()
    {
        HttpFixture fx;
        fx.silent = true;
        // Held by pointer so that the client can be destroyed while its task is still alive.
        auto api = std::make_unique<QvApi>();
        auto task = capture(api->get(fx.base(), u"x"_s, {}));
        // Runs the event loop until the server has recorded the request; from then on it is surely
        // in flight.
        QTRY_COMPARE_WITH_TIMEOUT(fx.seen.size(), 1, 10000);
        QVERIFY(!task.isReady());
        api.reset();
        // No event loop runs between reset() and this check, so the request has to finish inside
        // the client's destructor and not in a later event.
        QVERIFY(task.isReady());
        const Outcome o = QCoro::waitFor(std::move(task));
        QCOMPARE(o.error, u"transport"_s);
        QVERIFY(o.cancelled);
    }

    // Both helpers demand a positive sign of success, so an empty object or code 202, which
    // judge() lets through, fails here. They differ in wording: postOk keeps msg as it is and
    // ignores an error field, while deviceForm drops a final stop and falls back to error.
    void commandHelpersErrorTexts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("postOk");     // "" when it succeeds
        QTest::addColumn<QString>("deviceForm"); // likewise
        QTest::newRow("positive") << QByteArray(R"({"code":200})") << QString() << QString();
        QTest::newRow("empty object") << QByteArray("{}") << u"操作失败"_s << u"操作失败"_s;
        QTest::newRow("code 202 only") << QByteArray(R"({"code":202})") << u"操作失败"_s << u"操作失败"_s;
        QTest::newRow("msg with stop") << QByteArray(R"({"success":false,"msg":"余额不足."})") << u"余额不足."_s
                                       << u"余额不足"_s;
        QTest::newRow("error only") << QByteArray(R"({"success":false,"error":"busy."})") << u"操作失败"_s
                                    << u"busy"_s;
        QTest::newRow("empty msg") << QByteArray(R"({"success":false,"msg":""})") << u"操作失败"_s << u"操作失败"_s;
        // A false ok is refused in judging, before either helper shapes the text, so both keep the
        // stop.
        QTest::newRow("refused by send") << QByteArray(R"({"ok":false,"msg":"无权限."})") << u"无权限."_s
                                         << u"无权限."_s;
    }
    void commandHelpersErrorTexts()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, postOk);
        QFETCH(QString, deviceForm);
        HttpFixture fx;
        fx.reply = HttpFixture::answer(200, body);
        QvApi api;
        Ticket t = kTicket;
        t.apiBase = fx.base();
        const Outcome a = QCoro::waitFor(capture(api.postOk(t, u"client/x"_s, {})));
        QCOMPARE(a.text, postOk);
        // The text alone could also be empty for an error without a message, so success is checked
        // separately.
        QCOMPARE(a.error.isEmpty(), postOk.isEmpty());
        const Outcome b = QCoro::waitFor(capture(api.deviceForm(t, u"client/x"_s, {{u"id"_s, u"9"_s}})));
        QCOMPARE(b.text, deviceForm);
        QCOMPARE(b.error.isEmpty(), deviceForm.isEmpty());
    }

    // The second call brings its own sbid, which must not be overwritten: id is copied only where
    // sbid is absent.
    void deviceFormCopiesIdToSbid()
    {
        HttpFixture fx;
        fx.reply = HttpFixture::answer(200, R"({"ok":true})");
        QvApi api;
        Ticket t = kTicket;
        t.apiBase = fx.base();
        QCoro::waitFor(capture(api.deviceForm(t, u"client/reboot"_s, {{u"id"_s, u"42"_s}})));
        QCoro::waitFor(capture(api.deviceForm(t, u"client/reboot"_s, {{u"id"_s, u"42"_s}, {u"sbid"_s, u"7"_s}})));
        QCOMPARE(fx.seen.size(), 2);
        const auto first = decodeForm(fx.seen[0].body);
        QCOMPARE(first.value(u"id"_s), u"42"_s);
        QCOMPARE(first.value(u"sbid"_s), u"42"_s);
        QCOMPARE(first.value(u"token"_s), u"tk-1"_s);
        QCOMPARE(decodeForm(fx.seen[1].body).value(u"sbid"_s), u"7"_s);
    }

    // ---- configuration

    void builtInBaseFollowsEnvironment()
    {
        // Clears whatever the surrounding environment holds, so that the defaults read next are
        // the built-in ones.
        qunsetenv("ZELQORA_API_STAFF");
        qunsetenv("ZELQORA_API_PERSONAL");
        const QString staffDefault = ApiConfig::builtInBase(Role::staff);
        QVERIFY(staffDefault.startsWith(u"https://"_s));
        QVERIFY(ApiConfig::builtInBase(Role::personal).startsWith(u"https://"_s));
        // The blank and the line break must be trimmed. This variable affects the staff role
        // alone, and an empty value further down counts as not set.
        qputenv("ZELQORA_API_STAFF", " https://override.example/backend\n");
        QCOMPARE(ApiConfig::builtInBase(Role::staff), u"https://override.example/backend"_s);
        QVERIFY(ApiConfig::builtInBase(Role::personal) != u"https://override.example/backend"_s);
        qputenv("ZELQORA_API_STAFF", "");
        QCOMPARE(ApiConfig::builtInBase(Role::staff), staffDefault);
        qunsetenv("ZELQORA_API_STAFF");
    }

    void extraTrustAddsToSystemStore()
    {
        QTemporaryDir dir;
        const QString pem = dir.filePath(u"ca.pem"_s);
        QProcess openssl;
        openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                                      u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-keyout"_s,
                                      dir.filePath(u"key.pem"_s), u"-out"_s, pem, u"-days"_s, u"1"_s, u"-subj"_s,
                                      u"/CN=zelqora-test-ca"_s});
        // The tool may be absent or fail, which says nothing about the client, so the test is
        // skipped instead of failed.
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
            QSKIP("openssl could not make a test certificate");
        const QSslCertificate extra = QSslCertificate::fromPath(pem).value(0);
        QVERIFY(!extra.isNull());

        qputenv("ZELQORA_CA_FILE", pem.toLocal8Bit());
        // Called twice on purpose: a repeated call must not add the certificate again, hence the
        // count of 1 below.
        ApiConfig::installTrust();
        ApiConfig::installTrust();
        qunsetenv("ZELQORA_CA_FILE");
        const QList<QSslCertificate> cas = QSslConfiguration::defaultConfiguration().caCertificates();
        QCOMPARE(cas.count(extra), 1);
        const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        // first() and last() need a non-empty list, and some systems offer no store. Finding both
        // ends of it shows that the extra certificate was added and did not replace the system's
        // own.
        if (!system.isEmpty())
            QVERIFY(cas.contains(system.first()) && cas.contains(system.last()));
    }
};

// Runs with a QCoreApplication, which gives sockets and timers their event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestRequest)
#include "tst_request.moc"
