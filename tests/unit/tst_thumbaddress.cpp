/*
 * Checks by table how a picture path is joined to a base address and how the gateway address is
 * cleaned up or derived from the business base. Each _data method fills the rows, and the method
 * it is named after runs once per row, passing the inputs to QvApi and comparing the resulting
 * text. The rows share no state.
 */
#include "api/QvApi.h"

#include <QTest>

// Where picture addresses point: joining a signed path to a base, and the gateway address kept.
class TestThumbAddress : public QObject
{
    Q_OBJECT
private slots:
    void joinMedia_data();
    void joinMedia();
    void normalizeGateway_data();
    void normalizeGateway();
};

void TestThumbAddress::joinMedia_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url"); // empty: no address

    // Has a port and a /backend path of its own, so the rows can show when a path's /backend would
    // be doubled.
    const QString api = QStringLiteral("https://h.example:8443/backend");
    QTest::newRow("relative to the gateway") << QStringLiteral("http://gw:60009") << QStringLiteral("/phone-snapshot/7?scale=15&sig=a")
                                             << QStringLiteral("http://gw:60009/phone-snapshot/7?scale=15&sig=a");
    QTest::newRow("/backend dropped once, blanks and slash trimmed")
        << api + QStringLiteral("/") << QStringLiteral("  /backend/screen/snapshot.jpg?sbid=7&w=200  ")
        << api + QStringLiteral("/screen/snapshot.jpg?sbid=7&w=200");
    // One prefix is removed because the base already ends in it; the second belongs to the path
    // and stays.
    QTest::newRow("/backend/backend/ drops only one") << api << QStringLiteral("/backend/backend/x")
                                                     << api + QStringLiteral("/backend/x");
    // The prefix counts only with its leading slash, so here /backend appears twice in the result.
    QTest::newRow("backend/ without slash kept") << api << QStringLiteral("backend/x") << api + QStringLiteral("/backend/x");
    // The prefix must end at a slash; matching on the letters alone would cut this path to x/y.
    QTest::newRow("/backendx is not the prefix") << api << QStringLiteral("/backendx/y") << api + QStringLiteral("/backendx/y");
    QTest::newRow("no leading slash") << QStringLiteral("http://gw") << QStringLiteral("a.jpg") << QStringLiteral("http://gw/a.jpg");
    QTest::newRow("complete https kept, base unused") << QStringLiteral("http://gw") << QStringLiteral("https://cdn.example/a.jpg?exp=9")
                                                      << QStringLiteral("https://cdn.example/a.jpg?exp=9");
    QTest::newRow("complete http kept") << api << QStringLiteral("http://cdn.example/a") << QStringLiteral("http://cdn.example/a");
    QTest::newRow("empty") << api << QString() << QString();
    // Trimming leaves nothing, and that gives no address rather than the bare base.
    QTest::newRow("blank") << api << QStringLiteral(" \n\t ") << QString();
    // A space inside the host makes the URL invalid, so no address comes back.
    QTest::newRow("does not parse") << api << QStringLiteral("http://exa mple/a") << QString();
}

void TestThumbAddress::joinMedia()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, url);
    const auto joined = QvApi::joinMedia(base, path);
    // A missing result is compared as an empty string, matching the table's convention.
    QCOMPARE(joined ? joined->toString(QUrl::FullyEncoded) : QString(), url);
}

void TestThumbAddress::normalizeGateway_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("apiBase");
    QTest::addColumn<QString>("gateway");

    const QString api = QStringLiteral("https://biz.example:8443/backend");
    QTest::newRow("server's value") << QStringLiteral("http://gw.example:7000") << api << QStringLiteral("http://gw.example:7000");
    // Every trailing slash goes, while the path /x stays.
    QTest::newRow("blanks and trailing slashes") << QStringLiteral(" \thttp://gw.example/x//\n") << api
                                                 << QStringLiteral("http://gw.example/x");
    QTest::newRow("no scheme kept as given") << QStringLiteral("gw.example:7000") << api << QStringLiteral("gw.example:7000");
    // Only the host is taken from the base; its https, port 8443 and /backend give way to http and
    // port 60009.
    QTest::newRow("empty: business host, fixed port") << QString() << api << QStringLiteral("http://biz.example:60009");
    // Trimming the slash leaves an empty value, so the same fallback applies.
    QTest::newRow("lone slash") << QStringLiteral("/") << api << QStringLiteral("http://biz.example:60009");
    // With no host to borrow, the fallback is the local machine.
    QTest::newRow("no host in the base") << QString() << QStringLiteral("not a url") << QStringLiteral("http://127.0.0.1:60009");
    // Without the brackets the colons of the address would run into the one before the port.
    QTest::newRow("ipv6 base keeps its brackets") << QString() << QStringLiteral("https://[::1]:8443/backend")
                                                  << QStringLiteral("http://[::1]:60009");
}

void TestThumbAddress::normalizeGateway()
{
    QFETCH(QString, raw);
    QFETCH(QString, apiBase);
    QFETCH(QString, gateway);
    // The ticket carries the base that the fallback takes its host from when raw is empty.
    Ticket t;
    t.apiBase = apiBase;
    t.token = QStringLiteral("x");
    QCOMPARE(QvApi::normalizeThumbGateway(raw, t), gateway);
}

QTEST_GUILESS_MAIN(TestThumbAddress)
#include "tst_thumbaddress.moc"
