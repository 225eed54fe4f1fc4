/*
 * Shows one of the two legal documents as a themed card with a fixed heading bar and a scrolling
 * body. The constructor builds the widgets once with placeholder colours, and buildBody() turns
 * the LegalCopy sections into ParaText blocks, sorting them into a primary and a secondary list.
 * applyTheme() then colours everything through those lists and the stored pointers, both at the
 * end of construction and whenever the theme binding calls back. The card's own fill and border
 * are picked from the palette at paint time. The close link and Esc both end in close().
 */
#include "LegalSheet.h"

#include "LegalCopy.h"
#include "ParaText.h"
#include "chrome/ChromePaint.h"
#include "chrome/LegalAgreeRow.h"
#include "common/QvFont.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// Goes between company, product and effective month in the identity line; the spaces are part of
// it.
const QString separator = QStringLiteral(" · ");

// The one-point rule under the heading.
class Rule : public QWidget
{
public:
    // The fixed height keeps the column layout from stretching the rule when the card grows.
    explicit Rule(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }
    // Not set by the constructor: applyTheme() fills it in and must call update() afterwards,
    // since assigning a plain field repaints nothing.
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), color); }
};
} // namespace

// The theme callback is handed over before any child widget exists, while applyTheme() uses the
// title, link, rule and scroll area without null checks. That is why the explicit applyTheme()
// call comes last, after buildBody() has set m_scroll.
LegalSheet::LegalSheet(ThemeStore *theme, bool privacy, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_theme(theme, this, [this] { applyTheme(); }), m_privacy(privacy),
      m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("legalSheet"));
    // Lets the card take keyboard focus by click or Tab, which it needs for keyPressEvent() to see
    // Esc.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(minWidth, minHeight);
    setMaximumSize(maxWidth, maxHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(48);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 16, 0);
    m_title = new QLabel(LegalCopy::documentTitle(privacy), header);
    m_title->setObjectName(QStringLiteral("legalTitle"));
    m_title->setFont(QvFont::px(16, QFont::Bold));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(false);
    // The invalid colour is only a placeholder until applyTheme() sets the primary one.
    m_closeButton = new LinkTextButton(QStringLiteral("关闭"), QColor(), QvFont::px(13), header);
    m_closeButton->setObjectName(QStringLiteral("legalClose"));
    row->addWidget(m_title);
    row->addStretch(1);
    row->addWidget(m_closeButton);
    // Inside this class close() means LegalSheet::close(), which hides QWidget::close(), so the
    // link honours m_onClose.
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] { close(); });
    column->addWidget(header);

    m_rule = new Rule(this);
    column->addWidget(m_rule);
    // Stretch 1 gives the body all the height that is left: at the ideal 640 that is 640 - 48 - 1
    // = 591.
    column->addWidget(buildBody(), 1);

    applyTheme();
}

// Meant to run once, from the constructor: each run appends to m_primary and m_secondary and
// replaces m_scroll, and nothing clears the lists. The pointers in them are not owned there; the
// widgets belong to their Qt parents.
QWidget *LegalSheet::buildBody()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("legalBody"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the content follow the viewport's width, so each ParaText wraps again on resize. This
    // is also why the horizontal bar can stay off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);

    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(18, 16, 18, 16);
    stack->setSpacing(14);

    auto *identity = new ParaText(LegalCopy::companyName + separator + LegalCopy::productName + separator +
                                      LegalCopy::effectiveMonth,
                                  QvFont::px(12), QColor(), 0, content);
    identity->setObjectName(QStringLiteral("legalIdentity"));
    m_secondary.append(identity);
    stack->addWidget(identity);

    // The const reference stays valid through the loop whether the calls return a reference or a
    // temporary, whose life it would extend.
    const QList<LegalCopy::Section> &sections =
        m_privacy ? LegalCopy::privacySections() : LegalCopy::termsSections();
    for (const LegalCopy::Section &section : sections) {
        auto *block = new QWidget(content);
        block->setObjectName(QStringLiteral("legalSection"));
        auto *blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(8);
        // The opening section has no title. Without this test an empty block would still take a
        // line's height plus the 8 pixels of spacing.
        if (!section.title.isEmpty()) {
            auto *title = new ParaText(section.title, QvFont::px(14, QFont::Bold), QColor(), 0, block);
            title->setObjectName(QStringLiteral("legalSectionTitle"));
            m_primary.append(title);
            blockLayout->addWidget(title);
        }
        for (const LegalCopy::Para &para : section.paras) {
            auto *text = new ParaText(
                para.text, QvFont::px(13, para.strong ? QFont::DemiBold : QFont::Normal), QColor(), 6, block);
            text->setObjectName(QStringLiteral("legalPara"));
            m_primary.append(text);
            blockLayout->addWidget(text);
        }
        stack->addWidget(block);
    }

    auto *footer = new QWidget(content);
    footer->setObjectName(QStringLiteral("legalFooter"));
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(0, 4, 0, 0);
    footerLayout->setSpacing(2);
    // The footer carries the company name a second time, followed by the filing line, both in the
    // secondary colour.
    for (const QString &line : {LegalCopy::companyName, LegalCopy::filingLine}) {
        auto *text = new ParaText(line, QvFont::px(12), QColor(), 0, footer);
        m_secondary.append(text);
        footerLayout->addWidget(text);
    }
    stack->addWidget(footer);
    // Takes up spare height when the text is shorter than the viewport, so the sections stay
    // packed at the top.
    stack->addStretch(1);

    // Set only after the layout is filled, as QScrollArea needs it to size the content. The scroll
    // area owns the content from here on.
    scroll->setWidget(content);
    // The scroll area paints its widget by default; the card's own fill shows through instead.
    content->setAutoFillBackground(false);
    m_scroll = scroll;
    return scroll;
}

