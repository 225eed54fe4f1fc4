#pragma once

#include "SupportConversation.h"
#include "common/AppContext.h"
#include "legal/SoftShadow.h"
#include "theme/ThemeBinding.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class CsPreviewSheet;
class QLabel;
class QVariantAnimation;
class SupportComposer;
class SupportHeader;
class SupportLog;

// The support chat drawer, laid over the whole window by the shell: a dimmed backdrop whose
// click closes it, and a 400×560 panel in the bottom-trailing corner with the header, the
// message log, the error line and the composer. Built anew at each opening; the conversation
// starts when the drawer is first shown and ends with it.
class SupportDrawer : public QWidget
{
    Q_OBJECT
public:
    using Link = SupportConversation::Link;
    using CsPreview = SupportConversation::CsPreview;

    struct Options
    {
        Clock *clock = nullptr;            // null: the system clock
        SupportDesktop *desktop = nullptr; // null: the desktop's clipboard and dialogs
        bool animate = true;               // slide the panel in when shown
    };

    static constexpr QSize panelSize{400, 560};
    static constexpr int margin = 20;
    static constexpr int radius = 14;

    SupportDrawer(const AppContext &ctx, std::function<void()> onClose, QWidget *parent = nullptr);
    SupportDrawer(const AppContext &ctx, std::function<void()> onClose, Options options,
                  QWidget *parent = nullptr);
    ~SupportDrawer() override;

    SupportConversation *conversation() const { return m_chat; }
    QWidget *panel() const { return m_panel; }
    SupportHeader *header() const { return m_header; }
    SupportLog *log() const { return m_log; }
    QLabel *errorLine() const { return m_errLine; }
    SupportComposer *composer() const { return m_composer; }
    CsPreviewSheet *previewSheet() const;

    // The panel's outline for the connection state.
    static QColor borderColor(Link link, const QvPalette &palette);
    QColor borderColor() const;
    // The panel's place when it has slid in.
    QRect panelRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void placePanel();
    void syncLink();
    void syncErr();
    void syncPreview();
    void applyTheme();

    ThemeBinding m_theme;
    std::function<void()> m_onClose;
    bool m_animate;
    SupportConversation *m_chat;
    QWidget *m_panel;
    QWidget *m_outline;
    SupportHeader *m_header;
    SupportLog *m_log;
    QLabel *m_errLine;
    SupportComposer *m_composer;
    QPointer<CsPreviewSheet> m_sheet;
    QVariantAnimation *m_slide;
    SoftShadow m_shadow;
    qreal m_shown = 1.0; // slide-in progress, 0 (off the edge) to 1 (in place)
    bool m_started = false;
};
