/*
 * Builds three equally stretched cards once; afterwards only texts, visibility and colours change.
 * One builder per card creates the labels and records the titles and captions in lists that the
 * theming walks. New figures are stored before recolouring, because some colours depend on them as
 * well as on the palette, and a theme change repeats the recolouring with the stored figures. The
 * open-window line and the cap note have their own setters and are hidden while they have nothing
 * to say.
 */
#include "HomeStatsRow.h"

#include "HomeControls.h"
#include "chrome/ChromePaint.h"
#include "chrome/ElevatedCard.h"
#include "chrome/GoldNumber.h"
#include "common/QvFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// The thin rule between two figures.
class MetricDivider : public QWidget
{
public:
    explicit MetricDivider(ThemeStore *theme, QWidget *parent = nullptr)
        : QWidget(parent), m_theme(theme, this)
    {
        setFixedSize(1, 36);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The colour is looked up at each paint, so the divider stores none that could go stale.
        p.fillRect(rect(), m_theme.palette().hairline());
    }

private:
    ThemeBinding m_theme;
};

// Lays out a card's column; the card's minimum height keeps the three cards level.
QVBoxLayout *column(QWidget *w)
{
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    return col;
}
} // namespace

HomeStatsRow::HomeStatsRow(ThemeStore *theme, std::function<void()> onRenew, std::function<void()> onNews,
                           QWidget *parent)
    : QWidget(parent), m_theme(theme, this, [this] { applyTheme(); })
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The card's padding lies around the content, so it is taken off twice to keep the outer
    // height at minRowHeight or more. A padding of 16, for example, would leave 108 - 32 = 76.
    const int inner = minRowHeight - 2 * QvPalette::cardPad;
    // A braced list is evaluated left to right, so this is both the order of building and the
    // order on screen.
    for (QWidget *content : {countsCard(), expiryCard(std::move(onRenew)), newsCard(std::move(onNews))}) {
        // Keeps the larger of the two minimums. If inner were 76, the counts content, which sets
        // none of its own, would get 76, and the other two would keep their 80.
        content->setMinimumHeight(qMax(content->minimumHeight(), inner));
        auto *card = new ElevatedCard(theme, QvPalette::cardPad, std::nullopt, content, this);
        row->addWidget(card, 1);
    }
    // Must come after the loop: setStats and applyTheme use labels from all three cards without
    // checking for null.
    setStats({});
    setOpenWindows(0);
}

QLabel *HomeStatsRow::cardTitle(const QString &text)
{
    // Made through here, a title is also recorded for applyTheme; a label created directly would
    // miss the recolouring.
    QLabel *l = HomeControls::label(text, QvPalette::fontMini, QFont::Bold);
    m_titles.append(l);
    return l;
}

// Puts a figure over its caption. Only the caption is recorded for recolouring; the online and
// offline figures get their colours by name in applyTheme, and the total keeps those GoldNumber
// gives it.
QWidget *HomeStatsRow::metric(GoldNumber *number, const QString &label)
{
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    col->addWidget(number);
    QLabel *l = HomeControls::label(label, 12, QFont::Normal);
    m_metricLabels.append(l);
    col->addWidget(l);
    return w;
}

QWidget *HomeStatsRow::divider()
{
    auto *d = new MetricDivider(m_theme.store());
    m_dividers.append(d);
    return d;
}

QWidget *HomeStatsRow::countsCard()
{
    auto *w = new QWidget;
    QVBoxLayout *col = column(w);
    col->addWidget(cardTitle(QStringLiteral("设备统计")));
    auto *numbers = new QHBoxLayout;
    numbers->setSpacing(16);
    m_total = new GoldNumber(m_theme.store(), QStringLiteral("0"));
    m_online = new GoldNumber(m_theme.store(), QStringLiteral("0"));
    m_offline = new GoldNumber(m_theme.store(), QStringLiteral("0"));
    numbers->addWidget(metric(m_total, QStringLiteral("总数")), 0, Qt::AlignVCenter);
    numbers->addWidget(divider(), 0, Qt::AlignVCenter);
    numbers->addWidget(metric(m_online, QStringLiteral("在线")), 0, Qt::AlignVCenter);
    numbers->addWidget(divider(), 0, Qt::AlignVCenter);
    numbers->addWidget(metric(m_offline, QStringLiteral("离线")), 0, Qt::AlignVCenter);
    // Takes up the spare width, so the figures stay together at the leading edge.
    numbers->addStretch(1);
    col->addLayout(numbers);
    // The figures are of the phones fetched; this says when that is not all of them.
    m_capLine = HomeControls::label(QString(), QvPalette::fontCaption, QFont::Normal);
    // The constructor never calls setCapNote, so the line has to start hidden here. The
    // open-window line gets its first state from setOpenWindows(0).
    m_capLine->hide();
    col->addWidget(m_capLine);
    m_openLine = HomeControls::label(QString(), QvPalette::fontCaption, QFont::Normal);
    col->addWidget(m_openLine);
    col->addStretch(1);
    return w;
}

