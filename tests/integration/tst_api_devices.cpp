/*
 * Checks how the device listing is paged, when it is cut short, and how customer and staff rows
 * become device items. Two servers supply the replies: a simulated server process with a seeded
 * world, and a small in-process HTTP server that hands out pages written for a data row. The
 * coroutines are wrapped so that a failed call comes back as a value, and QCoro::waitFor blocks a
 * test while still running the event loop, on which the in-process server also answers. The client
 * is built anew for each test or data row, after the simulated server has been reset.
 */
#include "SimProcess.h"
#include "api/QvApi.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <functional>

using namespace Qt::StringLiterals;

namespace {
// What one listing ended with, as a plain value. When error is set, devices is still empty and
// capped is still false, because both are filled in after the awaited call has returned.
struct Listing
{
    QList<DeviceItem> devices;
    bool capped = false;
    QString error; // empty when listed
};

// The ticket is taken by value, so it lives in the coroutine's frame while the call is suspended.
// A QvError becomes its text; an exception of another type would pass on through waitFor.
QCoro::Task<Listing> list(QvApi *api, Ticket ticket)
{
    Listing out;
    try {
        QvApi::DeviceListing listing = co_await api->listDevicesUpToCap(std::move(ticket));
        out.devices = std::move(listing.devices);
        out.capped = listing.capped;
    } catch (const QvError &e) {
        out.error = e.text();
    }
    co_return out;
}

// The strings are held by value for the same reason as the ticket in list(). A refused sign-in
// leaves a warning in the test log and yields nullopt, so the later failure of the test can be
// traced back to it.
QCoro::Task<std::optional<Ticket>> signIn(QvApi *api, Role role, QString base, QString user, QString password)
{
    try {
        // (A named task: GCC 12 ends a conditional's temporary too early inside co_await.)
        QCoro::Task<Ticket> task = role == Role::staff ? api->loginStaff(base, user, password)
                                                       : api->loginPersonal(base, user, password);
        co_return co_await std::move(task);
    } catch (const QvError &e) {
        qWarning("sign-in failed: %s", qPrintable(e.text()));
    }
    co_return std::nullopt;
}

// Returns a pointer into the list, valid while that list lives unchanged, or null when the id is
// absent. With repeated ids the first row wins.
const DeviceItem *byId(const QList<DeviceItem> &list, qint64 id)
{
    for (const DeviceItem &d : list) {
        if (d.id == id)
            return &d;
    }
    return nullptr;
}

// A plain-HTTP server that answers each list request with the page a function makes for it.
class PagedServer : public QObject
{
public:
    // Set this before the first request arrives: calling an empty std::function throws.
    std::function<QByteArray(int page)> pageBody;
    QList<int> pages; // page numbers in the order they were asked for

    PagedServer()
    {
        // No port is given, so the system picks a free one; base() reads it back afterwards.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, hence the loop.
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // The socket would otherwise belong to m_server; as a child of this object it
                // lives until ~QObject.
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
            }
        });
    }
    QString base() const { return u"http://127.0.0.1:%1/backend"_s.arg(m_server.serverPort()); }

