/*
 * Checks how login preferences and stored passwords survive restarts, refused keychain writes and
 * the move away from a legacy password kept in the settings. LoginPrefs works on a settings file
 * in a temporary directory, while MemorySecretStore takes the keychain's place and can be told to
 * refuse writes. SessionStore ties the two together when credentials are saved. The coroutine
 * helpers wrap the asynchronous calls so that QCoro::waitFor can run them to their end inside a
 * test slot.
 */
#include "api/QvApi.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"

#include <QCoroTask>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// Settings in a file of their own; reopen() reads them back as a restarted program would.
struct SettingsFile
{
    // Declared first and so destroyed last: the QSettings below is gone, with its pending writes
    // saved, before the directory is removed. The path also needs the directory to exist when it
    // is built.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Zelqora.conf"));
    // An explicit path and format keep the test away from the settings of the user who runs it.
    std::unique_ptr<QSettings> settings = std::make_unique<QSettings>(path, QSettings::IniFormat);

    // Destroys the previous QSettings, so pointers taken from it earlier go stale; callers
    // continue with the returned one, which this struct still owns.
    QSettings *reopen()
    {
        settings->sync();
        settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
        return settings.get();
    }
    // Syncs first so that pending writes are part of the bytes. A file that can't be opened gives
    // an empty array.
    QByteArray raw()
    {
        settings->sync();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The store and the preferences are passed as pointers and have to outlive the task; waitFor sees
// to that by blocking until it ends.
QCoro::Task<std::optional<QString>> loadPassword(SecretStore *store, LoginPrefs *prefs)
{
    co_return co_await store->loadPassword(prefs);
}

// The failure text of a write, or empty when it succeeded.
QCoro::Task<QString> upsert(SecretStore *store, KeychainItem item, QByteArray data)
{
    // Turns the exception into a value, so that a test can compare success and failure in the same
    // way.
    try {
        co_await store->upsert(item, data);
    } catch (const QvError &e) {
        co_return e.text();
    }
    co_return QString();
}

// The strings are taken by value, so the coroutine keeps its own copies while suspended. The
// result true means that the call came to its end, not that the keychain accepted the password.
QCoro::Task<bool> persist(SessionStore *store, QString user, QString password, bool remember)
{
    co_await store->persistCredentials(user, password, remember);
    co_return true;
}
} // namespace

class TestLoginPrefs : public QObject
{
    Q_OBJECT
private slots:
    // Remembering is the default, and just the boolean false or the text "false" turns it off.
    // QVariant::toBool() alone would not do: it also gives false for 0 and for empty text, which
    // must count as true here.
    void rememberPasswordAfterRestart_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: key absent
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("bool true") << QVariant(true) << true;
        QTest::newRow("bool false") << QVariant(false) << false;
        QTest::newRow("text false") << QVariant(QStringLiteral("false")) << false;
        QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true;
        QTest::newRow("other text") << QVariant(QStringLiteral("no")) << true;
        QTest::newRow("empty text") << QVariant(QString()) << true;
        QTest::newRow("number 0") << QVariant(0) << true;
    }
    void rememberPasswordAfterRestart()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        SettingsFile file;
        if (stored.isValid())
            file.settings->setValue(LoginPrefs::kRememberPassword, stored);
        // Read back both before and after the file round trip, which turns booleans into text.
        QCOMPARE(LoginPrefs(file.settings.get()).rememberPassword(), expected);
        QCOMPARE(LoginPrefs(file.reopen()).rememberPassword(), expected);
    }

    void writtenPreferencesSurviveRestart()
    {
        SettingsFile file;
        {
            // The inner scope ends the life of prefs before reopen() destroys the settings it was
            // built on.
            LoginPrefs prefs(file.settings.get());
            QCOMPARE(prefs.loginUsername(), std::nullopt);
            prefs.setRememberPassword(false);
            prefs.setLoginUsername(QStringLiteral("张三 13800000000"));
        }
        LoginPrefs again(file.reopen());
        QCOMPARE(again.rememberPassword(), false);
        QCOMPARE(again.loginUsername(), std::optional<QString>(QStringLiteral("张三 13800000000")));
        // Exactly the keys of the format, nothing else.
        QCOMPARE(file.settings->allKeys().size(), 2);
        QVERIFY(file.settings->contains(QStringLiteral("qv.mac.loginUsername")));
        QVERIFY(file.settings->contains(QStringLiteral("qv.mac.rememberPassword")));
    }

    void legacyPasswordStaysWhenKeychainRefuses()
    {
        SettingsFile file;
        LoginPrefs prefs(file.settings.get());
        // The legacy preference holds the password as Base64 text: "old-pw" is stored as
        // "b2xkLXB3".
        file.settings->setValue(LoginPrefs::kLegacyPasswordBlob,
                                QString::fromLatin1(QByteArray("old-pw").toBase64()));
        MemorySecretStore store;
        store.setFailWrites(true);

        // The password is offered, but the preference remains its only copy.
        QCOMPARE(QCoro::waitFor(loadPassword(&store, &prefs)),
                 std::optional<QString>(QStringLiteral("old-pw")));
        // The refused attempt counts as a write, which shows that the move to the keychain was
        // tried and not skipped.
        QCOMPARE(store.writes(), 1);
        QVERIFY(prefs.legacyPasswordBlob().has_value());

        // Once the keychain takes it, the preference goes.
        store.setFailWrites(false);
        // The second load finds the preference still there, tries the move again and removes the
        // preference after the write succeeds.
        QCOMPARE(QCoro::waitFor(loadPassword(&store, &prefs)),
                 std::optional<QString>(QStringLiteral("old-pw")));
        QCOMPARE(prefs.legacyPasswordBlob(), std::nullopt);
        // The keychain receives the decoded bytes, not the Base64 text.
        QCOMPARE(store.value(SecretStore::passwordItem()), std::optional<QByteArray>("old-pw"));
    }

    // The stand-in keychain keeps to the real one's contract (tst_keychainstore checks that one):
    // a write replaces, and a refused write deletes nothing.
    void refusedWriteKeepsOldValue()
    {
        MemorySecretStore store;
        // The ticket item serves here, so the rule is not tied to the password.
        const KeychainItem item = SecretStore::ticketItem();
        QCOMPARE(QCoro::waitFor(upsert(&store, item, "old")), QString());
        QCOMPARE(QCoro::waitFor(upsert(&store, item, "new")), QString());
        QCOMPARE(store.value(item), std::optional<QByteArray>("new"));

        store.setFailWrites(true);
        QCOMPARE(QCoro::waitFor(upsert(&store, item, "newer")), QStringLiteral("Keychain 写入失败 (-25308)"));
        QCOMPARE(store.value(item), std::optional<QByteArray>("new"));
        QCOMPARE(store.deletes(), 0);
    }

    // Every row starts with a legacy password and an earlier keychain password. Saving replaces
    // the item, not remembering removes both, and a refused write leaves both as they were.
    void persistCredentials_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("keychainRefuses");
        QTest::addColumn<bool>("expectItem");
        QTest::addColumn<bool>("legacyKept");
        QTest::newRow("remembered") << true << false << true << false;
        QTest::newRow("not remembered") << false << false << false << false;
        // The legacy preference may be the only copy of a password: it goes only once the
        // keychain holds the new one.
        QTest::newRow("keychain refuses") << true << true << false << true;
    }
    void persistCredentials()
    {
        QFETCH(bool, remember);
        QFETCH(bool, keychainRefuses);
        QFETCH(bool, expectItem);
        QFETCH(bool, legacyKept);
        SettingsFile file;
        file.settings->setValue(LoginPrefs::kLegacyPasswordBlob,
                                QString::fromLatin1(QByteArray("stale").toBase64()));
        LoginPrefs prefs(file.settings.get());
        // The secrets, the preferences and the API object are declared ahead of the session store
        // that points to them, so they outlive it.
        MemorySecretStore secrets;
        secrets.setValue(SecretStore::passwordItem(), "earlier-pw");
        QvApi api;
        SessionStore store(&api, {&secrets, &prefs, nullptr, false});
        // The space, the signs special to URLs and the non-ASCII character would reveal an
        // encoding step on the way to the keychain, where plain UTF-8 is expected.
        const QString password = remember ? QStringLiteral("pa ss&=+密") : QString();
        secrets.setFailWrites(keychainRefuses);

        QVERIFY(QCoro::waitFor(persist(&store, QStringLiteral("13800000000"), password, remember)));

        LoginPrefs after(file.reopen());
        QCOMPARE(after.loginUsername(), std::optional<QString>(QStringLiteral("13800000000")));
        // The choice is saved even if the keychain refuses: in that row it reads true although the
        // item still holds the earlier password.
        QCOMPARE(after.rememberPassword(), remember);
        QCOMPARE(after.legacyPasswordBlob().has_value(), legacyKept);
        if (expectItem)
            QCOMPARE(secrets.value(SecretStore::passwordItem()),
                     std::optional<QByteArray>(password.toUtf8()));
        else if (keychainRefuses) // the refused write left the earlier password in place
            QCOMPARE(secrets.value(SecretStore::passwordItem()), std::optional<QByteArray>("earlier-pw"));
        else
            QCOMPARE(secrets.value(SecretStore::passwordItem()), std::nullopt);
        // The password never reaches the preferences file, in any encoding.
        const QByteArray raw = file.raw();
        QVERIFY(!remember || !raw.contains(password.toUtf8()));
        QVERIFY(!raw.contains("earlier-pw"));
        // An empty search text is found in any byte array, so the row without a password is
        // exempted here, as it is by !remember above.
        QVERIFY(!raw.contains(password.toUtf8().toBase64()) || password.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLoginPrefs)
#include "tst_loginprefs.moc"
