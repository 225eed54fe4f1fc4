#pragma once

#include "theme/ThemeBinding.h"

#include <QHash>
#include <QWidget>

class ChipButton;
class DevicesPageCommands;
class MultiWindowPopover;
class QLabel;

// The first row of the devices page's toolbar card: "群控", the selection counter and the chips of
// commandRowChips, each running its command through DevicesPageCommands; the "多窗口" chip opens
// the multi-window popover. Every chip exists once and follows the row description (shown, enabled, on).
class DevicesCommandRow : public QWidget
{
    Q_OBJECT
public:
    DevicesCommandRow(DevicesPageCommands *commands, ThemeStore *theme, QWidget *parent = nullptr);

    void refresh();
    ChipButton *chip(const QString &key) const { return m_chips.value(key); }
    QLabel *counter() const { return m_counter; }
    MultiWindowPopover *popover() const { return m_popover; }

private:
    void applyTheme();

    DevicesPageCommands *m_commands;
    ThemeBinding m_theme;
    QLabel *m_caption;
    QLabel *m_counter;
    QHash<QString, ChipButton *> m_chips;
    MultiWindowPopover *m_popover;
};
