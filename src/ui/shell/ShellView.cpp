/*
 * Assembles the signed-in shell and keeps it in step with two sources: its own ShellNav decides
 * the page, the notices and the support drawer, and the session store drives the account display.
 * Overlays share one host and are shown again in the order dropdown, drawer, legal modal, so that
 * order holds whichever opens last. The setters return early when nothing changes and record the
 * new state before touching widgets, so close callbacks can call back into them.
 */
#include "ShellView.h"

#include "AccountButton.h"
#include "AccountDropdown.h"
#include "ShellNav.h"
#include "ShellCasts.h"
#include "ShellPages.h"
#include "ShellSideBar.h"
#include "ShellTopBar.h"
#include "bus/QvBus.h"
#include "chrome/DuneBackdrop.h"
#include "common/OverlayHost.h"
#include "legal/LegalModal.h"
#include "session/SessionStore.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

ShellView::ShellView(const AppContext &ctx, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_nav(new ShellNav(this))
{
    Q_ASSERT(ctx.session && ctx.api);
    setObjectName(QStringLiteral("shellView"));
    // Must come before the top bar and the pages are built, because they receive m_ctx and find
    // the navigation in it.
    m_ctx.nav = m_nav;
    setMinimumSize(minimumShellSize);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_host = new OverlayHost(this);
    outer->addWidget(m_host);

    // The fixed frame: top bar over a row of side bar and page area.
    auto *frame = new DuneBackdrop(ctx.theme);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_topBar = new ShellTopBar(m_ctx, frame);
    column->addWidget(m_topBar);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    m_sideBar = new ShellSideBar(ctx.theme, m_nav, frame);
    row->addWidget(m_sideBar);
    m_pageArea = new QWidget(frame);
    m_pageArea->setObjectName(QStringLiteral("shellPageArea"));
    auto *pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_pageArea, 1);
    column->addLayout(row, 1);
    m_host->setPage(frame);

    connect(m_topBar->accountButton(), &QAbstractButton::clicked, this,
            [this] { setAccountOpen(!m_accountOpen); });
    connect(m_nav, &ShellNav::pageChanged, this, &ShellView::showPage);
    connect(m_nav, &ShellNav::noticePosted, this, &ShellView::showNotice);
    connect(m_nav, &ShellNav::supportOpenChanged, this, &ShellView::syncSupportDrawer);
    connect(ctx.session, &SessionStore::flagsChanged, this, &ShellView::refreshAccount);
    connect(ctx.session, &SessionStore::ticketChanged, this, &ShellView::refreshAccount);
    connect(ctx.session, &SessionStore::flagsChanged, this, &ShellView::onAvatarUrlChanged);
    // A dead ticket ends the session the way a sign-out does: the phone windows close first.
    connect(ctx.session, &SessionStore::sessionExpired, this, [] { ShellCasts::closeAll(); });

    // A closed phone window's card should load a fresh picture.
    QPointer<SessionStore> session(ctx.session);
    // The bus is shared and can outlast this view; passing this as context ends the connection
    // with the view. The store may go first, hence the guarded pointer.
    connect(QvBus::instance(), &QvBus::castClosed, this, [session](qint64 sbid) {
        if (session)
            session->noteCastClosed(sbid);
    });

    // The nav's signals cover later changes only, so the starting page is shown by hand.
    showPage(m_nav->page());
    refreshAccount();
    // The first load of the avatar; later ones follow changes of its address.
    m_avatarKey = ctx.session->flags().avatarUrl;
    Async::spawn(this, loadAvatar());
}

ShellView::~ShellView() = default;

bool ShellView::accountHot() const
{
    return m_topBar->accountButton()->hot();
}

// Defined here because taking the pointer out of a QPointer casts down from QObject, which needs
// the full class; the header only declares it.
LegalModal *ShellView::legalModal() const
{
    return m_legalModal;
}

QFileDialog *ShellView::avatarPanel() const
{
    return m_avatarPanel;
}

AccountDropdown *ShellView::accountDropdown() const
{
    return m_accountLayer ? m_accountLayer->dropdown() : nullptr;
}

// Support is a drawer and has no page of its own, so it falls to home. The switch has no default,
// which lets the compiler warn when a new page is not handled.
ShellView::PageKind ShellView::pageKind(ShellPage page)
{
    switch (page) {
    case ShellPage::devices:
        return PageKind::devices;
    case ShellPage::buy:
    case ShellPage::renew:
    case ShellPage::redeem:
        return PageKind::commerce;
    case ShellPage::settings:
        return PageKind::settings;
    case ShellPage::home:
    case ShellPage::support:
        break;
    }
    return PageKind::home;
}

