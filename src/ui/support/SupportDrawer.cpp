/*
 * Lays the support chat over the window: a dimmed backdrop, a soft shadow and a rounded panel in
 * the corner. The constructor creates the conversation first, since the log and composer are
 * handed it, then connects its signals to the sync functions, which read the current link, error
 * or preview from it. One progress value, driven by the slide animation, places the panel and
 * fades both it and its shadow. The first show starts the slide and the conversation. Closing only
 * calls the given callback; the drawer does not remove itself.
 */
#include "SupportDrawer.h"

#include "CsPreviewSheet.h"
#include "SupportComposer.h"
#include "SupportHeader.h"
#include "SupportLog.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"
#include "legal/SoftShadow.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
constexpr int kSlideMs = 260;
constexpr int kShadowRadius = 18;
const QPoint kShadowOffset(-4, 6);

// The panel's face: its gradient inside the rounded outline.
class PanelFace : public QWidget
{
public:
    PanelFace(ThemeStore *theme, QWidget *parent) : QWidget(parent), m_theme(theme, this) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = m_theme.palette().isDark();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient wash(0, 0, 0, height());
        wash.setColorAt(0, dark ? QColor(34, 42, 54) : QColor(255, 255, 255));
        wash.setColorAt(1, dark ? QColor(21, 26, 36) : QColor(250, 250, 248));
        painter.fillPath(ChromePaint::continuousRect(QRectF(rect()), SupportDrawer::radius), wash);
    }

private:
    ThemeBinding m_theme;
};

// The outline drawn over the panel's content; clicks pass through it.
class PanelOutline : public QWidget
{
public:
    // Takes a function instead of a colour and asks it at each paint, so a changed link needs no
    // more than an update().
    PanelOutline(std::function<QColor()> color, QWidget *parent) : QWidget(parent), m_color(std::move(color))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_color(), 1));
        // The half-pixel inset keeps the 1-pixel pen inside the widget: at a width of 400 the path
        // runs from 0.5 to 399.5 and the stroke covers 0 to 400.
        painter.drawPath(ChromePaint::continuousRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                                     SupportDrawer::radius));
    }

private:
    std::function<QColor()> m_color;
};
} // namespace

SupportDrawer::SupportDrawer(const AppContext &ctx, std::function<void()> onClose, Options options,
                             QWidget *parent)
    : QWidget(parent), m_theme(ctx.theme, this, [this] { applyTheme(); }), m_onClose(std::move(onClose)),
      m_animate(options.animate),
      m_chat(new SupportConversation(ctx.api, ctx.session, {options.clock, options.desktop}, this)),
      m_slide(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("supportDrawer"));
    m_chat->setDialogParent(this);

    m_panel = new PanelFace(ctx.theme, this);
    m_panel->setObjectName(QStringLiteral("supportPanel"));
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QPointer<SupportDrawer> self(this);
    m_header = new SupportHeader(
        ctx.theme,
        [self] {
            if (self && self->m_onClose)
                self->m_onClose();
        },
        m_panel);
    m_log = new SupportLog(ctx.theme, m_chat, m_panel);
    m_errLine = new QLabel(m_panel);
    m_errLine->setObjectName(QStringLiteral("supportError"));
    m_errLine->setFont(QvFont::px(12));
    m_errLine->setWordWrap(true);
    // The text can come from the desk's reply. QLabel would otherwise guess the format and might
    // read tags in it as markup.
    m_errLine->setTextFormat(Qt::PlainText);
    m_errLine->setContentsMargins(14, 6, 14, 6);
    m_errLine->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_composer = new SupportComposer(ctx.theme, m_chat, m_panel);
    column->addWidget(m_header);
    column->addWidget(m_log, 1);
    column->addWidget(m_errLine);
    column->addWidget(m_composer);

    // Kept out of the layout so that it can cover the whole panel: placePanel() sizes it, and
    // raise() puts it above the widgets added before.
    m_outline = new PanelOutline([this] { return borderColor(); }, m_panel);
    m_outline->raise();

    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shown = v.toReal();
        if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(m_panel->graphicsEffect()))
            fade->setOpacity(m_shown);
        placePanel();
        update();
    });
    connect(m_slide, &QVariantAnimation::finished, this, [this] {
        // The fade is only for the way in: content draws directly once in place.
        m_panel->setGraphicsEffect(nullptr);
        m_shown = 1.0;
        placePanel();
        update();
    });

    connect(m_chat, &SupportConversation::linkChanged, this, &SupportDrawer::syncLink);
    connect(m_chat, &SupportConversation::errChanged, this, &SupportDrawer::syncErr);
    connect(m_chat, &SupportConversation::previewChanged, this, &SupportDrawer::syncPreview);
    // The starting state sends no signal, so it is applied by hand: idle colours the mark, and the
    // empty error hides its line.
    applyTheme();
    syncLink();
    syncErr();
}

SupportDrawer::SupportDrawer(const AppContext &ctx, std::function<void()> onClose, QWidget *parent)
    : SupportDrawer(ctx, std::move(onClose), Options{}, parent)
{}

