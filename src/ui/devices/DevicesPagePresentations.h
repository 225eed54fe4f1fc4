#pragma once

#include <QObject>
#include <QPointer>

class DevicesPageCommands;
class DevicesConfirmSheet;
class QvApi;
class QvSheet;
class QWidget;
class ThemeStore;

// The devices page's eight window-modal presentations, driven by the page record's fields: the
// prompt sheet (prompt), the work-group sheet (moveOpen), the staff switch sheet (switchOpen),
// "新建工作组" (newWorkOpen), the package shelf (pkgOpen), the app picker (appPickOpen), and the
// alerts "初始化" (initConfirmOpen) and "上架可售" (sellConfirmOpen). The page view hosts one over
// itself; every submission goes through DevicesPageCommands.
//
// A new prompt id replaces the open prompt sheet; prompt sheets stay while their submission runs
// (confirm disabled) and go when it ends; staff sheets close before their task starts. The
// package and app sheets keep their run after 取消; its report reaches the page only while the
// page exists.
class DevicesPagePresentations : public QObject
{
    Q_OBJECT
public:
    DevicesPagePresentations(DevicesPageCommands *commands, QvApi *api, ThemeStore *theme, QWidget *host);
    ~DevicesPagePresentations() override;

    QvSheet *promptSheet() const { return m_prompt; }
    QvSheet *moveSheet() const { return m_move; }
    QvSheet *switchSheet() const { return m_switch; }
    QvSheet *newWorkSheet() const { return m_newWork; }
    QvSheet *pkgSheet() const { return m_pkg; }
    QvSheet *appPickSheet() const { return m_appPick; }
    DevicesConfirmSheet *initAlert() const;
    DevicesConfirmSheet *sellAlert() const;

    // Opens and closes what the page's fields ask for.
    void sync();

private:
    void syncPrompt();
    void applyBusy(bool busy);
    template <typename Make> void follow(bool want, QPointer<QvSheet> &slot, Make make);
    static void close(QPointer<QvSheet> &slot);

    DevicesPageCommands *m_commands;
    QvApi *m_api;
    ThemeStore *m_theme;
    QPointer<QWidget> m_host;
    QPointer<QvSheet> m_prompt;
    QString m_promptId;
    QPointer<QvSheet> m_move;
    QPointer<QvSheet> m_switch;
    QPointer<QvSheet> m_newWork;
    QPointer<QvSheet> m_pkg;
    QPointer<QvSheet> m_appPick;
    // Counts the package and app sheets opened: a late report closes only its own sheet.
    quint64 m_pkgRun = 0;
    quint64 m_appPickRun = 0;
    QPointer<QvSheet> m_init;
    QPointer<QvSheet> m_sell;
};
