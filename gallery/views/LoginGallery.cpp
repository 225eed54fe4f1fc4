// The sign-in screen in its modes (password, SMS, staff, register overlay, picture challenge)
// and the legal modal, with fixture data and no server.

#include "GalleryRegistry.h"

#include "api/ApiConfig.h"
#include "api/QvApi.h"
#include "chrome/DuneBackdrop.h"
#include "legal/LegalModal.h"
#include "login/CaptchaPrompt.h"
#include "login/LoginView.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"

#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

namespace {

const QSize screenSize{1180, 740};

// A sign-in screen over a session store of its own (memory keychain, scratch preferences),
// kept alive as long as the picture's widget.
class LoginFixture : public QWidget
{
public:
    // ctx is taken by value, so its session and api can be replaced without touching the caller's.
    // The store is complete and has its banner before LoginView is built on it, and the state goes
    // in last. A message can thus come by two ways: the banner through the store, or localError
    // through the state.
    LoginFixture(AppContext ctx, const LoginState &state, const QString &banner = {})
    {
        // Each object here is built on a raw pointer to an earlier one: preferences on the
        // settings, the store on the api and the preferences. Changing the order would hand a null
        // pointer to the next constructor.
        m_settings =
            std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("p.conf")), QSettings::IniFormat);
        m_prefs = std::make_unique<LoginPrefs>(m_settings.get());
        m_api = std::make_unique<QvApi>();
        m_store = std::make_unique<SessionStore>(
            m_api.get(), SessionStore::Options{&m_secrets, m_prefs.get(), nullptr, false});
        m_store->setBanner(banner);
        ctx.session = m_store.get();
        ctx.api = m_api.get();
        m_view = new LoginView(ctx, nullptr, this);
        m_view->setState(state);
    }
    // Deletes the view before the members are destroyed. Left to the QWidget destructor, it would
    // outlive the store and the api it was given.
    ~LoginFixture() override { delete m_view; }
    LoginView *view() const { return m_view; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_view->setGeometry(rect());
        // Stretches each direct child widget over the whole area, not only the view, so an overlay
        // added later by a view function, such as the picture challenge, covers the screen without
        // a layout.
        for (QObject *o : children()) {
            if (auto *w = qobject_cast<QWidget *>(o))
                w->setGeometry(rect());
        }
    }

private:
    // Declared first and so destroyed last: the settings file in this directory is closed before
    // the directory is removed. The later members follow the same rule, with the store gone before
    // the api, the secrets and the preferences.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<LoginPrefs> m_prefs;
    MemorySecretStore m_secrets;
    std::unique_ptr<QvApi> m_api;
    std::unique_ptr<SessionStore> m_store;
    LoginView *m_view;
};

// The common start for the modes, with the customer's address filled in. Each mode changes only
// the fields it wants to show; the rest keep the defaults of LoginState.
LoginState base()
{
    LoginState s;
    s.apiBase = ApiConfig::builtInBase(Role::personal);
    return s;
}

// The error text goes in as the store's banner and not as localError, unlike in staffMode and
// registerOverlay. Also registered a second time in a smaller window.
QWidget *passwordMode(AppContext &ctx, const QvPalette &)
{
    LoginState s = base();
    s.username = QStringLiteral("demo");
    s.password = QStringLiteral("demo123");
    s.agree = true;
    return new LoginFixture(ctx, s, QStringLiteral("密码错误"));
}

QWidget *smsMode(AppContext &ctx, const QvPalette &)
{
    LoginState s = base();
    s.smsLogin = true;
    s.username = QStringLiteral("13800138000");
    s.smsCode = QStringLiteral("4821");
    s.remember = false;
    return new LoginFixture(ctx, s);
}

QWidget *staffMode(AppContext &ctx, const QvPalette &)
{
    LoginState s = base();
    s.staff = true;
    // base() has filled in the customer's address, so the staff mode must replace it as well as
    // set the flag.
    s.apiBase = ApiConfig::builtInBase(Role::staff);
    s.username = QStringLiteral("ops");
    s.localError = QStringLiteral("已切到运维身份");
    return new LoginFixture(ctx, s);
}

