/*
 * Builds a sheet around one fixed-width column, measures the height its rows need and recolours
 * everything when the theme changes. Subclasses stack widgets from the make functions in body().
 * Labels are remembered together with their tone, while fields and lists pick up their look from
 * the style sheet through their object names. applyTheme() runs once in the constructor and again
 * through the theme binding. fitSize() settles the column's height and place and the window's
 * size, and is reached from showing, from setRoom() and from layout requests of the column.
 */
#include "ThemedSheet.h"

#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// Writes a colour in style sheet syntax with alpha as a fraction, so black at 0.22 becomes about
// rgba(0,0,0,0.22).
QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}
} // namespace

ThemedSheet::ThemedSheet(ThemeStore *theme, int width, int spacing, QWidget *parent)
    : QvSheet(parent), m_theme(theme, this, [this] { applyTheme(); }), m_width(width),
      m_column(new QWidget(this)), m_body(new QVBoxLayout(m_column))
{
    m_column->setFixedWidth(width);
    // Rows added or changed later send the column a LayoutRequest; the filter turns it into a new
    // fitSize().
    m_column->installEventFilter(this);
    setAutoFillBackground(false);
    m_body->setContentsMargins(20, 20, 20, 20);
    m_body->setSpacing(spacing);
    setFont(QvFont::px(QvFont::defaultPx));
    // During construction the virtual themeChanged() called from here resolves to this class's
    // empty version, so a subclass has to set its own first colours.
    applyTheme();
}

QLabel *ThemedSheet::makeLabel(const QString &text, int px, QFont::Weight weight, Tone tone, bool wrap)
{
    auto *label = new QLabel(text, this);
    label->setFont(QvFont::px(px, weight));
    // Plain text keeps names or messages containing markup characters from being rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    // The Minimum policy stops the layout from squeezing a wrapped label below its hinted height.
    if (wrap)
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setTone(label, tone);
    return label;
}

QLabel *ThemedSheet::makeTitle(const QString &text)
{
    return makeLabel(text, 16, QFont::Bold, Tone::primary);
}

// Records the tone as well as painting it, because applyTheme() recolours from this list. A label
// already listed gets its entry changed, so it never holds two tones at once.
void ThemedSheet::setTone(QLabel *label, Tone tone)
{
    bool known = false;
    for (auto &entry : m_labels) {
        if (entry.first == label) {
            entry.second = tone;
            known = true;
        }
    }
    if (!known)
        m_labels.append({label, tone});
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, toneColor(tone));
    label->setPalette(pal);
}

QLineEdit *ThemedSheet::makeField(const QString &placeholder)
{
    auto *field = new QLineEdit(this);
    // The style sheet in applyTheme() selects on this name; renaming it here alone would lose the
    // field's border and colours.
    field->setObjectName(QStringLiteral("sheetField"));
    field->setPlaceholderText(placeholder);
    field->setFont(QvFont::px(13));
    field->setFixedHeight(26);
    return field;
}

// The scroll area takes ownership of content and stretches it to the viewport's width, which is
// why no horizontal bar is needed.
QScrollArea *ThemedSheet::makeScrollList(int height, QWidget *content)
{
    auto *area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("sheetList"));
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidgetResizable(true);
    area->setFixedHeight(height);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

QColor ThemedSheet::toneColor(Tone tone) const
{
    switch (tone) {
    case Tone::primary:
        return qv().textPrimary();
    case Tone::secondary:
        return qv().textSecondary();
    case Tone::danger:
        return qv().danger();
    }
    // Reached only by a value outside the enumerators; it falls back to the primary ink.
    return qv().textPrimary();
}

