#pragma once

#include "chrome/PlainButton.h"
#include "models/DeviceAppItem.h"

#include <QImage>

// One installed app: icon (or its first letter), name and bundle id; tinted when picked. A click
// picks it; a double click asks to run the command at once.
class AppPickRow : public PlainButton
{
    Q_OBJECT
public:
    AppPickRow(ThemeStore *theme, const DeviceAppItem &app, QWidget *parent = nullptr);

    const DeviceAppItem &app() const { return m_app; }
    void setPicked(bool picked);
    bool isPicked() const { return m_picked; }
    // A null image shows the fallback letter.
    void setIcon(const QImage &image);
    bool hasIconImage() const { return !m_icon.isNull(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int iconSize = 28;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    DeviceAppItem m_app;
    bool m_picked = false;
    QImage m_icon;
};
