#pragma once

#include "ThemedSheet.h"
#include "models/DeviceAppItem.h"
#include "models/Ticket.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

class QvApi;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class AppIconLoader;
class AppPickRow;
class SheetButton;

// Starts or uninstalls one app on one or more phones. Lists the apps of the first phone with
// icons, a search field and a field for a bundle id typed by hand; on submission sends the
// command to every phone in turn and reports one line through onDone. Never closes itself.
//
// A submission is not tied to the sheet: when the presenter removes the sheet while it runs, it
// still goes through the remaining phones and onDone still comes at its end.
class AppPickSheet : public ThemedSheet
{
    Q_OBJECT
public:
    enum class Purpose
    {
        run,
        uninstall
    };

    // api null: the process-wide client; icons null: the process-wide icon loader.
    AppPickSheet(QvApi *api, ThemeStore *theme, Ticket ticket, QList<qint64> deviceIds, Purpose purpose,
                 std::function<void(const QString &)> onDone, std::function<void()> onCancel,
                 QWidget *parent = nullptr, AppIconLoader *icons = nullptr);
    ~AppPickSheet() override;

    // The phone whose apps are listed: the first id, 0 without one.
    qint64 firstId() const { return m_deviceIds.value(0, 0); }
    QList<DeviceAppItem> rows() const { return m_rows; }
    QList<DeviceAppItem> filtered() const { return filter(m_rows, m_purpose, m_query); }
    QMap<QString, QUrl> icons() const { return m_icons; }
    std::optional<QString> picked() const { return m_picked; }
    QString status() const { return m_status; }
    bool busy() const { return m_busy; }

    void setQuery(const QString &query);
    void setManual(const QString &manual);
    // What clicking a row does.
    void pick(const QString &bundle);

    // Lists the apps and their icons; started once when first shown and by "刷新".
    void startLoad();
    // Sends the command to every phone; started by the submit button.
    void startAct();
    // Fills the sheet as a finished load would, without any request (fixture pictures); showing
    // the sheet then starts no load of its own.
    void applyListing(const QList<DeviceAppItem> &rows, const QMap<QString, QUrl> &icons);

    QLineEdit *searchField() const { return m_search; }
    QLineEdit *manualField() const { return m_manualField; }
    SheetButton *refreshButton() const { return m_refresh; }
    SheetButton *submitButton() const { return m_submit; }
    SheetButton *cancelButton() const { return m_cancel; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QLabel *placeholderLabel() const { return m_placeholder; }
    QList<AppPickRow *> rowWidgets() const { return m_rowWidgets; }

    // The apps that qualify for the purpose and contain the trimmed, lower-cased query in
    // "<name> <bundle>" (any case), in list order.
    static QList<DeviceAppItem> filter(const QList<DeviceAppItem> &rows, Purpose purpose,
                                       const QString &query);
    // The status after a load: the number of apps that qualify for the purpose (whatever the
    // search), empty when none does.
    static QString countText(const QList<DeviceAppItem> &rows, Purpose purpose);
    static QString title(Purpose purpose);
    static QString subtitle(qint64 firstId, qsizetype count);
    static QString doneText(Purpose purpose, const QString &bundle);

    static constexpr int sheetWidth = 520;
    static constexpr int listHeight = 280;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> act();
    void setBusy(bool busy);
    void setStatus(const QString &status);
    void rebuildRows();
    void refreshButtons();
    void iconFetched(const QUrl &url);

    QPointer<QvApi> m_api;
    QPointer<AppIconLoader> m_iconLoader;
    Ticket m_ticket;
    QList<qint64> m_deviceIds;
    Purpose m_purpose;
    std::function<void(const QString &)> m_onDone;
    std::function<void()> m_onCancel;

    QList<DeviceAppItem> m_rows;
    QMap<QString, QUrl> m_icons;
    QString m_query;
    std::optional<QString> m_picked;
    QString m_manual;
    QString m_status;
    bool m_busy = false;
    bool m_loadedOnce = false;

    QLineEdit *m_search = nullptr;
    SheetButton *m_refresh = nullptr;
    QLabel *m_statusLabel = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listStack = nullptr;
    QLabel *m_placeholder = nullptr;
    QList<AppPickRow *> m_rowWidgets;
    QLineEdit *m_manualField = nullptr;
    SheetButton *m_cancel = nullptr;
    SheetButton *m_submit = nullptr;
};