QWidget *registerOverlay(AppContext &ctx, const QvPalette &)
{
    LoginState s = base();
    s.authDialog = AuthKind::register_;
    s.authTel = QStringLiteral("13700137000");
    s.authCode = QStringLiteral("639102");
    s.authPass = QStringLiteral("secret");
    // Differs from the first password to agree with the message below. That message is set by
    // hand, since no form is submitted here.
    s.authPass2 = QStringLiteral("secret1");
    s.localError = QStringLiteral("两次密码不一致");
    return new LoginFixture(ctx, s);
}

QWidget *resetOverlay(AppContext &ctx, const QvPalette &)
{
    LoginState s = base();
    s.authDialog = AuthKind::forgot;
    s.authTel = QStringLiteral("13800138000");
    return new LoginFixture(ctx, s);
}

// A picture like the one the server sends: four characters on a pale ground.
QImage captchaPicture()
{
    QImage image(120, 40, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it must be filled before anything is drawn on it.
    image.fill(QColor(245, 245, 240));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(180, 120, 160), 1));
    p.drawLine(6, 30, 110, 8);
    p.drawLine(10, 8, 114, 34);
    QFont font;
    // Sized in pixels, not points, so the characters fit the 40 pixel high picture whatever the
    // screen's resolution.
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(40, 60, 120));
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("K7PX"));
    return image;
}

QWidget *captcha(AppContext &ctx, const QvPalette &)
{
    LoginState s = base();
    s.smsLogin = true;
    s.username = QStringLiteral("13800138000");
    auto *fixture = new LoginFixture(ctx, s);
    // As a child of the fixture, the prompt is sized by its resizeEvent() and deleted along with
    // it. It is created after the LoginView, so it is stacked above it.
    auto *prompt = new CaptchaPrompt(fixture);
    prompt->setColors(fixture->view()->colors());
    prompt->ask(QStringLiteral("preview"), captchaPicture());
    return fixture;
}

QWidget *legalModal(AppContext &ctx, const QvPalette &, bool privacy)
{
    auto *page = new DuneBackdrop(ctx.theme);
    auto *modal = new LegalModal(
        ctx.theme, privacy, [] {}, page);
    // The modal is in no layout here, so it gets its size by hand. It fills the picture only while
    // the legal views are registered with the same screenSize.
    modal->setGeometry(QRect(QPoint(0, 0), screenSize));
    return page;
}

// legalModal needs to know which text to show, and the registry passes no such argument, so a
// lambda for each of the two names fixes it.
[[maybe_unused]] const bool registered[] = {
    GalleryRegistry::add(QStringLiteral("login-password"), passwordMode, screenSize),
    GalleryRegistry::add(QStringLiteral("login-sms"), smsMode, screenSize),
    GalleryRegistry::add(QStringLiteral("login-staff"), staffMode, screenSize),
    GalleryRegistry::add(QStringLiteral("login-register"), registerOverlay, screenSize),
    GalleryRegistry::add(QStringLiteral("login-reset"), resetOverlay, screenSize),
    GalleryRegistry::add(QStringLiteral("login-captcha"), captcha, screenSize),
    GalleryRegistry::add(
        QStringLiteral("legal-terms"),
        [](AppContext &c, const QvPalette &p) { return legalModal(c, p, false); }, screenSize),
    GalleryRegistry::add(
        QStringLiteral("legal-privacy"),
        [](AppContext &c, const QvPalette &p) { return legalModal(c, p, true); }, screenSize),
    GalleryRegistry::add(QStringLiteral("login-minimum"), passwordMode, {880, 560}),
    // The tallest card (address block and a message) in the smallest window.
    GalleryRegistry::add(QStringLiteral("login-minimum-staff"), staffMode, {880, 560}),
};

} // namespace
