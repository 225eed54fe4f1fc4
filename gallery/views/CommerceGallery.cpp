// The commerce page with a canned server: buy with the preset row, a package whose quote is still
// on its way, the switch purchase, renew with chosen phones, an empty shelf, the QR payment
// overlay and the redeem list.

#include "CannedReply.h"
#include "GalleryRegistry.h"

#include "api/QvApi.h"
#include "async/Clock.h"
#include "chrome/DuneBackdrop.h"
#include "commerce/CommercePageModel.h"
#include "commerce/CommercePageView.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "shell/ShellNav.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

namespace {

// A reserved name that never resolves. Requests to it are answered by CannedNetwork and do not
// reach a network.
const QString kBase = QStringLiteral("https://gallery.invalid/backend");

// One entry of the products reply, under the keys the server uses. catalogue() passes no sort
// value, so every product there carries 0.
QJsonObject product(const char *id, const QString &name, int days, double price, const QString &cate,
                    int gift = 0, int sort = 0)
{
    return {{QStringLiteral("proId"), QString::fromLatin1(id)},
            {QStringLiteral("proName"), name},
            {QStringLiteral("proDays"), days},
            {QStringLiteral("proPrice"), price},
            {QStringLiteral("cateName"), cate},
            {QStringLiteral("giftDays"), gift},
            {QStringLiteral("sort"), sort}};
}

QJsonArray catalogue()
{
    const QString a10 = QStringLiteral("安卓10");
    const QString a12 = QStringLiteral("安卓12");
    const QString pro = QStringLiteral("安卓12 Pro");
    // The first category has five lengths from 1 to 180 days and a second 30-day package, so two
    // products share a length. The two sw- products have 0 days. quotePending() taps a10-1 by its
    // id, so that id has to stay.
    return {product("a10-1", QStringLiteral("安卓10 体验 1天"), 1, 2.5, a10),
            product("a10-7", QStringLiteral("安卓10 标准 7天"), 7, 12, a10),
            product("a10-30", QStringLiteral("安卓10 标准 30天"), 30, 39.9, a10, 3),
            product("a10-90", QStringLiteral("安卓10 标准 90天"), 90, 99, a10, 15),
            product("a10-180", QStringLiteral("安卓10 标准 180天"), 180, 189, a10, 30),
            product("a10-30p", QStringLiteral("安卓10 预装 30天"), 30, 45, a10),
            product("a12-30", QStringLiteral("安卓12 标准 30天"), 30, 59, a12, 5),
            product("pro-30", QStringLiteral("安卓12 Pro 标准 30天"), 30, 89, pro),
            product("sw-a12", QStringLiteral("换机 安卓12"), 0, 5, a12),
            product("sw-pro", QStringLiteral("换机 安卓12 Pro"), 0, 8, pro)};
}

QJsonArray redeemRows()
{
    const auto row = [](const QString &code, int state, const QString &name, const QString &expire,
                        bool soft = false) {
        QJsonObject r{{QStringLiteral("cardNo"), code},
                      {QStringLiteral("state"), state},
                      {QStringLiteral("proName"), name},
                      {QStringLiteral("expireTime"), expire}};
        // The key is left out, not set to false, when the flag is off, so the rows also cover a
        // reply that lacks it.
        if (soft)
            r.insert(QStringLiteral("softExpired"), true);
        return r;
    };
    // Rows with states 1, 2, 3 and 0, one with the soft-expired flag, one with an extra long code
    // and no expiry time to test the width and the missing date.
    return {
        row(QStringLiteral("QVK-1001-AAAA"), 1, QStringLiteral("月卡"),
            QStringLiteral("2026-03-01 23:59:59")),
        row(QStringLiteral("QVK-1002-BBBB"), 1, QStringLiteral("月卡"), QStringLiteral("2025-12-20 23:59:59"),
            true),
        row(QStringLiteral("ZQ7H2K9M4P6T8W3X5Y1R-LONG-CODE-2026"), 1, QStringLiteral("安卓12 Pro 标准 30天"),
            QString()),
        row(QStringLiteral("QVK-2001-EEEE"), 2, QStringLiteral("周卡"),
            QStringLiteral("2026-01-10 23:59:59")),
        row(QStringLiteral("QVK-3001-GGGG"), 3, QStringLiteral("月卡"),
            QStringLiteral("2026-02-01 23:59:59")),
        row(QStringLiteral("ABC123"), 0, QStringLiteral("体验卡"), QStringLiteral("2026-01-31 23:59:59"))};
}

// Settings for one canned server. The views fill it by position, as in {60, false} or {12, true},
// so a new field belongs at the end.
struct Options
{
    int devices = 12;
    bool emptyShelf = false;
    // The first quote (the load's) is answered, later ones never are.
    bool holdLaterQuotes = false;
};

// Chooses the reply from the end of the path alone. Method, query and body play no part, so a
// request for a second page would get the same rows again. A path without a branch, such as
// client/product_quote, gets code 200 with an empty array.
QByteArray answerFor(const QString &path, const Options &o)
{
    QJsonObject reply{{QStringLiteral("code"), 200}};
    if (path.endsWith(QLatin1String("client/login"))) {
        reply.insert(QStringLiteral("data"),
                     QJsonObject{{QStringLiteral("token"), QStringLiteral("gallery-token")},
                                 {QStringLiteral("username"), QStringLiteral("demo")}});
    } else if (path.endsWith(QLatin1String("client/device_list"))) {
        // Ids count up from 100001. With 12 phones the nameless ones are i = 3 and i = 10, ids
        // 100004 and 100011. The views below refer to phones by these ids, so the chosen ones must
        // fall inside the range.
        QJsonArray rows;
        for (int i = 0; i < o.devices; ++i) {
            // Every seventh phone has no name of its own.
            const QString name = i % 7 == 3 ? QString() : QStringLiteral("云机 %1").arg(i + 1);
            rows.append(QJsonObject{{QStringLiteral("id"), 100001 + i}, {QStringLiteral("name"), name}});
        }
        reply.insert(QStringLiteral("data"), rows);
        reply.insert(QStringLiteral("count"), rows.size());
    } else if (path.endsWith(QLatin1String("client/products"))) {
        reply.insert(QStringLiteral("data"), o.emptyShelf ? QJsonArray() : catalogue());
    } else if (path.endsWith(QLatin1String("redeemcode.list.json"))) {
        reply.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), redeemRows()}});
    } else {
        reply.insert(QStringLiteral("data"), QJsonArray());
    }
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Overrides createRequest(), the one point every request of the manager passes through, so the
// real API code runs against canned answers.
class CannedNetwork : public QNetworkAccessManager
{
public:
    explicit CannedNetwork(Options o) : m_options(o) {}

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *) override
    {
        const QString path = request.url().path();
        // The order of the tests matters: the counter moves only for quote requests, and only when
        // holding is on. The first compares 0 > 0 and is answered; the second compares 1 > 0 and
        // hangs, as do those after it.
        const bool hang = m_options.holdLaterQuotes && path.endsWith(QLatin1String("client/product_quote")) &&
                          m_quotes++ > 0;
        // The reply has the manager as parent, so one that hangs is still deleted along with the
        // fixture.
        return new CannedReply(op, request, answerFor(path, m_options), this, "application/json", hang);
    }

