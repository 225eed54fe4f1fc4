// The sign-in screen and the root switch, offscreen, against zelqora-sim, with the keychain kept
// in memory and preferences in a scratch file.
#include "SimProcess.h"

#include "api/ApiConfig.h"
#include "api/QvApi.h"
#include "async/Clock.h"
#include "chrome/LegalAgreeRow.h"
#include "chrome/LoginButton.h"
#include "legal/LegalModal.h"
#include "legal/LegalSheet.h"
#include "login/AuthOverlay.h"
#include "login/CaptchaPrompt.h"
#include "login/LoginCard.h"
#include "login/LoginField.h"
#include "login/LoginLogo.h"
#include "login/LoginScene.h"
#include "login/LoginView.h"
#include "root/RootView.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "theme/ThemeStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QWheelEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {
// Upper limit in milliseconds for waits that depend on the sim's replies. The QTRY macros return
// as soon as the condition holds, so a large value costs time only when a test fails.
constexpr int kWait = 10000;

// Sends a left click to a widget the user could really reach. QVERIFY2 returns from this helper
// when the widget is null or hidden, so no click is sent, but the calling test runs on and stops
// at its own next check.
void click(QWidget *w)
{
    QVERIFY2(w && w->isVisible(), w ? qPrintable(w->objectName()) : "null widget");
    // A check box takes clicks on its box and label, not on the rest of its row.
    const QPoint at = qobject_cast<QCheckBox *>(w) ? QPoint(8, w->height() / 2) : w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

// Types through key events into the inner line edit, so the field reacts as it does to a user.
// Text already there is not cleared: typing goes in at the cursor or replaces a selection.
void type(LoginField *field, const QString &text)
{
    field->edit()->setFocus();
    QTest::keyClicks(field->edit(), text);
}

// Finds the agreement check box inside a row of the card or of the overlay. A missing box comes
// back as null, which click() reports as "null widget".
QCheckBox *box(QWidget *row)
{
    return row->findChild<QCheckBox *>(QStringLiteral("agreeBox"));
}

// One screen with its own settings, memory keychain and clocks.
struct Rig
{
    // The order of these members matters. Each one is built from those above it (settings needs
    // the path in dir, prefs and theme need settings, theme needs clock), and destruction in
    // reverse order keeps the pointers valid until the end.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("z.conf")), QSettings::IniFormat};
    LoginPrefs prefs{&settings};
    MemorySecretStore secrets;
    ManualClock clock;
    ThemeStore theme{&settings, &clock};
    QvApi api;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<RootView> root;
    std::unique_ptr<LoginView> loose; // a screen without the root switch

    // With restoreOnStart false, the default, a test starts at the sign-in screen whatever the
    // keychain holds. The ticket test passes true.
    explicit Rig(bool restoreOnStart = false)
    {
        store = std::make_unique<SessionStore>(
            &api, SessionStore::Options{&secrets, &prefs, &clock, restoreOnStart});
    }
    // Destroys both screens while the store, theme, clock and api they were given through ctx()
    // are still alive.
    ~Rig()
    {
        root.reset();
        loose.reset();
    }
    // Hands out plain pointers to the rig's own objects. The rig keeps ownership, so nothing built
    // from this context may outlive it.
    AppContext ctx()
    {
        AppContext c;
        c.api = &api;
        c.theme = &theme;
        c.session = store.get();
        return c;
    }
    // Shows the whole root switch and returns the sign-in screen inside it. That pointer serves
    // until the shell takes over; after a sign-out the screen is a new one and has to be fetched
    // again.
    LoginView *showRoot()
    {
        root = std::make_unique<RootView>(ctx());
        root->resize(1180, 740);
        root->show();
        // Delivers the pending show and layout events, so visibility and geometry are settled
        // before the first check.
        QCoreApplication::processEvents();
        return root->loginView();
    }
    // Shows the sign-in screen alone, so it stays in place after a successful sign-in. It gets the
    // rig's manual clock, which lets a test run the long press without waiting in real time.
    LoginView *showLoose(QSize size = {1180, 740})
    {
        loose = std::make_unique<LoginView>(ctx(), &clock);
        loose->resize(size);
        loose->show();
        QCoreApplication::processEvents();
        return loose.get();
    }
};
} // namespace

// One sim process serves the whole class: it is started once and reset before each test, while
// everything on the client side lives in a fresh Rig. A test may therefore rely neither on
// accounts nor on settings left by an earlier one.
class TestLogin : public QObject
{
    Q_OBJECT
    SimProcess m_sim{{QStringLiteral("--devices"), QStringLiteral("12")}};