CsPreviewSheet *SupportDrawer::previewSheet() const
{
    return m_sheet;
}

SupportDrawer::~SupportDrawer()
{
    // Deletes the sheet while the drawer's members still exist; Qt's clean-up of child widgets
    // would run only after they are destroyed. With no sheet open the pointer is null and delete
    // does nothing.
    delete m_sheet;
}

QColor SupportDrawer::borderColor(Link link, const QvPalette &p)
{
    switch (link) {
    case Link::live:
        return ChromePaint::withAlpha(p.success(), 0.55);
    case Link::drop:
        return ChromePaint::withAlpha(p.primary(), 0.55);
    case Link::idle:
        break;
    }
    // Idle and drop share the primary colour and differ only in strength, 0.28 against 0.55.
    return ChromePaint::withAlpha(p.primary(), 0.28);
}

QColor SupportDrawer::borderColor() const
{
    return borderColor(m_chat->link(), m_theme.palette());
}

QRect SupportDrawer::panelRect() const
{
    // Shrinks the panel when the window is too small for it plus a margin on each side. A 1000×700
    // drawer gives 400×560 at (580, 120); at a width of 380 the panel is 340 wide.
    const QSize size(std::min(panelSize.width(), width() - 2 * margin),
                     std::min(panelSize.height(), height() - 2 * margin));
    return {QPoint(width() - margin - size.width(), height() - margin - size.height()), size};
}

void SupportDrawer::placePanel()
{
    QRect r = panelRect();
    // Slides in from the trailing edge.
    r.translate(qRound((1.0 - m_shown) * (r.width() + margin)), 0);
    m_panel->setGeometry(r);
    // The outline is a child of the panel, so it takes the panel's own coordinates, not the
    // drawer's.
    m_outline->setGeometry(m_panel->rect());
}

void SupportDrawer::syncLink()
{
    m_header->setMarkColor(SupportConversation::mark(m_chat->link()));
    m_outline->update();
}

void SupportDrawer::syncErr()
{
    m_errLine->setText(m_chat->err());
    m_errLine->setVisible(!m_chat->err().isEmpty());
}

void SupportDrawer::applyTheme()
{
    QPalette pal = m_errLine->palette();
    pal.setColor(QPalette::WindowText, m_theme.palette().danger());
    m_errLine->setPalette(pal);
    update();
}

void SupportDrawer::syncPreview()
{
    const std::optional<CsPreview> &preview = m_chat->preview();
    if (m_sheet) {
        m_sheet->dismiss();
        // This can run inside the sheet's own close callback, by way of setPreview() and
        // previewChanged, so the sheet must outlive the call. Clearing m_sheet at once keeps
        // previewSheet() from returning one on its way out.
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    if (!preview)
        return;
    QPointer<SupportConversation> chat(m_chat);
    // The save callback holds its own copy, so it saves the picture on show even after the
    // conversation's preview has been replaced or cleared.
    const CsPreview shown = *preview;
    m_sheet = new CsPreviewSheet(
        m_theme.store(), shown.image,
        [chat, shown] {
            if (chat)
                chat->savePreview(shown);
        },
        [chat] {
            if (chat)
                chat->setPreview(std::nullopt);
        },
        this);
    m_sheet->present();
}

void SupportDrawer::paintEvent(QPaintEvent *)
{
    const bool dark = m_theme.palette().isDark();
    QPainter painter(this);
    // Drawn before the opacity is set, so the backdrop has its full strength from the first frame
    // and only the shadow fades in.
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * (dark ? 0.28 : 0.18))));
    const QColor shadow(0, 0, 0, qRound(255 * (dark ? 0.5 : 0.14)));
    painter.setOpacity(m_shown); // fades in with the panel; the blurred picture stays cached
    m_shadow.paint(painter, m_panel->geometry(), radius, kShadowRadius, kShadowOffset, shadow);
}

void SupportDrawer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePanel();
}

void SupportDrawer::mousePressEvent(QMouseEvent *event)
{
    // Accepting keeps the press from travelling on to the parent widget under the drawer.
    event->accept();
    // Presses inside the panel reach here too when a child ignores them: only the backdrop closes.
    if (m_panel->geometry().contains(event->position().toPoint()))
        return;
    if (m_onClose)
        m_onClose();
}

void SupportDrawer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown more than once, for instance after being hidden; only the first time
    // may start the slide and the conversation.
    if (m_started)
        return;
    m_started = true;
    if (m_animate) {
        // The panel is made transparent and moved off the edge before the animation starts, so it
        // does not flash in its final place.
        m_shown = 0.0;
        auto *fade = new QGraphicsOpacityEffect(m_panel);
        fade->setOpacity(0.0);
        m_panel->setGraphicsEffect(fade);
        placePanel();
        m_slide->start();
    }
    m_chat->start();
    // Asks the session directly, so the field gets the focus without waiting for the opening to
    // finish.
    if (m_chat->personal())
        m_composer->field()->setFocus();
}