void ThemedSheet::applyTheme()
{
    const QvPalette &p = qv();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, p.cardFill());
    pal.setColor(QPalette::WindowText, p.textPrimary());
    pal.setColor(QPalette::Text, p.textPrimary());
    pal.setColor(QPalette::Base, p.isDark() ? QColor(20, 25, 33) : QColor(255, 255, 255));
    // The selection is a 35% tint over the field, so selected text can keep its normal ink.
    pal.setColor(QPalette::Highlight, ChromePaint::withAlpha(p.primary(), 0.35));
    pal.setColor(QPalette::HighlightedText, p.textPrimary());

    const QColor border = p.isDark() ? ChromePaint::withAlpha(Qt::white, 0.16) : QColor(214, 206, 194);
    const QColor handle =
        p.isDark() ? ChromePaint::withAlpha(Qt::white, 0.22) : ChromePaint::withAlpha(Qt::black, 0.22);
    setStyleSheet(
        QStringLiteral(
            "QLineEdit#sheetField { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
            " padding: 0 6px; selection-background-color: %4; selection-color: %2; }"
            "QLineEdit#sheetField:focus { border: 1px solid %5; }"
            "QScrollArea#sheetList, QScrollArea#sheetList > QWidget > QWidget { background: transparent; }"
            "QScrollArea#sheetList QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
            "QScrollArea#sheetList QScrollBar::handle:vertical { background: %6; border-radius: 3px;"
            " min-height: 24px; margin: 0 1px; }"
            "QScrollArea#sheetList QScrollBar::add-line:vertical, QScrollArea#sheetList "
            "QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollArea#sheetList QScrollBar::add-page:vertical, QScrollArea#sheetList "
            "QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(rgba(pal.color(QPalette::Base)), rgba(p.textPrimary()), rgba(border),
                 rgba(pal.color(QPalette::Highlight)), rgba(p.primary()), rgba(handle)));
    // After the style sheet: re-polishing for a new sheet would bring back the previous palette.
    setPalette(pal);

    // Each label carries a palette of its own, so the sheet's new palette does not replace its
    // tone colour. Entries of destroyed labels stay in the list as null pointers and are skipped.
    for (const auto &entry : std::as_const(m_labels)) {
        if (!entry.first)
            continue;
        QPalette lp = entry.first->palette();
        lp.setColor(QPalette::WindowText, toneColor(entry.second));
        entry.first->setPalette(lp);
    }
    themeChanged();
    update();
}

// An empty size, which is -1 by -1 by default, loses both comparisons in fitSize() and leaves the
// window at the column's size.
void ThemedSheet::setRoom(QSize room)
{
    m_room = room;
    fitSize();
}

bool ThemedSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_column && event->type() == QEvent::LayoutRequest)
        fitSize();
    return QvSheet::eventFilter(watched, event);
}

// Escape, alone or from the keypad, is accepted and goes no further; with Shift, Ctrl or another
// modifier it passes to the base class like other keys.
void ThemedSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        return;
    }
    QvSheet::keyPressEvent(event);
}

void ThemedSheet::showEvent(QShowEvent *event)
{
    // Fitted first, so that the base handler already works with the final size.
    fitSize();
    QvSheet::showEvent(event);
}

void ThemedSheet::fitSize()
{
    // Brings the layout up to date before it is asked for its height, since rows may have changed
    // since the last pass.
    m_body->activate();
    // The width is fixed; the height follows the content (wrapped text included).
    const int h =
        m_body->hasHeightForWidth() ? m_body->totalHeightForWidth(m_width) : m_body->totalSizeHint().height();
    if (h <= 0)
        return;
    if (m_column->height() != h)
        m_column->setFixedHeight(h);
    // With a column of 380 by 300 and a room of 600 by 500, the window becomes 600 by 500 and the
    // column moves to (110, 100). Without room both sizes agree and the column sits at (0, 0).
    const QSize size(qMax(m_width, m_room.width()), qMax(h, m_room.height()));
    if (size != this->size())
        setFixedSize(size);
    m_column->move((size.width() - m_width) / 2, (size.height() - h) / 2);
}

void ThemedSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), qv().cardFill());
}
