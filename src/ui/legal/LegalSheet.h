#pragma once

#include "theme/ThemeBinding.h"

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class LinkTextButton;
class ParaText;

// One legal document in a card: a heading bar with the title and "关闭", and a scrolling body
// with the identity line, the sections and the footer. Its look follows the theme in force.
class LegalSheet : public QWidget
{
    Q_OBJECT
public:
    // onClose: what closing does; without one, closing closes the window that holds the sheet.
    LegalSheet(ThemeStore *theme, bool privacy, std::function<void()> onClose = {},
               QWidget *parent = nullptr);

    bool privacy() const { return m_privacy; }
    // Runs onClose, or closes the sheet's own window when there is none.
    void close();

    static constexpr int minWidth = 520;
    static constexpr int idealWidth = 680;
    static constexpr int maxWidth = 720;
    static constexpr int minHeight = 420;
    static constexpr int idealHeight = 640;
    static constexpr int maxHeight = 720;
    static constexpr int radius = 12;

    // The fill of the card and its border (clear at night).
    static QColor cardFill(bool night);
    static QColor borderColor(const QvPalette &palette, bool night);
    static QColor ruleColor(bool night);

    QSize sizeHint() const override { return {idealWidth, idealHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void applyTheme();
    QWidget *buildBody();

    ThemeBinding m_theme;
    bool m_privacy;
    std::function<void()> m_onClose;
    QLabel *m_title = nullptr;
    LinkTextButton *m_closeButton = nullptr;
    QWidget *m_rule = nullptr;
    QScrollArea *m_scroll = nullptr;
    QList<ParaText *> m_primary;   // headings and paragraphs
    QList<ParaText *> m_secondary; // identity line and footer
};
