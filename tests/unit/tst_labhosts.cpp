/*
 * Checks by data tables which addresses LabHosts lets through: a business base over https, a media
 * address over ws or wss, and a URL to fetch over http or https with a host. The two reject
 * functions return an optional reason, where no value means accepted, and their Chinese wording is
 * compared in full. QtTest runs every row of a _data slot through the slot that shares its name,
 * without a GUI application.
 */
#include "api/LabHosts.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestLabHosts : public QObject
{
    Q_OBJECT
private slots:
    void businessBase_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason"); // empty: accepted
        const QString https = u"正式包业务地址必须是 https://"_s;
        QTest::newRow("https") << u"https://ops.example/backend"_s << QString();
        // Capitals in the scheme and white space around the address, the line break included, do
        // not count against it.
        QTest::newRow("HTTPS in capitals, padded") << u"  HTTPS://Ops.Example/backend/\n"_s << QString();
        QTest::newRow("http") << u"http://ops.example/backend"_s << https;
        QTest::newRow("Http mixed case") << u"HtTp://ops.example"_s << https;
        QTest::newRow("bare host") << u"ops.example"_s << https;
        QTest::newRow("other scheme") << u"ftp://ops.example"_s << https;
        // QUrl would still read the scheme "https" from this text, so the check has to demand the
        // two slashes as well.
        QTest::newRow("https without slashes") << u"https:ops.example"_s << https;
        QTest::newRow("empty") << QString() << u"请填写 https 业务地址"_s;
        // White space counts as nothing entered: the answer asks for an address and does not
        // complain about the scheme.
        QTest::newRow("only white space") << u" \t\n"_s << u"请填写 https 业务地址"_s;
    }
    void businessBase()
    {
        QFETCH(QString, address);
        QFETCH(QString, reason);
        // nullopt becomes a null string, which equals the null reason of the accepted rows.
        QCOMPARE(LabHosts::rejectInsecureBusinessBase(address).value_or(QString()), reason);
    }

    void mediaAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("wss") << u"wss://gw.example:443/ws"_s << true;
        QTest::newRow("plain ws") << u"ws://10.0.0.2:9000"_s << true;
        QTest::newRow("WSS capitals, padded") << u" WSS://gw "_s << true;
        QTest::newRow("https") << u"https://gw.example"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("bare host") << u"gw.example"_s << false;
    }
    void mediaAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        const std::optional<QString> reason = LabHosts::rejectInsecureMediaWS(address);
        QCOMPARE(!reason.has_value(), accepted);
        if (reason)
            QCOMPARE(*reason, u"媒体地址必须是 ws:// 或 wss://"_s);
    }

    void fetchable_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("fetchable");
        QTest::newRow("http") << u"http://10.0.0.1:60009/snap?sig=1"_s << true;
        QTest::newRow("https") << u"https://cdn.example/a.jpg"_s << true;
        QTest::newRow("HTTPS capitals") << u"HTTPS://cdn.example/a.jpg"_s << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("data") << u"data:image/png;base64,AAAA"_s << false;
        QTest::newRow("ftp") << u"ftp://cdn.example/a"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("relative") << u"/thumbs/1.jpg"_s << false;
        // The scheme is allowed, but the authority between the slashes is empty, so the host has
        // to be tested separately.
        QTest::newRow("http without host") << u"http:///x"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void fetchable()
    {
        QFETCH(QString, address);
        QFETCH(bool, fetchable);
        QCOMPARE(LabHosts::isFetchableUrl(QUrl(address)), fetchable);
    }
};

QTEST_GUILESS_MAIN(TestLabHosts)
#include "tst_labhosts.moc"
