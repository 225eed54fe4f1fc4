/*
 * Lays out the devices page as one vertical stack and keeps it in step with the page model and the
 * window registry. The constructor makes the model, then the commands that act on it, then the
 * widgets, which read the first and call the second. Clicks travel from a widget to the commands
 * or the model, and changes come back as signals. The sync methods take no data from those signals
 * but read the present state again, so they can run repeatedly and in any order once the widgets
 * exist.
 */
#include "DevicesPageView.h"

// The presentations hold QvSheet pointers, and QvSheet holds button pointers: both whole first.
#include <QAbstractButton>

#include "common/QvSheet.h"

#include "CastWindowsAccess.h"
#include "DeviceTableView.h"
#include "DevicesCommandRow.h"
#include "DevicesEmptyState.h"
#include "DevicesPageCommands.h"
#include "DevicesPageHeader.h"
#include "DevicesPageModel.h"
#include "DevicesPagePresentations.h"
#include "FolderRail.h"
#include "WallView.h"
#include "async/Async.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"
#include "legal/SoftShadow.h"
#include "session/SessionStore.h"
#include "shell/ShellNav.h"
#include "windows/CastWindowManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The toolbar's card: radius 16, the card fill, a soft shadow and the theme's outline.
class ToolbarCard : public QWidget
{
public:
    ToolbarCard(ThemeStore *theme, QWidget *parent) : QWidget(parent), m_theme(theme, this)
    {
        // Room for the shadow below the card, outside the padding.
        setContentsMargins(0, 0, 0, 0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QvPalette &p = m_theme.palette();
        const bool dark = p.isDark();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The shadow is black at alpha 51 in the dark theme and 12 in the light one: 0.05 × 255 is
        // 12.75, and int cuts the fraction off. It is drawn before the fill, which has to lie on
        // top of it.
        m_shadow.paint(painter, rect(), 16, 12, QPoint(0, 4),
                       QColor(0, 0, 0, int((dark ? 0.2 : 0.05) * 255)));
        // Half a pixel comes off each side because the one-pixel outline straddles the path; this
        // way it lies on whole pixels and inside the widget.
        const QPainterPath shape =
            ChromePaint::continuousRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16);
        painter.fillPath(shape, dark ? QColor(30, 37, 48) : QColor(Qt::white));
        if (!dark) {
            painter.setPen(QPen(QColor(232, 227, 218), 1));
            painter.drawPath(shape);
        }
    }

private:
    ThemeBinding m_theme;
    SoftShadow m_shadow;
};

} // namespace

DevicesPageView::DevicesPageView(const AppContext &ctx, QWidget *parent)
    : DevicesPageView(ctx, parent, Seams{})
{}