QWidget *HomeStatsRow::expiryCard(std::function<void()> onRenew)
{
    auto *w = new QWidget;
    QVBoxLayout *col = column(w);
    col->addWidget(cardTitle(QStringLiteral("到期提醒")));
    m_headline = HomeControls::label(QString(), QvPalette::fontSection, QFont::Bold, true);
    col->addWidget(m_headline);
    col->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    // The text depends only on a constant, so it is written once; setStats just shows or hides the
    // label.
    m_remain = HomeControls::label(QStringLiteral("剩余 ≤ ") + QString::number(HomeDerived::warnDays) +
                                       QStringLiteral(" 天"),
                                   QvPalette::fontCaption, QFont::Normal);
    bottom->addWidget(m_remain, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    m_renew = new HomeFillButton(m_theme.store(), QStringLiteral("去续费"), 12, 12, 30, std::move(onRenew));
    m_renew->setObjectName(QStringLiteral("homeRenewButton"));
    bottom->addWidget(m_renew, 0, Qt::AlignVCenter);
    col->addLayout(bottom);
    // A lower bound only: the constructor raises it when the row's minimum asks for more.
    w->setMinimumHeight(80);
    return w;
}

QWidget *HomeStatsRow::newsCard(std::function<void()> onNews)
{
    auto *w = new QWidget;
    QVBoxLayout *col = column(w);
    col->addWidget(cardTitle(QStringLiteral("最新动态")));
    m_tip = HomeControls::label(QString(), QvPalette::fontBody, QFont::Normal, true);
    m_tip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // At most three lines.
    m_tip->setMaximumHeight(3 * QFontMetrics(m_tip->font()).lineSpacing());
    col->addWidget(m_tip);
    col->addStretch(1);
    m_news = new HomeLinkButton(m_theme.store(), QStringLiteral("查看办理 →"), std::move(onNews));
    m_news->setObjectName(QStringLiteral("homeNewsButton"));
    col->addWidget(m_news, 0, Qt::AlignLeft);
    w->setMinimumHeight(80);
    return w;
}

void HomeStatsRow::setStats(const HomeDerived::Stats &stats)
{
    // Stored first, because applyTheme at the end reads m_stats and would otherwise colour for the
    // previous figures.
    m_stats = stats;
    m_total->setText(QString::number(stats.total));
    m_online->setText(QString::number(stats.online));
    m_offline->setText(QString::number(stats.offline));
    // The order of the tests matters. With 5 phones and 2 expiring the headline gives the 2; with
    // 5 and none expiring it says all is well; the last text is left for an empty list.
    if (stats.expiring >= 1)
        m_headline->setText(QString::number(stats.expiring) + QStringLiteral(" 台设备即将到期"));
    else if (stats.total > 0)
        m_headline->setText(QStringLiteral("所有设备状态良好"));
    else
        m_headline->setText(QStringLiteral("暂无设备"));
    m_remain->setVisible(stats.expiring >= 1);
    m_tip->setText(HomeDerived::tipTitle(stats.expiring));
    // New figures can change colours without any theme change, for example when the first lease
    // comes close to its end.
    applyTheme();
}

void HomeStatsRow::setOpenWindows(qsizetype count)
{
    m_openLine->setText(QStringLiteral("当前出画 ") + QString::number(count) + QStringLiteral(" 路"));
    // A hidden label takes no room in the layout, so the card closes up at 0.
    m_openLine->setVisible(count > 0);
}

void HomeStatsRow::setCapNote(const QString &note)
{
    m_capLine->setText(note);
    m_capLine->setVisible(!note.isEmpty());
}

void HomeStatsRow::applyTheme()
{
    const QvPalette &p = m_theme.palette();
    const bool dark = p.isDark();
    for (QLabel *l : std::as_const(m_titles))
        HomeControls::setInk(l, p.textSecondary());
    for (QLabel *l : std::as_const(m_metricLabels))
        HomeControls::setInk(l, p.textSecondary());
    m_online->setColors(p.success(), dark ? QColor(61, 191, 138) : p.success());
    // The danger colour appears from one offline phone on; a zero is no alarm and gets the
    // ordinary colours.
    if (m_stats.offline > 0)
        m_offline->setColors(p.danger(), p.danger());
    else
        m_offline->setColors(dark ? QColor(255, 223, 115) : QColor(245, 180, 90), p.primary());
    HomeControls::setInk(m_openLine, p.primary());
    HomeControls::setInk(m_capLine, p.textSecondary());
    // Same threshold as the headline text in setStats. Change both together, or wording and colour
    // will disagree.
    const bool warn = m_stats.expiring >= 1;
    HomeControls::setInk(m_headline, warn ? p.primary() : p.textPrimary());
    HomeControls::setInk(m_remain, p.textSecondary());
    // Without a warning the button only looks quieter; it is not disabled here, so renewing stays
    // possible at any time.
    if (warn)
        m_renew->setColors(p.primary(), p.btnInk());
    else
        m_renew->setColors(p.surface2(), p.textSecondary());
    HomeControls::setInk(m_tip, p.textPrimary());
}
