#pragma once

#include "HomeDerived.h"
#include "theme/ThemeBinding.h"

#include <QWidget>
#include <functional>

class GoldNumber;
class HomeFillButton;
class HomeLinkButton;
class QLabel;

// The three statistics cards of the home page: counts with the open-window line, the expiry
// warning with "去续费", and the news text with its link. Shows what it is given; the page
// computes the figures.
class HomeStatsRow : public QWidget
{
    Q_OBJECT
public:
    HomeStatsRow(ThemeStore *theme, std::function<void()> onRenew, std::function<void()> onNews,
                 QWidget *parent = nullptr);

    void setStats(const HomeDerived::Stats &stats);
    // Phone windows open now; the line shows while above 0.
    void setOpenWindows(qsizetype count);
    // The session's note while its device list is cut short; the line shows while not empty.
    void setCapNote(const QString &note);

    GoldNumber *totalNumber() const { return m_total; }
    GoldNumber *onlineNumber() const { return m_online; }
    GoldNumber *offlineNumber() const { return m_offline; }
    QLabel *openLine() const { return m_openLine; }
    QLabel *headline() const { return m_headline; }
    QLabel *remainLabel() const { return m_remain; }
    QLabel *tipLabel() const { return m_tip; }
    HomeFillButton *renewButton() const { return m_renew; }
    HomeLinkButton *newsButton() const { return m_news; }

    static constexpr int minRowHeight = 108;

private:
    QWidget *countsCard();
    QWidget *expiryCard(std::function<void()> onRenew);
    QWidget *newsCard(std::function<void()> onNews);
    QLabel *cardTitle(const QString &text);
    QWidget *metric(GoldNumber *number, const QString &label);
    QWidget *divider();
    void applyTheme();

    ThemeBinding m_theme;
    HomeDerived::Stats m_stats;
    QList<QLabel *> m_titles;
    QList<QLabel *> m_metricLabels;
    QList<QWidget *> m_dividers;
    GoldNumber *m_total = nullptr;
    GoldNumber *m_online = nullptr;
    GoldNumber *m_offline = nullptr;
    QLabel *m_openLine = nullptr;
    QLabel *m_capLine = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_remain = nullptr;
    HomeFillButton *m_renew = nullptr;
    QLabel *m_tip = nullptr;
    HomeLinkButton *m_news = nullptr;
};
