// The commerce page, offscreen, against zelqora-sim signed in as "demo": catalogue and quotes,
// orders, the QR payment overlay with its polling, and redeem codes.
#include "SimProcess.h"

#include "api/QvApi.h"
#include "async/Clock.h"
#include "chrome/GoldPrimaryButton.h"
#include "chrome/QuietButton.h"
#include "commerce/CommerceBuyBody.h"
#include "commerce/CommerceCheckoutRail.h"
#include "commerce/CommerceChips.h"
#include "commerce/CommerceDeviceChips.h"
#include "commerce/CommerceLabel.h"
#include "commerce/CommercePageModel.h"
#include "commerce/CommercePageView.h"
#include "commerce/CommercePayQrOverlay.h"
#include "commerce/CommerceRedeemBody.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "shell/ShellNav.h"
#include "theme/ThemeStore.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// Upper limit in milliseconds for the polling waits. They return as soon as their condition holds,
// so a passing test does not spend it. The delays injected below reach 4000 ms, so this has to
// stay clearly above that.
constexpr int kWait = 10000;

// The checks return from this helper alone: on a hidden or disabled widget the test is marked
// failed, but the caller runs on. Tests that press a disabled button on purpose use
// QTest::mouseClick directly, because this helper would fail there.
void click(QWidget *w)
{
    QVERIFY2(w && w->isVisible(), w ? qPrintable(w->objectName()) : "null widget");
    QVERIFY2(w->isEnabled(), "disabled widget");
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The signed-in session, the navigation and one commerce page over them; the payment polling
// runs on its own manual clock.
struct Rig
{
    // The members build on one another in this order: the settings file lives in the directory,
    // prefs and theme read the settings, and the store takes the api, secrets and prefs.
    // Destruction runs backwards, so the directory is removed last, after the settings object that
    // writes into it.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("c.conf")), QSettings::IniFormat};
    LoginPrefs prefs{&settings};
    MemorySecretStore secrets;
    ManualClock themeClock;
    // Time stands still here until a test calls advance(), which is what lets minutes of polling
    // run at once and makes exact checks such as 1999 ms against 2000 ms possible.
    ManualClock payClock;
    ThemeStore theme{&settings, &themeClock};
    QvApi api;
    std::unique_ptr<SessionStore> store;
    ShellNav nav;
    std::unique_ptr<CommercePageView> page;

    Rig()
    {
        store =
            std::make_unique<SessionStore>(&api, SessionStore::Options{&secrets, &prefs, &themeClock, false});
    }
    // The page holds pointers to the api, theme, store, navigation and payment clock, so it goes
    // first, while all of them still exist.
    ~Rig() { page.reset(); }

    // Blocks by spinning the event loop until the login coroutine ends. The result is read from
    // the store, so a refused login comes back as false and the caller has to check it.
    bool signIn(const QString &apiBase)
    {
        QCoro::waitFor(
            store->login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"), apiBase));
        return store->signedIn();
    }
    // The page starts in whatever mode the navigation holds at this moment, so tests navigate
    // first and open afterwards. It is really shown, since the visibility checks and click()
    // depend on that, and one round of events lets the layout settle before positions are used. A
    // second call replaces the earlier page.
    CommercePageView *open()
    {
        AppContext ctx;
        ctx.api = &api;
        ctx.theme = &theme;
        ctx.session = store.get();
        ctx.nav = &nav;
        page = std::make_unique<CommercePageView>(ctx, nullptr, &payClock);
        page->resize(1004, 684);
        page->show();
        QCoreApplication::processEvents();
        return page.get();
    }
    // This and the three accessors below dereference the page, so they need open() first and must
    // not be used after the page has been reset.
    CommercePageModel *model() const { return page->model(); }
    CommerceBuyBody *buy() const { return page->buyBody(); }
    CommerceCheckoutRail *rail() const { return page->buyBody()->rail(); }
    CommerceRedeemBody *redeem() const { return page->redeemBody(); }
    // The catalogue (and its quote) has settled.
    bool loaded() const { return !model()->busy() && model()->hint().startsWith(QStringLiteral("已加载")); }
};

QStringList cardIds(CommerceBuyBody *body)
{
    QStringList ids;
    for (CommercePackageCard *c : body->grid()->cards())
        ids << c->product().proId;
    return ids;
}

QStringList chipTitles(CommerceBuyBody *body)
{
    QStringList out;
    for (CommerceCateChip *c : body->cateChips())
        out << c->text();
    return out;
}

// Matches the whole chip text, so "安卓12" does not find "安卓12 Pro". Returns null when no chip fits;
// click() reports that as a failure, and one test uses it to tell a category name from a package
// id.
CommerceCateChip *cateChip(CommerceBuyBody *body, const QString &tab)
{
    for (CommerceCateChip *c : body->cateChips()) {
        if (c->text() == tab)
            return c;
    }
    return nullptr;
}

// Reads the code with an independent program, so drawing and decoding do not share a mistake.
// Failures come back as texts in angle brackets, which can't equal an address, and the caller's
// comparison then prints the cause. A program that can't be started also ends in the second of
// these.
QString decodeQr(const QImage &image, const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    if (!image.save(path))
        return QStringLiteral("<not saved>");
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"),
               {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), path});
    if (!zbar.waitForFinished(20000))
        return QStringLiteral("<zbarimg did not finish>");
    QByteArray out = zbar.readAllStandardOutput();
    // --raw ends the text with one line break of its own.
    if (out.endsWith('\n'))
        out.chop(1);
    return QString::fromUtf8(out);
}
} // namespace

// One simulator process serves all tests and is reset before each, while each test builds its own
// Rig. Most claims about traffic are checked against the simulator's request log, so tests clear
// that log at the point from which they want to count.
class TestCommerce : public QObject
{
    Q_OBJECT
    SimProcess m_sim{{QStringLiteral("--devices"), QStringLiteral("12")}};

