/*
 * Pins down how the plain data records turn stored text into what the program shows or decides:
 * days left, confirmed probes, room labels, image messages, login tickets and stream qualities.
 * Most tests are pairs, where a `_data` slot fills a table and Qt Test calls the slot of the same
 * name once a row. Each call builds its record afresh and sets just the fields under test, so rows
 * cannot influence one another.
 */
#include "models/CsMsg.h"
#include "models/DeviceItem.h"
#include "models/StreamQuality.h"
#include "models/Ticket.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Passed in as the current day, so the expected counts hold whenever the tests run.
const QDate kToday(2026, 5, 20);
}

class TestRecords : public QObject
{
    Q_OBJECT
private slots:
    void daysLeft_data()
    {
        QTest::addColumn<QString>("expire");
        QTest::addColumn<QString>("days"); // "-" when absent
        QTest::addColumn<QString>("label");
        QTest::newRow("tomorrow with time") << u"2026-05-21 08:30:00"_s << u"1"_s << u"剩 1 天"_s;
        QTest::newRow("today") << u"2026-05-20"_s << u"0"_s << u"今日到期"_s;
        // Only the calendar date counts: one second before midnight is still 0 days, not a
        // rounded-up 1.
        QTest::newRow("today late at night") << u"2026-05-20 23:59:59"_s << u"0"_s << u"今日到期"_s;
        // A past date gives a negative count, while its label drops the number.
        QTest::newRow("yesterday") << u"2026-05-19 23:59"_s << u"-1"_s << u"已到期"_s;
        // 11 days to 31 May plus 19 in June make 30.
        QTest::newRow("across a month") << u"2026-06-19"_s << u"30"_s << u"剩 30 天"_s;
        QTest::newRow("across a year") << u"2027-05-20T00:00:00Z"_s << u"365"_s << u"剩 365 天"_s;
        // Text that is no date gives no count and is shown as it stands. The next two rows do the
        // same for slashes and for 30 February, which is not moved on into March.
        QTest::newRow("a word") << u"永久"_s << u"-"_s << u"永久"_s;
        QTest::newRow("another pattern") << u"2026/05/21"_s << u"-"_s << u"2026/05/21"_s;
        QTest::newRow("impossible date") << u"2026-02-30"_s << u"-"_s << u"2026-02-30"_s;
        QTest::newRow("empty") << QString() << u"-"_s << u"—"_s;
    }
    void daysLeft()
    {
        QFETCH(QString, expire);
        QFETCH(QString, days);
        QFETCH(QString, label);
        DeviceItem d;
        d.expire = expire;
        const std::optional<qint64> left = d.daysLeft(kToday);
        // The count is compared as text so that one column can also hold "absent"; a lone "-"
        // cannot be mistaken for "-1".
        QCOMPARE(left ? QString::number(*left) : u"-"_s, days);
        QCOMPARE(d.daysLeftLabel(kToday), label);
    }

