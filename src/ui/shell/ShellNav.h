#pragma once

#include "ShellPage.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

// The shell window's navigation state, shared by the shell and its pages: the page shown, the
// top bar's search text, the support drawer, and two values pages hand to each other (a set of
// device ids and the kind of purchase). One per shell; it starts afresh with every sign-in.
// GUI thread only. Each field's signal fires when its value actually changes.
class ShellNav : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString deviceFilter READ deviceFilter WRITE setDeviceFilter NOTIFY deviceFilterChanged)
    Q_PROPERTY(bool supportOpen READ supportOpen WRITE setSupportOpen NOTIFY supportOpenChanged)
    Q_PROPERTY(QString commerceKind READ commerceKind NOTIFY commerceKindChanged)

public:
    static inline const QString switchKind = QStringLiteral("switch");

    explicit ShellNav(QObject *parent = nullptr);

    ShellPage page() const { return m_page; }
    // The search text exactly as typed; readers trim and lower-case it themselves.
    const QString &deviceFilter() const { return m_deviceFilter; }
    bool supportOpen() const { return m_supportOpen; }
    const QSet<qint64> &selectedDeviceIds() const { return m_selectedDeviceIds; }
    // "switch" while a switch purchase is prepared, else empty.
    const QString &commerceKind() const { return m_commerceKind; }

    // The way pages change: support toggles the drawer and changes nothing else; any other page
    // closes the drawer, ends a prepared switch purchase and is shown (also when it already is).
    void navigate(ShellPage page);
    // The same, leaving a one-line notice for the page landed on: a confirmation written by a
    // page the navigation leaves, which the user would otherwise never see. The shell hands it
    // to the page shown (takeNotice); any later navigation drops a notice nobody took.
    void navigate(ShellPage page, const QString &notice);
    // The notice left for this page, once; empty when there is none.
    QString takeNotice(ShellPage page);
    // Opens the switch purchase for these devices (duplicates collapse; an empty list still
    // opens it).
    void prepareSwitch(const QList<qint64> &deviceIds);

    // Direct writes pages make.
    void setDeviceFilter(const QString &text);
    void setSupportOpen(bool open);
    void setSelectedDeviceIds(const QSet<qint64> &ids);

signals:
    void pageChanged(ShellPage page);
    void deviceFilterChanged(const QString &text);
    void supportOpenChanged(bool open);
    void selectedDeviceIdsChanged();
    void commerceKindChanged(const QString &kind);
    // A navigation left a notice for this page; it is on view by now.
    void noticePosted(ShellPage page);

private:
    void setPage(ShellPage page);
    void setCommerceKind(const QString &kind);

    ShellPage m_page = ShellPage::home;
    QString m_deviceFilter;
    bool m_supportOpen = false;
    QSet<qint64> m_selectedDeviceIds;
    QString m_commerceKind;
    ShellPage m_noticePage = ShellPage::home;
    QString m_notice;
};