    // Counts the logged requests whose path matches exactly. Tests that need an exact number call
    // clearLog() first, so that earlier traffic does not count.
    int count(const QString &path)
    {
        int n = 0;
        for (const QJsonValue &r : m_sim.log())
            n += r.toObject().value(QLatin1String("path")).toString() == path ? 1 : 0;
        return n;
    }
    // Walks the whole log and keeps overwriting the match, so the newest request for the path
    // wins. With no match the object is empty and field() then gives an empty string.
    QJsonObject lastRequest(const QString &path)
    {
        QJsonObject found;
        for (const QJsonValue &r : m_sim.log()) {
            if (r.toObject().value(QLatin1String("path")).toString() == path)
                found = r.toObject();
        }
        return found;
    }
    // Reads one submitted form field from a log entry. A missing key at either level yields an
    // empty string, so a comparison fails plainly instead of crashing.
    QString field(const QJsonObject &request, const char *name)
    {
        return request.value(QLatin1String("fields")).toObject().value(QLatin1String(name)).toString();
    }
    // Answers the picture challenge on screen with the sim's answer (or the given text).
    void answerCaptcha(LoginView *view, std::optional<QString> answer = std::nullopt)
    {
        CaptchaPrompt *prompt = view->captchaPrompt();
        // The picture has to be fetched from the server before the prompt can appear, hence the
        // wait.
        QTRY_VERIFY_WITH_TIMEOUT(prompt->isVisible(), kWait);
        QVERIFY(!prompt->picture()->pixmap().isNull());
        if (!answer) {
            // The uuid on the prompt names the challenge being shown, so the sim returns the
            // answer to exactly this picture.
            answer = m_sim
                         .control(QStringLiteral("GET"),
                                  QStringLiteral("/_sim/account/captcha?uuid=") + prompt->uuid())
                         .value(QLatin1String("answer"))
                         .toString();
            QVERIFY(!answer->isEmpty());
        }
        type(prompt->answerField(), *answer);
        click(prompt->confirmButton());
        // Checked without waiting: confirming hides the prompt at once, whatever the answer was.
        // The blank answer in blankCaptchaAnswerSendsNoCode passes here too.
        QVERIFY(!prompt->isVisible());
    }
    // Gets a ticket without any screen. The base is taken by value so that the coroutine owns it
    // while suspended; api is a plain pointer and has to live until the task is finished. Any
    // exception becomes nullopt, which the caller checks.
    static QCoro::Task<std::optional<Ticket>> signIn(QvApi *api, QString base)
    {
        const QString user = QStringLiteral("demo");
        const QString password = QStringLiteral("demo123");
        try {
            co_return co_await api->loginPersonal(base, user, password);
        } catch (...) {
            co_return std::nullopt;
        }
    }
    // Asks the sim for the code it issued to this number. Call it after the code request has been
    // answered, which the tests see by a filled telUuid or authTelUuid; before that there may be
    // no code and the result is empty.
    QString smsCodeFor(const QString &tel)
    {
        return m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/account/sms?tel=") + tel)
            .value(QLatin1String("code"))
            .toString();
    }

private slots:
    // A failure here makes Qt Test skip all test functions. The environment is exported once the
    // sim is running and before the first Rig is built.
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }

    // Qt Test runs this before every test function and again before every data row, so each row
    // meets the sim in its starting state.
    void init() { m_sim.reset(); }

    void freshStartShowsTheSignInScreen()
    {
        Rig rig;
        LoginView *view = rig.showRoot();
        QVERIFY(view);
        QVERIFY(!rig.root->showingShell());
        // The address is polled because it may be filled in after the screen is shown.
        QTRY_COMPARE(view->state().apiBase, ApiConfig::builtInBase(Role::personal));
        QVERIFY(view->state().username.isEmpty());
        QVERIFY(view->state().password.isEmpty());
        // With an empty preferences file, remembering the password is on.
        QVERIFY(view->state().remember);
        QVERIFY(view->card()->rememberBox()->isChecked());
        QVERIFY(!view->card()->addressBlock()->isVisible());
        QVERIFY(!view->card()->errorLine()->isVisible());
    }

    void passwordSignInReachesTheShellAndRemembers()
    {
        Rig rig;
        LoginView *view = rig.showRoot();
        QVERIFY(view->card()->rememberBox()->isChecked());
        type(view->card()->account(), QStringLiteral("demo"));
        click(box(view->card()->agreeRow()));
        type(view->card()->password(), QStringLiteral("demo123"));
        // Cleared just before submitting, so that the count below covers this one sign-in.
        m_sim.clearLog();
        QTest::keyClick(view->card()->password()->edit(), Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(rig.root->showingShell(), kWait);
        // The keychain is polled separately, since the password may be written after the shell is
        // already showing. value_or turns a missing entry into an empty array that can be
        // compared.
        QTRY_COMPARE_WITH_TIMEOUT(rig.secrets.value(SecretStore::passwordItem()).value_or(QByteArray()),
                                  QByteArrayLiteral("demo123"), kWait);
        QCOMPARE(rig.prefs.loginUsername(), std::optional<QString>(QStringLiteral("demo")));
        QCOMPARE(rig.prefs.rememberPassword(), true);
        QCOMPARE(count(QStringLiteral("client/login")), 1); // Return sent exactly one sign-in
        // The password never lands in the preferences file.
        rig.settings.sync();
        // sync() above forces the settings out to disk; without it the file could be read before
        // QSettings has written it, and the search for the password would prove nothing.
        QFile file(rig.settings.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("demo123"));

        // Signing out brings back a new, pre-filled sign-in screen.
        QCoro::waitFor(rig.store->logout());
        // The shell replaced the first screen, so the old view pointer must not be used from here
        // on. The new screen is fetched from the root again.
        QTRY_VERIFY(rig.root->loginView());
        LoginView *again = rig.root->loginView();
        // The password is polled because the new screen may fill it in after it has been created.
        QTRY_COMPARE(again->state().password, QStringLiteral("demo123"));
        QCOMPARE(again->state().username, QStringLiteral("demo"));
        QCOMPARE(again->card()->password()->text(), QStringLiteral("demo123"));
    }

    void storedTicketGivesWayToTheShellOnceChecked()
    {
        // The ticket is declared outside the block so that it outlives the temporary api, which is
        // gone before the rig with its own api is built.
        std::optional<Ticket> ticket;
        {
            QvApi api;
            ticket = QCoro::waitFor(signIn(&api, m_sim.apiBase()));
        }
        QVERIFY(ticket);
        Rig rig(true);
        // The ticket goes into the keychain after the store is constructed but before the root is
        // shown, so the restore has to find it from then on.
        rig.secrets.setValue(SecretStore::ticketItem(), ticket->toJsonBytes());
        LoginView *view = rig.showRoot();
        QVERIFY(view); // the sign-in screen first, while the ticket is checked
        QTRY_VERIFY_WITH_TIMEOUT(rig.root->showingShell(), kWait);
        // Once the shell is showing, the root has no sign-in screen any more and returns null.
        QVERIFY(!rig.root->loginView());
    }

    void busyDisablesTheButtons()
    {
        Rig rig;
        LoginView *view = rig.showLoose();
        LoginCard *card = view->card();
        // Holds back the next sign-in reply for 1.5 seconds, which leaves time to look at the busy
        // state. The status is 200 and the refusal sits in the body, so the test covers a refusal
        // by the server and not a failed transfer.
        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("client/login")},
                        {QStringLiteral("delayMs"), 1500},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("body"), QStringLiteral("{\"ok\":false,\"msg\":\"密码错误\"}")},
                        {QStringLiteral("times"), 1}});
        type(card->account(), QStringLiteral("demo"));
        type(card->password(), QStringLiteral("nope"));
        click(box(card->agreeRow()));
        click(card->loginButton());
        QTRY_VERIFY(rig.store->busy());
        QCOMPARE(card->loginButton()->text(), QStringLiteral("登录中…"));
        QVERIFY(!card->loginButton()->isEnabled());
        QVERIFY(!card->codeButton()->isEnabled());
        // The mode link and the remember box stay usable during a request; only the buttons that
        // would send another one are locked.
        QVERIFY(card->modeLink()->isEnabled());
        QVERIFY(card->rememberBox()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.store->busy(), kWait);
        QCOMPARE(card->loginButton()->text(), QStringLiteral("登录"));
        // The card shows the server's msg text unchanged.
        QCOMPARE(card->errorLine()->text(), QStringLiteral("密码错误"));
        QVERIFY(!rig.prefs.loginUsername()); // nothing saved after a refusal
        m_sim.clearFaults();
    }

    // Each check refuses with its text before anything reaches the server.
    void refusalsSendNothing_data()
    {
        // setup is the index into the setups array of the test below, so rows and lambdas have to
        // stay in the same order. shownIn chooses whose error line is read, the card's or the
        // overlay's.
        QTest::addColumn<int>("setup");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shownIn");
        QTest::newRow("agreement first, all empty")
            << 0 << QStringLiteral("请先同意用户协议与隐私政策") << "card";
        QTest::newRow("empty password") << 1 << QStringLiteral("填写账号和密码") << "card";
        // Three blanks count as no account, even though a password is given and the agreement is
        // ticked.
        QTest::newRow("blank account") << 2 << QStringLiteral("填写账号和密码") << "card";
        QTest::newRow("sms without code") << 3 << QStringLiteral("填写手机号和验证码") << "card";
        // " 1380013800 " has ten digits once its blanks are gone, one short of the eleven in the
        // number that other tests use. The agreement is not ticked here, and still the number is
        // what gets refused.
        QTest::newRow("code for 10 digits") << 4 << QStringLiteral("填写手机号") << "card";
        QTest::newRow("register unticked") << 5 << QStringLiteral("请先同意用户协议与隐私政策") << "overlay";
        // "secret" and "secret " must count as different: passwords are compared with their
        // blanks, unlike phone numbers.
        QTest::newRow("passwords differ by a blank") << 6 << QStringLiteral("两次密码不一致") << "overlay";
        QTest::newRow("overlay code for short number") << 7 << QStringLiteral("填写手机号") << "overlay";
    }

    void refusalsSendNothing()
    {
        QFETCH(int, setup);
        QFETCH(QString, text);
        QFETCH(QString, shownIn);
        Rig rig;
        LoginView *view = rig.showLoose();
        LoginCard *card = view->card();
        AuthOverlay *overlay = view->authOverlay();
        // One lambda for each data row, picked by position. They capture the local pointers by
        // reference and run within this function, so those are still alive.
        const std::function<void()> setups[] = {
            [&] { click(card->loginButton()); },
            [&] {
                type(card->account(), QStringLiteral("demo"));
                click(box(card->agreeRow()));
                click(card->loginButton());
            },
            [&] {
                type(card->account(), QStringLiteral("   "));
                type(card->password(), QStringLiteral("demo123"));
                click(box(card->agreeRow()));
                click(card->loginButton());
            },
            [&] {
                click(card->modeLink());
                type(card->account(), QStringLiteral("13800138000"));
                click(box(card->agreeRow()));
                click(card->loginButton());
            },
            [&] {
                click(card->modeLink());
                type(card->account(), QStringLiteral(" 1380013800 "));
                click(card->codeButton());
            },
            [&] {
                click(card->registerLink());
                click(overlay->submitButton());
            },
            [&] {
                click(card->registerLink());
                type(overlay->tel(), QStringLiteral("13700137000"));
                type(overlay->pass(), QStringLiteral("secret"));
                type(overlay->pass2(), QStringLiteral("secret "));
                click(box(overlay->agreeRow()));
                click(overlay->submitButton());
            },
            [&] {
                click(card->forgotLink());
                type(overlay->tel(), QStringLiteral("1380013"));
                click(overlay->codeButton());
            },
        };
        // Cleared after the screen is up, so that requests made while it started do not disturb
        // the final check for an empty log.
        m_sim.clearLog();
        setups[setup]();
        QCoreApplication::processEvents();
        // Card and overlay each have an error line of their own, while errText() holds the text
        // for both.
        QLabel *line = shownIn == QLatin1String("card") ? card->errorLine() : overlay->errorLine();
        QTRY_COMPARE(line->text(), text);
        QVERIFY(line->isVisible());
        QCOMPARE(view->errText(), text);
        // A request sent by mistake would need a moment to reach the sim. Without this pause the
        // log could look empty simply because it was read too early.
        QTest::qWait(50);
        QCOMPARE(m_sim.log().size(), 0);
    }

    void blankCaptchaAnswerSendsNoCode()
    {
        Rig rig;
        LoginView *view = rig.showLoose();
        click(view->card()->modeLink());
        type(view->card()->account(), QStringLiteral("13800138000"));
        m_sim.clearLog();
        click(view->card()->codeButton());
        // Two blanks instead of an answer: the prompt closes, but the text is refused before a
        // phone code is requested.
        answerCaptcha(view, QStringLiteral("  "));
        QTRY_COMPARE(view->card()->errorLine()->text(), QStringLiteral("请填写图形验证码"));
        // Fetching the picture is the one request that goes out; the phone code request never
        // follows, so telUuid stays empty as well.
        QCOMPARE(count(QStringLiteral("auth/code")), 1);
        QCOMPARE(count(QStringLiteral("mobile/getphonecode")), 0);
        QVERIFY(view->state().telUuid.isEmpty());

        // Giving up on the challenge sends nothing and shows nothing.
        click(view->card()->codeButton());
        // A second challenge opens after the refused one. Escape then cancels it, and the earlier
        // message is gone too.
        QTRY_VERIFY(view->captchaPrompt()->isVisible());
        QTest::keyClick(view->captchaPrompt()->answerField()->edit(), Qt::Key_Escape);
        QVERIFY(!view->captchaPrompt()->isVisible());
        QCOMPARE(count(QStringLiteral("mobile/getphonecode")), 0);
        QVERIFY(view->errText().isEmpty());
    }

    void smsSignInSavesThePhoneNumberAndForgetsThePassword()
    {
        Rig rig;
        // Starts with a remembered password on purpose, so that the checks at the end prove an SMS
        // sign-in removes it.
        rig.prefs.setRememberPassword(true);
        rig.secrets.setValue(SecretStore::passwordItem(), QByteArrayLiteral("old"));
        LoginView *view = rig.showRoot();
        click(view->card()->modeLink());
        QCOMPARE(view->card()->account()->edit()->placeholderText(), QStringLiteral("请输入已绑定手机号"));
        QCOMPARE(view->card()->modeLink()->text(), QStringLiteral("密码登录"));
        // The blanks around the number are typed deliberately. The request and the saved user name
        // are both expected without them.
        type(view->card()->account(), QStringLiteral(" 13800138000 "));
        click(view->card()->codeButton());
        answerCaptcha(view);
        // A filled telUuid shows that the code request was answered; only then is it sensible to
        // ask the sim for the code.
        QTRY_VERIFY_WITH_TIMEOUT(!view->state().telUuid.isEmpty(), kWait);
        QCOMPARE(field(lastRequest(QStringLiteral("mobile/getphonecode")), "tel"),
                 QStringLiteral("13800138000"));
        QCOMPARE(field(lastRequest(QStringLiteral("mobile/getphonecode")), "type"), QStringLiteral("login"));
        type(view->card()->smsCode(), smsCodeFor(QStringLiteral("13800138000")));
        click(box(view->card()->agreeRow()));
        QTest::keyClick(view->card()->smsCode()->edit(), Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(rig.root->showingShell(), kWait);
        // An SMS sign-in has no password to keep: the old one leaves the keychain and the remember
        // setting goes from true to false.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.secrets.value(SecretStore::passwordItem()), kWait);
        QCOMPARE(rig.prefs.loginUsername(), std::optional<QString>(QStringLiteral("13800138000")));
        QCOMPARE(rig.prefs.rememberPassword(), false);
    }

    void staffWithoutRightsStaysOnTheSignInScreen()
    {
        Rig rig;
        LoginView *view = rig.showRoot();
        // Switches identity by a direct call; longPressSwitchesIdentity covers the gesture itself.
        view->toggleStaff();
        QVERIFY(view->card()->addressBlock()->isVisible());
        QCOMPARE(view->state().apiBase, ApiConfig::builtInBase(Role::staff));
        type(view->card()->account(), QStringLiteral("opsnr"));
        type(view->card()->password(), QStringLiteral("ops123"));
        click(box(view->card()->agreeRow()));
        click(view->card()->loginButton());

        QTRY_COMPARE_WITH_TIMEOUT(view->card()->errorLine()->text(), QStringLiteral("无运维权限"), kWait);
        // Polled on its own because the message may appear before the store has finished its work.
        QTRY_VERIFY(!rig.store->busy());
        // The sign-in itself succeeded and left a ticket; what is missing is the right. A ticket
        // alone must therefore not open the shell, nor cause the name or password to be saved.
        QVERIFY(rig.store->ticket());
        QVERIFY(!rig.root->showingShell());
        QCOMPARE(rig.root->loginView(), view); // the same screen, its input kept
        QCOMPARE(view->state().username, QStringLiteral("opsnr"));
        QVERIFY(!rig.prefs.loginUsername());
        QVERIFY(!rig.secrets.value(SecretStore::passwordItem()));

        // The same screen then signs in a staff account that has the right.
        view->card()->account()->edit()->selectAll();
        // The selection makes this replace the old name; otherwise the field would read
        // "opsnrops". The password and the ticked agreement are still there from the first try, so
        // the name is all that changes.
        type(view->card()->account(), QStringLiteral("ops"));
        click(view->card()->loginButton());
        QTRY_VERIFY_WITH_TIMEOUT(rig.root->showingShell(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(rig.prefs.loginUsername(), std::optional<QString>(QStringLiteral("ops")),
                                  kWait);
    }

    void registerThenResetThroughTheOverlay()
    {
        const QString tel = QStringLiteral("13700137000");
        Rig rig;
        // Shown without the root switch, so the same screen survives the sign-in at the end.
        LoginView *view = rig.showLoose();
        AuthOverlay *overlay = view->authOverlay();

        click(view->card()->registerLink());
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->title()->text(), QStringLiteral("注册账号"));
        // The leading blank must be dropped: below, the user name and the nickname are expected to
        // equal the bare number.
        type(overlay->tel(), QStringLiteral(" ") + tel);
        click(overlay->codeButton());
        answerCaptcha(view);
        // The overlay keeps its code request in authTelUuid, apart from the card's telUuid.
        QTRY_VERIFY_WITH_TIMEOUT(!view->state().authTelUuid.isEmpty(), kWait);
        QCOMPARE(field(lastRequest(QStringLiteral("mobile/getphonecode")), "type"),
                 QStringLiteral("register"));
        type(overlay->code(), smsCodeFor(tel));
        type(overlay->pass(), QStringLiteral("first1"));
        type(overlay->pass2(), QStringLiteral("first1"));
        click(box(overlay->agreeRow()));
        click(overlay->submitButton());

        QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), kWait);
        QCOMPARE(view->card()->errorLine()->text(), QStringLiteral("注册成功，请登录"));
        // After registering, the number moves into the card's account field and the card is in
        // password mode, so what is left is to type the password.
        QCOMPARE(view->state().username, tel);
        QCOMPARE(view->card()->account()->text(), tel);
        QVERIFY(!view->state().smsLogin);
        // No nickname is asked for in this flow; the phone number is sent in its place.
        QCOMPARE(field(lastRequest(QStringLiteral("user/register")), "nickname"), tel);

        click(view->card()->forgotLink());
        QCOMPARE(overlay->title()->text(), QStringLiteral("找回密码"));
        // The overlay is the same object as before but opens empty in its other mode, without the
        // repeat field, and the success message from registering is cleared.
        QVERIFY(overlay->tel()->text().isEmpty());
        QVERIFY(!overlay->pass2()->isVisible());
        QVERIFY(view->errText().isEmpty());
        type(overlay->tel(), tel);
        click(overlay->codeButton());
        answerCaptcha(view);
        QTRY_VERIFY_WITH_TIMEOUT(!view->state().authTelUuid.isEmpty(), kWait);
        QCOMPARE(field(lastRequest(QStringLiteral("mobile/getphonecode")), "type"), QStringLiteral("forget"));
        type(overlay->code(), smsCodeFor(tel));
        type(overlay->pass(), QStringLiteral("second2"));
        // A reset goes through without ticking an agreement, unlike registering, which is refused
        // when unticked.
        click(overlay->submitButton());
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), kWait);
        QCOMPARE(view->card()->errorLine()->text(), QStringLiteral("密码已重置，请登录"));

        // The new password signs in.
        type(view->card()->password(), QStringLiteral("second2"));
        // The card's agreement box is separate from the overlay's. Ticking it there while
        // registering did not tick it here.
        click(box(view->card()->agreeRow()));
        click(view->card()->loginButton());
        QTRY_VERIFY_WITH_TIMEOUT(rig.store->ticket().has_value(), kWait);
        QCOMPARE(rig.store->ticket()->username, tel);
    }

    void refusedResetKeepsTheOverlay()
    {
        Rig rig;
        LoginView *view = rig.showLoose();
        click(view->card()->forgotLink());
        m_sim.clearLog();
        click(view->authOverlay()->submitButton()); // every field empty: sent as it is
        QTRY_VERIFY_WITH_TIMEOUT(!view->authOverlay()->errorLine()->text().isEmpty(), kWait);
        // Resetting has no check for empty fields on the client: the request goes out and the
        // refusal comes from the server.
        QCOMPARE(count(QStringLiteral("forget")), 1);
        QVERIFY(view->authOverlay()->isVisible());
        // Closing keeps the message in the card's line.
        const QString message = view->errText();
        // A point near the corner lies outside the overlay's card, so the click lands on the
        // dimmer and closes the overlay.
        QTest::mouseClick(view->authOverlay(), Qt::LeftButton, {}, QPoint(10, 10)); // the dimmer
        QVERIFY(!view->authOverlay()->isVisible());
        QCOMPARE(view->card()->errorLine()->text(), message);
    }

    // The rows sit on both sides of each limit: 700 ms is too short and 800 ms is enough; a move
    // of 10 pixels is tolerated and one of 11 cancels the press.
    void longPressSwitchesIdentity_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<int>("move");
        QTest::addColumn<bool>("switches");
        QTest::newRow("0.7 s") << 700 << 0 << false;
        QTest::newRow("0.8 s") << 800 << 0 << true;
        QTest::newRow("0.8 s, moved 10") << 800 << 10 << true;
        QTest::newRow("0.8 s, moved 11") << 800 << 11 << false;
    }

    void longPressSwitchesIdentity()
    {
        QFETCH(int, holdMs);
        QFETCH(int, move);
        QFETCH(bool, switches);
        Rig rig;
        LoginView *view = rig.showLoose();
        click(view->card()->modeLink()); // SMS mode: the switch leaves it
        // Waits for the start-up address, so that a late fill cannot get mixed up with the one the
        // switch sets.
        QTRY_VERIFY(!view->state().apiBase.isEmpty());
        LoginLogo *logo = view->card()->logo();
        const QPoint at = logo->logoRect().center().toPoint();
        QTest::mousePress(logo, Qt::LeftButton, {}, at);
        if (move)
            QTest::mouseMove(logo, at + QPoint(move, 0));
        // Moves the rig's clock by hand, so the hold takes no real time and the 700 and 800 ms
        // rows are exact.
        rig.clock.advance(holdMs);
        QCoreApplication::processEvents();
        QTest::mouseRelease(logo, Qt::LeftButton, {}, at + QPoint(move, 0));
        // In the 700 ms row this brings the clock to 1700 ms, well past the limit, so a timer
        // still running after the release would switch and fail the row.
        rig.clock.advance(1000); // nothing fires after the release
        QCoreApplication::processEvents();

        QCOMPARE(view->state().staff, switches);
        QCOMPARE(view->card()->addressBlock()->isVisible(), switches);
        // Switching identity returns the card to password mode; a press that does not switch
        // leaves SMS mode on.
        QCOMPARE(view->state().smsLogin, !switches);
        if (switches) {
            QCOMPARE(view->errText(), QStringLiteral("已切到运维身份"));
            QCOMPARE(view->card()->address()->text(), ApiConfig::builtInBase(Role::staff));
            // And back, discarding a typed address.
            type(view->card()->address(), QStringLiteral("/x"));
            // Switching back sets the personal address again, whatever was typed into the staff
            // address field.
            view->toggleStaff();
            QCOMPARE(view->errText(), QStringLiteral("已切到个人身份"));
            QCOMPARE(view->state().apiBase, ApiConfig::builtInBase(Role::personal));
            QVERIFY(!view->card()->addressBlock()->isVisible());
        }
    }

    // An invalid QVariant stands for a setting that was never written, which has to act like true.
    // With remembering off, the keychain still holds a password but the field must stay empty.
    void rememberedPasswordFill_data()
    {
        QTest::addColumn<QVariant>("rememberPref");
        QTest::addColumn<QByteArray>("keychain");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QString>("shown");
        QTest::newRow("remembered") << QVariant(true) << QByteArray("kept1") << QString() << "kept1";
        QTest::newRow("never set") << QVariant() << QByteArray("kept1") << QString() << "kept1";
        QTest::newRow("remember off") << QVariant(false) << QByteArray("kept1") << QString() << "";
        QTest::newRow("legacy moves in")
            << QVariant(true) << QByteArray() << QString::fromLatin1(QByteArray("old-pass").toBase64())
            << "old-pass";
    }

    void rememberedPasswordFill()
    {
        QFETCH(QVariant, rememberPref);
        QFETCH(QByteArray, keychain);
        QFETCH(QString, legacy);
        QFETCH(QString, shown);
        Rig rig;
        // Writes only what the row provides, so that "never set" really leaves the key absent
        // instead of storing an empty value.
        if (rememberPref.isValid())
            rig.settings.setValue(LoginPrefs::kRememberPassword, rememberPref);
        if (!keychain.isEmpty())
            rig.secrets.setValue(SecretStore::passwordItem(), keychain);
        if (!legacy.isEmpty())
            rig.settings.setValue(LoginPrefs::kLegacyPasswordBlob, legacy);
        rig.prefs.setLoginUsername(QStringLiteral("demo"));
        // The screen is created last, because it fills itself from the settings and keychain
        // prepared above.
        LoginView *view = rig.showLoose();
        QTRY_COMPARE(view->state().username, QStringLiteral("demo"));
        // The password may arrive after the user name. One row expects it to stay empty, which
        // polling would accept at once, so the test gives a fill a moment to show up and then
        // compares.
        QTest::qWait(20);
        QCOMPARE(view->state().password, shown);
        QCOMPARE(view->card()->password()->text(), shown);
        if (!legacy.isEmpty()) {
            // An old password found in the settings is moved, not copied: it ends up in the
            // keychain and its entry in the settings is gone.
            QCOMPARE(rig.secrets.value(SecretStore::passwordItem()), std::optional<QByteArray>("old-pass"));
            QVERIFY(!rig.prefs.legacyPasswordBlob());
        }
    }

    void untickingRememberForgetsThePassword()
    {
        Rig rig;
        // A password is placed both in the keychain and in the old settings entry, since unticking
        // has to clear the two of them.
        rig.secrets.setValue(SecretStore::passwordItem(), QByteArrayLiteral("kept1"));
        rig.settings.setValue(LoginPrefs::kLegacyPasswordBlob, QStringLiteral("a2VwdDE="));
        LoginView *view = rig.showLoose();
        QTRY_COMPARE(view->card()->password()->text(), QStringLiteral("kept1"));
        click(view->card()->rememberBox());
        // The field is emptied at once, while the keychain entry is polled because it may go a
        // little later.
        QCOMPARE(view->card()->password()->text(), QString());
        QTRY_VERIFY(!rig.secrets.value(SecretStore::passwordItem()));
        QVERIFY(!rig.prefs.legacyPasswordBlob());
        QCOMPARE(rig.prefs.rememberPassword(), false);
        // Ticking it again brings nothing back.
        click(view->card()->rememberBox());
        // Leaves time for an unwanted refill to appear before the field is checked to be still
        // empty.
        QTest::qWait(20);
        QCOMPARE(view->card()->password()->text(), QString());
        QCOMPARE(rig.prefs.rememberPassword(), true);
    }

    // The rows agree with a left edge at a tenth of the window and a card of 30 % of its width,
    // kept between 320 and 380. 1180 gives 354; 880 would give 264 and is raised to 320; 1300
    // would give 390 and is cut to 380. Day and night do not differ.
    void cardPlacement_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("night");
        QTest::addColumn<int>("cardWidth");
        QTest::addColumn<int>("left");
        QTest::newRow("880 night") << 880 << true << 320 << 88;
        QTest::newRow("880 day") << 880 << false << 320 << 88;
        QTest::newRow("1300 night") << 1300 << true << 380 << 130;
        QTest::newRow("1180 day") << 1180 << false << 354 << 118;
    }

    void cardPlacement()
    {
        QFETCH(int, width);
        QFETCH(bool, night);
        QFETCH(int, cardWidth);
        QFETCH(int, left);
        Rig rig;
        rig.theme.setPref(night ? ThemePref::dark : ThemePref::light);
        LoginView *view = rig.showLoose({width, 740});
        const QRect card = view->card()->geometry();
        QCOMPARE(card.width(), cardWidth);
        QCOMPARE(card.left(), left);
        // 370 is half of the 740 window height. One pixel of slack allows for rounding, as
        // QRect::center() works in whole numbers.
        QVERIFY(qAbs(card.center().y() - 370) <= 1);
        // A taller window keeps it centred, also after a message of several lines.
        view->resize(width, 900);
        view->showLegal(std::nullopt);
        // Opens the address block and sets a message, so the card grows; its centre must still
        // settle at 450, half of the new height of 900.
        view->toggleStaff();
        QCoreApplication::processEvents();
        QTRY_VERIFY(qAbs(view->card()->geometry().center().y() - 450) <= 1);
    }

    // At the smallest window the tallest card (staff address block and a message) is all within
    // reach in both looks: it gives up its clear space first and scrolls when it is still taller
    // than the window, following the keyboard; the address field shows the start of the address.
    void cardFitsTheSmallestWindow_data()
    {
        QTest::addColumn<bool>("night");
        QTest::newRow("night") << true;
        QTest::newRow("day") << false;
    }

    void cardFitsTheSmallestWindow()
    {
        QFETCH(bool, night);
        Rig rig;
        rig.theme.setPref(night ? ThemePref::dark : ThemePref::light);
        LoginView *view = rig.showLoose(LoginView::minimumScreenSize);
        // One call brings up both the address block and a message, which makes the card as tall as
        // this test needs it.
        view->toggleStaff();
        QCoreApplication::processEvents();
        QVERIFY(view->card()->addressBlock()->isVisible());
        QVERIFY(view->card()->errorLine()->isVisible());
        LoginCard *card = view->card();
        // Builds the text for a failed check from the geometry at that moment.
        const auto describe = [&] {
            return QStringLiteral("card %1..%2 in %3").arg(card->y()).arg(card->geometry().bottom()).arg(view->height());
        };
        QCOMPARE(card->x(), 88);
        // Holds for either case below: a card that starts under the top edge may not run past the
        // bottom, so the clear space above it has to be used up first.
        QVERIFY2(card->y() <= 0 || card->geometry().bottom() < view->height(), qPrintable(describe()));
        if (card->height() <= view->height()) {
            QVERIFY2(card->y() >= 0 && card->geometry().bottom() < view->height(), qPrintable(describe()));
        } else {
            // Taller than the window: it starts at the top and the wheel brings its bottom in.
            QCOMPARE(card->y(), 0);
            // An angle delta of 120 is one notch of a usual wheel, so -240 is two notches down.
            // The event goes straight to the scene, and sendEvent returns after it has been
            // handled, so the position can be checked on the next line.
            QWheelEvent down(QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)), {}, QPoint(0, -240),
                             Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view->scene(), &down);
            // QRect::bottom() is the last row inside the rectangle, so a card flush with the
            // window's lower edge ends at height - 1.
            QCOMPARE(card->geometry().bottom(), view->height() - 1);
            QWheelEvent up(QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)), {}, QPoint(0, 240),
                           Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view->scene(), &up);
            QCOMPARE(card->y(), 0);
        }
        // Tabbing to the address field brings it wholly into view.
        card->address()->setFocus(Qt::TabFocusReason);
        // A focus event reaches a widget only in the active window, and this test does not wait
        // for activation, so the scrolling is also asked for directly.
        view->scene()->ensureVisible(card->address());
        // The field is nested inside the card, so its rectangle is mapped to the view's
        // coordinates before it is compared with the window.
        const QRect field(card->address()->mapTo(view, QPoint(0, 0)), card->address()->size());
        QVERIFY(field.top() >= 0 && field.bottom() < view->height());

        // Filled in, and again after the keyboard has been there, the field shows its start.
        QLineEdit *address = card->address()->edit();
        QCOMPARE(address->text(), ApiConfig::builtInBase(Role::staff));
        card->account()->setFocus(Qt::TabFocusReason);
        // QLineEdit leaves its cursor at the end when text is set, which would show the tail of a
        // long address. Position 0 proves it was moved back to the start.
        QTRY_COMPARE(address->cursorPosition(), 0);
        // The cursor rectangle is in the field's own coordinates; its lying in the left quarter
        // shows that the text is not scrolled sideways.
        QVERIFY(address->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() <= address->width() / 4);
        view->toggleStaff();
        view->resize(LoginView::minimumScreenSize.width() + 1, LoginView::minimumScreenSize.height());
        // setState takes a whole LoginState, so the lambda copies the current one and changes two
        // fields, leaving the rest as it is. The address is long enough to show whether the field
        // is left at its start.
        view->setState([&] {
            LoginState s = view->state();
            s.staff = true;
            s.apiBase = QStringLiteral("https://a-rather-long-host-name.example.com:60001/backend");
            return s;
        }());
        QCOMPARE(address->cursorPosition(), 0);
    }

    // The screen goes (as after a sign-in) while a field of the card has the focus: the focus
    // moves as the field is destroyed, after the scene has stopped being one, and nothing may call
    // into the scene then (the sanitizer build reports such a call).
    void screenGoesWithAFieldFocused()
    {
        Rig rig;
        LoginView *view = rig.showLoose(LoginView::minimumScreenSize);
        view->toggleStaff();
        QCoreApplication::processEvents();
        view->activateWindow();
        // QApplication::focusWidget() stays null until a window is active, so the focus checks
        // below depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(view));
        LoginField *password = view->card()->password();
        password->setFocus(Qt::TabFocusReason);
        // The focus may sit on the line edit inside the LoginField, hence the test for an ancestor
        // and not for the field itself.
        QTRY_VERIFY(QApplication::focusWidget() && password->isAncestorOf(QApplication::focusWidget()));
        // Destroys the whole screen while that field still has the focus, which is the situation
        // under test.
        rig.loose.reset();
        QVERIFY(!QApplication::focusWidget());
    }

    // After the picture challenge over the register or reset overlay, typing goes to the overlay
    // again, never to the sign-in card's account field behind it.
    void focusReturnsToTheOverlayAfterTheChallenge_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<bool>("answer");
        QTest::newRow("register, answered") << false << true;
        QTest::newRow("register, cancelled") << false << false;
        QTest::newRow("reset, answered") << true << true;
        QTest::newRow("reset, cancelled") << true << false;
    }

    void focusReturnsToTheOverlayAfterTheChallenge()
    {
        QFETCH(bool, reset);
        QFETCH(bool, answer);
        Rig rig;
        LoginView *view = rig.showLoose();
        view->activateWindow();
        // Without an active window there would be no focus widget to examine after the challenge.
        QVERIFY(QTest::qWaitForWindowActive(view));
        // This text serves as a marker: a key that strays to the card behind the overlay would
        // change it.
        type(view->card()->account(), QStringLiteral("demo"));
        AuthOverlay *overlay = view->authOverlay();
        click(reset ? view->card()->forgotLink() : view->card()->registerLink());
        QVERIFY(overlay->isVisible());
        type(overlay->tel(), QStringLiteral("13700137000"));
        click(overlay->codeButton());
        if (answer) {
            answerCaptcha(view);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(view->captchaPrompt()->isVisible(), kWait);
            QTest::keyClick(view->captchaPrompt()->answerField()->edit(), Qt::Key_Escape);
        }
        QVERIFY(!view->captchaPrompt()->isVisible());
        // Takes whatever has the focus now, without setting it, because where the focus went is
        // the question.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY2(overlay->isAncestorOf(focus), qPrintable(focus->objectName()));
        // Types into the focused widget. Had the focus gone back to the card, the account would
        // now read "demo7".
        QTest::keyClicks(focus, QStringLiteral("7"));
        QCOMPARE(view->card()->account()->text(), QStringLiteral("demo"));
        QCOMPARE(view->state().username, QStringLiteral("demo"));
    }

    void themeChangeRestylesAtOnce()
    {
        Rig rig;
        rig.theme.setPref(ThemePref::dark);
        LoginView *view = rig.showLoose();
        // Reads the palette afresh on every call, so the two comparisons see the colour before and
        // after the change.
        const auto ink = [&] { return view->card()->account()->edit()->palette().color(QPalette::Text); };
        QCOMPARE(ink(), QColor(255, 246, 232));
        rig.theme.setPref(ThemePref::light);
        // There is no event processing between setPref and these checks, so the new look has to be
        // in place when setPref returns.
        QVERIFY(!view->night());
        QCOMPARE(ink(), QColor(28, 25, 23));
    }

    void legalModalOverTheOverlay()
    {
        Rig rig;
        LoginView *view = rig.showLoose();
        click(view->card()->registerLink());
        type(view->authOverlay()->tel(), QStringLiteral("13700137000"));
        click(view->authOverlay()->agreeRow()->findChild<QAbstractButton *>(QStringLiteral("privacyLink")));
        // The modal exists only while it is open: the view returns null again after it has closed.
        LegalModal *modal = view->legalModal();
        QVERIFY(modal && modal->isVisible());
        QVERIFY(modal->privacy());
        QVERIFY(!box(view->authOverlay()->agreeRow())->isChecked()); // a link ticks nothing
        // Above the overlay: the topmost child at the overlay card's centre belongs to the modal.
        const QPoint centre = view->authOverlay()->card()->geometry().center();
        // childAt() returns the innermost visible child, which may be a label deep inside the
        // modal, so the modal and its descendants both count. The centre is relative to the card's
        // parent, so this relies on that parent starting at the view's origin.
        QWidget *top = view->childAt(centre);
        QVERIFY(top == modal || modal->isAncestorOf(top));
        QTest::keyClick(modal->sheet(), Qt::Key_Escape);
        // Polled because the modal may be removed after the key event has returned. The overlay
        // below must still be open with its input kept.
        QTRY_VERIFY(!view->legalModal());
        QVERIFY(view->authOverlay()->isVisible());
        QCOMPARE(view->authOverlay()->tel()->text(), QStringLiteral("13700137000"));
    }

    // Escape, "关闭" and the dimmer each close once; a click in the card does nothing.
    void legalModalCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("closes");
        QTest::newRow("escape") << "escape" << 1;
        QTest::newRow("close button") << "button" << 1;
        QTest::newRow("dimmer") << "dimmer" << 1;
        QTest::newRow("inside the card") << "card" << 0;
    }

    void legalModalCloses()
    {
        QFETCH(QString, how);
        QFETCH(int, closes);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("t.conf")), QSettings::IniFormat);
        ManualClock clock;
        ThemeStore theme(&settings, &clock);
        int calls = 0;
        // false selects the user agreement, true the privacy policy. The callback only counts, so
        // the test sees how often the modal asks to be closed.
        LegalModal modal(&theme, false, [&] { ++calls; });
        modal.resize(1180, 740);
        modal.show();
        QCoreApplication::processEvents();
        LegalSheet *sheet = modal.sheet();
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("legalTitle"))->text(),
                 QStringLiteral("Zelqora用户服务协议"));
        QCOMPARE(sheet->findChildren<QWidget *>(QStringLiteral("legalSection")).size(), 8);
        // In a window of 1180 by 740 the sheet has its full width of 720, which leaves (1180 -
        // 720) / 2 = 230 on the left. Its height is 740 less 24 above and below, which is 692.
        QCOMPARE(sheet->geometry(), QRect(230, 24, 720, 692));
        // The dimmer is hit at x = 40, left of the sheet's edge at 230. The click inside the card
        // uses the sheet's own coordinates.
        if (how == QLatin1String("escape"))
            QTest::keyClick(sheet, Qt::Key_Escape);
        else if (how == QLatin1String("button"))
            click(sheet->findChild<QWidget *>(QStringLiteral("legalClose")));
        else if (how == QLatin1String("dimmer"))
            QTest::mouseClick(&modal, Qt::LeftButton, {}, QPoint(40, 300));
        else
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(300, 20));
        // An exact count, so a close that is reported twice fails as well.
        QCOMPARE(calls, closes);
    }

    // Each side is the window's less 48, kept within limits. 700 by 600 gives 652 by 552; 1400 by
    // 900 is cut to 720 by 720; 500 by 400 would give 452 by 352 and is raised to 520 by 420,
    // larger than the window itself.
    void legalSheetBounds_data()
    {
        QTest::addColumn<QSize>("modal");
        QTest::addColumn<QSize>("sheet");
        QTest::newRow("roomy") << QSize(1400, 900) << QSize(720, 720);
        QTest::newRow("narrow") << QSize(500, 400) << QSize(520, 420);
        QTest::newRow("between") << QSize(700, 600) << QSize(652, 552);
    }

    void legalSheetBounds()
    {
        QFETCH(QSize, modal);
        QFETCH(QSize, sheet);
        QCOMPARE(LegalModal::sheetRect(modal).size(), sheet);
    }

    void sheetOnItsOwnClosesItsWindow()
    {
        // The sheet has to work without a theme store and without a modal around it. With nobody
        // to tell about the close, its button hides the sheet's own window.
        LegalSheet sheet(nullptr, true);
        sheet.show();
        QCoreApplication::processEvents();
        QCOMPARE(sheet.findChild<QLabel *>(QStringLiteral("legalTitle"))->text(),
                 QStringLiteral("Zelqora隐私保护政策"));
        QCOMPARE(sheet.findChildren<QWidget *>(QStringLiteral("legalSection")).size(), 12);
        click(sheet.findChild<QWidget *>(QStringLiteral("legalClose")));
        QVERIFY(!sheet.isVisible());
    }
};

// Supplies main() with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLogin)
#include "tst_login.moc"