private:
    // Collects a request that may arrive in pieces and answers once it is whole. The connection
    // stays open, so the next request may come on the same socket; this relies on the client
    // waiting for a reply before it sends again there.
    void onData(QTcpSocket *s)
    {
        // This refers into the hash. Head, target and body are copied out before remove() below
        // makes it dangle.
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        const qsizetype headEnd = buf.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = buf.left(headEnd);
        // Stays 0 for a GET without the header, which is then complete at the blank line.
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n')) {
            // Header names ignore case. 15 is the length of "content-length:", and trimmed() drops
            // the space and the '\r' that splitting on '\n' leaves: "Content-Length: 27\r" gives
            // 27.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n": a head of 120 bytes and a body of 27 need 151
        // bytes in the buffer.
        if (buf.size() < headEnd + 4 + length)
            return;
        // The second word of the request line, as in "GET /backend/x?page=2 HTTP/1.1"; value(1) is
        // empty if there is none.
        const QByteArray target = head.left(head.indexOf('\r')).split(' ').value(1);
        const QByteArray body = buf.mid(headEnd + 4, length);
        m_buffers.remove(s);
        // The page travels in the query of a GET or in the form of a POST.
        QUrlQuery q(QString::fromLatin1(body.isEmpty() ? target.mid(target.indexOf('?') + 1) : body));
        // A missing or unreadable page number becomes 0, for which paging() has no reply but the
        // error one.
        const int page = q.queryItemValue(u"page"_s).toInt();
        pages.append(page);
        const QByteArray reply = pageBody(page);
        // The length is in bytes, not characters: four Chinese characters count as 12 in UTF-8.
        // The client needs it to find the end of the reply, as the connection is not closed.
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
    }

    QTcpServer m_server;
    // The bytes received so far of the request in progress on a socket.
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// A reply of n rows starting at firstId; rows listed in badRows have no id key.
QByteArray pageOf(Role role, int n, int firstId, const QJsonValue &count, QList<int> badRows = {})
{
    QJsonArray rows;
    for (int i = 0; i < n; ++i) {
        const QString idKey = role == Role::staff ? u"shebeiid"_s : u"devId"_s;
        // badRows holds positions from 0, not ids: with firstId 1 and {17}, the row that would
        // have had id 18 carries a name alone.
        rows.append(badRows.contains(i) ? QJsonObject{{u"name"_s, u"x"_s}} : QJsonObject{{idKey, firstId + i}});
    }
    QJsonObject reply{{u"ok"_s, true}};
    // Staff rows sit in an object under "list"; customer rows are the "data" array itself.
    reply.insert(u"data"_s, role == Role::staff ? QJsonValue(QJsonObject{{u"list"_s, rows}}) : QJsonValue(rows));
    // Only an undefined value leaves the key out; null is sent as null.
    if (!count.isUndefined())
        reply.insert(u"count"_s, count);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}
} // namespace

// Lets a QTest data column hold a Role. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Role)

class TestApiDevices : public QObject
{
    Q_OBJECT
    SimProcess m_sim{{u"--devices"_s, u"450"_s}};
    std::unique_ptr<QvApi> m_api;
    // The simulated world's own date; days left are judged against it, not against this machine's
    // clock.
    QDate m_today;

    Ticket ticketFor(Role role, const QString &user, const QString &password)
    {
        return QCoro::waitFor(signIn(m_api.get(), role, m_sim.apiBase(), user, password)).value_or(Ticket{});
    }