    // Fetches the log anew on every call, so it can stand inside a polling wait. The path must
    // match exactly, without a leading slash, and the requests come in log order. With no match
    // the list is empty, so check its size before taking first() or last().
    QList<QJsonObject> requests(const QString &path)
    {
        QList<QJsonObject> found;
        for (const QJsonValue &r : m_sim.log()) {
            if (r.toObject().value(QLatin1String("path")).toString() == path)
                found << r.toObject();
        }
        return found;
    }
    // Keeps the order across different endpoints, which requests() loses by filtering on a single
    // path.
    QStringList paths()
    {
        QStringList out;
        for (const QJsonValue &r : m_sim.log())
            out << r.toObject().value(QLatin1String("path")).toString();
        return out;
    }
    static QJsonObject fields(const QJsonObject &request)
    {
        return request.value(QLatin1String("fields")).toObject();
    }
    // A missing field reads as an empty string, just like one sent empty. Where the difference
    // matters, look into fields() with contains() instead.
    static QString field(const QJsonObject &request, const char *name)
    {
        return fields(request).value(QLatin1String(name)).toString();
    }
    // Holds back one request to the path and lets later ones through at normal speed. That is how
    // a second request overtakes the first in the tests about late answers.
    void delay(const QString &path, int ms)
    {
        m_sim.setFault(
            {{QStringLiteral("path"), path}, {QStringLiteral("delayMs"), ms}, {QStringLiteral("times"), 1}});
    }
    void commerceConfig(const QJsonObject &body)
    {
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/commerce/config"), body);
    }
    // Changes the order in the simulator alone. The page learns of it from its next status query.
    void markPaid(const QString &id)
    {
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/commerce/paid"),
                      {{QStringLiteral("id"), id}});
    }
    // Signs in, opens the page on the given page and waits for its first load.
    void openOn(Rig &rig, ShellPage page)
    {
        // Signing in and navigating come before opening, so the first load already belongs to the
        // wanted mode and no load of another mode runs beside it.
        QVERIFY(rig.signIn(m_sim.apiBase()));
        rig.nav.navigate(page);
        rig.open();
        // On the redeem page any hint ends the wait, a refusal included; the shop pages need a
        // catalogue that loaded.
        if (page == ShellPage::redeem)
            QTRY_VERIFY_WITH_TIMEOUT(!rig.model()->hint().isEmpty(), kWait);
        else
            QTRY_VERIFY_WITH_TIMEOUT(rig.loaded(), kWait);
        // Drops the requests of the sign-in and the first load, so that a test's counts start at
        // zero with its own actions.
        m_sim.clearLog();
    }
    // Places an order with the pay button, once the quote for the choice has landed, and waits
    // for its overlay.
    CommercePayQrOverlay *order(Rig &rig)
    {
        // The polling macros leave with a plain return on failure, which does not compile in a
        // function that returns a pointer, so each sits in a lambda of its own. After a timeout
        // the helper therefore carries on and may return null.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(rig.rail()->payButton()->isEnabled(), kWait); }();
        click(rig.rail()->payButton());
        [&] { QTRY_VERIFY_WITH_TIMEOUT(rig.page->overlay(), kWait); }();
        return rig.page->overlay();
    }

