/*
 * Lets the user choose an app installed on the first phone and sends a run or uninstall command to
 * the phones one after another. load() fetches the apps, shows them, then fetches their icon
 * addresses and rebuilds the rows; the pictures themselves arrive later through iconFetched. act()
 * sends the picked or typed bundle id and stops at the first failure. Both coroutines report
 * through setStatus and setBusy. Rows are thrown away and rebuilt, so whatever a row shows must be
 * recoverable from m_rows, m_icons, m_picked and the icon loader's cache.
 */
#include "AppPickSheet.h"

#include "AppIconLoader.h"
#include "AppPickRow.h"
#include "SheetButton.h"
#include "api/QvApi.h"
#include "async/Async.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

AppPickSheet::AppPickSheet(QvApi *api, ThemeStore *theme, Ticket ticket, QList<qint64> deviceIds,
                           Purpose purpose, std::function<void(const QString &)> onDone,
                           std::function<void()> onCancel, QWidget *parent, AppIconLoader *icons)
    : ThemedSheet(theme, sheetWidth, 12, parent), m_api(api ? api : QvApi::shared()),
      m_iconLoader(icons ? icons : AppIconLoader::shared()), m_ticket(std::move(ticket)),
      m_deviceIds(std::move(deviceIds)), m_purpose(purpose), m_onDone(std::move(onDone)),
      m_onCancel(std::move(onCancel))
{
    setWindowTitle(title(purpose));
    body()->addWidget(makeTitle(title(purpose)));
    // The id and count come from the members, because the deviceIds parameter has already been
    // moved from.
    body()->addWidget(
        makeLabel(subtitle(firstId(), m_deviceIds.size()), 12, QFont::Normal, Tone::secondary, true));

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(6);
    m_search = makeField(QStringLiteral("搜索应用名 / 包名"));
    m_refresh = new SheetButton(theme, QStringLiteral("刷新"), [this] { startLoad(); });
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_refresh);
    body()->addLayout(searchRow);

    m_statusLabel = makeLabel(QString(), 12, QFont::Normal, Tone::secondary, true);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    m_statusLabel->setVisible(false);
    body()->addWidget(m_statusLabel);

    m_list = new QWidget;
    m_listStack = new QVBoxLayout(m_list);
    m_listStack->setContentsMargins(0, 0, 0, 0);
    m_listStack->setSpacing(2);
    // The stack holds the placeholder, then the rows, then the stretch. rebuildRows inserts right
    // after the placeholder, so the stretch stays last and keeps a short list at the top.
    m_placeholder = makeLabel(QString(), 12, QFont::Normal, Tone::secondary, true);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setMinimumHeight(120);
    m_listStack->addWidget(m_placeholder);
    m_listStack->addStretch(1);
    body()->addWidget(makeScrollList(listHeight, m_list));

    m_manualField = makeField(QStringLiteral("手输包名（列表里没有时）"));
    body()->addWidget(m_manualField);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new SheetButton(theme, QStringLiteral("取消"), [this] {
        if (m_onCancel)
            m_onCancel();
    });
    // Created without a title; refreshButtons at the end of the constructor sets the one that fits
    // the purpose.
    m_submit = new SheetButton(theme, QString(), [this] { startAct(); });
    m_submit->setDefaultLook(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_submit);
    body()->addLayout(buttons);
    setDefaultButton(m_submit);

    connect(m_search, &QLineEdit::textChanged, this, &AppPickSheet::setQuery);
    connect(m_manualField, &QLineEdit::textChanged, this, &AppPickSheet::setManual);
    connect(this, &QvSheet::cancelRequested, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    if (m_iconLoader)
        connect(m_iconLoader, &AppIconLoader::finished, this, &AppPickSheet::iconFetched);
    // These two touch the list, the placeholder and the buttons, so they must come after all of
    // those are built.
    rebuildRows();
    refreshButtons();
}

AppPickSheet::~AppPickSheet() = default;

QString AppPickSheet::title(Purpose purpose)
{
    return purpose == Purpose::uninstall ? QStringLiteral("卸载应用") : QStringLiteral("启动应用");
}

QString AppPickSheet::subtitle(qint64 firstId, qsizetype count)
{
    // For first id 7 and 3 phones the text names device 7 and adds that the command goes to 3;
    // with fewer than two phones the second clause is left out.
    QString text = QStringLiteral("列表按设备 %1 的已装应用").arg(firstId);
    if (count >= 2)
        text += QStringLiteral("，将对已选 %1 台执行").arg(count);
    return text + QStringLiteral("。");
}

QString AppPickSheet::doneText(Purpose purpose, const QString &bundle)
{
    return title(purpose) + QStringLiteral("已下发 · ") + bundle;
}