    // Keeps the order of the log, so that entry i can be compared with page i + 1.
    QJsonArray listRequests(const QString &path)
    {
        QJsonArray out;
        for (const QJsonValue &r : m_sim.log()) {
            if (r.toObject().value(u"path"_s).toString() == path)
                out.append(r);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
        m_today = QDate::fromString(m_sim.control(u"GET"_s, u"/_sim/world"_s).value(u"today"_s).toString(), Qt::ISODate);
        QVERIFY(m_today.isValid());
    }
    void init()
    {
        m_sim.reset();
        m_api = std::make_unique<QvApi>();
    }
    void cleanup() { m_api.reset(); }

    void customerListOfThreePages()
    {
        const Ticket t = ticketFor(Role::personal, u"demo"_s, u"demo123"_s);
        m_sim.clearLog();
        const Listing l = QCoro::waitFor(list(m_api.get(), t));
        QVERIFY2(l.error.isEmpty(), qPrintable(l.error));
        // Two full pages of 200 and one of 50.
        QCOMPARE(l.devices.size(), 450);

        const QJsonArray reqs = listRequests(u"client/device_list"_s);
        QCOMPARE(reqs.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject r = reqs.at(i).toObject();
            QCOMPARE(r.value(u"method"_s).toString(), u"GET"_s);
            // The whole query is compared, so an extra parameter fails too. Page numbers count
            // from 1 and travel as text.
            QCOMPARE(r.value(u"query"_s).toObject(),
                     (QJsonObject{{u"page"_s, QString::number(i + 1)}, {u"pagesize"_s, u"200"_s}}));
            QCOMPARE(r.value(u"headers"_s).toObject().value(u"token"_s).toString(), t.token);
        }

        // 450 different ids show that no page was fetched twice in place of another.
        QSet<qint64> ids;
        for (const DeviceItem &d : l.devices) {
            ids.insert(d.id);
            QVERIFY(!d.name.isEmpty());
            QVERIFY(d.catalogue != u"未分组"_s);
            // Holder, idle lease and work group are filled for staff, and must stay blank in a
            // customer's list.
            QVERIFY(d.holder.isEmpty() && !d.leaseIdle && d.opsGroupId == 0);
        }
        QCOMPARE(ids.size(), 450);

        // Position i of demo's phones is id 100001 + i.
        QCOMPARE(byId(l.devices, 100001)->daysLeftLabel(m_today), u"今日到期"_s);
        QCOMPARE(byId(l.devices, 100002)->daysLeft(m_today), std::optional<qint64>(1));
        QCOMPARE(byId(l.devices, 100003)->daysLeftLabel(m_today), u"已到期"_s);
        QCOMPARE(byId(l.devices, 100001)->folderId, 0);
        QCOMPARE(byId(l.devices, 100001)->folderLabel, u"常用（未分组）"_s);
        QCOMPARE(byId(l.devices, 100003)->folderLabel, u"游戏挂机"_s);
        QCOMPARE(byId(l.devices, 100004)->folderId, 2);
        QCOMPARE(byId(l.devices, 100005)->folderId, 3);
        QCOMPARE(byId(l.devices, 100005)->folderLabel, u"未命名"_s);
        QCOMPARE(byId(l.devices, 100003)->catalogue, u"常用"_s); // served as "未分组"
        QCOMPARE(byId(l.devices, 100037)->name, u"设备 100037"_s); // served without a name
        QCOMPARE(byId(l.devices, 100007)->authPeer, u"peer"_s);      // granted to peer
        // isShared marks a phone lent to the viewer. One the viewer has lent out names the other
        // party in authPeer as well, but is not shared.
        QVERIFY(!byId(l.devices, 100007)->isShared);

        // Granted to demo by peer: the last four rows.
        for (int i = 446; i < 450; ++i) {
            QVERIFY(l.devices.at(i).isShared);
            QCOMPARE(l.devices.at(i).authPeer, u"peer"_s);
        }
    }

    void staffListOfThreePages()
    {
        const Ticket t = ticketFor(Role::staff, u"ops"_s, u"ops123"_s);
        m_sim.clearLog();
        const Listing l = QCoro::waitFor(list(m_api.get(), t));
        QVERIFY2(l.error.isEmpty(), qPrintable(l.error));
        // Pages of 200, 200 and 76.
        QCOMPARE(l.devices.size(), 476);

        const QJsonArray reqs = listRequests(u"ops.device.list.json"_s);
        QCOMPARE(reqs.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject r = reqs.at(i).toObject();
            QCOMPARE(r.value(u"method"_s).toString(), u"POST"_s);
            // For staff the paging and the token travel as form fields, and the page size goes out
            // under two names.
            QCOMPARE(r.value(u"fields"_s).toObject(), (QJsonObject{{u"page"_s, QString::number(i + 1)},
                                                                  {u"pagesize"_s, u"200"_s},
                                                                  {u"limit"_s, u"200"_s},
                                                                  {u"token"_s, t.token}}));
        }

        const DeviceItem *rentedInFolder = byId(l.devices, 100003);
        QCOMPARE(rentedInFolder->holder, u"demo"_s);
        QVERIFY(!rentedInFolder->leaseIdle);
        QCOMPARE(rentedInFolder->folderId, 1);
        QCOMPARE(rentedInFolder->folderLabel, u"游戏挂机"_s);
        QCOMPARE(rentedInFolder->catalogue, u"未分组"_s); // staff keep the server's text
        QVERIFY(rentedInFolder->subtitle.endsWith(u" · demo"_s));
        QCOMPARE(byId(l.devices, 100001)->folderLabel, u"常用（未分组）"_s);

        // The twenty idle phones end the list; the last five still name their last lessee.
        const DeviceItem &idle = l.devices.at(456);
        // Index 456 is 476 − 20, the first idle phone.
        QVERIFY(idle.leaseIdle);
        QVERIFY(idle.holder.isEmpty());
        QCOMPARE(idle.folderLabel, QString());
        QCOMPARE(idle.opsGroupId, 1);
        QCOMPARE(idle.opsGroupName, u"收件箱"_s);
        const DeviceItem &returned = l.devices.last();
        // Idle and holder are separate facts: this phone is idle although a holder is named, so
        // one must not be derived from the other.
        QVERIFY(returned.leaseIdle);
        QCOMPARE(returned.holder, u"user1024"_s);
        QVERIFY(returned.subtitle.endsWith(u" · user1024"_s));
        QCOMPARE(returned.folderLabel, QString());
        for (const DeviceItem &d : l.devices) {
            QVERIFY(!d.isShared);
            QVERIFY(d.authPeer.isEmpty());
        }
    }

    // This account must be refused by the listing, not at sign-in: signIn() would swallow the
    // text, while list() keeps it for the comparison.
    void staffWithoutRightsIsRefused()
    {
        const Ticket t = ticketFor(Role::staff, u"opsnr"_s, u"ops123"_s);
        const Listing l = QCoro::waitFor(list(m_api.get(), t));
        QCOMPARE(l.error, u"无权限"_s);
        QVERIFY(l.devices.isEmpty());
    }

    void paging_data()
    {
        QTest::addColumn<Role>("role");
        QTest::addColumn<QList<QByteArray>>("replies"); // by page number, from 1
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("devices");
        QTest::addColumn<bool>("capped");
        QTest::addColumn<QString>("error");
        const Role p = Role::personal;
        const Role s = Role::staff;
        QTest::newRow("450 with count: three pages")
            << p << QList<QByteArray>{pageOf(p, 200, 1, 450), pageOf(p, 200, 201, 450), pageOf(p, 50, 401, 450)} << 3
            << 450 << false << QString();
        // The second page is there to be asked for by mistake. 200 rows against a count of 200
        // must end after one request.
        QTest::newRow("staff, exactly 200 with count 200")
            << s << QList<QByteArray>{pageOf(s, 200, 1, 200), pageOf(s, 200, 201, 200)} << 1 << 200 << false
            << QString();
        QTest::newRow("200 without count, then an empty page")
            << s << QList<QByteArray>{pageOf(s, 200, 1, {}), pageOf(s, 0, 0, {})} << 2 << 200 << false << QString();
        // Progress is measured in rows received, not rows kept: 200 + 200 reaches 400, though 399
        // devices remain. Counting the kept ones would ask for a third page.
        QTest::newRow("a bad row does not end the listing")
            << p << QList<QByteArray>{pageOf(p, 200, 1, 400, {17}), pageOf(p, 200, 201, 400)} << 2 << 399 << false
            << QString();
        QTest::newRow("count as text")
            << p << QList<QByteArray>{pageOf(p, 200, 1, u"400"_s), pageOf(p, 200, 201, u"400"_s), pageOf(p, 1, 401, {})}
            << 2 << 400 << false << QString();
        QTest::newRow("count null is unknown")
            << p << QList<QByteArray>{pageOf(p, 200, 1, QJsonValue::Null), pageOf(p, 200, 201, QJsonValue::Null),
                                      pageOf(p, 0, 0, QJsonValue::Null)}
            << 3 << 400 << false << QString();
        // 200.7 counts as 200, which page 1 already reaches; compared unrounded, it would lead to
        // a second request.
        QTest::newRow("count as a fraction")
            << p << QList<QByteArray>{pageOf(p, 200, 1, 200.7), pageOf(p, 1, 201, {})} << 1 << 200 << false << QString();
        // Customer rows in the staff shape give an empty list, not an error.
        QTest::newRow("customer rows only from a bare list")
            << p << QList<QByteArray>{R"({"ok":true,"data":{"list":[{"devId":1}]},"count":1})"} << 1 << 0 << false
            << QString();
        QTest::newRow("failure on page 2 drops page 1")
            << p << QList<QByteArray>{pageOf(p, 200, 1, 450), R"({"ok":false,"msg":"服务繁忙"})"} << 2 << 0 << false
            << u"服务繁忙"_s;

        // The fetch limit: 50 pages. Cut short only when the server had, or may have had, more.
        const auto pages = [](Role role, int n, const QJsonValue &count, int lastRows = 200) {
            // Page index 49 starts at id 1 + 49 * 200 = 9801. Only the last page built takes
            // lastRows.
            QList<QByteArray> out;
            for (int page = 0; page < n; ++page)
                out << pageOf(role, page == n - 1 ? lastRows : 200, 1 + page * 200, count);
            return out;
        };
        QList<QByteArray> badOnLastAllowed = pages(s, 51, 10026);
        // Index 49 is page 50. One bad row leaves 49 * 200 + 199 = 9999 devices, yet the listing
        // must still count as cut, since 10026 rows exceed 10000.
        badOnLastAllowed[49] = pageOf(s, 200, 1 + 49 * 200, 10026, {3});
        // Page 51 exists, so it is the limit that stops the client. A full fiftieth page with the
        // total unknown may have a successor, hence capped.
        QTest::newRow("never-ending server: 50 pages, cut")
            << s << pages(s, 51, {}) << 50 << 10000 << true << QString();
        QTest::newRow("staff, count above the limit: cut")
            << s << pages(s, 51, 10026) << 50 << 10000 << true << QString();
        QTest::newRow("customer, count above the limit: cut")
            << p << pages(p, 51, 10001) << 50 << 10000 << true << QString();
        // Reaching the limit is not being cut: 50 * 200 equals the count.
        QTest::newRow("count exactly at the limit: whole")
            << p << pages(p, 50, 10000) << 50 << 10000 << false << QString();
        QTest::newRow("last page short, no count: whole")
            << s << pages(s, 50, {}, 150) << 50 << 9950 << false << QString();
        QTest::newRow("a bad row on page 50 of more: still cut")
            << s << badOnLastAllowed << 50 << 9999 << true << QString();
        QTest::newRow("49 full pages, total reached: whole")
            << p << pages(p, 49, 9800) << 49 << 9800 << false << QString();
    }
    void paging()
    {
        QFETCH(Role, role);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, requests);
        QFETCH(int, devices);
        QFETCH(bool, capped);
        QFETCH(QString, error);
        PagedServer server;
        server.pageBody = [&replies](int page) {
            // Asking beyond the prepared pages gets a refusal, so a client that goes on too long
            // fails on the error as well.
            return replies.value(page - 1, R"({"ok":false,"msg":"no such page"})");
        };
        // No sign-in is needed: this ticket is made by hand and points at the in-process server.
        const Listing l = QCoro::waitFor(list(m_api.get(), Ticket{role, server.base(), u"tk"_s, u"u"_s}));
        QCOMPARE(l.error, error);
        QCOMPARE(l.devices.size(), devices);
        QCOMPARE(l.capped, capped);
        QList<int> expectedPages;
        for (int i = 1; i <= requests; ++i)
            expectedPages << i;
        // Compares numbers and order, so a repeated, skipped or extra page shows up.
        QCOMPARE(server.pages, expectedPages);
    }

