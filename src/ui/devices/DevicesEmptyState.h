#pragma once

#include "theme/ThemeBinding.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class DevicesPageModel;
class PlainButton;

// Why the wall is empty, and what to do about it.
namespace DevicesEmptyState {

// The rail shows everything of its scope, with no group in focus.
bool viewingAll(const DevicesPageModel &page);
QString title(const DevicesPageModel &page);
// The hint line, or none when the account has no phones at all (the buy button stands there).
std::optional<QString> hint(const DevicesPageModel &page);

inline const QString kBuyText = QStringLiteral("去购买云机");

} // namespace DevicesEmptyState

// The empty wall: a crossed-out phone, the title, and the hint or the "去购买云机" button.
class DevicesEmptyView : public QWidget
{
    Q_OBJECT
public:
    DevicesEmptyView(DevicesPageModel *page, ThemeStore *theme, std::function<void()> onBuy,
                     QWidget *parent = nullptr);

    void refresh();
    QString titleText() const { return m_title; }
    std::optional<QString> hintText() const { return m_hint; }
    PlainButton *buyButton() const { return m_buy; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    DevicesPageModel *m_page;
    ThemeBinding m_theme;
    PlainButton *m_buy;
    QString m_title;
    std::optional<QString> m_hint;
};