QString AppPickSheet::countText(const QList<DeviceAppItem> &rows, Purpose purpose)
{
    // Apps the purpose hides are not counted: the number is what the user can pick from.
    const qsizetype n = filter(rows, purpose, QString()).size();
    return n > 0 ? QStringLiteral("%1 个应用").arg(n) : QString();
}

QList<DeviceAppItem> AppPickSheet::filter(const QList<DeviceAppItem> &rows, Purpose purpose,
                                          const QString &query)
{
    const QString q = query.trimmed().toLower();
    QList<DeviceAppItem> out;
    for (const DeviceAppItem &app : rows) {
        const bool qualifies = purpose == Purpose::uninstall ? app.canUninstall : app.visible;
        if (!qualifies)
            continue;
        // The match is one plain substring over name, space and bundle id: "mail com" finds an app
        // named Mail with bundle id com.example, while "com mail" does not.
        if (q.isEmpty() || (app.name + u' ' + app.bundle).toLower().contains(q))
            out.append(app);
    }
    return out;
}

void AppPickSheet::showEvent(QShowEvent *event)
{
    ThemedSheet::showEvent(event);
    if (!m_loadedOnce) {
        // Set before the load starts, so hiding and showing the sheet while it runs does not start
        // a second one.
        m_loadedOnce = true;
        startLoad();
    }
}

void AppPickSheet::setQuery(const QString &query)
{
    // When called from code, setText fires textChanged and re-enters this method, which stores the
    // query and rebuilds the rows. The outer call then finds the query unchanged and returns, so
    // the rows are rebuilt once.
    if (m_search->text() != query)
        m_search->setText(query);
    if (query == m_query)
        return;
    m_query = query;
    rebuildRows();
}

void AppPickSheet::setManual(const QString &manual)
{
    if (m_manualField->text() != manual)
        m_manualField->setText(manual);
    m_manual = manual;
    refreshButtons();
}

void AppPickSheet::pick(const QString &bundle)
{
    // The pick is stored by bundle id and not by row, so it survives each rebuild, including one
    // where the search hides its row.
    m_picked = bundle;
    for (AppPickRow *row : std::as_const(m_rowWidgets))
        row->setPicked(row->app().bundle == bundle);
    refreshButtons();
}

void AppPickSheet::startLoad()
{
    // load() does not clear the busy state itself when an exception leaves it, so the callback
    // does that along with showing the text.
    Async::spawn(this, load(), [this](const QString &text) {
        setStatus(text);
        setBusy(false);
    });
}

void AppPickSheet::applyListing(const QList<DeviceAppItem> &rows, const QMap<QString, QUrl> &icons)
{
    m_loadedOnce = true;
    m_rows = rows;
    m_icons = icons;
    setStatus(countText(rows, m_purpose));
    rebuildRows();
    setBusy(false);
}

void AppPickSheet::startAct()
{
    Async::spawn(this, act(), [this](const QString &text) {
        setStatus(text);
        setBusy(false);
    });
}

QCoro::Task<> AppPickSheet::load()
{
    // The sheet can be destroyed during either co_await. The locals live in the coroutine frame
    // and stay usable; members may be touched after an await only once self has been checked.
    QPointer<AppPickSheet> self(this);
    const QPointer<QvApi> api = m_api;
    const Ticket ticket = m_ticket;
    const qint64 id = firstId();
    if (!api)
        co_return;
    // Set only after the client check, so the early return above cannot leave the sheet busy.
    setBusy(true);
    QList<DeviceAppItem> apps;
    QString failure;
    bool ok = false;
    try {
        apps = co_await api->listDeviceApps(ticket, id);
        ok = true;
    } catch (...) {
        // Only noted here; showing it needs members, which have to wait for the self check below.
        failure = Async::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!ok) {
        // The list empties; earlier icons stay; the manual field still works.
        m_rows.clear();
        setStatus(failure);
        rebuildRows();
        setBusy(false);
        co_return;
    }
    // The apps appear before their icon addresses are asked for, so the list does not wait for
    // them. This first rebuild still uses the addresses of the previous load.
    m_rows = apps;
    setStatus(countText(apps, m_purpose));
    rebuildRows();

    QStringList bundles;
    for (const DeviceAppItem &app : std::as_const(apps))
        bundles.append(app.bundle);
    // If the client went away during the first await, this stays empty and replaces the earlier
    // addresses.
    QMap<QString, QUrl> icons;
    if (api)
        icons = co_await api->appIconUrls(ticket, id, bundles);
    if (!self)
        co_return;
    m_icons = icons;
    // Rows get their pictures only while being built, so new addresses need a second rebuild.
    rebuildRows();
    setBusy(false);
}