QColor LegalSheet::cardFill(bool night)
{
    return night ? QColor(21, 26, 36) : QColor(Qt::white);
}

// A transparent result means "no border"; paintEvent() tests the alpha and skips the stroke.
QColor LegalSheet::borderColor(const QvPalette &palette, bool night)
{
    return night ? QColor(Qt::transparent) : palette.hairline();
}

QColor LegalSheet::ruleColor(bool night)
{
    return ChromePaint::withAlpha(night ? QColor(Qt::white) : QColor(Qt::black), 0.08);
}

// Safe to repeat: it replaces colours and adds no widgets. A text widget missing from both lists
// would keep its placeholder colour.
void LegalSheet::applyTheme()
{
    const QvPalette &p = m_theme.palette();
    const bool night = p.isDark();
    // Works on a copy of the label's palette, so roles other than WindowText keep their values.
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, p.textPrimary());
    m_title->setPalette(pal);
    m_closeButton->setColor(p.primary());
    // m_rule is held as a plain QWidget because Rule exists only in this file. The cast holds as
    // long as the constructor is the one place that assigns it.
    static_cast<Rule *>(m_rule)->color = ruleColor(night);
    m_rule->update();
    for (ParaText *t : std::as_const(m_primary))
        t->setColor(p.textPrimary());
    for (ParaText *t : std::as_const(m_secondary))
        t->setColor(p.textSecondary());
    // A slim scroll bar in the document's own ink instead of the platform's grey trough.
    const QColor handle = ChromePaint::withAlpha(p.textSecondary(), 0.45);
    // The inner rgba() text is completed by its own four arguments before it replaces %1 in the
    // style sheet, so the two sets of place markers don't mix.
    m_scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px 4px 0; }"
            "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 32px; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(QStringLiteral("rgba(%1, %2, %3, %4)")
                     .arg(handle.red())
                     .arg(handle.green())
                     .arg(handle.blue())
                     .arg(handle.alpha())));
    // The card's fill and border are chosen in paintEvent(), so a theme change needs a repaint
    // here as well.
    update();
}

void LegalSheet::close()
{
    if (m_onClose) {
        m_onClose();
        return;
    }
    // window() is the top-level ancestor, so a sheet embedded in a larger window without a
    // callback closes that whole window.
    window()->close();
}

void LegalSheet::paintEvent(QPaintEvent *)
{
    const QvPalette &p = m_theme.palette();
    const bool night = p.isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-point pen on pixel rows: at width 680 the path runs
    // from 0.5 to 679.5 and the stroke covers whole pixels without being cut off at the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = ChromePaint::continuousRect(r, radius);
    painter.fillPath(shape, cardFill(night));
    const QColor border = borderColor(p, night);
    if (border.alpha() > 0) {
        painter.setPen(QPen(border, 1));
        painter.drawPath(shape);
    }
}

void LegalSheet::keyPressEvent(QKeyEvent *event)
{
    // Only a bare Esc closes. Esc with Shift, for example, goes on to QWidget, which leaves it to
    // the parent.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LegalSheet::mousePressEvent(QMouseEvent *event)
{
    // Clicks inside the card stay here; they never reach a dimmer behind it.
    event->accept();
}
