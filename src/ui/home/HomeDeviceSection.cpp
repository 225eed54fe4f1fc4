/*
 * Builds the device card once and afterwards only switches what it shows. The constructor puts a
 * header, the card grid and an empty state into one column. setMatches() then shows either the
 * grid or the empty state for the list it is given, while applyTheme() recolours the widgets, at
 * the end of construction and again through the theme binding.
 */
#include "HomeDeviceSection.h"

#include "HomeControls.h"
#include "chrome/ChromePaint.h"
#include "common/QvIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kIcon = 40;
}

HomeDeviceSection::HomeDeviceSection(const AppContext &ctx, HomeCardGrid::Callbacks callbacks,
                                     std::function<void()> onAllDevices, std::function<void()> onBuy,
                                     QWidget *parent)
    : ElevatedCard(ctx.theme, QvPalette::cardPad, std::nullopt, nullptr, parent),
      m_themeBinding(ctx.theme, this, [this] { applyTheme(); })
{
    // The widgets made below without a parent get one when they join the layout of body.
    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_title = HomeControls::label(QStringLiteral("我的设备"), QvPalette::fontSection, QFont::Bold);
    m_count = HomeControls::label(QString(), QvPalette::fontCaption, QFont::Normal);
    m_all = new HomeLinkButton(ctx.theme, QStringLiteral("全部设备 →"), std::move(onAllDevices));
    m_all->setObjectName(QStringLiteral("homeAllDevices"));
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addWidget(m_count, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_all, 0, Qt::AlignVCenter);
    col->addLayout(header);

    m_grid = new HomeCardGrid(ctx, std::move(callbacks));
    col->addWidget(m_grid);
    // buildEmpty() also creates m_emptyIcon, m_emptyText and m_buy, which setMatches() and
    // applyTheme() use unchecked, so it must run before both.
    m_empty = buildEmpty(std::move(onBuy));
    col->addWidget(m_empty);
    setContent(body);
    setMatches({}, false);
    applyTheme();
}

QWidget *HomeDeviceSection::buildEmpty(std::function<void()> onBuy)
{
    auto *w = new QWidget;
    w->setFixedHeight(emptyHeight);
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    // This stretch and the one at the end share the spare height, which keeps icon, text and
    // button centred in the fixed 220.
    col->addStretch(1);
    m_emptyIcon = new QLabel;
    m_emptyIcon->setFixedSize(kIcon, kIcon);
    col->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    m_emptyText = HomeControls::label(QString(), QvPalette::fontBody, QFont::Normal);
    m_emptyText->setAlignment(Qt::AlignCenter);
    col->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    m_buy = new HomeFillButton(m_themeBinding.store(), QStringLiteral("去购买云机"), 13, 16, 34,
                               std::move(onBuy));
    m_buy->setObjectName(QStringLiteral("homeBuyButton"));
    col->addWidget(m_buy, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return w;
}

void HomeDeviceSection::setMatches(const QList<DeviceItem> &matches, bool hasDevices)
{
    // The number covers the whole match list though at most four get cards: 9 matches read as 9
    // and show 4.
    m_count->setText(QString::number(matches.size()) + QStringLiteral(" 台 · 点卡出画"));
    const bool any = !matches.isEmpty();
    m_grid->setDevices(matches.mid(0, maxCards));
    m_grid->setVisible(any);
    m_empty->setVisible(!any);
    m_emptyText->setText(hasDevices ? QStringLiteral("无匹配设备")
                                    : QStringLiteral("暂无设备，去购买或激活"));
    // A search without hits hides the button, since the account already has phones.
    m_buy->setVisible(!hasDevices);
}

void HomeDeviceSection::applyTheme()
{
    const QvPalette &p = m_themeBinding.palette();
    const bool dark = p.isDark();
    setFill(dark ? QColor(21, 26, 36) : QColor(Qt::white));
    HomeControls::setInk(m_title, p.textPrimary());
    HomeControls::setInk(m_count, p.textSecondary());
    HomeControls::setInk(m_emptyText, p.textSecondary());
    // The colour is part of the rendered pixmap, so a palette change alone would not reach it and
    // the icon is made anew.
    m_emptyIcon->setPixmap(QvIcons::pixmap(QStringLiteral("iphone.slash"), kIcon,
                                           ChromePaint::withAlpha(p.textSecondary(), 0.5),
                                           devicePixelRatioF()));
    m_buy->setColors(p.primary(), p.btnInk());
}