private:
    Options m_options;
    int m_quotes = 0;
};

// The page on the window's backdrop with its own signed-in session and navigation.
class CommerceFixture : public DuneBackdrop
{
public:
    // Order matters here: sign in, let go set up the navigation, then create the page, so that it
    // opens signed in and in the right place, and at last let its first requests finish. The views
    // can then act on a loaded page.
    CommerceFixture(const AppContext &base, Options o, const std::function<void(ShellNav &)> &go)
        : DuneBackdrop(base.theme), m_network(o), m_api(&m_network)
    {
        m_store = std::make_unique<SessionStore>(&m_api,
                                                 SessionStore::Options{&m_secrets, &m_prefs, nullptr, false});
        // Blocks while running the event loop, which the canned login reply needs in order to
        // arrive.
        QCoro::waitFor(
            m_store->login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"), kBase));
        go(m_nav);
        // A copy, so the gallery's shared context keeps its own api, session and nav, and fixtures
        // do not affect each other.
        AppContext ctx = base;
        ctx.api = &m_api;
        ctx.session = m_store.get();
        ctx.nav = &m_nav;
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_page = new CommercePageView(ctx, this, &m_clock);
        layout->addWidget(m_page);
        settle();
    }
    // The page must go before the members it uses. As a child widget it would otherwise be deleted
    // by the base class destructor, after m_nav, m_store and m_api are already gone.
    ~CommerceFixture() override { delete m_page; }

    CommercePageView *page() const { return m_page; }
    // Lets the canned answers arrive (they come from the event loop).
    void settle()
    {
        QElapsedTimer t;
        t.start();
        // Waits the full 300 ms even if the answers come sooner, since there is no signal to end
        // it. Each fixture pays this once per theme.
        while (t.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

private:
    // Members are built in this order and destroyed in reverse, and the order carries
    // dependencies: m_settings needs the directory, m_prefs needs the settings, m_api needs the
    // network, and m_store needs the api, the secrets and the prefs.
    QTemporaryDir m_dir;
    QSettings m_settings{m_dir.filePath(QStringLiteral("c.conf")), QSettings::IniFormat};
    LoginPrefs m_prefs{&m_settings};
    MemorySecretStore m_secrets;
    ManualClock m_clock;
    CannedNetwork m_network;
    QvApi m_api;
    std::unique_ptr<SessionStore> m_store;
    ShellNav m_nav;
    // Owned as a child widget, but deleted by hand in the destructor.
    CommercePageView *m_page = nullptr;
};

const QSize kPage{1004, 684};

QWidget *buy(AppContext &ctx, const QvPalette &)
{
    return new CommerceFixture(ctx, {}, [](ShellNav &nav) { nav.navigate(ShellPage::buy); });
}

// The 1-day package just tapped: its estimate is shown and pay waits for its quote.
QWidget *quotePending(AppContext &ctx, const QvPalette &)
{
    Options o;
    o.holdLaterQuotes = true;
    auto *f = new CommerceFixture(ctx, o, [](ShellNav &nav) { nav.navigate(ShellPage::buy); });
    // Loading the page has used up the one quote that is answered, so the quote for this tap stays
    // open and the page is caught waiting.
    f->page()->model()->tapPackage(QStringLiteral("a10-1"));
    return f;
}

QWidget *switchBuy(AppContext &ctx, const QvPalette &)
{
    // prepareSwitch() is the only navigation call here; unlike the other views this one does not
    // name a page.
    return new CommerceFixture(ctx, {}, [](ShellNav &nav) { nav.prepareSwitch({100002, 100005}); });
}

// Three phones to switch: the rail counts them and its stepper rests.
QWidget *switchThree(AppContext &ctx, const QvPalette &)
{
    return new CommerceFixture(ctx, {}, [](ShellNav &nav) { nav.prepareSwitch({100002, 100005, 100007}); });
}

QWidget *renew(AppContext &ctx, const QvPalette &)
{
    // 60 phones instead of 12, so the list to choose from is long. The three chosen ids include
    // 100004, one of the phones without a name.
    return new CommerceFixture(ctx, {60, false}, [](ShellNav &nav) {
        // The choice is made before the page exists, so the page finds it in the navigation when
        // it is created.
        nav.setSelectedDeviceIds({100001, 100004, 100009});
        nav.navigate(ShellPage::renew);
    });
}

// Renew with no phone chosen: the rail names what is missing instead of an amount.
QWidget *renewNone(AppContext &ctx, const QvPalette &)
{
    return new CommerceFixture(ctx, {}, [](ShellNav &nav) { nav.navigate(ShellPage::renew); });
}

QWidget *emptyShelf(AppContext &ctx, const QvPalette &)
{
    return new CommerceFixture(ctx, {12, true}, [](ShellNav &nav) { nav.navigate(ShellPage::buy); });
}

QWidget *payQr(AppContext &ctx, const QvPalette &)
{
    auto *f = new CommerceFixture(ctx, {}, [](ShellNav &nav) { nav.navigate(ShellPage::buy); });
    // The pending order is put straight into the model, because the canned server has no answer of
    // its own for a payment. The constructor has already waited for the load, so no load reply is
    // due to arrive on top of it.
    f->page()->model()->applyPending(
        {QStringLiteral("QV2026010100007"), QStringLiteral("https://qr.pay.example/QV2026010100007"), false});
    return f;
}

QWidget *redeem(AppContext &ctx, const QvPalette &)
{
    auto *f = new CommerceFixture(ctx, {}, [](ShellNav &nav) { nav.navigate(ShellPage::redeem); });
    // Three codes with a newline and a comma between them, one of them twice, so the input covers
    // mixed separators and a duplicate: two different codes remain. Both also appear in
    // redeemRows().
    f->page()->model()->setCard(QStringLiteral("QVK-1001-AAAA\nQVK-1002-BBBB, QVK-1001-AAAA"));
    return f;
}

// All nine views share kPage, so their pictures can be laid side by side. Each add is a separate
// element and runs whether or not an earlier one failed.
[[maybe_unused]] const bool registered[] = {
    GalleryRegistry::add(QStringLiteral("commerce-buy"), buy, kPage),
    GalleryRegistry::add(QStringLiteral("commerce-quote-pending"), quotePending, kPage),
    GalleryRegistry::add(QStringLiteral("commerce-switch"), switchBuy, kPage),
    GalleryRegistry::add(QStringLiteral("commerce-renew"), renew, kPage),
    GalleryRegistry::add(QStringLiteral("commerce-empty-shelf"), emptyShelf, kPage),
    GalleryRegistry::add(QStringLiteral("commerce-pay-qr"), payQr, kPage),
    GalleryRegistry::add(QStringLiteral("commerce-switch-three"), switchThree, kPage),
    GalleryRegistry::add(QStringLiteral("commerce-renew-none"), renewNone, kPage),
    GalleryRegistry::add(QStringLiteral("commerce-redeem"), redeem, kPage),
};

} // namespace
