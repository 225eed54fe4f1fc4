#pragma once

#include "HomeCardGrid.h"
#include "chrome/ElevatedCard.h"

class HomeFillButton;
class HomeLinkButton;
class QLabel;

// "我的设备": the number of matching phones, a link to the devices page, and the first four
// matches as cards, or why there are none. The page hands it the matches; it keeps no list.
class HomeDeviceSection : public ElevatedCard
{
    Q_OBJECT
public:
    static constexpr int maxCards = 4;
    static constexpr int emptyHeight = 220;

    HomeDeviceSection(const AppContext &ctx, HomeCardGrid::Callbacks callbacks,
                      std::function<void()> onAllDevices, std::function<void()> onBuy,
                      QWidget *parent = nullptr);

    // matches: every phone matching the search; hasDevices: the account has any phone at all.
    void setMatches(const QList<DeviceItem> &matches, bool hasDevices);

    HomeCardGrid *grid() const { return m_grid; }
    QLabel *countLabel() const { return m_count; }
    HomeLinkButton *allButton() const { return m_all; }
    QWidget *emptyState() const { return m_empty; }
    QLabel *emptyText() const { return m_emptyText; }
    HomeFillButton *buyButton() const { return m_buy; }

private:
    QWidget *buildEmpty(std::function<void()> onBuy);
    void applyTheme();

    ThemeBinding m_themeBinding;
    QLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    HomeLinkButton *m_all = nullptr;
    HomeCardGrid *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyText = nullptr;
    HomeFillButton *m_buy = nullptr;
};
