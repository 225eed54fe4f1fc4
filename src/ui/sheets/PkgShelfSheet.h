#pragma once

#include "ThemedSheet.h"
#include "async/Async.h"
#include "models/ShelfPkg.h"
#include "models/Ticket.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

class QvApi;
class QLabel;
class QVBoxLayout;
class PkgRow;
class SheetButton;
class ShelfChip;

// Installs one package from a shelf on one or more phones, one phone after the other, and
// reports one result line through onDone. Never closes itself.
//
// Loads are not cancelled, but only the newest one may fill the table: a slow reply for a shelf
// the user has already left is dropped, so nothing is installed from the wrong shelf. An install
// run is not tied to the sheet: removed meanwhile, it still finishes and still calls onDone.
class PkgShelfSheet : public ThemedSheet
{
    Q_OBJECT
public:
    struct Shelf
    {
        QString key;   // sent to the server
        QString label; // shown
    };

    // api null: the process-wide client.
    PkgShelfSheet(QvApi *api, ThemeStore *theme, Ticket ticket, QList<qint64> deviceIds, bool isStaff,
                  std::function<void(const QString &)> onDone, std::function<void()> onCancel,
                  QWidget *parent = nullptr);
    ~PkgShelfSheet() override;

    static QList<Shelf> shelves(bool isStaff);
    static QString title(qsizetype phoneCount);

    QString shelf() const { return m_shelf; }
    QList<ShelfPkg> rows() const { return m_rows; }
    std::optional<QString> picked() const { return m_picked; }
    QString status() const { return m_status; }
    // A load of the shown shelf or an install is running.
    bool busy() const { return m_loading || m_installing; }

    // Pressing a chip: shows that shelf and loads it (also when it is already shown).
    void chooseShelf(const QString &key);
    // Pressing a row.
    void pick(const QString &key);
    void startLoad();
    void startInstall();
    // Shows a shelf filled as a finished load would, without any request (fixture pictures);
    // showing the sheet then starts no load of its own.
    void applyListing(const QString &shelf, const QList<ShelfPkg> &rows);

    QList<ShelfChip *> chips() const { return m_chips; }
    QList<PkgRow *> rowWidgets() const { return m_rowWidgets; }
    SheetButton *refreshButton() const { return m_refresh; }
    SheetButton *installButton() const { return m_install; }
    SheetButton *cancelButton() const { return m_cancel; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QLabel *emptyLabel() const { return m_empty; }

    static constexpr int sheetWidth = 520;
    static constexpr int listHeight = 280;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> install();
    void setStatus(const QString &status);
    void rebuildRows();
    void refresh();

    QPointer<QvApi> m_api;
    Ticket m_ticket;
    QList<qint64> m_deviceIds;
    bool m_isStaff;
    std::function<void(const QString &)> m_onDone;
    std::function<void()> m_onCancel;

    QString m_shelf = QStringLiteral("public");
    QList<ShelfPkg> m_rows;
    std::optional<QString> m_picked;
    QString m_status;
    bool m_loading = false;
    bool m_installing = false;
    bool m_loadedOnce = false;
    Generation m_loadGen;

    QList<ShelfChip *> m_chips;
    SheetButton *m_refresh = nullptr;
    QLabel *m_statusLabel = nullptr;
    QVBoxLayout *m_table = nullptr;
    QLabel *m_empty = nullptr;
    QList<PkgRow *> m_rowWidgets;
    SheetButton *m_cancel = nullptr;
    SheetButton *m_install = nullptr;
};