private slots:
    // Runs once, before the first test. If the simulator does not start, Qt Test runs none of the
    // test functions and the error text says why.
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }
    void init()
    {
        // Runs before each test and each data row. The payment delay is set after the reset so
        // that the reset can't undo it; 3600000 ms is an hour, far longer than a test lasts, so no
        // order turns paid by itself.
        m_sim.reset();
        // Orders stay unpaid unless a test pays them.
        commerceConfig({{QStringLiteral("payDelayMs"), 3600000}});
    }

    // ---- catalogue

    void catalogueShelves()
    {
        Rig rig;
        openOn(rig, ShellPage::buy);
        CommerceBuyBody *body = rig.buy();
        QCOMPARE(rig.page->titleLabel()->fullText(), QStringLiteral("购买云机"));
        QCOMPARE(body->heading()->fullText(), QStringLiteral("云端型号 · 套餐"));
        // The hint counts what was loaded, while the grid shows the packages of one category and
        // one preset: here three cards, the standard ones of 安卓10.
        QCOMPARE(rig.model()->hint(), QStringLiteral("已加载 11 个套餐"));
        // Test rows never reach the shelf; switch products are not on the buy shelf.
        for (const Product &p : rig.model()->products())
            QVERIFY2(!p.proId.startsWith(QLatin1String("t-")), qPrintable(p.proId));
        QCOMPARE(chipTitles(body), (QStringList{QStringLiteral("安卓10"), QStringLiteral("安卓12"),
                                                QStringLiteral("安卓12 Pro")}));
        QVERIFY(body->presetRow()->isVisible());
        QCOMPARE(cardIds(body),
                 (QStringList{QStringLiteral("a10-1"), QStringLiteral("a10-7"), QStringLiteral("a10-30")}));
        // With nothing clicked yet the pick is the third card, not the first, and the rail's
        // summary and price follow that pick.
        QCOMPARE(rig.model()->pid(), QStringLiteral("a10-30"));
        QVERIFY(body->grid()->cards().at(2)->selected());
        QCOMPARE(rig.rail()->summary()->fullText(), QStringLiteral("安卓10 · 30天+赠3天"));
        QCOMPARE(rig.rail()->amountLabel()->fullText(), QStringLiteral("应付 ¥39.90"));
        QCOMPARE(rig.rail()->payButton()->title(), QStringLiteral("确认购买"));

        // The preinstalled shelf, and a card tap.
        click(body->presetChips().at(1));
        QCOMPARE(cardIds(body), QStringList{QStringLiteral("a10-30p")});
        click(cateChip(body, QStringLiteral("安卓12")));
        // Changing the category keeps the preinstalled choice as long as the new category has such
        // packages. categoryWithoutPresetResetsIt covers the other case.
        QCOMPARE(rig.model()->preset(), QStringLiteral("preset"));
        QCOMPARE(cardIds(body), QStringList{QStringLiteral("a12-7p")});

        // Switch products only under "换机套餐".
        rig.nav.prepareSwitch({100001});
        // loaded() can still be true from the buy catalogue right after the mode change, so the
        // wait also asks for the heading of the switch shelf.
        QTRY_VERIFY_WITH_TIMEOUT(body->heading()->fullText() == QStringLiteral("换机套餐") && rig.loaded(),
                                 kWait);
        QCOMPARE(rig.page->titleLabel()->fullText(), QStringLiteral("购买换机"));
        QCOMPARE(body->heading()->fullText(), QStringLiteral("换机套餐"));
        QVERIFY(!body->presetRow()->isVisible());
        QCOMPARE(chipTitles(body), (QStringList{QStringLiteral("安卓12"), QStringLiteral("安卓12 Pro")}));
        QCOMPARE(cardIds(body), QStringList{QStringLiteral("sw-a12")});
        click(cateChip(body, QStringLiteral("安卓12 Pro")));
        QCOMPARE(cardIds(body), QStringList{QStringLiteral("sw-pro")});
        QVERIFY(rig.rail()->note()->isVisible());
    }

    void categoryWithoutPresetResetsIt()
    {
        // A catalogue with one category lacking preinstalled packages.
        const QString body = QStringLiteral(
            R"({"code":0,"data":[{"proId":"x1","proName":"甲 标准 30天","proDays":30,"proPrice":10,"cateName":"甲"},)"
            R"({"proId":"x2","proName":"甲 预装 30天","proDays":30,"proPrice":12,"cateName":"甲"},)"
            R"({"proId":"y1","proName":"乙 标准 7天","proDays":7,"proPrice":3,"cateName":"乙"}]})");
        // No number of times is given, so the replaced catalogue answers every load until
        // clearFaults(). It has to be in place before the page opens. The rows have no field for
        // the preset: x1 and x2 differ just in id, name and price.
        m_sim.setFault(
            {{QStringLiteral("path"), QStringLiteral("client/products")}, {QStringLiteral("body"), body}});
        Rig rig;
        openOn(rig, ShellPage::buy);
        click(rig.buy()->presetChips().at(1));
        QCOMPARE(rig.model()->pid(), QStringLiteral("x2"));
        click(cateChip(rig.buy(), QStringLiteral("乙")));
        // 乙 has y1 and no preinstalled package. Had the choice stayed on preinstalled, the grid
        // would be empty, and with the preset row hidden there would be no chip to get back. So
        // the choice falls to standard and the pick moves from x2 to y1.
        QCOMPARE(rig.model()->preset(), QStringLiteral("std"));
        QVERIFY(!rig.buy()->presetRow()->isVisible());
        QCOMPARE(rig.model()->pid(), QStringLiteral("y1"));
        // Back on the first category the standard shelf shows.
        click(cateChip(rig.buy(), QStringLiteral("甲")));
        // The earlier preinstalled choice is not restored: the reset to standard stands, so x1
        // shows and not x2.
        QCOMPARE(cardIds(rig.buy()), QStringList{QStringLiteral("x1")});
        m_sim.clearFaults();
    }

    void failedLoadEmptiesTheShelf()
    {
        Rig rig;
        openOn(rig, ShellPage::buy);
        const QString pid = rig.model()->pid();
        // The refusal is good for one request and is set before the navigation, so it meets the
        // reload that the change to renew starts.
        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("client/products")},
                        {QStringLiteral("body"), QStringLiteral(R"({"ok":false,"msg":"暂停销售"})")},
                        {QStringLiteral("times"), 1}});
        // Renew reloads the catalogue; the refusal is the hint and the shelf empties.
        rig.nav.navigate(ShellPage::renew);
        QTRY_COMPARE_WITH_TIMEOUT(rig.model()->hint(), QStringLiteral("暂停销售"), kWait);
        // The hint and the busy flag need not change at the same moment, so the test waits for
        // each before looking at the emptied shelf.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.model()->busy(), kWait);
        QVERIFY(rig.model()->products().isEmpty());
        QCOMPARE(rig.buy()->emptyLabel()->fullText(), QStringLiteral("货架为空"));
        QVERIFY(rig.buy()->emptyLabel()->isVisible());
        QCOMPARE(rig.rail()->summary()->fullText(), QStringLiteral("请选择套餐"));
        QVERIFY(!rig.rail()->payButton()->isEnabled());
        // The pick stays for the next load; no quote was asked for.
        QCOMPARE(rig.model()->pid(), pid);
        QVERIFY(requests(QStringLiteral("client/product_quote")).isEmpty());
    }

    void delayedQuoteLosesToNewer()
    {
        Rig rig;
        openOn(rig, ShellPage::buy);
        // Created after the first load, so the replies counted below are those of the two quotes.
        QSignalSpy finished(rig.api.session(), &QNetworkAccessManager::finished);
        delay(QStringLiteral("client/product_quote"), 1500);
        click(rig.rail()->plusButton());
        // The second press waits until the first quote has reached the simulator. Pressed earlier,
        // the delay might hit the wrong request, or there might be no first request to overtake.
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("client/product_quote")).size(), 1, kWait);
        click(rig.rail()->plusButton());
        // 3 × 39.90 = 119.70. The rail shows this figure already as its local estimate, so it does
        // not prove that the quote has landed; the wait for both replies and the check of
        // quoteAmount() do that.
        QTRY_COMPARE_WITH_TIMEOUT(rig.rail()->amountLabel()->fullText(), QStringLiteral("应付 ¥119.70"),
                                  kWait);
        // The slow answer for two phones arrives afterwards and changes nothing.
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 2, kWait);
        QCoreApplication::processEvents();
        // Had the late answer for two phones been taken over, this would be 79.8.
        QCOMPARE(rig.model()->quoteAmount(), 119.7);
        const QList<QJsonObject> quotes = requests(QStringLiteral("client/product_quote"));
        QCOMPARE(quotes.size(), 2);
        QCOMPARE(field(quotes.at(0), "nums"), QStringLiteral("2"));
        QCOMPARE(field(quotes.at(1), "nums"), QStringLiteral("3"));
    }

    // What is being priced changes while quotes are slow: the old quote stops counting at once,
    // the amount is the local estimate, and pay waits for the quote of the new choice.
    void quoteCountsForItsOwnChoiceOnly_data()
    {
        QTest::addColumn<bool>("renew");
        // What the test clicks: "+" is the stepper, "chip" the second phone, and any other text
        // first a category name and, if no category bears it, a package id on the current shelf.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("nums");
        QTest::newRow("cheaper package") << false << "a10-1" << "应付 ¥2.50" << "a10-1" << "1";
        QTest::newRow("dearer category") << false << "安卓12" << "应付 ¥59" << "a12-30" << "1";
        QTest::newRow("quantity") << false << "+" << "应付 ¥79.80" << "a10-30" << "2";
        // One phone is already chosen when the change happens, so the second makes two: 2 × 39.90
        // = 79.80.
        QTest::newRow("renewal set") << true << "chip" << "应付 ¥79.80" << "a10-30" << "2";
    }
    void quoteCountsForItsOwnChoiceOnly()
    {
        QFETCH(bool, renew);
        QFETCH(QString, change);
        QFETCH(QString, amount);
        QFETCH(QString, pid);
        QFETCH(QString, nums);
        Rig rig;
        openOn(rig, renew ? ShellPage::renew : ShellPage::buy);
        CommerceDeviceChips *chips = rig.buy()->picker()->chips();
        CommercePayButton *pay = rig.rail()->payButton();
        if (renew) {
            // A renewal has no price to charge until a phone is chosen. With the first one picked
            // all rows start from the same state: one unit of a10-30 at 39.90 with pay enabled.
            QTest::mouseClick(chips->viewport(), Qt::LeftButton, {}, chips->chipRect(0).center());
            QTRY_VERIFY_WITH_TIMEOUT(pay->isEnabled(), kWait);
        }
        QCOMPARE(rig.rail()->amountLabel()->fullText(), QStringLiteral("应付 ¥39.90"));
        // Unlike delay(), this slows every quote until clearFaults(), so a repeated request can't
        // sneak in a fast answer. The log is cleared next, leaving just the quotes that the change
        // sets off.
        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("client/product_quote")},
                        {QStringLiteral("delayMs"), 2500}});
        m_sim.clearLog();
        if (change == QLatin1String("+"))
            click(rig.rail()->plusButton());
        else if (change == QLatin1String("chip"))
            QTest::mouseClick(chips->viewport(), Qt::LeftButton, {}, chips->chipRect(1).center());
        else if (CommerceCateChip *chip = cateChip(rig.buy(), change))
            click(chip);
        else
            click(rig.buy()->grid()->cards().at(cardIds(rig.buy()).indexOf(change)));
        // Long before the slow quote: the estimate of the new choice, and no paying under it.
        QCOMPARE(rig.rail()->amountLabel()->fullText(), amount);
        // An enabled button here would let the user order the new choice while the old quote still
        // counted. The press that follows goes straight to the widget because click() rejects
        // disabled ones, and the empty "pay" list at the end shows that it sent nothing.
        QVERIFY(!pay->isEnabled());
        QTest::mouseClick(pay, Qt::LeftButton, {}, pay->rect().center());
        QTRY_VERIFY_WITH_TIMEOUT(pay->isEnabled(), kWait);
        QCOMPARE(rig.rail()->amountLabel()->fullText(), amount);
        const QList<QJsonObject> quotes = requests(QStringLiteral("client/product_quote"));
        QVERIFY(!quotes.isEmpty());
        // Looks at the last quote, since the click may lead to more than one. What counts is that
        // the quote which released the button was for this package and this number.
        QCOMPARE(field(quotes.last(), "pid"), pid);
        QCOMPARE(field(quotes.last(), "nums"), nums);
        QVERIFY(requests(QStringLiteral("pay")).isEmpty());
        m_sim.clearFaults();
    }

    // A load of the mode just left answers late: the new mode's hint and buttons stay its own.
    void lateLoadOfTheModeLeftIsDropped_data()
    {
        QTest::addColumn<ShellPage>("from");
        QTest::addColumn<ShellPage>("to");
        // The endpoint held back is the one that the mode being left loads from; the hint is the
        // one the new mode must show both before and after that late answer.
        QTest::addColumn<QString>("slow");
        QTest::addColumn<QString>("hint");
        QTest::newRow("catalogue lands on redeem")
            << ShellPage::buy << ShellPage::redeem << "client/products" << "已加载 7 张卡";
        QTest::newRow("codes land on buy")
            << ShellPage::redeem << ShellPage::buy << "redeemcode.list.json" << "已加载 11 个套餐";
    }
    void lateLoadOfTheModeLeftIsDropped()
    {
        QFETCH(ShellPage, from);
        QFETCH(ShellPage, to);
        QFETCH(QString, slow);
        QFETCH(QString, hint);
        Rig rig;
        // openOn() would wait for the first load to finish, but this test needs it still under
        // way, so it signs in, navigates and opens by itself.
        QVERIFY(rig.signIn(m_sim.apiBase()));
        int slowAnswers = 0;
        connect(rig.api.session(), &QNetworkAccessManager::finished, &rig.nav, [&](QNetworkReply *r) {
            // The reply's url carries the base address in front, so the path is compared by its
            // ending. The count tells when the late answer has really come in.
            if (r->url().path().endsWith(slow))
                ++slowAnswers;
        });
        m_sim.setFault({{QStringLiteral("path"), slow},
                        {QStringLiteral("delayMs"), 2500},
                        {QStringLiteral("times"), 1}});
        rig.nav.navigate(from);
        rig.open();
        // Leaves the first mode once its request is known to be in flight; otherwise the page
        // might switch before there was anything to answer late.
        QTRY_COMPARE_WITH_TIMEOUT(requests(slow).size(), 1, kWait);
        rig.nav.navigate(to);
        QTRY_COMPARE_WITH_TIMEOUT(rig.model()->hint(), hint, kWait);
        if (to == ShellPage::redeem) {
            // The old request is still unanswered here. A busy flag shared with it would keep the
            // buttons of the new mode disabled for the rest of the delay.
            QVERIFY(!rig.model()->busy());
            QVERIFY(rig.redeem()->checkButton()->isEnabled());
            QVERIFY(rig.redeem()->redeemButton()->isEnabled());
        }
        QTRY_COMPARE_WITH_TIMEOUT(slowAnswers, 1, kWait);
        QCoreApplication::processEvents();
        // The same checks again, now that the old answer has arrived and its handlers have run: it
        // may replace neither the hint nor the list, and must not leave the page busy.
        QCOMPARE(rig.model()->hint(), hint);
        QVERIFY(!rig.model()->busy());
        if (to == ShellPage::redeem)
            QCOMPARE(rig.model()->redeemCards().size(), 7);
        else
            QCOMPARE(rig.rail()->payButton()->title(), QStringLiteral("确认购买"));
    }

    // ---- orders

    void purchaseSendsNoSbids()
    {
        Rig rig;
        openOn(rig, ShellPage::buy);
        click(rig.rail()->plusButton());
        QTRY_VERIFY_WITH_TIMEOUT(rig.rail()->amountLabel()->fullText() == QStringLiteral("应付 ¥79.80"),
                                 kWait);
        CommercePayQrOverlay *overlay = order(rig);
        QVERIFY(overlay);
        const QList<QJsonObject> pays = requests(QStringLiteral("pay"));
        QCOMPARE(pays.size(), 1);
        // Asks for the key itself, because field() would give an empty text for a missing and for
        // an empty value alike.
        QVERIFY(!fields(pays.first()).contains(QStringLiteral("sbids")));
        QCOMPARE(field(pays.first(), "nums"), QStringLiteral("2"));
        QCOMPARE(field(pays.first(), "pid"), QStringLiteral("a10-30"));
        QCOMPARE(field(pays.first(), "type"), QStringLiteral("alipay"));
        // The overlay's texts.
        QVERIFY(overlay->isVisible());
        // Relies on the title being the first label among the overlay's children. A label added
        // before it would break this check and not the overlay.
        QCOMPARE(overlay->findChildren<CommerceLabel *>().first()->fullText(), QStringLiteral("扫码支付"));
        QCOMPARE(overlay->status(), QStringLiteral("打开微信或支付宝扫码"));
        QCOMPARE(overlay->orderLabel()->fullText(), QStringLiteral("订单 ") + rig.model()->pending()->id);
        QCOMPARE(overlay->closeButton()->title(), QStringLiteral("关闭"));
        QVERIFY(!rig.model()->pending()->wepay);
    }

    void renewalOfThreePhones()
    {
        Rig rig;
        openOn(rig, ShellPage::renew);
        CommerceDeviceChips *chips = rig.buy()->picker()->chips();
        QVERIFY(rig.buy()->picker()->isVisible());
        QCOMPARE(chips->chipCount(), rig.store->devices().size());
        QVERIFY(!rig.rail()->payButton()->isEnabled());
        // Renew without phones: refused, nothing sent.
        QCoro::waitFor(rig.model()->placeOrder());
        QCOMPARE(rig.model()->hint(), QStringLiteral("请选择续费设备"));
        // Chosen out of order on purpose: the expected list below is sorted by id, so sending the
        // phones in the order of the clicks would be noticed. The chips are painted in one
        // viewport, which is why the clicks go to rectangles and not to widgets.
        for (const int i : {4, 0, 2})
            QTest::mouseClick(chips->viewport(), Qt::LeftButton, {}, chips->chipRect(i).center());
        const QList<DeviceItem> &devices = rig.store->devices();
        QList<qint64> ids{devices.at(0).id, devices.at(2).id, devices.at(4).id};
        std::sort(ids.begin(), ids.end());
        QCOMPARE(rig.model()->renewIds(), QSet<qint64>(ids.cbegin(), ids.cend()));
        QCOMPARE(rig.buy()->picker()->countLabel()->fullText(), QStringLiteral("已选 3 台"));
        QCOMPARE(rig.rail()->renewCount()->fullText(), QStringLiteral("续费台数 × 3"));
        QCOMPARE(rig.rail()->payButton()->title(), QStringLiteral("确认续费"));
        order(rig);
        const QList<QJsonObject> pays = requests(QStringLiteral("pay"));
        QCOMPARE(pays.size(), 1);
        // The ids go out ascending and joined with commas; phones 5, 1 and 3 would be sent as
        // "1,3,5". The number of units equals the number of phones.
        QCOMPARE(field(pays.first(), "sbids"),
                 QStringLiteral("%1,%2,%3").arg(ids.at(0)).arg(ids.at(1)).arg(ids.at(2)));
        QCOMPARE(field(pays.first(), "nums"), QStringLiteral("3"));
    }

    void switchWithoutPhonesSendsNothing()
    {
        Rig rig;
        QVERIFY(rig.signIn(m_sim.apiBase()));
        // An empty list still opens the switch mode. It has to happen before open(), so that the
        // page starts there.
        rig.nav.prepareSwitch({});
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.loaded(), kWait);
        m_sim.clearLog();
        // Unlike a renewal without phones, the button stays enabled here. The refusal comes on the
        // press, as a hint that says where phones are chosen.
        QVERIFY(rig.rail()->payButton()->isEnabled());
        click(rig.rail()->payButton());
        QTRY_COMPARE_WITH_TIMEOUT(rig.model()->hint(), QStringLiteral("请先在设备页勾选要换的设备"), kWait);
        QVERIFY(!rig.model()->busy());
        QVERIFY(requests(QStringLiteral("pay")).isEmpty());
    }

    // The count beside the amount is what the order is for: a purchase counts its stepper, a
    // switch and a renewal the chosen phones. With no phone chosen the amount line names what is
    // missing instead of pricing a phone that is not there.
    void railShowsWhatIsCharged_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("plus"); // presses on "+"
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("stepper");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("units"); // the order's units; empty when nothing may be sent
        QTest::newRow("buy, stepped to 3") << "buy" << 0 << 2 << "3" << true << "应付 ¥119.70" << "3";
        // Both presses on "+" must be without effect: the three phones set the count, and 3 units
        // come to 15. Had the stepper counted too, the count or the amount would differ.
        QTest::newRow("switch, 3 phones, + pressed")
            << "switch" << 3 << 2 << "3" << false << "应付 ¥15" << "3";
        QTest::newRow("switch, none") << "switch" << 0 << 2 << "0" << false << "请先在设备页勾选要换的设备" << "";
        QTest::newRow("renew, 2 phones") << "renew" << 2 << 0 << "续费台数 × 2" << false << "应付 ¥79.80" << "2";
        QTest::newRow("renew, none") << "renew" << 0 << 0 << "续费台数 × 0" << false << "请选择续费设备" << "";
    }
    void railShowsWhatIsCharged()
    {
        QFETCH(QString, page);
        QFETCH(int, chosen);
        QFETCH(int, plus);
        QFETCH(QString, count);
        QFETCH(bool, stepper);
        QFETCH(QString, amount);
        QFETCH(QString, units);
        Rig rig;
        QVERIFY(rig.signIn(m_sim.apiBase()));
        QList<qint64> ids;
        for (int i = 0; i < chosen; ++i)
            ids.append(rig.store->devices().at(i).id);
        const bool renew = page == QLatin1String("renew");
        if (page == QLatin1String("switch")) {
            // A switch carries its phones in the call itself, while a renewal takes them from the
            // navigation's selection. That selection is set before navigating, so the page finds
            // it on opening.
            rig.nav.prepareSwitch(ids);
        } else {
            rig.nav.setSelectedDeviceIds(QSet<qint64>(ids.cbegin(), ids.cend()));
            rig.nav.navigate(renew ? ShellPage::renew : ShellPage::buy);
        }
        rig.open();
        QTRY_VERIFY_WITH_TIMEOUT(rig.loaded(), kWait);
        m_sim.clearLog();
        CommerceCheckoutRail *rail = rig.rail();
        // Pressed directly because the stepper is disabled for a switch and click() would fail
        // there. In the buy row the two presses raise the count from 1 to 3.
        for (int i = 0; i < plus; ++i)
            QTest::mouseClick(rail->plusButton(), Qt::LeftButton, {}, rail->plusButton()->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(rail->amountLabel()->fullText(), amount, kWait);
        // The first wait may already be met by the local estimate. Once the quote has settled the
        // amount is compared again, so estimate and quote have to agree.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.model()->busy() && rig.model()->quoteSettled(), kWait);
        QCOMPARE(rail->amountLabel()->fullText(), amount);
        QCOMPARE(renew ? rail->renewCount()->fullText() : rail->numsLabel()->fullText(), count);
        QCOMPARE(rail->renewCount()->isVisible(), renew);
        QCOMPARE(rail->numsLabel()->isVisible(), !renew);
        if (!renew) {
            QCOMPARE(rail->plusButton()->isEnabled(), stepper);
            QCOMPARE(rail->minusButton()->isEnabled(), stepper);
        }

        // What is charged: the units of the order, or nothing with the missing phones named.
        if (units.isEmpty()) {
            // Without phones the button is enabled for a switch and disabled for a renewal. Either
            // way the attempt reaches the model, by the button or by the direct call, and must end
            // in the same text that the amount line shows.
            if (rail->payButton()->isEnabled())
                click(rail->payButton());
            else
                rig.model()->startPlaceOrder();
            QTRY_COMPARE_WITH_TIMEOUT(rig.model()->hint(), amount, kWait);
            QVERIFY(!rig.model()->busy());
            QVERIFY(requests(QStringLiteral("pay")).isEmpty());
            return;
        }
        QVERIFY(order(rig));
        const QList<QJsonObject> pays = requests(QStringLiteral("pay"));
        QCOMPARE(pays.size(), 1);
        QCOMPARE(field(pays.first(), "nums"), units);
        std::sort(ids.begin(), ids.end());
        QStringList sbids;
        for (const qint64 id : ids)
            sbids << QString::number(id);
        // For a purchase there are no ids, so the joined text is empty, and field() gives an empty
        // text for the absent field too. One comparison therefore serves all rows.
        QCOMPARE(field(pays.first(), "sbids"), sbids.join(u','));
    }

    void doubleClickPlacesOneOrder()
    {
        Rig rig;
        openOn(rig, ShellPage::buy);
        // Holds the answer back long enough for the button to be seen in its submitting state and
        // for the further presses to fall into that time.
        delay(QStringLiteral("pay"), 1500);
        CommercePayButton *pay = rig.rail()->payButton();
        click(pay);
        QCOMPARE(pay->title(), QStringLiteral("提交中…"));
        QVERIFY(!pay->isEnabled());
        // A second press, even one that reaches the model directly, sends nothing.
        QTest::mouseClick(pay, Qt::LeftButton, {}, pay->rect().center());
        // Skips the button, so what stops the second order here is the model's own guard and not
        // the disabled widget.
        rig.model()->startPlaceOrder();
        QTRY_VERIFY_WITH_TIMEOUT(rig.page->overlay(), kWait);
        QCOMPARE(pay->title(), QStringLiteral("确认购买"));
        QCOMPARE(requests(QStringLiteral("pay")).size(), 1);
    }

    void quickClicksOverTheNewOverlayKeepIt()
    {
        // A fast reply puts the overlay under the still-clicking pointer: the rest of a triple
        // click must neither close it nor reach the pay button for a second order.
        Rig rig;
        openOn(rig, ShellPage::buy);
        CommercePayQrOverlay *overlay = order(rig);
        const QPoint backdrop(5, 5);
        // The payment clock has not moved since the overlay appeared, so for the overlay these
        // clicks come at the very moment of its opening, however long the test really took.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, backdrop);
        QTest::mouseDClick(overlay, Qt::LeftButton, {}, backdrop);
        QCoreApplication::processEvents();
        QVERIFY(rig.page->overlay());
        QVERIFY(rig.model()->pending());
        QCOMPARE(requests(QStringLiteral("pay")).size(), 1);
        // Once settled, the backdrop closes it as before.
        rig.payClock.advance(QApplication::doubleClickInterval());
        QTest::mouseClick(overlay, Qt::LeftButton, {}, backdrop);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.page->overlay() && !rig.model()->pending(), kWait);
    }

    // ---- QR overlay

    void qrDecodesToThePayAddress_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("address"); // empty: the sim's own per order
        QTest::newRow("alipay") << "alipay" << QString();
        QTest::newRow("wepay") << "wepay" << QString();
        QString longAddress = QStringLiteral("https://pay.example/q?a=1&b=%20x&c=");
        // The start has 35 characters and each round adds 7, so 38 rounds give 301. Cutting to 300
        // drops just the last "&" and leaves every percent sequence whole.
        while (longAddress.size() < 300)
            longAddress += QStringLiteral("k=v%25&");
        longAddress.truncate(300);
        QTest::newRow("300 characters with & % =") << "alipay" << longAddress;
    }
    void qrDecodesToThePayAddress()
    {
        QFETCH(QString, type);
        QFETCH(QString, address);
        // Fails instead of skipping, so a machine without the decoder can't pass for one where the
        // codes were read.
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QFAIL("zbarimg missing: scripts/install-deps installs zbar-tools");
        if (!address.isEmpty())
            commerceConfig({{QStringLiteral("payUrl"), address}});
        Rig rig;
        openOn(rig, ShellPage::buy);
        click(rig.rail()->payRow(type));
        CommercePayQrOverlay *overlay = order(rig);
        QVERIFY(overlay && overlay->qrView());
        // A copy, so the values used below do not depend on the model keeping its pending order.
        const CommercePayPending pending = *rig.model()->pending();
        QCOMPARE(pending.wepay, type == QLatin1String("wepay"));
        const QString expected = !address.isEmpty() ? address
                                 : pending.wepay ? QStringLiteral("weixin://wxpay/bizpayurl?pr=") + pending.id
                                                 : QStringLiteral("https://qr.pay.example/") + pending.id;
        // The address is checked before the picture, so a wrong address and a badly drawn code
        // fail at different lines.
        QCOMPARE(pending.url, expected);
        // As drawn on the page, frame included.
        const QImage shot = overlay->qrView()->grab().toImage();
        QCOMPARE(shot.size(), QSize(220, 220));
        QCOMPARE(decodeQr(shot, rig.dir, type), expected);
    }

    void qrImageShape()
    {
        // An empty address gives a null image instead of a code that encodes nothing.
        QVERIFY(CommercePayQrOverlay::qrImage(QString()).isNull());
        const QImage img = CommercePayQrOverlay::qrImage(QStringLiteral("https://qr.pay.example/1"));
        QVERIFY(!img.isNull());
        // 10 pixels a module; a quiet zone of 4 white modules all round.
        QCOMPARE(img.width() % 10, 0);
        for (int i = 0; i < img.width(); ++i) {
            // 4 modules × 10 pixels make a border of 40, pixels 0 to 39. The first and last line
            // of it are sampled on each side. Pixel (40, 40) is then the first one of the code
            // itself.
            for (const int edge : {0, 39, img.width() - 40, img.width() - 1}) {
                QCOMPARE(img.pixelColor(i, edge), QColor(Qt::white));
                QCOMPARE(img.pixelColor(edge, i), QColor(Qt::white));
            }
        }
        QCOMPARE(img.pixelColor(40, 40), QColor(Qt::black)); // the finder pattern's corner
    }

    void pollsEveryTwoSecondsUntilPaid()
    {
        Rig rig;
        openOn(rig, ShellPage::buy);
        QStringList finishedPaths;
        // Connected after the page has loaded, so the device lists fetched during sign-in do not
        // count.
        connect(rig.api.session(), &QNetworkAccessManager::finished, &rig.nav,
                [&finishedPaths](QNetworkReply *r) { finishedPaths << r->url().path(); });
        // Holds how many device lists had been answered at the moment the devices page came up. At
        // least 1 proves that the list was refreshed before the move; -1 means the page was never
        // reached.
        int listsBeforeDevicesPage = -1;
        connect(&rig.nav, &ShellNav::pageChanged, &rig.nav, [&](ShellPage p) {
            if (p == ShellPage::devices)
                listsBeforeDevicesPage = int(finishedPaths.filter(QStringLiteral("device_list")).size());
        });
        CommercePayQrOverlay *overlay = order(rig);
        const QString id = rig.model()->pending()->id;
        const QString path = QStringLiteral("myorder.request.json");
        for (int attempt = 1; attempt <= 3; ++attempt) {
            // The polling has to be asleep on the clock before time moves. An earlier advance
            // would pass before the wait had begun, and the query would not come when expected.
            QTRY_COMPARE_WITH_TIMEOUT(rig.payClock.sleepers(), 1, kWait);
            // 1999 ms must bring no query and one more millisecond must bring it, which pins the
            // interval to exactly 2000 ms. In the third round the order is paid in between, so the
            // third answer ends the polling.
            rig.payClock.advance(1999);
            QCoreApplication::processEvents();
            QCOMPARE(requests(path).size(), attempt - 1);
            if (attempt == 3)
                markPaid(id);
            rig.payClock.advance(1);
            QTRY_COMPARE_WITH_TIMEOUT(requests(path).size(), attempt, kWait);
            QCOMPARE(field(requests(path).last(), "id"), id);
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.model()->hint(),
                                  QStringLiteral("订单 ") + id + QStringLiteral(" 已支付"), kWait);
        QVERIFY(!rig.model()->pending());
        QTRY_COMPARE_WITH_TIMEOUT(rig.nav.page(), ShellPage::devices, kWait);
        QVERIFY(listsBeforeDevicesPage >= 1);
        QVERIFY(!rig.page->overlay());
        Q_UNUSED(overlay);
        QCOMPARE(requests(path).size(), 3);
    }

    void noQueryAfterTheOverlayWent_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << "close";
        QTest::newRow("backdrop") << "backdrop";
        QTest::newRow("page left") << "leave";
        QTest::newRow("signed out") << "logout";
        QTest::newRow("newer order") << "newer";
    }
    void noQueryAfterTheOverlayWent()
    {
        QFETCH(QString, how);
        Rig rig;
        openOn(rig, ShellPage::buy);
        CommercePayQrOverlay *overlay = order(rig);
        const QString first = rig.model()->pending()->id;
        // One query in flight when the overlay goes: it is called off, and nothing comes of it.
        QTRY_COMPARE_WITH_TIMEOUT(rig.payClock.sleepers(), 1, kWait);
        // The order is already paid, so the held answer would say so. If the page still listened
        // to it after the overlay had gone, the hint and the devices page would give it away.
        delay(QStringLiteral("myorder.request.json"), 4000);
        markPaid(first);
        rig.payClock.advance(2000);
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("myorder.request.json")).size(), 1, kWait);
        QList<QNetworkReply::NetworkError> finished;
        QObject listening; // goes before the list does
        connect(rig.api.session(), &QNetworkAccessManager::finished, &listening, [&finished](QNetworkReply *r) {
            // The error is noted at once, while the reply still exists.
            if (r->url().path().endsWith(QLatin1String("myorder.request.json")))
                finished << r->error();
        });
        if (how == QLatin1String("close")) {
            click(overlay->closeButton());
        } else if (how == QLatin1String("backdrop")) {
            // The clock has moved 2000 ms since the overlay opened, so the guard against quick
            // clicks no longer holds this press back.
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        } else if (how == QLatin1String("leave")) {
            rig.page.reset();
        } else if (how == QLatin1String("logout")) {
            QCoro::waitFor(rig.store->logout());
        } else {
            // Another order replaces the pending one without the overlay being closed first. The
            // polling of the first order has to end all the same.
            rig.model()->applyPending(
                {QStringLiteral("later"), QStringLiteral("https://qr.pay.example/later"), false});
        }
        // After "leave" there is no page to ask, and after "newer" an order is rightly still
        // pending, so neither can be checked for an empty state.
        if (rig.page && how != QLatin1String("newer"))
            QTRY_VERIFY_WITH_TIMEOUT(!rig.page->overlay() && !rig.model()->pending(), kWait);
        // The query is aborted rather than left to bring its late "paid" answer.
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 1, kWait);
        QCOMPARE(finished.first(), QNetworkReply::OperationCanceledError);
        QCoreApplication::processEvents();
        if (rig.page)
            QVERIFY(!rig.model()->hint().contains(QStringLiteral("已支付")));
        QCOMPARE(rig.nav.page(), ShellPage::buy);
        // However far the clock moves, no further query for that order.
        m_sim.clearLog();
        // 100 × 2000 ms is 200 seconds, more than the 180 seconds that the full run of 90 queries
        // takes, so a leftover poll of any length would show up.
        for (int i = 0; i < 100; ++i)
            rig.payClock.advance(2000);
        QCoreApplication::processEvents();
        // Compares ids and does not ask for an empty list, since the newer order may go on polling
        // for itself.
        for (const QJsonObject &r : requests(QStringLiteral("myorder.request.json")))
            QVERIFY(field(r, "id") != first);
    }

    void givesUpAfterNinetyAnswers()
    {
        Rig rig;
        openOn(rig, ShellPage::buy);
        CommercePayQrOverlay *overlay = order(rig);
        for (int i = 0; i < CommercePayQrOverlay::kAttempts; ++i) {
            // The next sleeper appears after the previous answer has been dealt with, so the steps
            // can't run ahead of the network. 90 rounds of 2 seconds are three minutes on the
            // manual clock.
            QTRY_COMPARE_WITH_TIMEOUT(rig.payClock.sleepers(), 1, kWait);
            QCOMPARE(overlay->status(), QStringLiteral("打开微信或支付宝扫码"));
            rig.payClock.advance(2000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(overlay->status(), QStringLiteral("仍未到账，可稍后在订单里查看"), kWait);
        QVERIFY(overlay->pollingDone());
        // Nothing is waiting on the clock any more, so the polling has ended and is not just
        // between two queries.
        QCOMPARE(rig.payClock.sleepers(), 0);
        QCOMPARE(requests(QStringLiteral("myorder.request.json")).size(), 90);
        // The overlay stays with its code until closed.
        QVERIFY(rig.page->overlay() == overlay && overlay->qrView());
    }

    // ---- redeem

    void checkAndRedeem()
    {
        Rig rig;
        openOn(rig, ShellPage::redeem);
        CommerceRedeemBody *body = rig.redeem();
        QCOMPARE(rig.page->titleLabel()->fullText(), QStringLiteral("激活码"));
        QCOMPARE(rig.model()->hint(), QStringLiteral("已加载 7 张卡"));
        // Mixes a comma with a space and a line break as separators. The check below shows that
        // the codes are sent in the order typed, joined by single commas.
        body->field()->setPlainText(QStringLiteral("QVK-1001-AAAA, QVK-1003-CCCC\nQVK-1004-DDDD"));
        QCOMPARE(body->countLabel()->fullText(), QStringLiteral("已识别 3 张"));
        click(body->checkButton());
        QTRY_COMPARE_WITH_TIMEOUT(rig.model()->hint(), QStringLiteral("校验通过 · 3 张可兑换"), kWait);
        QCOMPARE(field(requests(QStringLiteral("redeemcode.check.json")).first(), "cards"),
                 QStringLiteral("QVK-1001-AAAA,QVK-1003-CCCC,QVK-1004-DDDD"));
        m_sim.clearLog();
        click(body->redeemButton());
        // The devices page is the last step of a redemption, so the hint and the emptied field can
        // be compared right after it without waiting.
        QTRY_COMPARE_WITH_TIMEOUT(rig.nav.page(), ShellPage::devices, kWait);
        QCOMPARE(rig.model()->hint(), QStringLiteral("已兑换 3 张"));
        QCOMPARE(body->field()->toPlainText(), QString());
        // Devices first, then the codes, then the devices page.
        const QStringList order =
            paths().filter(QRegularExpression(QStringLiteral("redeemcode|device_list")));
        // Redeeming checks the codes before using them. value() gives an empty text when a request
        // is absent, so a shorter log fails the comparison instead of running past the end of the
        // list.
        QCOMPARE(order.value(0), QStringLiteral("redeemcode.check.json"));
        QCOMPARE(order.value(1), QStringLiteral("redeemcode.used.json"));
        QCOMPARE(order.value(2), QStringLiteral("client/device_list"));
        QCOMPARE(order.value(3), QStringLiteral("redeemcode.list.json"));
    }

    void refusalKeepsTheField()
    {
        Rig rig;
        openOn(rig, ShellPage::redeem);
        CommerceRedeemBody *body = rig.redeem();
        body->field()->setPlainText(QStringLiteral("QVK-2001-EEEE"));
        click(body->redeemButton());
        QTRY_COMPARE_WITH_TIMEOUT(rig.model()->hint(), QStringLiteral("激活码已使用"), kWait);
        QCOMPARE(body->field()->toPlainText(), QStringLiteral("QVK-2001-EEEE"));
        // The refusal comes from the check that goes ahead of redeeming, so the request that would
        // use the code is never sent.
        QVERIFY(requests(QStringLiteral("redeemcode.used.json")).isEmpty());
        QCOMPARE(rig.nav.page(), ShellPage::redeem);
        // Nothing recognised: no request at all.
        body->field()->setPlainText(QStringLiteral(" ,;\n "));
        QVERIFY(!body->countLabel()->isVisible());
        m_sim.clearLog();
        click(body->checkButton());
        QCOMPARE(rig.model()->hint(), QStringLiteral("请输入激活码"));
        QVERIFY(requests(QStringLiteral("redeemcode.check.json")).isEmpty());
    }

    void doubleRedeemSendsOnce()
    {
        Rig rig;
        openOn(rig, ShellPage::redeem);
        CommerceRedeemBody *body = rig.redeem();
        delay(QStringLiteral("redeemcode.used.json"), 1200);
        body->field()->setPlainText(QStringLiteral("QVK-1001-AAAA"));
        click(body->redeemButton());
        QTest::mouseClick(body->redeemButton(), Qt::LeftButton, {}, body->redeemButton()->rect().center());
        // Three more attempts while the first is under way: the button again, the model directly,
        // and below that a row with another code. One guard has to hold for all of them, since
        // just one request may go out.
        rig.model()->startRedeemCard(QStringLiteral("QVK-1001-AAAA"));
        QCOMPARE(body->redeemButton()->title(), QStringLiteral("兑换中…"));
        // The rows' own redeem buttons wait too.
        for (CommerceRedeemRow *row : body->rows()) {
            // Rows whose code can't be redeemed have no button, so the pointer may be null.
            if (row->redeemButton())
                QVERIFY(!row->redeemButton()->isEnabled());
        }
        rig.model()->redeemRow(QStringLiteral("QVK-1003-CCCC"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.nav.page(), ShellPage::devices, kWait);
        QCOMPARE(requests(QStringLiteral("redeemcode.used.json")).size(), 1);
    }

    void slowTabAnswerIsDropped()
    {
        Rig rig;
        openOn(rig, ShellPage::redeem);
        CommerceRedeemBody *body = rig.redeem();
        QSignalSpy finished(rig.api.session(), &QNetworkAccessManager::finished);
        delay(QStringLiteral("redeemcode.list.json"), 1500);
        click(body->tabs().at(2)); // 已使用, slow
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("redeemcode.list.json")).size(), 1, kWait);
        click(body->tabs().at(3)); // 已作废
        // Waits for both replies, the late one included. If the list of the tab left behind were
        // still taken over, it would replace the single row by now.
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 2, kWait);
        QCoreApplication::processEvents();
        QCOMPARE(body->rows().size(), 1);
        QCOMPARE(body->rows().first()->card().code, QStringLiteral("QVK-3001-GGGG"));
        QCOMPARE(rig.model()->hint(), QStringLiteral("已加载 1 张卡"));
        QVERIFY(body->tabs().at(3)->isChecked());
    }

    void copyAndRows()
    {
        Rig rig;
        openOn(rig, ShellPage::redeem);
        CommerceRedeemBody *body = rig.redeem();
        CommerceRedeemRow *row = body->rows().first();
        QCOMPARE(row->card().code, QStringLiteral("QVK-1001-AAAA"));
        // The label keeps the first five and the last four characters and puts an ellipsis between
        // them. The tooltip and the clipboard carry the full code.
        QCOMPARE(row->codeLabel()->fullText(), QStringLiteral("QVK-1…AAAA"));
        QCOMPARE(row->codeLabel()->toolTip(), QStringLiteral("QVK-1001-AAAA"));
        QVERIFY(row->redeemButton());
        click(row->copyButton());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("QVK-1001-AAAA"));
        QCOMPARE(rig.model()->hint(), QStringLiteral("已复制卡号"));
        QSignalSpy finished(rig.api.session(), &QNetworkAccessManager::finished);
        click(body->refreshButton());
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 1, kWait);
        QCoreApplication::processEvents();
        // A refresh by the button leaves the present hint alone, so the user's copy message is not
        // replaced by the count of loaded cards.
        QCOMPARE(rig.model()->hint(), QStringLiteral("已复制卡号"));
        // Used and void codes carry no redeem button.
        for (CommerceRedeemRow *r : body->rows())
            QCOMPARE(bool(r->redeemButton()), r->card().state == 1);
    }
};

// The widgets need a QApplication, which this macro creates. The class is declared in a source
// file, so the generated moc code is included after it.
QTEST_MAIN(TestCommerce)
#include "tst_commerce.moc"