QCoro::Task<> AppPickSheet::act()
{
    // A picked row wins over the hand-typed field.
    const QString bundle = m_picked.value_or(m_manual).trimmed();
    // The submit button is disabled without a bundle id, but startAct is public and can be called
    // regardless.
    if (bundle.isEmpty())
        co_return;
    // Everything the run needs is copied: it goes on when the sheet goes away.
    QPointer<AppPickSheet> self(this);
    const QPointer<QvApi> api = m_api;
    const Ticket ticket = m_ticket;
    const QList<qint64> ids = m_deviceIds;
    const Purpose purpose = m_purpose;
    const std::function<void(const QString &)> onDone = m_onDone;
    setBusy(true);
    // One phone is awaited before the next is asked. With ids 1, 2, 3 and a failure on 2, phone 1
    // has run the command, 3 is never contacted and onDone is not called.
    for (const qint64 id : ids) {
        QString failure;
        // Checked for each phone, because the client may go away while an earlier one is awaited.
        if (!api) {
            failure = QStringLiteral("客户端已关闭");
        } else {
            try {
                if (purpose == Purpose::uninstall)
                    co_await api->uninstallApp(ticket, id, bundle);
                else
                    co_await api->runApp(ticket, id, bundle);
            } catch (...) {
                failure = Async::errorText(std::current_exception());
            }
        }
        if (!failure.isEmpty()) {
            // The remaining phones get nothing; the user may retry from the first one.
            if (self) {
                self->setStatus(failure);
                self->setBusy(false);
            }
            co_return;
        }
    }
    // Called through the copy and outside any self check, so the result is reported even when the
    // sheet is gone.
    if (onDone)
        onDone(doneText(purpose, bundle));
    // onDone may have removed the sheet.
    if (self)
        self->setBusy(false);
}

void AppPickSheet::setBusy(bool busy)
{
    m_busy = busy;
    // The text is set even while the placeholder is hidden; rebuildRows decides whether it shows.
    m_placeholder->setText(busy ? QStringLiteral("加载中")
                                : QStringLiteral("没拉到这台的应用列表。可以在下面手输包名。"));
    refreshButtons();
}

void AppPickSheet::setStatus(const QString &status)
{
    m_status = status;
    m_statusLabel->setText(status);
    m_statusLabel->setVisible(!status.isEmpty());
}

void AppPickSheet::refreshButtons()
{
    // Everything here derives from m_busy, m_picked and m_manual, so each change of one of them
    // must be followed by this call. A typed text of spaces only does not enable submission.
    m_refresh->setEnabled(!m_busy);
    m_submit->setTitle(
        m_busy ? QStringLiteral("下发中")
               : (m_purpose == Purpose::uninstall ? QStringLiteral("卸载选中") : QStringLiteral("启动选中")));
    m_submit->setEnabled(!m_busy && (m_picked || !m_manual.trimmed().isEmpty()));
}

void AppPickSheet::rebuildRows()
{
    for (AppPickRow *row : std::as_const(m_rowWidgets)) {
        // deleteLater keeps the old row alive until control returns to the event loop, so it is
        // taken out of the layout and hidden at once.
        m_listStack->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rowWidgets.clear();
    const QList<DeviceAppItem> shown = filtered();
    m_placeholder->setVisible(shown.isEmpty());
    ThemeStore *theme = themeStore();
    int at = m_listStack->indexOf(m_placeholder) + 1;
    for (const DeviceAppItem &app : shown) {
        auto *row = new AppPickRow(theme, app);
        // An empty m_picked equals no bundle id, so nothing is tinted before the first pick.
        row->setPicked(m_picked == app.bundle);
        // The bundle id is captured by value: app refers into the local list, which ends with this
        // method.
        row->setAction([this, bundle = app.bundle] { pick(bundle); });
        connect(row, &AppPickRow::doubleClicked, this, [this, bundle = app.bundle] {
            pick(bundle);
            // While a load or a command is running, a double click only picks the row.
            if (!m_busy)
                startAct();
        });
        const QUrl url = m_icons.value(app.bundle);
        // A cached picture is set at once; otherwise iconFetched delivers it later. An address
        // whose fetch failed is neither cached nor in flight, so the next rebuild requests it
        // again.
        if (url.isValid() && m_iconLoader) {
            const QImage image = m_iconLoader->cached(url);
            if (image.isNull())
                m_iconLoader->request(url);
            else
                row->setIcon(image);
        }
        m_listStack->insertWidget(at++, row);
        m_rowWidgets.append(row);
    }
}

void AppPickSheet::iconFetched(const QUrl &url)
{
    if (!m_iconLoader)
        return;
    const QImage image = m_iconLoader->cached(url);
    // The signal also follows a failed fetch; the row then keeps its letter.
    if (image.isNull())
        return;
    for (AppPickRow *row : std::as_const(m_rowWidgets)) {
        // The loader may serve other users too, so a picture goes only to rows whose own address
        // matches; several rows may share one.
        if (m_icons.value(row->app().bundle) == url)
            row->setIcon(image);
    }
}
