#pragma once

#include "theme/ThemeBinding.h"

#include <QWidget>

class ChipButton;
class DevicesPageModel;
class QLabel;

// A pill of the header: 12-point semibold text on a capsule.
class HeaderPill : public QWidget
{
    Q_OBJECT
public:
    HeaderPill(ThemeStore *theme, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    // Accent text on an accent tint (the open-windows pill while any is open).
    bool tinted() const { return m_tinted; }
    void setTinted(bool on);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeBinding m_theme;
    QString m_text;
    bool m_tinted = false;
};

// "设备", the window synchronisation label while it is on, and the counters: a note while the
// session's device list is cut short at the fetch limit, on the wall (personal accounts),
// selected, open windows out of 30.
class DevicesPageHeader : public QWidget
{
    Q_OBJECT
public:
    DevicesPageHeader(DevicesPageModel *page, ThemeStore *theme, QWidget *parent = nullptr);

    // groupInfo: the registry's synchronisation label; open: its open-window count.
    void setWindows(const QString &groupInfo, int open);
    void refresh();

    QLabel *title() const { return m_title; }
    QLabel *groupInfo() const { return m_group; }
    HeaderPill *onWallPill() const { return m_onWall; }
    HeaderPill *selectedPill() const { return m_selected; }
    HeaderPill *openPill() const { return m_open; }

private:
    void applyTheme();

    DevicesPageModel *m_page;
    ThemeBinding m_theme;
    QLabel *m_title;
    QLabel *m_group;
    HeaderPill *m_cap;
    HeaderPill *m_onWall;
    HeaderPill *m_selected;
    HeaderPill *m_open;
};

// The toolbar's view row: "视图", "画面"/"明细", in wall mode the orientation and size chips
// after a divider, and "刷新" at the right.
class DevicesViewRow : public QWidget
{
    Q_OBJECT
public:
    DevicesViewRow(DevicesPageModel *page, ThemeStore *theme, std::function<void()> onRefresh,
                   QWidget *parent = nullptr);

    void refresh();
    ChipButton *chip(const QString &title) const;
    QWidget *divider() const { return m_divider; }
    QLabel *caption() const { return m_caption; }

private:
    DevicesPageModel *m_page;
    QLabel *m_caption;
    QWidget *m_divider;
    QList<ChipButton *> m_chips;
};

// The small caption heading a toolbar row: 11-point bold in the secondary colour.
QLabel *devicesSectionLabel(ThemeStore *theme, const QString &text, QWidget *parent = nullptr);
