#pragma once

#include "HomeDerived.h"
#include "async/Async.h"
#include "cards/DeviceCardAction.h"
#include "common/AppContext.h"
#include "models/Ticket.h"
#include "sheets/AppPickSheet.h"
#include "sheets/DevicePrompt.h"
#include "sheets/PkgShelfSheet.h"
#include "shell/ShellPage.h"
#include "theme/ThemeBinding.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class CastWindowManager;
class Clock;
class HomeDeviceSection;
class HomeShortcuts;
class HomeStatsRow;
class QLabel;
class QScrollArea;
class QTimer;
class QvApi;
class QvSheet;

// The signed-in user's start page: statistics, the expiry warning, shortcuts to the other pages
// and the first four matching phones as cards, whose taps and menu actions it answers itself.
// Every outcome lands in one status line at the bottom.
//
// The figures are computed once per change of the device list, of the search text or of the
// day, never while painting. Work started here (commands, screenshots, submissions) is not tied
// to the page: it runs to its end, and writes its result only while the page still exists.
class HomePageView : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        Clock *clock = nullptr; // today's date; null: the system clock
        std::function<void(const QUrl &)>
            openFile; // a saved screenshot; null: the desktop's default application
    };

    static constexpr int warnDays = HomeDerived::warnDays;

    explicit HomePageView(const AppContext &ctx, QWidget *parent = nullptr);
    HomePageView(const AppContext &ctx, Options options, QWidget *parent = nullptr);
    ~HomePageView() override;

    // ---- page state
    const QString &banner() const { return m_banner; }
    void setBanner(const QString &text);
    const std::optional<DevicePrompt> &prompt() const { return m_prompt; }
    bool pkgOpen() const { return m_pkgOpen; }
    const QList<qint64> &pkgTargets() const { return m_pkgTargets; }
    bool appPickOpen() const { return m_appPickOpen; }
    AppPickSheet::Purpose appPickPurpose() const { return m_appPickPurpose; }

    // ---- derived values
    const QList<DeviceItem> &filtered() const { return m_filtered; }
    qsizetype onlineCnt() const { return m_stats.online; }
    qsizetype offlineCnt() const { return m_stats.offline; }
    qsizetype expiringCnt() const { return m_stats.expiring; }
    QString tipTitle() const { return HomeDerived::tipTitle(m_stats.expiring, warnDays); }
    QDate today() const { return m_today; }
    // Re-reads the clock; a new day recounts the leases about to end.
    void noteClock();
    // How often the statistics and the matches were computed (they must not follow paints).
    int statsPasses() const { return m_statsPasses; }
    int filterPasses() const { return m_filterPasses; }

    // ---- card actions
    void open(const DeviceItem &device);
    void handle(DeviceCardAction action, const DeviceItem &device);
    QCoro::Task<> ctrl(DeviceItem device, QString action, QString label);
    QCoro::Task<> snap(DeviceItem device);
    QCoro::Task<> queryNetwork(QList<qint64> ids);
    QCoro::Task<> authBack(DeviceItem device);

    // ---- prompts and sheets
    void setPrompt(std::optional<DevicePrompt> prompt);
    void setPkgOpen(bool open);
    void setAppPickOpen(bool open);
    // What a sheet's confirm does: starts the submission unless one is already running for the
    // prompt on view (its confirm is disabled meanwhile).
    void confirmPrompt(QString value, qint64 hours);
    bool submitting() const;
    // value: the remark or the receiving account; hours: a grant's hours as the sheet reports them.
    QCoro::Task<> submitPrompt(DevicePrompt prompt, QString value, qint64 hours);

    // ---- parts, for tests and pictures
    HomeStatsRow *statsRow() const { return m_statsRow; }
    HomeShortcuts *shortcuts() const { return m_shortcuts; }
    HomeDeviceSection *myDevices() const { return m_devices; }
    QLabel *statusLine() const { return m_status; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QvSheet *promptSheet() const { return m_promptSheet; }
    PkgShelfSheet *pkgSheet() const { return m_pkgSheet; }
    AppPickSheet *appPickSheet() const { return m_appPickSheet; }

signals:
    void bannerChanged(const QString &text);
    void promptChanged();

private:
    QWidget *buildContent();
    void applyTheme();
    void recomputeStats();
    void recomputeMatches();
    void refreshSelection();
    void refreshStaff();
    void refreshOpenWindows();
    void navigate(ShellPage page);
    void toggleSelect(qint64 id);
    std::optional<Ticket> ticket() const;
    QvApi *api() const;
    CastWindowManager *windows() const;
    void presentPrompt();
    void closePromptIf(quint64 gen);
    QDate clockDate() const;

    AppContext m_ctx;
    Options m_options;
    ThemeBinding m_theme;

    QString m_banner;
    std::optional<DevicePrompt> m_prompt;
    bool m_pkgOpen = false;
    QList<qint64> m_pkgTargets;
    bool m_appPickOpen = false;
    AppPickSheet::Purpose m_appPickPurpose = AppPickSheet::Purpose::run;

    QDate m_today;
    HomeDerived::Stats m_stats;
    QList<DeviceItem> m_filtered;
    int m_statsPasses = 0;
    int m_filterPasses = 0;

    // Each presented sheet has its own number: late reports of a sheet that is gone change nothing.
    Generation m_promptGen;
    quint64 m_submittingGen = 0;
    Generation m_pkgGen;
    Generation m_appPickGen;
    QPointer<QvSheet> m_promptSheet;
    QPointer<PkgShelfSheet> m_pkgSheet;
    QPointer<AppPickSheet> m_appPickSheet;

    QScrollArea *m_scroll = nullptr;
    HomeStatsRow *m_statsRow = nullptr;
    HomeShortcuts *m_shortcuts = nullptr;
    HomeDeviceSection *m_devices = nullptr;
    QLabel *m_status = nullptr;
    QTimer *m_dayTimer = nullptr;
};
