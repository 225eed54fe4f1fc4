#pragma once

#include "SoftShadow.h"
#include "theme/ThemeBinding.h"

#include <QWidget>
#include <functional>

class LegalSheet;

// A legal document over a dimmed layer. The presenter puts it over its whole window, page or
// sheet (typically as an OverlayHost layer), keeps which document is shown, and removes the
// modal in onClose. onClose fires on a click on the dimmer, on "关闭" and on Escape; the modal
// itself does nothing else on close.
class LegalModal : public QWidget
{
    Q_OBJECT
public:
    LegalModal(ThemeStore *theme, bool privacy, std::function<void()> onClose, QWidget *parent = nullptr);

    bool privacy() const { return m_privacy; }
    LegalSheet *sheet() const { return m_sheet; }

    static constexpr int padding = 24;
    static constexpr qreal dimmerOpacity = 0.55;
    // Where the card goes in a modal of the given size: as large as the room allows within its
    // bounds, never below its minimum, centred.
    static QRect sheetRect(const QSize &modalSize);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ThemeBinding m_theme;
    bool m_privacy;
    std::function<void()> m_onClose;
    LegalSheet *m_sheet;
    SoftShadow m_shadow;
    bool m_pressOnDimmer = false;
};
