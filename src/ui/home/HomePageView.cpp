/*
 * Lays out the home page and keeps it in step with the session, the navigation and the cast
 * windows. Their signals, and a timer that watches the date, lead to recompute and refresh methods
 * that read the current state and push it into the child widgets. User actions go the other way,
 * through the callbacks set in buildContent(), to navigation, selection or requests. Session and
 * navigation may be absent; the page then works with empty data.
 */
#include "HomePageView.h"

#include "HomeControls.h"
#include "HomeDeviceSection.h"
#include "HomeShortcuts.h"
#include "HomeStatsRow.h"
#include "api/QvApi.h"
#include "async/Clock.h"
#include "chrome/PageTitleRow.h"
#include "common/QvFont.h"
#include "common/QvSheet.h"
#include "session/SessionStore.h"
#include "sheets/PkgShelfSheet.h"
#include "shell/ShellNav.h"
#include "windows/CastWindowManager.h"

#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The day is looked at this often; only a new date costs anything.
constexpr int kDayCheckMs = 60 * 1000;
} // namespace

HomePageView::HomePageView(const AppContext &ctx, QWidget *parent) : HomePageView(ctx, Options{}, parent) {}

HomePageView::HomePageView(const AppContext &ctx, Options options, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_options(std::move(options)),
      m_theme(ctx.theme, this, [this] { applyTheme(); })
{
    setObjectName(QStringLiteral("homePage"));
    // Stored before buildContent() so that the device section, which receives m_ctx, gets the
    // resolved manager; the code below also uses m_ctx.windows directly.
    m_ctx.windows = windows();
    m_today = clockDate();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(buildContent());
    // QScrollArea::setWidget() turns this property on for its widget, so it has to be switched off
    // afterwards.
    m_scroll->widget()->setAutoFillBackground(false);
    outer->addWidget(m_scroll, 1);

    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("homeStatusLine"));
    m_status->setFont(QvFont::px(12, QFont::DemiBold));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setContentsMargins(10, 10, 10, 10);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A plain label paints no background; without this the Window colour set in applyTheme() would
    // not show.
    m_status->setAutoFillBackground(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->hide();
    outer->addWidget(m_status);

    if (SessionStore *store = m_ctx.session) {
        // A new list affects both the figures and the matches, whereas a new filter, connected
        // below, touches only the matches.
        connect(store, &SessionStore::devicesChanged, this, [this] {
            recomputeStats();
            recomputeMatches();
        });
        connect(store, &SessionStore::ticketChanged, this, &HomePageView::refreshStaff);
    }
    if (ShellNav *nav = m_ctx.nav) {
        connect(nav, &ShellNav::deviceFilterChanged, this, &HomePageView::recomputeMatches);
        connect(nav, &ShellNav::selectedDeviceIdsChanged, this, &HomePageView::refreshSelection);
    }
    connect(m_ctx.windows, &CastWindowManager::openIdsChanged, this, &HomePageView::refreshOpenWindows);

    m_dayTimer = new QTimer(this);
    m_dayTimer->setInterval(kDayCheckMs);
    connect(m_dayTimer, &QTimer::timeout, this, &HomePageView::noteClock);
    m_dayTimer->start();

    // The signals tell only of later changes, so the present state is pulled once here, after the
    // widgets have been made and m_today is set.
    refreshStaff();
    refreshSelection();
    recomputeStats();
    recomputeMatches();
    refreshOpenWindows();
    applyTheme();
}

HomePageView::~HomePageView() = default;

QWidget *HomePageView::buildContent()
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(QvPalette::pagePad, QvPalette::pagePad, QvPalette::pagePad, QvPalette::pagePad);
    stack->setSpacing(QvPalette::pageGap);
    stack->addWidget(
        new PageTitleRow(m_ctx.theme, QStringLiteral("工作台"), QStringLiteral("总览 · 办理 · 出画")));
    // The second callback reads m_stats when it runs, not now: with phones about to expire it
    // leads to renewal, otherwise to buying, in line with the two texts of tipTitle().
    m_statsRow = new HomeStatsRow(
        m_ctx.theme, [this] { navigate(ShellPage::renew); },
        [this] { navigate(m_stats.expiring > 0 ? ShellPage::renew : ShellPage::buy); });
    stack->addWidget(m_statsRow);
    m_shortcuts = new HomeShortcuts(m_ctx.theme, [this](ShellPage page) { navigate(page); });
    stack->addWidget(m_shortcuts);
    HomeCardGrid::Callbacks callbacks;
    callbacks.onOpen = [this](const DeviceItem &d) { open(d); };
    callbacks.onToggleSelect = [this](qint64 id) { toggleSelect(id); };
    callbacks.onAction = [this](DeviceCardAction a, const DeviceItem &d) { handle(a, d); };
    m_devices = new HomeDeviceSection(
        m_ctx, std::move(callbacks), [this] { navigate(ShellPage::devices); },
        [this] { navigate(ShellPage::buy); });
    stack->addWidget(m_devices);
    stack->addStretch(1);
    return content;
}