void ShellView::showPage(ShellPage page)
{
    const PageKind kind = pageKind(page);
    // Buy, renew and redeem are one page that follows the navigation itself.
    if (m_page && m_pageKind == kind)
        return;
    if (m_page) {
        m_page->hide();
        // Navigation may start from a click inside this page, so deletion waits for the event loop
        // instead of pulling the page from under its own handler. Hidden, it takes no room in the
        // layout meanwhile.
        m_page->deleteLater();
    }
    switch (kind) {
    case PageKind::home:
        m_page = ShellPages::home(m_ctx, m_pageArea);
        break;
    case PageKind::devices:
        m_page = ShellPages::devices(m_ctx, m_pageArea);
        break;
    case PageKind::commerce:
        m_page = ShellPages::commerce(m_ctx, m_pageArea);
        break;
    case PageKind::settings:
        m_page = ShellPages::settings(m_ctx, m_pageArea);
        break;
    }
    m_pageKind = kind;
    m_pageArea->layout()->addWidget(m_page);
    m_page->show();
}

void ShellView::showNotice(ShellPage page)
{
    // The page is on view by now: freshly built, or the one already shown.
    if (m_page && m_pageKind == pageKind(page) && m_nav->page() == page)
        ShellPages::showNotice(m_page, m_nav->takeNotice(page));
}

void ShellView::setAccountOpen(bool open)
{
    if (m_accountOpen == open)
        return;
    m_accountOpen = open;
    m_topBar->accountButton()->setOpen(open);
    if (open) {
        // Built afresh each time, so its rows start without hover.
        auto *dropdown = new AccountDropdown(m_ctx.theme, [this](const QString &key) { accountAction(key); });
        m_accountLayer = new AccountLayer(dropdown, [this] { setAccountOpen(false); });
        // Runs once m_accountLayer is set, since accountDropdown() returns null before that, and
        // before the layer is on view.
        refreshAccount();
        m_host->showLayer(m_accountLayer);
        // Layers above the dropdown stay above it.
        syncSupportDrawer();
        // syncSupportDrawer raises the modal only while the drawer is open; this covers the closed
        // drawer.
        if (m_legalModal)
            m_host->showLayer(m_legalModal);
    } else if (m_accountLayer) {
        m_host->removeLayer(m_accountLayer);
        m_accountLayer = nullptr;
    }
}

void ShellView::syncSupportDrawer()
{
    if (m_nav->supportOpen()) {
        // This also runs when the dropdown opens, and an existing drawer is then kept and only
        // shown again on top.
        if (!m_supportDrawer) {
            QPointer<ShellNav> nav(m_nav);
            // Closing only changes the nav; the drawer is removed when supportOpenChanged leads
            // back here.
            m_supportDrawer = ShellPages::supportDrawer(
                m_ctx,
                [nav] {
                    if (nav)
                        nav->setSupportOpen(false);
                },
                nullptr);
        }
        m_host->showLayer(m_supportDrawer);
        if (m_legalModal)
            m_host->showLayer(m_legalModal);
    } else if (m_supportDrawer) {
        m_host->removeLayer(m_supportDrawer);
        m_supportDrawer = nullptr;
    }
}

void ShellView::setLegalPrivacy(std::optional<bool> privacy)
{
    if (m_legalPrivacy == privacy)
        return;
    m_legalPrivacy = privacy;
    if (m_legalModal) {
        m_host->removeLayer(m_legalModal);
        m_legalModal = nullptr;
    }
    // Tests whether there is a value, not what it is: false still goes on and opens the user
    // agreement.
    if (!privacy)
        return;
    m_legalModal = new LegalModal(m_ctx.theme, *privacy, [this] { setLegalPrivacy(std::nullopt); });
    m_legalModal->setObjectName(QStringLiteral("shellLegalModal"));
    m_host->showLayer(m_legalModal);
    m_legalModal->setFocus();
}

void ShellView::setProfilePrompt(std::optional<ProfilePrompt> prompt)
{
    // Asking for the kind already on view leaves its sheet and the typed text alone.
    if (m_profilePrompt == prompt)
        return;
    m_profilePrompt = prompt;
    if (m_profileSheet) {
        m_profileSheet->dismiss();
        // The cancel callback leads here from the sheet itself, so the sheet must survive until
        // that call has returned.
        m_profileSheet->deleteLater();
        // A submission still running holds its own pointer to the old sheet; closeProfileSheet
        // compares it with this member and so leaves a newer sheet open.
        m_profileSheet = nullptr;
    }
    if (!prompt)
        return;
    const ProfilePrompt kind = *prompt;
    // Keyed by its kind: every presentation starts with empty fields.
    m_profileSheet = new ProfileEditSheet(
        m_ctx.theme, kind,
        [this, kind](QString oldPass, QString value) {
            // One submission at a time per sheet: a second "确定" while it runs does nothing.
            if (m_profileSheet && !m_profileSheet->busy())
                Async::spawn(this, submitProfile(kind, oldPass, value));
        },
        [this] { setProfilePrompt(std::nullopt); }, m_topBar);
    // Presented only after the member is set, because the submit callback ignores input while
    // m_profileSheet is null.
    m_profileSheet->present();
}