DevicesPageView::DevicesPageView(const AppContext &ctx, QWidget *parent, Seams seams)
    : QWidget(parent), m_ctx(ctx)
{
    setObjectName(u"devicesPage"_s);
    DevicesWindowAccess *windows = seams.windows;
    // Windows given through the seams win and stay the caller's. Otherwise the page wraps the
    // context's registry in an adapter it owns. With neither, the commands are built with null.
    if (!windows && ctx.windows) {
        m_ownWindows = std::make_unique<CastWindowsAccess>(ctx.windows);
        windows = m_ownWindows.get();
    }
    m_model = new DevicesPageModel(ctx, seams.settings, this);
    m_commands = new DevicesPageCommands(m_model, ctx, windows, this);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(QvPalette::pagePad, QvPalette::pagePad, QvPalette::pagePad, QvPalette::pagePad);
    col->setSpacing(14);

    m_header = new DevicesPageHeader(m_model, ctx.theme, this);
    col->addWidget(m_header);

    auto *toolbar = new ToolbarCard(ctx.theme, this);
    auto *rows = new QVBoxLayout(toolbar);
    rows->setContentsMargins(14, 14, 14, 14);
    rows->setSpacing(10);
    m_commandRow = new DevicesCommandRow(m_commands, ctx.theme, toolbar);
    m_viewRow = new DevicesViewRow(
        m_model, ctx.theme, [this] { refreshLists(); }, toolbar);
    rows->addWidget(m_commandRow);
    rows->addWidget(m_viewRow);
    col->addWidget(toolbar);

    m_banner = new QLabel(this);
    m_banner->setObjectName(u"devicesBanner"_s);
    m_banner->setFont(QvFont::px(12));
    m_banner->setTextFormat(Qt::PlainText);
    m_banner->hide();
    // The colour sits in the label's own palette, so a theme change has to set it again; this runs
    // once now and then on each change.
    const auto tintBanner = [this] {
        QPalette pal = m_banner->palette();
        pal.setColor(QPalette::WindowText, m_ctx.palette().primary());
        m_banner->setPalette(pal);
    };
    tintBanner();
    if (ctx.theme)
        connect(ctx.theme, &ThemeStore::changed, m_banner, tintBanner);
    col->addWidget(m_banner);

    auto *main = new QHBoxLayout;
    main->setSpacing(12);
    m_railColumn = new QWidget(this);
    m_railColumn->setObjectName(u"devicesRailColumn"_s);
    auto *railLayout = new QVBoxLayout(m_railColumn);
    railLayout->setContentsMargins(0, 0, 0, 0);
    main->addWidget(m_railColumn);

    m_pane = new QStackedWidget(this);
    m_wall = new WallView(ctx, m_model, m_pane);
    // The navigator pointer is copied into the action because ctx refers to the caller's object,
    // which may be gone by the time of a click.
    m_empty = new DevicesEmptyView(
        m_model, ctx.theme,
        [nav = ctx.nav] {
            if (nav)
                nav->navigate(ShellPage::buy);
        },
        m_pane);
    m_table = new DeviceTableView(ctx, m_model, m_pane);
    m_pane->addWidget(m_wall);
    m_pane->addWidget(m_empty);
    m_pane->addWidget(m_table);
    main->addWidget(m_pane, 1);
    col->addLayout(main, 1);

    // Wall and table share these two handlers, so a device opens the same way from either. The
    // local name hides the method inside the lambda, hence this->open.
    const auto open = [this](const DeviceItem &d) { this->open(d); };
    const auto act = [this](DeviceCardAction a, const DeviceItem &d) { m_commands->handle(a, d); };
    m_wall->setOnOpen(open);
    m_wall->setOnAction(act);
    m_table->setOnOpen(open);
    m_table->setOnAction(act);
    m_table->setOnSnap([this](const DeviceItem &d) { m_commands->snap(d); });

    m_presentations = new DevicesPagePresentations(m_commands, ctx.api, ctx.theme, this);

    connect(m_model, &DevicesPageModel::bannerChanged, this, [this](const QString &text) {
        m_banner->setText(text);
        m_banner->setVisible(!text.isEmpty());
    });
    connect(m_model, &DevicesPageModel::rowsChanged, this, &DevicesPageView::syncPane);
    connect(m_model, &DevicesPageModel::fieldsChanged, this, [this] {
        syncPane();
        syncRail();
    });
    connect(m_model, &DevicesPageModel::onWallChanged, this, &DevicesPageView::syncPane);
    connect(m_model, &DevicesPageModel::railsChanged, this, &DevicesPageView::syncPane);
    if (ctx.windows) {
        connect(ctx.windows, &CastWindowManager::openIdsChanged, this, &DevicesPageView::syncWindows);
        connect(ctx.windows, &CastWindowManager::groupInfoChanged, this, &DevicesPageView::syncWindows);
    }
    // The signals connected above tell only of later changes, so the first state is pulled in by
    // hand.
    syncWindows();
    syncRail();
    syncPane();
}

DevicesPageView::~DevicesPageView() = default;

void DevicesPageView::open(const DeviceItem &device)
{
    m_commands->open(device);
}

QWidget *DevicesPageView::currentPane() const
{
    return m_pane->currentWidget();
}

void DevicesPageView::refreshLists()
{
    // Every click starts its own refresh; failures are the session's to show.
    if (SessionStore *s = m_ctx.session)
        Async::spawn(s, s->refreshDevicesAndThumbs());
}

void DevicesPageView::syncWindows()
{
    if (!m_ctx.windows) {
        m_header->setWindows({}, 0);
        return;
    }
    m_header->setWindows(m_ctx.windows->groupInfo(), int(m_ctx.windows->openIds().size()));
}

void DevicesPageView::syncPane()
{
    const bool table = m_model->showTable();
    // The wall stays active in wall mode even when it has no rows and the empty state stands in
    // front; only the table switches it off.
    m_wall->setActive(!table);
    QWidget *want = table ? static_cast<QWidget *>(m_table)
                          : (m_model->rows().isEmpty() ? static_cast<QWidget *>(m_empty) : m_wall);
    if (want == m_empty)
        m_empty->refresh();
    if (m_pane->currentWidget() != want)
        m_pane->setCurrentWidget(want);
    m_railColumn->setVisible(!table);
}

void DevicesPageView::syncRail()
{
    // 1 is personal, 2 staff, 0 neither, and personal wins if both hold. m_railRole starts at -1,
    // which equals none of these, so the first call gets past the check below; later calls with
    // the same role leave the rail as it is.
    const int role = m_model->isPersonal() ? 1 : (m_model->isStaff() ? 2 : 0);
    if (role == m_railRole)
        return;
    m_railRole = role;
    m_railColumn->setFixedWidth(role == 1 ? personalRailWidth : otherRailWidth);
    // The pointer is null on the first call, where this does nothing. It is cleared before the new
    // rail is chosen because role 0 builds none, and rail() must then return null and not the
    // deleted widget. Deletion also takes the old rail out of the column's layout.
    delete m_rail;
    m_rail = nullptr;
    if (role == 1)
        m_rail = new FolderRail(m_ctx, m_model, m_commands, m_railColumn);
    else if (role == 2)
        m_rail = new StaffRail(m_ctx, m_model, m_railColumn);
    if (m_rail)
        m_railColumn->layout()->addWidget(m_rail);
}
