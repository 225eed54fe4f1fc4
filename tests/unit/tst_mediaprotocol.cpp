/*
 * Fixes the text exchanged with the media gateway: the bytes of the two outgoing messages, the
 * limits put on stream parameters and the reading of incoming text. Outgoing JSON is compared byte
 * for byte, so key order and white space count as well. Parameters pass through clampParams before
 * streamRequest writes them. Incoming text is sorted by readGatewayText into error,
 * acknowledgement or ignored.
 */
#include "cast/MediaProtocol.h"

#include <QTest>

using MediaProtocol::GatewayText;
using MediaProtocol::StreamParams;
// Registers the enum with Qt's meta type system, through which test columns carry their values.
// The macro specialises a Qt template and so stands outside the class.
Q_DECLARE_METATYPE(GatewayText::Kind)

class TestMediaProtocol : public QObject
{
    Q_OBJECT
private slots:
    void connectMessageBytes_data();
    void connectMessageBytes();
    void streamRequestBytes();
    void clamping_data();
    void clamping();
    void gatewayText_data();
    void gatewayText();
};

void TestMediaProtocol::connectMessageBytes_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("plain") << QStringLiteral("tok123")
                           << QByteArray(R"({"action":"websocket/connect","body":{"token":"tok123"}})");
    QTest::newRow("escaped and non-ASCII")
        << QStringLiteral("a\"b\\c/中")
        << QByteArray(R"({"action":"websocket/connect","body":{"token":"a\"b\\c/)") + QByteArray("中\"}}");
    // An empty token still produces the key, with "" as its value.
    QTest::newRow("empty") << QString()
                           << QByteArray(R"({"action":"websocket/connect","body":{"token":""}})");
}

void TestMediaProtocol::connectMessageBytes()
{
    QFETCH(QString, token);
    QFETCH(QByteArray, wire);
    QCOMPARE(MediaProtocol::connectMessage(token), wire);
}

void TestMediaProtocol::streamRequestBytes()
{
    // The phone session's default request: every value a JSON integer, never a float.
    QCOMPARE(
        MediaProtocol::streamRequest(MediaProtocol::clampParams(750, 1334, 1800000, 30, 100000)),
        QByteArray(
            R"({"action":"screen/stream","body":{"bps":1800000,"fps":30,"gop":100000,"h":1334,"w":750}})"));
    // Shows the clamped values reaching the wire: width 751 becomes 750, height 15 becomes 16, and
    // fps and gop rise from 0 to 1. Keys stand in alphabetical order, not in that of the
    // arguments.
    QCOMPARE(
        MediaProtocol::streamRequest(MediaProtocol::clampParams(751, 15, 2500000, 0, 0)),
        QByteArray(R"({"action":"screen/stream","body":{"bps":2500000,"fps":1,"gop":1,"h":16,"w":750}})"));
}

// Width and height are rounded down to even numbers and are at least 16, fps stays within 1 to 60,
// and gop is at least 1. The bit rate passes unchanged, even when it is 0 or negative.
void TestMediaProtocol::clamping_data()
{
    QTest::addColumn<QList<int>>("given"); // w, h, bps, fps, gop
    QTest::addColumn<QList<int>>("sent");
    QTest::newRow("defaults pass") << QList<int>{750, 1334, 1800000, 30, 100000}
                                   << QList<int>{750, 1334, 1800000, 30, 100000};
    QTest::newRow("odd width, tiny height")
        << QList<int>{751, 15, 1000000, 24, 100000} << QList<int>{750, 16, 1000000, 24, 100000};
    // Both sides end at 16 by different ways: -3 is raised to the minimum, 17 is rounded down to
    // even.
    QTest::newRow("negative width") << QList<int>{-3, 17, 1, 30, 5} << QList<int>{16, 16, 1, 30, 5};
    QTest::newRow("fps 0, gop 0") << QList<int>{720, 1280, 0, 0, 0} << QList<int>{720, 1280, 0, 1, 1};
    QTest::newRow("fps 120, bit rate as given")
        << QList<int>{720, 1280, -5, 120, -1} << QList<int>{720, 1280, -5, 60, 1};
}

void TestMediaProtocol::clamping()
{
    QFETCH(QList<int>, given);
    QFETCH(QList<int>, sent);
    const StreamParams p = MediaProtocol::clampParams(given[0], given[1], given[2], given[3], given[4]);
    QCOMPARE((QList<int>{p.w, p.h, p.bps, p.fps, p.gop}), sent);
}

// The rows fix an order of precedence. An error action, or a non-empty error text under another
// action, makes an error; next comes an acknowledgement, by action or by body.ok; the rest is
// ignored, malformed input included.
void TestMediaProtocol::gatewayText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<GatewayText::Kind>("kind");
    QTest::addColumn<QString>("error");
    using K = GatewayText::Kind;
    const auto row = [](const char *name, const char *text, K kind, const QString &error = {}) {
        QTest::newRow(name) << QString::fromUtf8(text) << kind << error;
    };
    // For the message, text in body.message comes before the top-level error, and a fixed text
    // stands in when both are missing.
    row("error with body.message", R"({"action":"error","body":{"message":"设备离线"},"error":"top"})",
        K::Error, QStringLiteral("设备离线"));
    // An empty body.message is used as it is and does not fall through to the fixed text.
    row("error with empty body.message", R"({"action":"error","body":{"message":""}})", K::Error, QString());
    row("error, body.message not text", R"({"action":"error","body":{"message":5},"error":"top"})", K::Error,
        QStringLiteral("top"));
    row("error without body", R"({"action":"error","error":"top"})", K::Error, QStringLiteral("top"));
    row("error with nothing", R"({"action":"error"})", K::Error, QStringLiteral("media_ws error"));
    row("other action, empty error", R"({"action":"other","error":""})", K::Ignored);
    row("other action, error text", R"({"action":"other","error":"busy"})", K::Error, QStringLiteral("busy"));
    row("error wins over acknowledgement", R"({"action":"websocket/connect","error":"no"})", K::Error,
        QStringLiteral("no"));
    row("acknowledgement by action", R"({"action":"websocket/connect"})", K::Ack);
    row("acknowledgement by body.ok", R"({"body":{"ok":true}})", K::Ack);
    // Just the JSON value true acknowledges; a number is not converted.
    row("body.ok 1 is no acknowledgement", R"({"body":{"ok":1}})", K::Ignored);
    row("action not text", R"({"action":7,"error":7})", K::Ignored);
    row("not JSON", "screen/stream", K::Ignored);
    row("JSON array", R"([{"action":"error"}])", K::Ignored);
    row("empty", "", K::Ignored);
}

void TestMediaProtocol::gatewayText()
{
    QFETCH(QString, text);
    QFETCH(GatewayText::Kind, kind);
    QFETCH(QString, error);
    const GatewayText t = MediaProtocol::readGatewayText(text);
    QCOMPARE(t.kind, kind);
    if (kind == GatewayText::Kind::Error) {
        // QCOMPARE treats null and empty strings as equal, so the row expecting QString() needs
        // the separate isNull() check to tell them apart.
        QCOMPARE(t.error, error);
        QCOMPARE(t.error.isNull(), false); // an empty message is still a message
    }
}

QTEST_GUILESS_MAIN(TestMediaProtocol)
#include "tst_mediaprotocol.moc"
