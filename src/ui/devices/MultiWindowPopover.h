#pragma once

#include "theme/ThemeBinding.h"

#include <QWidget>

class DevicesPageCommands;
class QLabel;
class QPushButton;
class QToolButton;

// The multi-window popover of the command row: grid columns (1–5) and rows (1–4), a note on what
// would open, "开启" (the selection as a grid of phone windows) and "关闭" (every phone window).
// A Qt::Popup shown under its chip while the page's multiPop holds; a click outside dismisses it
// and clears multiPop.
class MultiWindowPopover : public QWidget
{
    Q_OBJECT
public:
    MultiWindowPopover(DevicesPageCommands *commands, ThemeStore *theme, QWidget *parent = nullptr);

    // Shows the popover with its top edge at the anchor's bottom, left-aligned to it.
    void showUnder(QWidget *anchor);
    void refresh();

    QLabel *title() const { return m_title; }
    QLabel *colsLabel() const { return m_colsValue; }
    QLabel *rowsLabel() const { return m_rowsValue; }
    QLabel *note() const { return m_note; }
    QToolButton *colsMinus() const { return m_colsMinus; }
    QToolButton *colsPlus() const { return m_colsPlus; }
    QToolButton *rowsMinus() const { return m_rowsMinus; }
    QToolButton *rowsPlus() const { return m_rowsPlus; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *closeButton() const { return m_close; }

    static constexpr int width = 220;

protected:
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();

    DevicesPageCommands *m_commands;
    ThemeBinding m_theme;
    QLabel *m_title;
    QLabel *m_colsCaption;
    QLabel *m_rowsCaption;
    QLabel *m_colsValue;
    QLabel *m_rowsValue;
    QLabel *m_note;
    QToolButton *m_colsMinus;
    QToolButton *m_colsPlus;
    QToolButton *m_rowsMinus;
    QToolButton *m_rowsPlus;
    QPushButton *m_open;
    QPushButton *m_close;
};
