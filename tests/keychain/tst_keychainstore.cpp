// Runs against a real Secret Service (see tests/common/with-keyring.sh).
#include "api/QvApi.h"
#include "session/KeychainStore.h"
#include "session/LoginPrefs.h"
#include "session/SessionStore.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QtDBus>

#include <memory>

// The secret of the Secret Service API: (session, parameters, value, content type).
struct DBusSecret
{
    // The four members cross the bus in this order as one structure with D-Bus signature (oayays),
    // so their order and types have to stay as they are.
    QDBusObjectPath session;
    // Stays empty in the secrets built here, because the session is opened with the "plain"
    // algorithm, which needs no parameters.
    QByteArray parameters;
    // Raw bytes, sent as an array of bytes, so content that is not valid UTF-8 passes through
    // unchanged.
    QByteArray value;
    QString contentType;
};
// QVariant::fromValue and qDBusRegisterMetaType both need the type declared to the meta-type
// system.
Q_DECLARE_METATYPE(DBusSecret)

QDBusArgument &operator<<(QDBusArgument &arg, const DBusSecret &s)
{
    // The begin and end calls make the members one structure argument; without them four separate
    // arguments would be appended and the call would not match the service's signature.
    arg.beginStructure();
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}

// Reads the members in the order operator<< writes them; a change to one operator needs the same
// change in the other.
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusSecret &s)
{
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

namespace {
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

// Looks at the keyring from outside, as another program would.
class SecretServiceProbe
{
public:
    // Registration has to come before the first call that carries these types, since QtDBus cannot
    // marshal an unregistered custom type. It needs no bus, so a probe can also be built where
    // there is none.
    SecretServiceProbe()
    {
        qDBusRegisterMetaType<DBusSecret>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
    }

    // The attributes an item is searched by: the service goes under "server" and the account under
    // "user". A search matches items that carry at least these, so further attributes on an item
    // do not hide it.
    static QMap<QString, QString> attributesOf(const KeychainItem &item)
    {
        return {{QStringLiteral("server"), item.service}, {QStringLiteral("user"), item.account}};
    }

    // Finds the matching items whether locked or not, so counts stay right after lockAll(). A
    // failed call gives an empty list, the same as no match.
    QList<QDBusObjectPath> items(const KeychainItem &item)
    {
        QDBusMessage reply =
            service().call(QStringLiteral("SearchItems"), QVariant::fromValue(attributesOf(item)));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return {};
        QList<QDBusObjectPath> all;
        // SearchItems answers with two lists, the unlocked items at index 0 and the locked ones at
        // index 1; both are joined.
        for (int i = 0; i < 2; ++i)
            all += qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(i));
        return all;
    }

    // The stored secret of the only matching item, exactly as the keyring holds it.
    std::optional<QByteArray> rawSecret(const KeychainItem &item)
    {
        // Two matches give nullopt just as none does, so a value from here also shows that the
        // keyring holds exactly one such item.
        const QList<QDBusObjectPath> found = items(item);
        if (found.size() != 1)
            return std::nullopt;
        QDBusInterface it(kSecrets, found.first().path(), QStringLiteral("org.freedesktop.Secret.Item"));
        // GetSecret encodes the value for the session it is given; in a plain session the bytes
        // arrive as they are stored.
        QDBusReply<DBusSecret> secret = it.call(QStringLiteral("GetSecret"), QVariant::fromValue(session()));
        if (!secret.isValid())
            return std::nullopt;
        return secret.value().value;
    }

    // An item with the same service and account that does not replace existing ones, as an
    // earlier program might have left behind; by default in the login keyring, or in another
    // collection ("session": kept in memory, never locked).
    bool addDuplicate(const KeychainItem &item, const QByteArray &value,
                      const QString &collectionPath = QStringLiteral("/org/freedesktop/secrets/aliases/default"))
    {
        QMap<QString, QString> attributes = attributesOf(item);
        // These two attributes go beyond what attributesOf() searches for, so items() still finds
        // the new item by service and account.
        attributes.insert(QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"));
        attributes.insert(QStringLiteral("type"), QStringLiteral("plaintext"));
        QVariantMap props;
        props.insert(QStringLiteral("org.freedesktop.Secret.Item.Label"), QStringLiteral("left over"));
        props.insert(QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                     QVariant::fromValue(attributes));
        QDBusInterface collection(kSecrets, collectionPath, QStringLiteral("org.freedesktop.Secret.Collection"));
        const DBusSecret secret{session(), {}, value, QStringLiteral("text/plain")};
        // The last argument is the replace flag. With false, a second call with equal attributes
        // adds a second item instead of overwriting the first.
        QDBusMessage reply =
            collection.call(QStringLiteral("CreateItem"), props, QVariant::fromValue(secret), false);
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    // Locks the login collection alone. Items in the "session" collection stay readable and
    // deletable, which refusedWriteKeepsOldPasswordAndLegacyKey() depends on.
    bool lockAll()
    {
        const QList<QDBusObjectPath> login{
            QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))};
        return service().call(QStringLiteral("Lock"), QVariant::fromValue(login)).type() ==
               QDBusMessage::ReplyMessage;
    }

    // Unlocks the login keyring without a prompt, with the password it was created with.
    bool unlockAll()
    {
        // This interface belongs to GNOME Keyring and is not part of the Secret Service API, so
        // the tests that unlock need that daemon.
        QDBusInterface guilty(kSecrets, QStringLiteral("/org/freedesktop/secrets"),
                              QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"));
        // The password travels as a secret of the probe's own session, like the value of an item,
        // and has to match the one the keyring was created with.
        const DBusSecret master{session(), {}, QByteArray("zq-test-keyring"), QStringLiteral("text/plain")};
        return guilty
                   .call(QStringLiteral("UnlockWithMasterPassword"),
                         QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))),
                         QVariant::fromValue(master))
                   .type() == QDBusMessage::ReplyMessage;
    }

