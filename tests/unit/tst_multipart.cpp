/*
 * Checks the multipart/form-data upload body byte for byte, since a receiver splits it purely on
 * its delimiters and blank lines. Fixed boundaries make the expected bytes predictable, and
 * generated ones are checked for form only. Qt Test runs each slot on its own, with no shared
 * state, and feeds the escaping test from its `_data` table.
 */
#include "api/Multipart.h"

#include <QRegularExpression>
#include <QTest>

class TestMultipart : public QObject
{
    Q_OBJECT
private slots:
    void bodyIsExact();
    void contentBytesPassUnchanged();
    void boundaryForm();
    void fileNameEscaping_data();
    void fileNameEscaping();
};

void TestMultipart::bodyIsExact()
{
    const QByteArray boundary = "qvavatar0A1B2C3D-0000-4000-8000-00000000ABCD";
    const QByteArray body = Multipart::body(boundary, QStringLiteral("avatar.jpg"), "image/jpeg", "JPEG");
    // Each delimiter is "--" plus the boundary, and the closing one adds "--" behind it. The CRLF
    // in front of the closing delimiter belongs to the delimiter, so the content is just the four
    // bytes "JPEG".
    const QByteArray expected = "--qvavatar0A1B2C3D-0000-4000-8000-00000000ABCD\r\n"
                                "Content-Disposition: form-data; name=\"file\"; filename=\"avatar.jpg\"\r\n"
                                "Content-Type: image/jpeg\r\n"
                                "\r\n"
                                "JPEG"
                                "\r\n--qvavatar0A1B2C3D-0000-4000-8000-00000000ABCD--\r\n";
    QCOMPARE(body, expected);
    // The header names the boundary without the leading dashes that the body puts before it.
    QCOMPARE(Multipart::contentType(boundary),
             QByteArray("multipart/form-data; boundary=qvavatar0A1B2C3D-0000-4000-8000-00000000ABCD"));
}

void TestMultipart::contentBytesPassUnchanged()
{
    // Bytes that look like line breaks, boundaries or NULs inside the file must not be touched.
    QByteArray content("\xFF\xD8\r\n--b\0\r\n\xFF\xD9", 11);
    const QByteArray body = Multipart::body("b", QStringLiteral("x.bin"), "application/octet-stream", content);
    const QByteArray head = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.bin\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n";
    QVERIFY(body.startsWith(head));
    QVERIFY(body.endsWith("\r\n--b--\r\n"));
    // The 9 bytes taken off are the closing "\r\n--b--\r\n": 2 + 2 + 1 + 2 + 2.
    QCOMPARE(body.mid(head.size(), body.size() - head.size() - 9), content);
}

void TestMultipart::boundaryForm()
{
    const QByteArray a = Multipart::newBoundary("qvavatar");
    const QByteArray b = Multipart::newBoundary("qvavatar");
    // The anchors rule out anything around the prefix and the 8-4-4-4-12 groups, and lower-case
    // hex digits fail.
    static const QRegularExpression form(
        QStringLiteral("^qvavatar[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QVERIFY2(form.match(QString::fromLatin1(a)).hasMatch(), a.constData());
    QVERIFY2(form.match(QString::fromLatin1(b)).hasMatch(), b.constData());
    QVERIFY(a != b);
}

void TestMultipart::fileNameEscaping_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("plain") << QStringLiteral("photo 1.png") << QByteArray("photo 1.png");
    QTest::newRow("quote") << QStringLiteral("a\"b.png") << QByteArray("a%22b.png");
    // The quote becomes %22 and each CR LF becomes %0D%0A, so the would-be second header stays
    // text inside the file name.
    QTest::newRow("header injection")
        << QStringLiteral("x.png\"\r\nContent-Type: text/html\r\n\r\n<b>")
        << QByteArray("x.png%22%0D%0AContent-Type: text/html%0D%0A%0D%0A<b>");
    QTest::newRow("chinese kept as utf-8") << QStringLiteral("截图.jpg") << QString::fromUtf8("截图.jpg").toUtf8();
    QTest::newRow("percent kept") << QStringLiteral("100%.jpg") << QByteArray("100%.jpg");
}

void TestMultipart::fileNameEscaping()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, header);
    QCOMPARE(Multipart::escapeFileName(name), header);
    const QByteArray body = Multipart::body("b", name, "image/png", "x");
    // The expected tail runs from the file name to the end of the body, so a name that closed its
    // quotes early could not match.
    const QByteArray tail = "; filename=\"" + header + "\"\r\nContent-Type: image/png\r\n\r\nx\r\n--b--\r\n";
    QVERIFY(body.contains(tail));
    // Exactly the two header lines and the blank line before the content.
    QCOMPARE(body.left(body.indexOf("\r\n\r\n")).count("\r\n"), 2);
}

QTEST_GUILESS_MAIN(TestMultipart)
#include "tst_multipart.moc"