    void probeConfirmed_data()
    {
        QTest::addColumn<QString>("severity");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("掉线") << u"掉线"_s << true;
        QTest::newRow("重大") << u"重大"_s << true;
        // Blanks and line breaks around the word are ignored, but the rest must match whole: the
        // next row only begins with a confirmed word and fails.
        QTest::newRow("严重 with spaces and newline") << u"  严重\n"_s << true;
        QTest::newRow("longer word") << u"严重告警"_s << false;
        QTest::newRow("other word") << u"轻微"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void probeConfirmed()
    {
        QFETCH(QString, severity);
        QFETCH(bool, confirmed);
        DeviceItem d;
        d.probeSeverity = severity;
        QCOMPARE(d.isProbeConfirmed(), confirmed);
    }

    void roomLabel_data()
    {
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QString>("label");
        QTest::newRow("subtitle trimmed") << u" A 区 "_s << u"常用"_s << u"A 区"_s;
        // A subtitle of blanks counts as empty. The catalogue that replaces it keeps its own
        // blanks, unlike a subtitle, which is trimmed.
        QTest::newRow("blank subtitle, catalogue") << u"  "_s << u" 常用 "_s << u" 常用 "_s;
        QTest::newRow("both empty") << u" \t"_s << QString() << u"—"_s;
    }
    void roomLabel()
    {
        QFETCH(QString, subtitle);
        QFETCH(QString, catalogue);
        QFETCH(QString, label);
        DeviceItem d;
        d.subtitle = subtitle;
        d.catalogue = catalogue;
        QCOMPARE(d.roomLabel(), label);
    }

    void csMsgIsImage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("image");
        QTest::newRow("kind image") << u"image"_s << QString() << true;
        // The file extension alone is enough, in any case, even when the kind says text.
        QTest::newRow("text with PNG file") << u"text"_s << u"shot.PNG"_s << true;
        QTest::newRow("webp") << u"text"_s << u"a.webp"_s << true;
        QTest::newRow("jpeg") << u"file"_s << u"a.Jpeg"_s << true;
        // The kind, unlike the extension, is matched with its case, and there is no file name here
        // to fall back on.
        QTest::newRow("Image capitalised, no file") << u"Image"_s << QString() << false;
        QTest::newRow("pdf") << u"text"_s << u"a.pdf"_s << false;
        QTest::newRow("extension only in the middle") << u"text"_s << u"a.png.txt"_s << false;
    }
    void csMsgIsImage()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fileName);
        QFETCH(bool, image);
        CsMsg m;
        m.kind = kind;
        m.fileName = fileName;
        QCOMPARE(m.isImage(), image);
    }

    void ticketJsonRoundTrip()
    {
        // The quote inside the token has to be escaped in the JSON and come back unchanged.
        const Ticket t{Role::staff, u"https://ops.example/backend"_s, u"tok\"en"_s, u"运维"_s};
        const QJsonObject json = t.toJson();
        // QJsonObject returns its keys sorted, so the expected list is alphabetical and not in
        // field order.
        QCOMPARE(json.keys(), (QStringList{u"apiBase"_s, u"role"_s, u"token"_s, u"username"_s}));
        QCOMPARE(json.value(u"role"_s).toString(), u"staff"_s);
        QCOMPARE(Ticket::fromJsonBytes(t.toJsonBytes()), std::optional<Ticket>(t));
        const Ticket p{Role::personal, u"b"_s, u"t"_s, u"u"_s};
        QCOMPARE(Ticket::fromJson(p.toJson())->role, Role::personal);
    }

    // The rows with a JSON object each spoil one thing in an otherwise readable ticket, so a
    // failure points at a single rule.
    void unreadableTicket_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("unknown role") << QByteArray(R"({"role":"admin","apiBase":"b","token":"t","username":"u"})");
        QTest::newRow("role in capitals") << QByteArray(R"({"role":"Staff","apiBase":"b","token":"t","username":"u"})");
        QTest::newRow("missing username") << QByteArray(R"({"role":"staff","apiBase":"b","token":"t"})");
        // A number is not converted to text: the field has to be a JSON string.
        QTest::newRow("token not text") << QByteArray(R"({"role":"staff","apiBase":"b","token":5,"username":"u"})");
        // A stored token that would split a header line is not trusted.
        QTest::newRow("token with CR LF")
            << QByteArray(R"({"role":"staff","apiBase":"b","token":"t\r\nX-Evil: 1","username":"u"})");
        QTest::newRow("token with a tab") << QByteArray(R"({"role":"staff","apiBase":"b","token":"t\tu","username":"u"})");
        // DEL is 0x7F, above the printable ASCII range, so a check for codes below the space alone
        // would let it through.
        QTest::newRow("token with DEL") << QByteArray(R"({"role":"staff","apiBase":"b","token":"t\u007f","username":"u"})");
        QTest::newRow("not an object") << QByteArray(R"(["staff"])");
        QTest::newRow("not json") << QByteArray("role=staff");
    }
    void unreadableTicket()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!Ticket::fromJsonBytes(json));
    }

    void extraTicketKeysIgnoredWhenReading()
    {
        const auto t = Ticket::fromJsonBytes(R"({"role":"personal","apiBase":"b","token":"t","username":"u","v":2})");
        // Stops the test when nothing was read, before the next line dereferences the optional.
        QVERIFY(t);
        // Writing gives back the four known keys; "v" is dropped, not carried along.
        QCOMPARE(t->toJson().size(), 4);
    }

    void streamQualities()
    {
        using namespace StreamQualities;
        // The order is part of the check: lowest quality first.
        QCOMPARE(all(), (QList<StreamQuality>{StreamQuality::low, StreamQuality::mid, StreamQuality::high}));
        QCOMPARE(label(StreamQuality::low), u"低清"_s);
        QCOMPARE(label(StreamQuality::mid), u"标清"_s);
        QCOMPARE(label(StreamQuality::high), u"超清"_s);
        QCOMPARE(bitRate(StreamQuality::low), 1000000);
        QCOMPARE(bitRate(StreamQuality::mid), 1800000);
        QCOMPARE(bitRate(StreamQuality::high), 2500000);
        QCOMPARE(frameRate(StreamQuality::low), 24);
        // Mid and high share a frame rate and differ in bit rate.
        QCOMPARE(frameRate(StreamQuality::mid), 30);
        QCOMPARE(frameRate(StreamQuality::high), 30);
        // Each quality's stored text must read back as the same quality, so changing one direction
        // alone fails here.
        for (StreamQuality q : all())
            QCOMPARE(fromText(text(q)), std::optional<StreamQuality>(q));
        // Stored names are matched with their case, and unknown or empty text gives no value
        // instead of a default.
        QVERIFY(!fromText(u"HIGH"_s));
        QVERIFY(!fromText(QString()));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