private:
    // The interface is created at the first call, not with the probe, so the child process without
    // a session bus can hold a probe and never touch the bus.
    static QDBusInterface &service()
    {
        static QDBusInterface svc(kSecrets, QStringLiteral("/org/freedesktop/secrets"),
                                  QStringLiteral("org.freedesktop.Secret.Service"));
        return svc;
    }
    // Opens the session at first use and keeps it for later calls. After a failed OpenSession the
    // path stays empty, so the next call tries again.
    QDBusObjectPath session()
    {
        if (m_session.path().isEmpty()) {
            // The QDBusVariant wrapper sends the second argument with D-Bus type variant, as
            // OpenSession requires; a bare QString would go out as a string. The reply holds the
            // algorithm's output first and the session path second.
            QDBusMessage reply = service().call(QStringLiteral("OpenSession"), QStringLiteral("plain"),
                                                QVariant::fromValue(QDBusVariant(QString())));
            if (reply.arguments().size() == 2)
                m_session = qdbus_cast<QDBusObjectPath>(reply.arguments().at(1));
        }
        return m_session;
    }
    QDBusObjectPath m_session;
};

// The item is taken by value, so the coroutine frame owns a copy that lasts across suspension; the
// store is a bare pointer and has to outlive the task.
QCoro::Task<std::optional<QByteArray>> readItem(SecretStore *s, KeychainItem item)
{
    co_return co_await s->read(item);
}

// The failure text of a write, or empty when it succeeded.
QCoro::Task<QString> upsertItem(SecretStore *s, KeychainItem item, QByteArray data)
{
    // Turning the exception into text lets QCOMPARE against an empty string print the reason when
    // a write fails unexpectedly. Exceptions of other types still reach the caller.
    try {
        co_await s->upsert(item, data);
    } catch (const QvError &e) {
        co_return e.text();
    }
    co_return QString();
}

// The result is a constant true, so that the wait fits inside QVERIFY; a failure would show as an
// exception, not as false.
QCoro::Task<bool> purgeItem(SecretStore *s, KeychainItem item)
{
    co_await s->purgeAll(item);
    co_return true;
}

QCoro::Task<std::optional<Ticket>> loadTicket(SecretStore *s)
{
    co_return co_await s->loadTicket();
}

