/*
 * Lists the packages of a chosen shelf and installs the picked one on the given phones. Showing
 * the sheet, a chip or the refresh button starts load(), which replaces the rows and drops a pick
 * they no longer contain; pick() then enables the install button, which starts install(). Both are
 * coroutines that may outlive the sheet, so they copy what they need before the first await and
 * check a QPointer before touching members again. State lives in the members, and refresh() and
 * rebuildRows() bring the widgets in line with it.
 */
#include "PkgShelfSheet.h"

#include "PkgShelfParts.h"
#include "SheetButton.h"
#include "api/QvApi.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

PkgShelfSheet::PkgShelfSheet(QvApi *api, ThemeStore *theme, Ticket ticket, QList<qint64> deviceIds,
                             bool isStaff, std::function<void(const QString &)> onDone,
                             std::function<void()> onCancel, QWidget *parent)
    : ThemedSheet(theme, sheetWidth, 12, parent), m_api(api ? api : QvApi::shared()),
      m_ticket(std::move(ticket)), m_deviceIds(std::move(deviceIds)), m_isStaff(isStaff),
      m_onDone(std::move(onDone)), m_onCancel(std::move(onCancel))
{
    // Reads the member because the deviceIds parameter has already been moved from.
    setWindowTitle(title(m_deviceIds.size()));
    body()->addWidget(makeTitle(title(m_deviceIds.size())));

    auto *shelfRow = new QHBoxLayout;
    shelfRow->setSpacing(6);
    for (const Shelf &s : shelves(isStaff)) {
        // The key is captured by value, as the shelf list lives only for the duration of this
        // loop.
        auto *chip = new ShelfChip(theme, s.key, s.label, [this, key = s.key] { chooseShelf(key); });
        shelfRow->addWidget(chip, 0, Qt::AlignVCenter);
        m_chips.append(chip);
    }
    shelfRow->addStretch(1);
    m_refresh = new SheetButton(theme, QStringLiteral("刷新"), [this] { startLoad(); });
    shelfRow->addWidget(m_refresh, 0, Qt::AlignVCenter);
    body()->addLayout(shelfRow);

    m_statusLabel = makeLabel(QString(), 12, QFont::Normal, Tone::secondary, true);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    m_statusLabel->setVisible(false);
    body()->addWidget(m_statusLabel);

    auto *table = new QWidget;
    m_table = new QVBoxLayout(table);
    m_table->setContentsMargins(0, 0, 0, 0);
    m_table->setSpacing(2);
    m_table->addWidget(new PkgHeader(theme));
    m_empty = makeLabel(QString(), 12, QFont::Normal, Tone::secondary, true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(120);
    m_table->addWidget(m_empty);
    // The stretch stays last: rebuildRows() inserts rows between m_empty and it, which keeps a
    // short list at the top.
    m_table->addStretch(1);
    body()->addWidget(makeScrollList(listHeight, table));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new SheetButton(theme, QStringLiteral("取消"), [this] {
        // A running install goes on and still reports through onDone.
        if (m_onCancel)
            m_onCancel();
    });
    m_install = new SheetButton(theme, QStringLiteral("安装"), [this] { startInstall(); });
    m_install->setDefaultLook(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_install);
    body()->addLayout(buttons);
    setDefaultButton(m_install);
    connect(this, &QvSheet::cancelRequested, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    // Has to come last, because refresh() uses the chips, both buttons and the empty label. With
    // no pick yet, it leaves the install button disabled.
    rebuildRows();
    refresh();
}

PkgShelfSheet::~PkgShelfSheet() = default;

QList<PkgShelfSheet::Shelf> PkgShelfSheet::shelves(bool isStaff)
{
    // The sheet's initial shelf, "public", is in the list for staff and others alike, so one chip
    // is highlighted from the start.
    QList<Shelf> list{{QStringLiteral("base"), QStringLiteral("平台基础")},
                      {QStringLiteral("public"), QStringLiteral("本租户公共")}};
    if (isStaff)
        list.append({QStringLiteral("mine"), QStringLiteral("我的")});
    return list;
}

QString PkgShelfSheet::title(qsizetype phoneCount)
{
    return QStringLiteral("安装到 %1 台").arg(phoneCount);
}

void PkgShelfSheet::showEvent(QShowEvent *event)
{
    ThemedSheet::showEvent(event);
    // Only the first show loads; hiding and showing the sheet again keeps the rows it has.
    if (!m_loadedOnce) {
        m_loadedOnce = true;
        startLoad();
    }
}

void PkgShelfSheet::chooseShelf(const QString &key)
{
    // Set before startLoad(), because load() copies m_shelf when it starts. The highlight moves at
    // once, while the old rows stay until the reply arrives.
    m_shelf = key;
    refresh();
    startLoad();
}

void PkgShelfSheet::pick(const QString &key)
{
    m_picked = key;
    // Rows are matched by key, so the previous row loses its mark in the same pass.
    for (PkgRow *row : std::as_const(m_rowWidgets))
        row->setPicked(row->pkg().key == key);
    refresh();
}

void PkgShelfSheet::startLoad()
{
    // A QCoro task runs from the call up to its first suspension, so the shelf is read and the
    // buttons are updated before startLoad() returns.
    Async::spawn(this, load(), [this](const QString &text) {
        setStatus(text);
        m_loading = false;
        refresh();
    });
}

void PkgShelfSheet::applyListing(const QString &shelf, const QList<ShelfPkg> &rows)
{
    m_loadedOnce = true;
    // Makes any load still in flight outdated, so its late reply cannot replace this listing.
    m_loadGen.next();
    m_loading = false;
    m_shelf = shelf;
    m_rows = rows;
    setStatus(rows.isEmpty() ? QString() : QStringLiteral("%1 个包").arg(rows.size()));
    rebuildRows();
    refresh();
}

void PkgShelfSheet::startInstall()
{
    Async::spawn(this, install(), [this](const QString &text) {
        setStatus(text);
        m_installing = false;
        refresh();
    });
}

QCoro::Task<> PkgShelfSheet::load()
{
    QPointer<PkgShelfSheet> self(this);
    const QPointer<QvApi> api = m_api;
    const Ticket ticket = m_ticket;
    const QString shelf = m_shelf;
    // Taking a new number outdates every earlier load. If "mine" is pressed while "base" is
    // loading, the "base" reply is dropped and leaves m_loading alone, because the "mine" load is
    // still running and clears it itself.
    const quint64 gen = m_loadGen.next();
    if (!api)
        co_return;
    // Rows and status stay as they are while the request runs.
    m_loading = true;
    refresh();
    QList<ShelfPkg> pkgs;
    QString failure;
    bool ok = false;
    // The error is only kept as text here. The sheet may have been destroyed during the await, so
    // no member may be touched before the check that follows.
    try {
        pkgs = co_await api->listPkgs(ticket, shelf);
        ok = true;
    } catch (...) {
        failure = Async::errorText(std::current_exception());
    }
    // Gone, or a newer load (another shelf, or a refresh) owns the table now.
    if (!self || !m_loadGen.isCurrent(gen))
        co_return;
    if (ok) {
        m_rows = pkgs;
        // A refresh keeps the pick if its key is still listed. With "a" picked and a reply holding
        // only "b" and "c", the pick is cleared and the install button goes off until a row is
        // pressed.
        const bool listed = m_picked && std::any_of(pkgs.cbegin(), pkgs.cend(),
                                                    [&](const ShelfPkg &p) { return p.key == *m_picked; });
        if (!listed)
            m_picked.reset();
        setStatus(pkgs.isEmpty() ? QString() : QStringLiteral("%1 个包").arg(pkgs.size()));
    } else {
        // The pick survives a failed load.
        m_rows.clear();
        setStatus(failure);
    }
    // Cleared before refresh(), which reads busy() to set the buttons and texts. The pick is
    // settled by now too, so rebuildRows() marks the right row.
    m_loading = false;
    rebuildRows();
    refresh();
}

QCoro::Task<> PkgShelfSheet::install()
{
    if (!m_picked)
        co_return;
    // Read once: picking another row meanwhile changes nothing for this run.
    const QString key = *m_picked;
    // The loop works on these copies, so it can carry on for the remaining phones after the sheet
    // is gone.
    QPointer<PkgShelfSheet> self(this);
    const QPointer<QvApi> api = m_api;
    const Ticket ticket = m_ticket;
    const QList<qint64> ids = m_deviceIds;
    const QList<ShelfPkg> rowsAtStart = m_rows;
    const std::function<void(const QString &)> onDone = m_onDone;
    m_installing = true;
    refresh();
    for (const qint64 id : ids) {
        QString failure;
        // Checked anew for each phone, since the client can disappear between two requests.
        if (!api) {
            failure = QStringLiteral("客户端已关闭");
        } else {
            try {
                co_await api->installPkg(ticket, id, key);
            } catch (...) {
                failure = Async::errorText(std::current_exception());
            }
        }
        // The first failure ends the run with a single report. For phones 11, 12 and 13 with a
        // failure on 12, phone 11 keeps its install, 13 gets no request, and onDone names #12.
        if (!failure.isEmpty()) {
            // The phones after it are skipped; nothing is undone.
            if (onDone)
                onDone(QStringLiteral("安装失败 · #%1 · %2").arg(id).arg(failure));
            if (self) {
                self->m_installing = false;
                self->refresh();
            }
            co_return;
        }
    }
    // Named after the row of the table now shown, else by its key.
    const QList<ShelfPkg> rows = self ? self->m_rows : rowsAtStart;
    QString name = key;
    for (const ShelfPkg &p : rows) {
        if (p.key == key) {
            name = p.name;
            break;
        }
    }
    // Reached only when no phone failed, so the number of ids is also the number of phones served.
    if (onDone)
        onDone(QStringLiteral("已下发安装 · %1 · %2 台").arg(name).arg(ids.size()));
    // onDone may have removed the sheet.
    if (self) {
        self->m_installing = false;
        self->refresh();
    }
}

void PkgShelfSheet::setStatus(const QString &status)
{
    m_status = status;
    m_statusLabel->setText(status);
    // Hidden when empty, so the layout reserves no space for a blank line.
    m_statusLabel->setVisible(!status.isEmpty());
}

void PkgShelfSheet::refresh()
{
    // Derives the widgets' look from m_shelf, m_rows, m_picked and the two busy flags; call it
    // after changing any of them.
    for (ShelfChip *chip : std::as_const(m_chips))
        chip->setCurrent(chip->key() == m_shelf);
    m_refresh->setEnabled(!busy());
    m_install->setTitle(busy() ? QStringLiteral("下发中") : QStringLiteral("安装"));
    m_install->setEnabled(!busy() && m_picked.has_value());
    m_empty->setText(busy() ? QStringLiteral("加载中") : QStringLiteral("这个货架是空的"));
    m_empty->setVisible(m_rows.isEmpty());
}

void PkgShelfSheet::rebuildRows()
{
    for (PkgRow *row : std::as_const(m_rowWidgets)) {
        // Deletion waits for the event loop, so the old row is taken out of the layout and hidden
        // now; otherwise it would stay visible among the new rows.
        m_table->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rowWidgets.clear();
    // The header is item 0 and m_empty item 1, so the first row goes in at 2 and each further row
    // after it, in list order.
    int at = m_table->indexOf(m_empty) + 1;
    for (const ShelfPkg &pkg : std::as_const(m_rows)) {
        auto *row = new PkgRow(themeStore(), pkg, [this, key = pkg.key] { pick(key); });
        // New widgets start unmarked, so the pick is applied again; an empty m_picked equals no
        // key.
        row->setPicked(m_picked == pkg.key);
        m_table->insertWidget(at++, row);
        m_rowWidgets.append(row);
    }
}
