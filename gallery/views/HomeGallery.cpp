// The home page with a signed-in customer: phones that end soon and phones offline with a line
// of news at the bottom; an account without phones; a search that matches nothing. A canned
// network stands in for the server.

#include "CannedReply.h"
#include "GalleryRegistry.h"

#include "api/QvApi.h"
#include "home/HomePageView.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "shell/ShellNav.h"

#include <QCoroTask>
#include <QDate>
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

// The .invalid domain is reserved and never resolves, so a request that got past the canned
// network would still reach no server.
const QString kBase = QStringLiteral("https://gallery.invalid/backend");
const QSize kSize{1000, 760};

// The end date is counted from today, so a phone has the same number of days left whenever the
// picture is drawn. days = 0 ends at 23:59:59 today and days = 3 at the same time three days from
// now. Without a probe text the field is sent as an empty string.
QJsonObject row(qint64 id, const QString &name, int days, const QString &probe = {})
{
    return {{QStringLiteral("devId"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("expire_time"),
             QString(QDate::currentDate().addDays(days).toString(QStringLiteral("yyyy-MM-dd")) +
                     QStringLiteral(" 23:59:59"))},
            {QStringLiteral("cateName"), QStringLiteral("安卓12")},
            {QStringLiteral("probeSeverity"), probe}};
}

// The days left run from 0 to 90 in no sorted order. The third phone alone carries a probe text,
// and the fourth has an empty name, so the page must also cope with a phone that has only its id
// to show.
QJsonArray sixPhones()
{
    return {row(100001, QStringLiteral("主力挂机"), 0),
            row(100002, QStringLiteral("测试机"), 3),
            row(100003, QStringLiteral("备用"), 40, QStringLiteral("掉线")),
            row(100004, QString(), 65),
            row(100005, QStringLiteral("直播间"), 6),
            row(100006, QStringLiteral("小号"), 90)};
}

// Get, post and the other calls of a network manager all pass through createRequest(). This
// override never calls the base class, so each request is answered from memory and none goes out.
class CannedNetwork : public QNetworkAccessManager
{
public:
    explicit CannedNetwork(QJsonArray phones) : m_phones(std::move(phones)) {}

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *) override
    {
        const QString path = request.url().path();
        QJsonObject reply{{QStringLiteral("code"), 200}};
        // Compares only the end of the path, so whatever the base address puts in front doesn't
        // matter, and path() already leaves out the query. "/backend/client/login" matches here.
        if (path.endsWith(QLatin1String("client/login"))) {
            reply.insert(QStringLiteral("data"),
                         QJsonObject{{QStringLiteral("token"), QStringLiteral("gallery-token")},
                                     {QStringLiteral("username"), QStringLiteral("demo")}});
        } else if (path.endsWith(QLatin1String("client/device_list"))) {
            reply.insert(QStringLiteral("data"), m_phones);
            reply.insert(QStringLiteral("count"), m_phones.size());
        } else {
            // Everything else (profile, folders, pictures) answers as refused: nothing to draw.
            reply = QJsonObject{{QStringLiteral("ok"), false}};
        }
        return new CannedReply(op, request, QJsonDocument(reply).toJson(QJsonDocument::Compact), this);
    }

private:
    QJsonArray m_phones;
};

// Owns the pretend session and the page over its whole area.
class HomeSpecimen : public QWidget
{
public:
    HomeSpecimen(const AppContext &base, QJsonArray phones, const QString &search, const QString &banner)
        : m_network(std::move(phones))
    {
        m_store = std::make_unique<SessionStore>(&m_api,
                                                 SessionStore::Options{&m_secrets, &m_prefs, nullptr, false});
        // Runs the event loop until the login has finished, so the session is signed in before the
        // page is built from it. The constructor blocks that long, and a login that never finished
        // would hang the gallery here.
        QCoro::waitFor(
            m_store->login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"), kBase));
        // Set before the page exists, so the page can start with the search already in place.
        m_nav.setDeviceFilter(search);
        // A copy, so the canned api, session and navigation stay inside this specimen and the
        // caller's context keeps its own.
        AppContext ctx = base;
        ctx.api = &m_api;
        ctx.session = m_store.get();
        ctx.nav = &m_nav;
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_page = new HomePageView(ctx, this);
        m_page->setBanner(banner);
        layout->addWidget(m_page);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, ctx.palette().pageBg());
        setPalette(pal);
    }
    // Child widgets are normally deleted by the QWidget destructor, which runs after the members
    // below are gone. Deleting the page here lets it go while the store, the api and the
    // navigation it was given still exist.
    ~HomeSpecimen() override { delete m_page; }

private:
    // The order of these members matters: each is built from ones above it, and destruction runs
    // in reverse. The directory comes first so that it outlives the settings file in it, and the
    // store comes after the api, the secrets and the preferences it points to.
    QTemporaryDir m_dir;
    QSettings m_settings{m_dir.filePath(QStringLiteral("p.conf")), QSettings::IniFormat};
    LoginPrefs m_prefs{&m_settings};
    MemorySecretStore m_secrets;
    CannedNetwork m_network;
    QvApi m_api{&m_network};
    std::unique_ptr<SessionStore> m_store;
    ShellNav m_nav;
    HomePageView *m_page = nullptr;
};

QWidget *homePage(AppContext &ctx, const QvPalette &)
{
    return new HomeSpecimen(ctx, sixPhones(), QString(), QStringLiteral("重启已下发 · #100003"));
}

QWidget *homeEmpty(AppContext &ctx, const QvPalette &)
{
    return new HomeSpecimen(ctx, QJsonArray(), QString(), QString());
}

// The search text occurs in none of the six names, so the phones are loaded and the filter alone
// leaves the page without a match.
QWidget *homeNoMatch(AppContext &ctx, const QvPalette &)
{
    return new HomeSpecimen(ctx, sixPhones(), QStringLiteral("没有这台"), QString());
}

} // namespace

// Stands outside the unnamed namespace, but a const at file level is still private to this file,
// so the name can't clash at link time.
[[maybe_unused]] const bool homeRegistered[] = {
    GalleryRegistry::add(QStringLiteral("home-page"), homePage, kSize),
    GalleryRegistry::add(QStringLiteral("home-page-empty"), homeEmpty, kSize),
    GalleryRegistry::add(QStringLiteral("home-page-nomatch"), homeNoMatch, kSize),
};