// The preferences may be null, which leaves the keychain as the one source of a password.
QCoro::Task<std::optional<QString>> loadPassword(SecretStore *s, LoginPrefs *prefs)
{
    co_return co_await s->loadPassword(prefs);
}

// Gives a task without a result the value true for QVERIFY. It proves that the task ran to its end
// without throwing, not that its work succeeded.
QCoro::Task<bool> run(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// Every message the program logs, to prove that no secret is among them.
QStringList g_messages;
// Stays null until qInstallMessageHandler() has returned, so captureMessage() checks it before
// forwarding.
QtMessageHandler g_previousHandler = nullptr;
void captureMessage(QtMsgType type, const QMessageLogContext &ctx, const QString &text)
{
    g_messages.append(text);
    if (g_previousHandler)
        g_previousHandler(type, ctx, text);
}

// The token mixes a quote, a backslash, a slash, an accented letter and a Chinese character, so a
// mistake in JSON escaping or in UTF-8 conversion changes it on the way through the keyring.
const Ticket kTicket{Role::staff, QStringLiteral("https://ops.example/backend"),
                     QStringLiteral("tok-7Hq\"\\/é票"), QStringLiteral("运维 ops")};
// Holds a space, characters with a meaning in form encoding, and Chinese text whose UTF-8 bytes no
// Latin-1 conversion would produce.
const QString kPassword = QStringLiteral("s3cr3t pass&=+密码");
} // namespace

class TestKeychainStore : public QObject
{
    Q_OBJECT
    SecretServiceProbe m_probe;
    // Shared by the tests; where a result has to come from the keyring and not from this object's
    // state, a test reads through a fresh KeychainStore.
    KeychainStore m_store;
    // Declared before the settings and so destroyed after them: QSettings writes pending changes
    // in its destructor and still finds its directory.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    // Built on the raw pointer held by m_settings, so it stands after it and is destroyed first.
    // Both stay null in the child process.
    std::unique_ptr<LoginPrefs> m_prefs;

