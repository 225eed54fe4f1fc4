/*
 * Tests QvApi's support-desk calls, which poll and send messages and upload, fetch or save
 * attachments, against the server run by SimProcess. init() signs in as a customer before each
 * test and then clears the log, so the request counts in a test cover its own requests only.
 * Failures are staged by passing the objects built by fault() and drop() to m_sim.setFault(). The
 * desk calls report trouble in their results (an ok flag, an err text, an empty optional or a
 * CsSaved value), so the tests await them without catching QvError. Many tests check the logged
 * request as well as the result.
 */
#include "SimProcess.h"
#include "api/ApiJSON.h"
#include "api/QvApi.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// base is taken by value and the credentials are named locals, so all three live in the coroutine
// frame while it is suspended. api is a bare pointer and must outlive the task.
QCoro::Task<std::optional<Ticket>> signIn(QvApi *api, QString base)
{
    const QString user = u"demo"_s;
    const QString password = u"demo123"_s;
    try {
        co_return co_await api->loginPersonal(base, user, password);
    } catch (const QvError &) {
    }
    co_return std::nullopt;
}

// Goes through formRequest directly. A raised QvError and an envelope that is not positive both
// end as false.
QCoro::Task<bool> openThread(QvApi *api, Ticket ticket)
{
    const QByteArray method("POST");
    const QString path = u"cs/thread"_s;
    try {
        const QJsonObject reply = co_await api->formRequest(method, ticket.apiBase, path, {}, ticket.token);
        co_return ApiJSON::envelopeOk(reply);
    } catch (const QvError &) {
    }
    co_return false;
}

// Keeps the log's order, so last() on the result is the latest request and size() the number sent.
// Callers using first() or last() rely on at least one match.
QJsonArray requestsTo(const QJsonArray &log, const QString &path)
{
    QJsonArray out;
    for (const QJsonValue &v : log) {
        if (v.toObject().value(u"path"_s).toString() == path)
            out.append(v);
    }
    return out;
}

// Bytes that look like multipart syntax, so a body that is not kept whole shows up.
QByteArray trickyBytes(qsizetype size)
{
    // The explicit length 10 is needed because of the embedded NUL; without it the array would
    // stop after the first six bytes.
    const QByteArray pattern("\r\n--\r\n\0\xff\"x", 10);
    QByteArray out;
    out.reserve(size);
    // Overshoots by up to one pattern and is then cut back: a size of 25 gives three patterns, 30
    // bytes, truncated to 25. The 3000 bytes used below are exactly 300 patterns.
    while (out.size() < size)
        out += pattern;
    out.truncate(size);
    return out;
}
} // namespace

class TestApiSupport : public QObject
{
    Q_OBJECT
    SimProcess m_sim;
    std::unique_ptr<QvApi> m_api;
    // Renewed by init(). Tests that need a changed address alter a copy.
    Ticket m_ticket;

