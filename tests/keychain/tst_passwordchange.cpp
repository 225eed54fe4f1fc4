// A password change in the shell against zelqora-sim, with the remembered password in a real
// Secret Service (see tests/common/with-keyring.sh): the keychain holds the new password after
// the change when remembering is on, and nothing when it is off.
#include "SimProcess.h"

#include "api/QvApi.h"
#include "login/LoginCard.h"
#include "login/LoginField.h"
#include "login/LoginView.h"
#include "root/RootView.h"
#include "session/KeychainStore.h"
#include "session/LoginPrefs.h"
#include "session/SessionStore.h"
#include "shell/ProfileEditSheet.h"
#include "shell/ShellView.h"
#include "theme/ThemeStore.h"

#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// Upper limit in milliseconds for the polling checks; they go on as soon as their condition holds.
constexpr int kWait = 15000;

QCoro::Task<std::optional<QString>> loadPassword(SecretStore *s, LoginPrefs *prefs)
{
    co_return co_await s->loadPassword(prefs);
}

// Wraps a task without a result so that QVERIFY can take it; what the task achieved is checked
// separately, as with signedIn() after a login.
QCoro::Task<bool> run(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}
} // namespace

class TestPasswordChange : public QObject
{
    Q_OBJECT
    SimProcess m_sim{{QStringLiteral("--devices"), QStringLiteral("4")}};

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }

    // The first row changes the account's password and the second signs in with the original one
    // again, so the simulator has to start afresh for each row.
    void init() { m_sim.reset(); }

    void rememberedPasswordFollowsTheChange_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("remembering") << true;
        QTest::newRow("not remembering") << false;
    }

    void rememberedPasswordFollowsTheChange()
    {
        QFETCH(bool, remember);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("z.conf")), QSettings::IniFormat);
        LoginPrefs prefs(&settings);
        KeychainStore secrets;
        secrets.setJobTimeoutMs(10000);
        ThemeStore theme(&settings);
        QvApi api;
        // Declared after the objects it points to and before the widgets that use it, so it is
        // destroyed between them.
        auto store = std::make_unique<SessionStore>(&api, SessionStore::Options{&secrets, &prefs, nullptr, false});

        // Signed in as the sign-in screen does it, saving the login as it does.
        const QString user = QStringLiteral("demo");
        QVERIFY(QCoro::waitFor(run(store->login(Role::personal, user, QStringLiteral("demo123"), m_sim.apiBase()))));
        QVERIFY(store->signedIn());
        // With remember off this also clears an item left by the "remembering" row, as the keyring
        // outlives a row.
        QVERIFY(QCoro::waitFor(run(store->persistCredentials(user, QStringLiteral("demo123"), remember))));

        AppContext ctx;
        ctx.api = &api;
        ctx.theme = &theme;
        ctx.session = store.get();
        auto root = std::make_unique<RootView>(
            ctx, nullptr, [](const AppContext &c, QWidget *parent) { return new ShellView(c, parent); });
        root->resize(1180, 740);
        root->show();
        QCoreApplication::processEvents();
        // The session is signed in before the root view is built, so the shell is expected at
        // once; the cast gives null if another view is showing.
        auto *shell = qobject_cast<ShellView *>(root->current());
        QVERIFY(shell);

        shell->setProfilePrompt(ProfilePrompt::password);
        ProfileEditSheet *sheet = shell->profileSheet();
        QVERIFY(sheet);
        sheet->oldPassField()->insert(QStringLiteral("demo123"));
        // The spaces are deliberate: the keychain is later expected to hold "fresh-pass9", so the
        // new password has to be trimmed before it is used.
        sheet->valueField()->insert(QStringLiteral(" fresh-pass9 "));
        QTest::keyClick(sheet->valueField(), Qt::Key_Return);

        // The message is built at every try, also the one that finds the shell already replaced.
        const QPointer<ShellView> shellLeft(shell);
        // A successful change replaces the shell, so the text goes through the QPointer, which
        // turns null then, and never through the raw pointer.
        const auto describe = [&]() -> QString {
            const QString prompt = shellLeft ? QString::number(shellLeft->profilePrompt().has_value())
                                             : QStringLiteral("(shell gone)");
            return store->banner() + QStringLiteral(" prompt ") + prompt;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(root->loginView(), qPrintable(describe()), kWait);
        LoginView *login = root->loginView();
        QTRY_COMPARE_WITH_TIMEOUT(login->card()->errorLine()->text(), QStringLiteral("密码已修改，请重新登录"), kWait);

        // Read once without polling, so the keychain has to be up to date by the time the message
        // appears on the login card.
        const std::optional<QString> stored = QCoro::waitFor(loadPassword(&secrets, &prefs));
        if (remember) {
            QCOMPARE(stored, std::optional<QString>(QStringLiteral("fresh-pass9")));
            // The field may be filled after the card appears, so this check polls. The login below
            // takes its values from the view's state, which proves that the state was filled along
            // with the field.
            QTRY_COMPARE_WITH_TIMEOUT(login->card()->password()->text(), QStringLiteral("fresh-pass9"), kWait);
            // The pre-filled password signs in.
            QVERIFY(QCoro::waitFor(run(store->login(Role::personal, login->state().username,
                                                     login->state().password, m_sim.apiBase()))));
            QVERIFY(store->signedIn());
        } else {
            QCOMPARE(stored, std::nullopt);
            // Absence cannot be polled for; the pause gives a late pre-fill time to arrive before
            // the field is checked.
            QTest::qWait(200);
            QCOMPARE(login->card()->password()->text(), QString());
        }
        // Destroys the widgets while the session, theme and API objects they point to still exist.
        root.reset();
    }
};

QTEST_MAIN(TestPasswordChange)
#include "tst_passwordchange.moc"