    QByteArray settingsFileBytes()
    {
        // QSettings buffers its writes, so without the sync the file could lack the latest values.
        // A file that cannot be opened gives an empty array, which callers have to rule out
        // themselves.
        m_settings->sync();
        QFile f(m_settings->fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // The child has no bus, so the check for the service below would fail there; it skips the
        // whole setup and can run only tests that use neither m_settings nor m_prefs.
        if (qEnvironmentVariableIsSet("ZQ_KEYCHAIN_CHILD"))
            return;
        g_previousHandler = qInstallMessageHandler(captureMessage);
        QVERIFY2(QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecrets),
                 "no Secret Service on the session bus");
        m_store.setJobTimeoutMs(15000);
        m_settings =
            std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("Zelqora.conf")), QSettings::IniFormat);
        m_prefs = std::make_unique<LoginPrefs>(m_settings.get());
    }

    // Runs before every test function and every data row. The purge of both items and the cleared
    // settings are what make the exact item counts in the tests valid.
    void init()
    {
        if (qEnvironmentVariableIsSet("ZQ_KEYCHAIN_CHILD"))
            return;
        (void)m_probe.unlockAll(); // after a test that locked it and failed half-way
        QVERIFY(QCoro::waitFor(purgeItem(&m_store, SecretStore::ticketItem())));
        QVERIFY(QCoro::waitFor(purgeItem(&m_store, SecretStore::passwordItem())));
        m_settings->clear();
    }

    void ticketRoundTrip_data()
    {
        QTest::addColumn<Ticket>("ticket");
        QTest::newRow("staff, awkward token") << kTicket;
        QTest::newRow("personal") << Ticket{Role::personal, QStringLiteral("https://api.example/backend"),
                                            QStringLiteral("abc"), QStringLiteral("13800000000")};
    }
    void ticketRoundTrip()
    {
        QFETCH(Ticket, ticket);
        // Comparing the failure text with an empty string, instead of testing a flag, puts the
        // keychain's own message in the test output.
        QCOMPARE(QCoro::waitFor(upsertItem(&m_store, SecretStore::ticketItem(), ticket.toJsonBytes())),
                 QString());
        QCOMPARE(QCoro::waitFor(loadTicket(&m_store)), std::optional<Ticket>(ticket));

        // In the keyring: one item holding the JSON object with exactly the four keys.
        const std::optional<QByteArray> raw = m_probe.rawSecret(SecretStore::ticketItem());
        QVERIFY(raw.has_value());
        const QJsonObject json = QJsonDocument::fromJson(*raw).object();
        QStringList keys = json.keys();
        keys.sort();
        // Comparing the whole list catches an extra key as well as a missing one.
        QCOMPARE(keys, (QStringList{QStringLiteral("apiBase"), QStringLiteral("role"),
                                    QStringLiteral("token"), QStringLiteral("username")}));
        QCOMPARE(json.value(QLatin1String("token")).toString(), ticket.token);
        QCOMPARE(json.value(QLatin1String("role")).toString(), roleText(ticket.role));
    }

    // Items an earlier program left with the same service and account never hide the content
    // written last; a write deletes nothing before it has succeeded.
    void upsertWinsOverLeftovers()
    {
        // Plants two leftovers through the probe, then writes through the store and reads with
        // another store object, so the answer has to come from the keyring.
        const KeychainItem item = SecretStore::ticketItem();
        QVERIFY(m_probe.addDuplicate(item, "left-1"));
        QVERIFY(m_probe.addDuplicate(item, "left-2"));
        QCOMPARE(m_probe.items(item).size(), 2);

        QCOMPARE(QCoro::waitFor(upsertItem(&m_store, item, "first")), QString());
        QCOMPARE(QCoro::waitFor(upsertItem(&m_store, item, "second")), QString());
        QVERIFY(m_probe.items(item).size() <= 2); // replaced in place, never added to
        KeychainStore fresh;
        QCOMPARE(QCoro::waitFor(readItem(&fresh, item)), std::optional<QByteArray>("second"));
        // Text after binary content: the two are stored in different formats.
        QCOMPARE(QCoro::waitFor(upsertItem(&m_store, item, "\xff\xfe")), QString());
        // The byte 0xff never occurs in UTF-8, so equality here shows that binary content is not
        // forced through a text conversion.
        QCOMPARE(QCoro::waitFor(readItem(&fresh, item)), std::optional<QByteArray>("\xff\xfe"));
        QCOMPARE(QCoro::waitFor(upsertItem(&m_store, item, "third")), QString());
        QCOMPARE(QCoro::waitFor(readItem(&fresh, item)), std::optional<QByteArray>("third"));
        // The other item is untouched.
        QCOMPARE(m_probe.items(SecretStore::passwordItem()).size(), 0);
    }

    void unreadableTicketReadsAsNoneAndStays_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Each row breaks one thing: here "username" is absent, then the role is unknown, then the
        // token is a JSON number, and last the content does not parse at all.
        QTest::newRow("missing key") << QByteArray(
            "{\"role\":\"personal\",\"apiBase\":\"https://a\",\"token\":\"t\"}");
        QTest::newRow("unknown role") << QByteArray(
            "{\"role\":\"admin\",\"apiBase\":\"https://a\",\"token\":\"t\",\"username\":\"u\"}");
        QTest::newRow("number, not text")
            << QByteArray("{\"role\":\"staff\",\"apiBase\":\"https://a\",\"token\":5,\"username\":\"u\"}");
        QTest::newRow("not JSON") << QByteArray("token=abc");
    }
    // The content is written as raw bytes, past Ticket::toJsonBytes(). A ticket that cannot be
    // used reads as none, and the count of one afterwards shows that reading did not delete it.
    void unreadableTicketReadsAsNoneAndStays()
    {
        QFETCH(QByteArray, content);
        QCOMPARE(QCoro::waitFor(upsertItem(&m_store, SecretStore::ticketItem(), content)), QString());
        QCOMPARE(QCoro::waitFor(loadTicket(&m_store)), std::nullopt);
        QCOMPARE(m_probe.items(SecretStore::ticketItem()).size(), 1);
    }

    // An invalid QVariant stands for "absent", for the item and the legacy key as well as for the
    // expected password; legacyKept says whether the settings key survives the load.
    void legacyPasswordMigration_data()
    {
        QTest::addColumn<QVariant>("item");   // invalid: no item
        QTest::addColumn<QVariant>("legacy"); // invalid: no legacy key
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("legacyKept");
        // The legacy form of a password: its UTF-8 bytes in Base64, stored as text in the
        // settings.
        const QString b64 = QString::fromLatin1(kPassword.toUtf8().toBase64());
        QTest::newRow("nothing stored") << QVariant() << QVariant() << QVariant() << false;
        QTest::newRow("item only") << QVariant(QByteArray("in-keychain")) << QVariant()
                                   << QVariant(QStringLiteral("in-keychain")) << false;
        // With a readable item the legacy value is not consulted, so it is not migrated and its
        // key stays.
        QTest::newRow("item wins over legacy") << QVariant(QByteArray("in-keychain")) << QVariant(b64)
                                               << QVariant(QStringLiteral("in-keychain")) << true;
        QTest::newRow("legacy moves in") << QVariant() << QVariant(b64) << QVariant(kPassword) << false;
        // An item that is not valid UTF-8 counts as no password: the legacy one is returned,
        // replaces the item's content, and its key goes.
        QTest::newRow("item not UTF-8")
            << QVariant(QByteArray("\xff\xfe\xfd")) << QVariant(b64) << QVariant(kPassword) << false;
        QTest::newRow("legacy not Base64")
            << QVariant() << QVariant(QStringLiteral("@@not base64@@")) << QVariant() << true;
        // The same Base64 without the space is accepted in the row "legacy moves in", so this row
        // demands strict decoding; Qt's default decoding would skip the space.
        QTest::newRow("legacy with a space")
            << QVariant() << QVariant(QString(QLatin1Char(' ') + b64)) << QVariant() << true;
        QTest::newRow("legacy empty password") << QVariant() << QVariant(QString()) << QVariant() << true;
        // The bytes ff fe become "//4=", which is valid Base64, so this row gets past the decoding
        // and has to be refused at the UTF-8 step.
        QTest::newRow("legacy not UTF-8")
            << QVariant() << QVariant(QString::fromLatin1(QByteArray("\xff\xfe").toBase64())) << QVariant()
            << true;
    }
    void legacyPasswordMigration()
    {
        QFETCH(QVariant, item);
        QFETCH(QVariant, legacy);
        QFETCH(QVariant, expected);
        QFETCH(bool, legacyKept);
        const KeychainItem passwordItem = SecretStore::passwordItem();
        if (item.isValid())
            QCOMPARE(QCoro::waitFor(upsertItem(&m_store, passwordItem, item.toByteArray())), QString());
        if (legacy.isValid())
            m_settings->setValue(LoginPrefs::kLegacyPasswordBlob, legacy);
        const std::optional<QString> want =
            expected.isValid() ? std::optional<QString>(expected.toString()) : std::nullopt;

        QCOMPARE(QCoro::waitFor(loadPassword(&m_store, m_prefs.get())), want);
        QCOMPARE(m_prefs->legacyPasswordBlob().has_value(), legacyKept);
        // Applies to the rows with neither an item nor a usable legacy password: a refused legacy
        // value must not leave an item behind.
        if (!item.isValid() && !want)
            QCOMPARE(m_probe.items(passwordItem).size(), 0); // nothing written
        // A second call answers the same from the keychain alone.
        QCOMPARE(QCoro::waitFor(loadPassword(&m_store, nullptr)), want);
        // Checks the stored form too: after a migration the item holds the password's UTF-8 bytes,
        // not the Base64 text from the settings.
        if (want) {
            KeychainStore fresh;
            QCOMPARE(QCoro::waitFor(readItem(&fresh, passwordItem)), std::optional<QByteArray>(want->toUtf8()));
        }
    }

    void persistCredentialsWritesAndDeletes()
    {
        QvApi api;
        // The store gets bare pointers to the API, the keychain and the preferences, so it is
        // declared after the API object and destroyed before it.
        SessionStore store(&api, {&m_store, m_prefs.get(), nullptr, false});
        // Planted so that the later nullopt proves persistCredentials() removed the key, not that
        // it was never there.
        m_settings->setValue(LoginPrefs::kLegacyPasswordBlob, QStringLiteral("b2xk"));

        QVERIFY(QCoro::waitFor(run(store.persistCredentials(QStringLiteral("demo"), kPassword, true))));
        QCOMPARE(m_probe.rawSecret(SecretStore::passwordItem()),
                 std::optional<QByteArray>(kPassword.toUtf8()));
        QCOMPARE(m_prefs->legacyPasswordBlob(), std::nullopt);

        // After an SMS sign-in: the phone number is remembered, the password is not.
        QVERIFY(
            QCoro::waitFor(run(store.persistCredentials(QStringLiteral("13800000000"), QString(), false))));
        // The call above had remember off, so it had to delete the item the first call wrote, not
        // merely skip writing a new one.
        QCOMPARE(m_probe.items(SecretStore::passwordItem()).size(), 0);
        QCOMPARE(m_prefs->loginUsername(), std::optional<QString>(QStringLiteral("13800000000")));
        QCOMPARE(m_prefs->rememberPassword(), false);
    }

    // A refused write deletes nothing: the keychain keeps the earlier password and the
    // preferences keep a legacy one, until a write succeeds. The earlier password sits in a
    // collection that stays open while the one new items go to is locked, so deleting it would
    // succeed where writing fails.
    void refusedWriteKeepsOldPasswordAndLegacyKey()
    {
        const KeychainItem item = SecretStore::passwordItem();
        QVERIFY(m_probe.addDuplicate(item, "old-pw", QStringLiteral("/org/freedesktop/secrets/collection/session")));
        m_settings->setValue(LoginPrefs::kLegacyPasswordBlob, QString::fromLatin1(QByteArray("legacy").toBase64()));
        QvApi api;
        SessionStore store(&api, {&m_store, m_prefs.get(), nullptr, false});

        QVERIFY(m_probe.lockAll());
        // The refused write does not throw: persistCredentials() runs to its end, so the outcome
        // shows only in the keychain and the settings checked next.
        QVERIFY(QCoro::waitFor(run(store.persistCredentials(QStringLiteral("demo"), kPassword, true))));
        QCOMPARE(QCoro::waitFor(readItem(&m_store, item)), std::optional<QByteArray>("old-pw"));
        QVERIFY(m_prefs->legacyPasswordBlob().has_value());

        // Once the keychain takes the new password, the legacy key goes.
        QVERIFY(m_probe.unlockAll());
        QVERIFY(QCoro::waitFor(run(store.persistCredentials(QStringLiteral("demo"), kPassword, true))));
        QCOMPARE(QCoro::waitFor(readItem(&m_store, item)), std::optional<QByteArray>(kPassword.toUtf8()));
        QCOMPARE(m_prefs->legacyPasswordBlob(), std::nullopt);
    }

    void unreachableRestoreKeepsTicketAndSignOutDeletesIt()
    {
        // A port nothing listens on: the server cannot be reached.
        QTcpServer probe;
        // The system picks a free port; closing the listener right away leaves a port that refuses
        // connections at once instead of timing out.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        Ticket stored = kTicket;
        stored.role = Role::personal;
        stored.apiBase =
            QStringLiteral("https://127.0.0.1:") + QString::number(port) + QStringLiteral("/backend");
        QCOMPARE(QCoro::waitFor(upsertItem(&m_store, SecretStore::ticketItem(), stored.toJsonBytes())),
                 QString());

        QvApi api;
        SessionStore store(&api, {&m_store, m_prefs.get(), nullptr, false});
        QVERIFY(QCoro::waitFor(run(store.restore())));
        // The session holds no ticket while the keychain still does, so a later restore can try
        // again with the same login.
        QCOMPARE(store.ticket(), std::nullopt);
        QVERIFY(!store.busy());
        QCOMPARE(store.banner(), QStringLiteral("Connection refused"));
        QCOMPARE(QCoro::waitFor(loadTicket(&m_store)), std::optional<Ticket>(stored));

        // Sign-out without a server still deletes the stored ticket.
        QVERIFY(QCoro::waitFor(run(store.logout())));
        QCOMPARE(m_probe.items(SecretStore::ticketItem()).size(), 0);
        QVERIFY(!store.busy());
    }

    void noSecretInSettingsOrLogs()
    {
        QCOMPARE(QCoro::waitFor(upsertItem(&m_store, SecretStore::passwordItem(), kPassword.toUtf8())),
                 QString());
        QvApi api;
        SessionStore store(&api, {&m_store, m_prefs.get(), nullptr, false});
        QVERIFY(QCoro::waitFor(run(store.persistCredentials(QStringLiteral("demo"), kPassword, true))));
        QCOMPARE(QCoro::waitFor(loadPassword(&m_store, m_prefs.get())), std::optional<QString>(kPassword));

        const QByteArray file = settingsFileBytes();
        // Guards the checks below: an unread or unwritten file would be empty and would pass every
        // test for absence.
        QVERIFY(file.contains("qv.mac.loginUsername"));
        for (const QByteArray &secret :
             {kPassword.toUtf8(), kPassword.toUtf8().toBase64(), kTicket.token.toUtf8()})
            QVERIFY2(!file.contains(secret), "a secret reached the settings file");
        // The list has grown since initTestCase(), so messages from the tests that ran earlier,
        // including those that stored the ticket, are searched too.
        for (const QString &line : std::as_const(g_messages)) {
            QVERIFY2(!line.contains(kPassword) && !line.contains(kTicket.token), qPrintable(line));
        }
    }

    // QtDBus keeps one session bus connection per process, so a missing bus has to be set up in
    // the environment before a new process starts.
    void unavailableKeyringIsAnErrorNotACrash()
    {
        // The same checks in a child process whose session bus does not exist.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZQ_KEYCHAIN_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/zq-bus"));
        child.setProcessEnvironment(env);
        // Naming the function makes Qt Test run that one test, with initTestCase() and init()
        // around it, which both return early because of the variable set above.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("keyringAnswersWithErrors")});
        QVERIFY(child.waitForFinished(30000));
        // A crash shows in the exit status and a failed check in the exit code, so both are
        // tested; the child's output explains a failure.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardOutput().constData());
    }

    // Runs only in the child of the test above, or last here (the keyring stays locked).
    void keyringAnswersWithErrors()
    {
        // The same checks cover two causes: in the child there is no bus, while here the service
        // runs but its login keyring is locked.
        const bool child = qEnvironmentVariableIsSet("ZQ_KEYCHAIN_CHILD");
        KeychainStore store;
        store.setJobTimeoutMs(15000);
        if (!child) {
            // With a ticket really stored, the empty reads further down come from the lock and not
            // from a missing item.
            QCOMPARE(QCoro::waitFor(upsertItem(&store, SecretStore::ticketItem(), kTicket.toJsonBytes())),
                     QString());
            QVERIFY(m_probe.lockAll());
        }
        const QString failure = QCoro::waitFor(upsertItem(&store, SecretStore::passwordItem(), "pw"));
        // Fixes the start and the closing bracket and leaves the reason between them open, since
        // it differs between a locked keyring and a missing bus.
        QVERIFY2(failure.startsWith(QStringLiteral("Keychain 写入失败 (")) &&
                     failure.endsWith(QLatin1Char(')')),
                 qPrintable(failure));
        QCOMPARE(QCoro::waitFor(readItem(&store, SecretStore::ticketItem())), std::nullopt);
        QCOMPARE(QCoro::waitFor(loadTicket(&store)), std::nullopt);

        // A legacy password is still offered, and kept until the keychain can take it.
        QTemporaryDir dir;
        // A local settings object, because m_settings is null in the child process.
        QSettings settings(dir.filePath(QStringLiteral("z.conf")), QSettings::IniFormat);
        settings.setValue(LoginPrefs::kLegacyPasswordBlob,
                          QString::fromLatin1(QByteArray("legacy").toBase64()));
        LoginPrefs prefs(&settings);
        QCOMPARE(QCoro::waitFor(loadPassword(&store, &prefs)),
                 std::optional<QString>(QStringLiteral("legacy")));
        QVERIFY(prefs.legacyPasswordBlob().has_value());
    }
};

// No GUI is involved, so the test runs on a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_keychainstore.moc"