    // Describes an answer given once, after which requests to the path are served normally again.
    QJsonObject fault(const QString &path, const QString &body, int status = 200, const QString &type = u"application/json"_s)
    {
        return {{u"path"_s, path}, {u"status"_s, status}, {u"body"_s, body}, {u"contentType"_s, type}, {u"times"_s, 1}};
    }
    // Every matching request until cleared: Qt resends a request once when a kept-alive
    // connection closes without an answer, so a one-time drop would go unnoticed.
    QJsonObject drop(const QString &path) { return {{u"path"_s, path}, {u"drop"_s, true}}; }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }
    void init()
    {
        m_sim.reset();
        // Without a delay the desk's answer is already there at the next poll; conversation()
        // counts on that and does not wait.
        m_sim.control(u"POST"_s, u"/_sim/support/config"_s, {{u"replyDelayMs"_s, 0}});
        m_api = std::make_unique<QvApi>();
        const auto t = QCoro::waitFor(signIn(m_api.get(), m_sim.apiBase()));
        // Has to come before the dereference, which is undefined for an empty optional. A failed
        // init() also keeps the test function from running.
        QVERIFY(t);
        m_ticket = *t;
        // Removes the sign-in request, so that uploadAddress(), for example, can expect a log of
        // exactly one entry.
        m_sim.clearLog();
    }
    void cleanup() { m_api.reset(); }

    void conversation()
    {
        QVERIFY(QCoro::waitFor(openThread(m_api.get(), m_ticket)));
        QvApi::CsPoll poll = QCoro::waitFor(m_api->csPoll(m_ticket, 0));
        QVERIFY(poll.ok);
        QCOMPARE(poll.messages.size(), 1); // the desk's greeting
        // Kept as the last known id: the second poll must return only what is newer.
        const qint64 greeting = poll.messages.first().id;
        QCOMPARE(poll.messages.first().fromRole, u"agent"_s);

        // An unescaped & would end the field in a form body. The text is compared in the returned
        // message and again in the logged request.
        const QvApi::CsPosted sent = QCoro::waitFor(m_api->csSend(m_ticket, u"手机黑屏了 & 重启无效"_s));
        QVERIFY2(sent.err.isEmpty(), qPrintable(sent.err));
        QVERIFY(sent.msg);
        QVERIFY(sent.msg->id > greeting);
        QCOMPARE(sent.msg->fromRole, u"user"_s);
        QCOMPARE(sent.msg->body, u"手机黑屏了 & 重启无效"_s);
        QCOMPARE(sent.msg->kind, u"text"_s);

        // Only what came after the last known id; the desk has answered.
        poll = QCoro::waitFor(m_api->csPoll(m_ticket, greeting));
        QVERIFY(poll.ok);
        // The customer's own message counts too: after the greeting come the sent text and the
        // desk's answer, in that order.
        QCOMPARE(poll.messages.size(), 2);
        // The polled copy equals what csSend returned, so a client receives the same message by
        // both ways.
        QCOMPARE(poll.messages.at(0), *sent.msg);
        QCOMPARE(poll.messages.at(1).fromRole, u"agent"_s);

        const QJsonArray log = m_sim.log();
        QCOMPARE(requestsTo(log, u"cs/poll"_s).last().toObject().value(u"fields"_s).toObject().value(u"after_id"_s).toString(),
                 QString::number(greeting));
        QCOMPARE(requestsTo(log, u"cs/send"_s).last().toObject().value(u"fields"_s).toObject().value(u"body"_s).toString(),
                 u"手机黑屏了 & 重启无效"_s);
    }

    void pollSendsEveryDigitAndReportsTheLink()
    {
        // 2^53 + 1 is the first whole number a double cannot hold. An id passed through a double
        // would go out as 9007199254740992 instead of ending in 3.
        const qint64 big = (qint64(1) << 53) + 1;
        QvApi::CsPoll poll = QCoro::waitFor(m_api->csPoll(m_ticket, big));
        QVERIFY(poll.ok);
        // Nothing newer is a success with an empty list; ok turns false only in the failure cases
        // below.
        QVERIFY(poll.messages.isEmpty());
        QCOMPARE(requestsTo(m_sim.log(), u"cs/poll"_s).last().toObject().value(u"fields"_s).toObject().value(u"after_id"_s).toString(),
                 u"9007199254740993"_s);

        m_sim.setFault(drop(u"cs/poll"_s));
        QVERIFY(!QCoro::waitFor(m_api->csPoll(m_ticket, 0)).ok);
        m_sim.clearFaults();
        // The refusal carries a data array on purpose: success false outweighs it, and no message
        // may be taken from it.
        m_sim.setFault(fault(u"cs/poll"_s, uR"({"success":false,"data":[{"id":5}]})"_s));
        poll = QCoro::waitFor(m_api->csPoll(m_ticket, 0));
        QVERIFY(!poll.ok);
        QVERIFY(poll.messages.isEmpty());
    }

    void sendFailures_data()
    {
        QTest::addColumn<QJsonObject>("fault"); // empty: none
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("err"); // empty: any non-empty text
        QTest::newRow("refused by the desk") << QJsonObject() << u"   "_s << u"消息不能为空"_s;
        QTest::newRow("refused without msg") << fault(u"cs/send"_s, uR"({"success":false})"_s) << u"hi"_s << u"发送失败"_s;
        // Code 0 is positive, but without data there is no message to return, so it still counts
        // as a failure with the fallback text.
        QTest::newRow("positive without data") << fault(u"cs/send"_s, uR"({"code":0})"_s) << u"hi"_s << u"发送失败"_s;
        QTest::newRow("machinery refusal") << fault(u"cs/send"_s, uR"({"ok":false,"msg":"发送过于频繁"})"_s) << u"hi"_s << u"发送过于频繁"_s;
        // The text comes from the transport, so the row only asks that there is one.
        QTest::newRow("connection dropped") << drop(u"cs/send"_s) << u"hi"_s << QString();
    }
    void sendFailures()
    {
        // QFETCH declares a local named fault, which hides the helper function of that name inside
        // this body.
        QFETCH(QJsonObject, fault);
        QFETCH(QString, body);
        QFETCH(QString, err);
        if (!fault.isEmpty())
            m_sim.setFault(fault);
        const QvApi::CsPosted r = QCoro::waitFor(m_api->csSend(m_ticket, body));
        // A result holds either a message or an error text: every row here must leave msg empty
        // and err filled.
        QVERIFY(!r.msg);
        QVERIFY(!r.err.isEmpty());
        if (!err.isEmpty())
            QCOMPARE(r.err, err);
    }

    void uploadBodyIsExactAndFileComesBack()
    {
        // A name with a quote and a line break must not break out of the part header.
        const QString name = u"屏幕\"截图\n1.PNG"_s;
        const QByteArray bytes = trickyBytes(3000);
        const QvApi::CsPosted r = QCoro::waitFor(m_api->csUpload(m_ticket, name, bytes));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QVERIFY(r.msg);
        QCOMPARE(r.msg->kind, u"image"_s);
        QVERIFY(r.msg->hasFile);
        // The quote became %22 and the line feed %0A, while the other characters stay as they are.
        // The desk hands the name back in this escaped form.
        QCOMPARE(r.msg->fileName, u"屏幕%22截图%0A1.PNG"_s);

        const QJsonObject upload = m_sim.control(u"GET"_s, u"/_sim/support/lastUpload"_s);
        QCOMPARE(upload.value(u"error"_s).toString(), QString());
        const QString contentType = upload.value(u"contentType"_s).toString();
        // The boundary is qvcs followed by an upper-case UUID in groups of 8, 4, 4, 4 and 12
        // digits. The anchors rule out quotes around it and further parameters.
        const QRegularExpression form(u"^multipart/form-data; boundary=(qvcs[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"_s);
        const QRegularExpressionMatch m = form.match(contentType);
        QVERIFY2(m.hasMatch(), qPrintable(contentType));
        const QByteArray boundary = m.captured(1).toLatin1();
        // Rebuilt with the boundary from the header, so header and body have to agree. image/png
        // can only stem from the name's .PNG ending, whatever its case, as the bytes are no
        // picture. The line break before the closing boundary belongs to the delimiter and not to
        // the file.
        const QByteArray expected = "--" + boundary + "\r\n"
                                    "Content-Disposition: form-data; name=\"file\"; filename=\""
                                    + u"屏幕%22截图%0A1.PNG"_s.toUtf8() + "\"\r\n"
                                    "Content-Type: image/png\r\n"
                                    "\r\n"
                                    + bytes + "\r\n--" + boundary + "--\r\n";
        // The body travels as base64 because a JSON string cannot carry raw bytes such as 0xff.
        QCOMPARE(QByteArray::fromBase64(upload.value(u"body"_s).toString().toLatin1()), expected);

        const QJsonObject logged = requestsTo(m_sim.log(), u"cs/upload"_s).last().toObject();
        QCOMPARE(logged.value(u"method"_s).toString(), u"POST"_s);
        const QJsonObject headers = logged.value(u"headers"_s).toObject();
        QCOMPARE(headers.value(u"token"_s).toString(), m_ticket.token);
        QCOMPARE(headers.value(u"authorization"_s).toString(), u"Bearer "_s + m_ticket.token);
        // Unlike the sign-in request, uploads and file fetches send no accept header.
        QVERIFY(!headers.contains(u"accept"_s));

        const std::optional<QvApi::CsFile> file = QCoro::waitFor(m_api->csFile(m_ticket, r.msg->id));
        QVERIFY(file);
        // The round trip must return the same 3000 bytes, including the parts that look like
        // multipart delimiters.
        QCOMPARE(file->bytes, bytes);
        QCOMPARE(file->contentType, u"image/png"_s);
        const QJsonObject fetched = requestsTo(m_sim.log(), u"cs/file"_s).last().toObject();
        QCOMPARE(fetched.value(u"query"_s).toObject().value(u"id"_s).toString(), QString::number(r.msg->id));
        QVERIFY(!fetched.value(u"headers"_s).toObject().contains(u"accept"_s));

        // Every upload gets a boundary of its own.
        QVERIFY(QCoro::waitFor(m_api->csUpload(m_ticket, u"b.txt"_s, "x")).msg);
        const QString second = m_sim.control(u"GET"_s, u"/_sim/support/lastUpload"_s).value(u"contentType"_s).toString();
        QVERIFY(form.match(second).hasMatch());
        // Both headers match the pattern, whose only variable part is the UUID, so a difference
        // means a new boundary.
        QVERIFY(second != contentType);
        QVERIFY(second.contains(u"boundary=qvcs"_s));
    }

    // The limit is inclusive: exactly csUploadLimit bytes are sent, one more is not.
    void uploadSizeLimit_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("sent");
        QTest::newRow("at the limit") << QvApi::csUploadLimit << true;
        QTest::newRow("one byte over") << QvApi::csUploadLimit + 1 << false;
    }
    void uploadSizeLimit()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, sent);
        const QvApi::CsPosted r = QCoro::waitFor(m_api->csUpload(m_ticket, u"big.jpg"_s, QByteArray(size, 'j')));
        // For the oversized file the count is 0, so csUpload turns it down before any request goes
        // out.
        QCOMPARE(requestsTo(m_sim.log(), u"cs/upload"_s).size(), sent ? 1 : 0);
        if (sent) {
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
            QVERIFY(r.msg && r.msg->hasFile);
            const QJsonArray parts = requestsTo(m_sim.log(), u"cs/upload"_s).first().toObject().value(u"parts"_s).toArray();
            QCOMPARE(parts.first().toObject().value(u"size"_s).toInteger(), size);
        } else {
            QCOMPARE(r.err, u"文件太大"_s);
            QVERIFY(!r.msg);
        }
    }

    void uploadFailures_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("err"); // empty: the transport's own text
        // The server's msg is shown even though the status is an error.
        QTest::newRow("413 with msg") << fault(u"cs/upload"_s, uR"({"msg":"文件过大"})"_s, 413) << u"文件过大"_s;
        // The status outweighs the body: a positive envelope with data does not make a 500 a
        // success.
        QTest::newRow("500 positive envelope") << fault(u"cs/upload"_s, uR"({"code":0,"data":{"id":9}})"_s, 500) << u"上传失败"_s;
        QTest::newRow("200 HTML page") << fault(u"cs/upload"_s, u"<html>ok</html>"_s, 200, u"text/html"_s) << u"上传失败"_s;
        QTest::newRow("200 refused envelope") << fault(u"cs/upload"_s, uR"({"code":500,"msg":"存储已满"})"_s) << u"存储已满"_s;
        // The id is a string instead of a number, so the data does not count as a message.
        QTest::newRow("positive without message") << fault(u"cs/upload"_s, uR"({"code":0,"data":{"id":"9"}})"_s) << u"上传失败"_s;
        QTest::newRow("connection dropped") << drop(u"cs/upload"_s) << QString();
    }
    void uploadFailures()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, err);
        m_sim.setFault(fault);
        const QvApi::CsPosted r = QCoro::waitFor(m_api->csUpload(m_ticket, u"a.png"_s, "png"));
        QVERIFY(!r.msg);
        if (err.isEmpty()) {
            QVERIFY(!r.err.isEmpty());
            // A lost connection must show a text other than the generic one used for unusable
            // answers.
            QVERIFY(r.err != u"上传失败"_s);
        } else {
            QCOMPARE(r.err, err);
        }
    }

    void uploadAddress()
    {
        // Blanks and a trailing slash around the base change nothing.
        Ticket loose = m_ticket;
        loose.apiBase = u"  "_s + m_ticket.apiBase + u"/ \n"_s;
        QVERIFY(QCoro::waitFor(m_api->csUpload(loose, u"a.gif"_s, "gif")).msg);
        QCOMPARE(requestsTo(m_sim.log(), u"cs/upload"_s).size(), 1);

        Ticket broken = m_ticket;
        broken.apiBase = u"not an address"_s;
        QCOMPARE(QCoro::waitFor(m_api->csUpload(broken, u"a.gif"_s, "gif")).err, u"上传失败"_s);
        QVERIFY(!QCoro::waitFor(m_api->csFile(broken, 1)));
        // Still the single upload from above: with a broken base neither csUpload nor csFile sends
        // anything.
        QCOMPARE(m_sim.log().size(), 1);
    }

    // A missing file, an empty answer and a lost connection all end as an empty optional; csFile
    // does not tell them apart.
    void fileFailures()
    {
        QVERIFY(!QCoro::waitFor(m_api->csFile(m_ticket, 424242))); // 404
        // An empty body with status 200 is a failure and not a file of zero bytes.
        m_sim.setFault(fault(u"cs/file"_s, QString(), 200));
        QVERIFY(!QCoro::waitFor(m_api->csFile(m_ticket, 1)));
        m_sim.setFault(drop(u"cs/file"_s));
        QVERIFY(!QCoro::waitFor(m_api->csFile(m_ticket, 1)));
        // The drop would otherwise go on matching cs/file, as it has no count.
        m_sim.clearFaults();
        m_sim.setFault(fault(u"cs/file"_s, u"raw"_s, 200, QString()));
        // A missing content type is no failure: the bytes arrive and the type is left empty.
        const std::optional<QvApi::CsFile> untyped = QCoro::waitFor(m_api->csFile(m_ticket, 1));
        QVERIFY(untyped);
        QCOMPARE(untyped->bytes, QByteArray("raw"));
        QCOMPARE(untyped->contentType, QString());
    }

    // Attachments saved straight to a file. A desk file well above the upload limit arrives whole;
    // one over the bound, an error status, an empty answer or a target that cannot be written
    // each say so and leave the target as it was, with nothing left beside it.
    void savedAttachments()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(u"saved.bin"_s);
        const auto contents = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        {
            // The inner scope closes the file, so the text is written out before anything reads it
            // back.
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier");
        }
        // Has the desk post a message with an attachment to the customer's thread and returns its
        // id, which the file calls take. Entries in extra replace the defaults, since insert()
        // overwrites an existing key.
        const auto say = [this](const QJsonObject &extra) {
            QJsonObject o{{u"account"_s, u"demo"_s}, {u"body"_s, QString()}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                o.insert(it.key(), it.value());
            return m_sim.control(u"POST"_s, u"/_sim/support/say"_s, o).value(u"id"_s).toInteger();
        };
        // 6 MiB, that is 6291456 bytes.
        const qint64 big = qint64(6) << 20;
        const qint64 bigId = say({{u"fileName"_s, u"logs.zip"_s}, {u"size"_s, big}});
        const qint64 smallId = say({{u"fileName"_s, u"a.txt"_s},
                                    {u"contentType"_s, u"text/plain"_s},
                                    {u"data"_s, QString::fromLatin1(QByteArray(2000, 'a').toBase64())}});
        const QStringList only{u"saved.bin"_s};
        // Checks the content and the listing together: a changed target or an additional listed
        // entry, such as a partial file, makes it false.
        const auto untouched = [&] {
            return contents(target) == "earlier" &&
                   QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries) == only;
        };

        // One byte under the file's 2000. Together with the call below that passes 2000 and
        // succeeds, this shows that the bound is inclusive.
        QCOMPARE(QCoro::waitFor(m_api->csSaveFile(m_ticket, smallId, target, 1999)),
                 QvApi::CsSaved::tooLarge);
        QVERIFY(untouched());
        QCOMPARE(QCoro::waitFor(m_api->csSaveFile(m_ticket, 424242, target)), QvApi::CsSaved::failed);
        QVERIFY(untouched());
        m_sim.setFault(fault(u"cs/file"_s, QString(), 200));
        QCOMPARE(QCoro::waitFor(m_api->csSaveFile(m_ticket, smallId, target)), QvApi::CsSaved::failed);
        QVERIFY(untouched());
        // The parent directory does not exist, and csSaveFile must not create it: the listing
        // below has no nope.
        QCOMPARE(QCoro::waitFor(m_api->csSaveFile(m_ticket, smallId, dir.filePath(u"nope/a.txt"_s))),
                 QvApi::CsSaved::unwritable);
        QVERIFY(QDir(dir.path()).mkdir(u"taken"_s));
        // The target exists but is a directory, which also counts as unwritable.
        QCOMPARE(QCoro::waitFor(m_api->csSaveFile(m_ticket, smallId, dir.filePath(u"taken"_s))),
                 QvApi::CsSaved::unwritable);
        // untouched() no longer fits here, because the new directory adds a second entry.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList({u"saved.bin"_s, u"taken"_s}));

        // The successful saves come last, since they replace the "earlier" text that the failure
        // cases compare against.
        QCOMPARE(QCoro::waitFor(m_api->csSaveFile(m_ticket, smallId, target, 2000)), QvApi::CsSaved::saved);
        QCOMPARE(contents(target), QByteArray(2000, 'a'));
        // Replaces the 2000 bytes just saved. No bound is passed, so the default one has to admit
        // 6 MiB.
        QCOMPARE(QCoro::waitFor(m_api->csSaveFile(m_ticket, bigId, target)), QvApi::CsSaved::saved);
        const QByteArray got = contents(target);
        QCOMPARE(got.size(), big);
        const QByteArray head("{\"ok\":true,\"pad\":\""); // the stand-in's filler starts so
        QVERIFY(got.startsWith(head));
        // The start is 18 bytes long and has no x in it, so 6291456 - 18 = 6291438 must follow.
        // The content begins like a positive JSON envelope and still has to be saved as plain
        // bytes.
        QCOMPARE(got.count('x'), big - head.size());
        const QJsonObject fetched = requestsTo(m_sim.log(), u"cs/file"_s).last().toObject();
        QCOMPARE(fetched.value(u"headers"_s).toObject().value(u"token"_s).toString(), m_ticket.token);
        QVERIFY(!fetched.value(u"headers"_s).toObject().contains(u"accept"_s));
    }
};

QTEST_GUILESS_MAIN(TestApiSupport)
#include "tst_api_support.moc"