void HomePageView::applyTheme()
{
    const QvPalette &p = m_theme.palette();
    QPalette pal = m_status->palette();
    pal.setColor(QPalette::Window, p.cardFill());
    pal.setColor(QPalette::WindowText, p.primary());
    pal.setColor(QPalette::Text, p.primary());
    m_status->setPalette(pal);
}

QDate HomePageView::clockDate() const
{
    return (m_options.clock ? m_options.clock : Clock::system())->now().date();
}

// Runs on each timer tick but recounts only when the date differs: a phone with 8 days left
// yesterday has 7 today and starts to count. The matches do not depend on the day and are left
// alone.
void HomePageView::noteClock()
{
    const QDate date = clockDate();
    if (date == m_today)
        return;
    m_today = date;
    recomputeStats();
}

void HomePageView::recomputeStats()
{
    ++m_statsPasses;
    // A named empty list gives the reference below something that lives to the end of the method
    // when there is no session.
    const QList<DeviceItem> none;
    const QList<DeviceItem> &all = m_ctx.session ? m_ctx.session->devices() : none;
    m_stats = HomeDerived::stats(all, m_today, warnDays);
    m_statsRow->setStats(m_stats);
    m_statsRow->setCapNote(m_ctx.session ? m_ctx.session->devicesCapNote() : QString());
}

void HomePageView::recomputeMatches()
{
    ++m_filterPasses;
    const QList<DeviceItem> none;
    const QList<DeviceItem> &all = m_ctx.session ? m_ctx.session->devices() : none;
    m_filtered = HomeDerived::filtered(all, m_ctx.nav ? m_ctx.nav->deviceFilter() : QString());
    // Emptiness is judged on the unfiltered list, so a search without hits is told apart from an
    // account without phones.
    m_devices->setMatches(m_filtered, !all.isEmpty());
}

void HomePageView::refreshSelection()
{
    m_devices->grid()->setSelection(m_ctx.nav ? m_ctx.nav->selectedDeviceIds() : QSet<qint64>());
}

void HomePageView::refreshStaff()
{
    const std::optional<Ticket> t = ticket();
    // Without a ticket the user counts as not staff.
    m_devices->grid()->setStaff(t && t->role == Role::staff);
}

void HomePageView::refreshOpenWindows()
{
    m_statsRow->setOpenWindows(m_ctx.windows->openIds().size());
}

void HomePageView::setBanner(const QString &text)
{
    // Repeating the current text emits no signal; an empty text hides the line.
    if (text == m_banner)
        return;
    m_banner = text;
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
    emit bannerChanged(text);
}

void HomePageView::navigate(ShellPage page)
{
    if (m_ctx.nav)
        m_ctx.nav->navigate(page);
}

void HomePageView::toggleSelect(qint64 id)
{
    if (!m_ctx.nav)
        return;
    QSet<qint64> ids = m_ctx.nav->selectedDeviceIds();
    // remove() reports whether the id was there: 3 and 5 toggled with 5 leaves 3, and a second
    // toggle brings 5 back.
    if (!ids.remove(id))
        ids.insert(id);
    // The grid is not touched here; it follows through selectedDeviceIdsChanged and
    // refreshSelection().
    m_ctx.nav->setSelectedDeviceIds(ids);
}

std::optional<Ticket> HomePageView::ticket() const
{
    return m_ctx.session ? m_ctx.session->ticket() : std::nullopt;
}

QvApi *HomePageView::api() const
{
    // A client given in the context takes precedence over the shared one.
    return m_ctx.api ? m_ctx.api : QvApi::shared();
}

CastWindowManager *HomePageView::windows() const
{
    return m_ctx.windows ? m_ctx.windows : CastWindowManager::shared();
}