    // The stand-in's ten thousand phones: a customer with exactly the limit has them all, staff
    // with 26 more see the list cut.
    void theLimitAgainstTheServer()
    {
        SimProcess big({u"--devices"_s, u"10000"_s});
        QVERIFY2(big.start(), qPrintable(big.errorText()));
        big.exportEnvironment();
        // Runs even when a QVERIFY returns early, and before big is destroyed, so later tests get
        // the shared server's environment back.
        auto restore = qScopeGuard([this] { m_sim.exportEnvironment(); });
        QvApi api;
        const auto ticket = [&](Role role, const QString &user, const QString &password) {
            return QCoro::waitFor(signIn(&api, role, big.apiBase(), user, password)).value_or(Ticket{});
        };
        const Listing customer = QCoro::waitFor(list(&api, ticket(Role::personal, u"demo"_s, u"demo123"_s)));
        QVERIFY2(customer.error.isEmpty(), qPrintable(customer.error));
        QCOMPARE(customer.devices.size(), 10000);
        QVERIFY(!customer.capped);
        const Listing staff = QCoro::waitFor(list(&api, ticket(Role::staff, u"ops"_s, u"ops123"_s)));
        QVERIFY2(staff.error.isEmpty(), qPrintable(staff.error));
        // The server's own total shows that the 10000 below is a cut and not the size of the
        // world.
        QCOMPARE(big.control(u"GET"_s, u"/_sim/world"_s).value(u"lists"_s).toObject().value(u"ops"_s).toInt(), 10026);
        QCOMPARE(staff.devices.size(), 10000);
        QVERIFY(staff.capped);
    }
};

QTEST_GUILESS_MAIN(TestApiDevices)
#include "tst_api_devices.moc"
