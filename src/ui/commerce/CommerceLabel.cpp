/*
 * A themed text label that can cut its text to the available width. The whole text stays in m_full
 * while QLabel holds what is shown, so applyText() can cut it anew after a resize; applyTone()
 * recolours on a tone or theme change.
 */
#include "CommerceLabel.h"

#include "common/QvFont.h"

CommerceLabel::CommerceLabel(ThemeStore *theme, const QString &text, int px, QFont::Weight weight, Tone tone,
                             QWidget *parent)
    : QLabel(parent), m_theme(theme, this, [this] { applyTone(); }), m_tone(tone), m_full(text)
{
    setFont(QvFont::px(px, weight));
    setTextFormat(Qt::PlainText);
    applyTone();
    applyText();
}

void CommerceLabel::setTone(Tone tone)
{
    if (m_tone == tone)
        return;
    m_tone = tone;
    applyTone();
}

void CommerceLabel::setElided(bool on)
{
    m_elided = on;
    // Ignored lets a layout make the label narrower than its text.
    setSizePolicy(on ? QSizePolicy::Ignored : QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    applyText();
}

void CommerceLabel::setFullText(const QString &text)
{
    // Without eliding, the shown text is compared too, so a direct setText() call is overridden.
    // When elided, it may rightly differ from the full text.
    if (m_full == text && (m_elided || QLabel::text() == text))
        return;
    m_full = text;
    applyText();
}

QSize CommerceLabel::minimumSizeHint() const
{
    if (!m_elided)
        return QLabel::minimumSizeHint();
    return {0, QLabel::minimumSizeHint().height()};
}

void CommerceLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (m_elided)
        applyText();
}

void CommerceLabel::applyTone()
{
    const QvPalette &p = m_theme.palette();
    QColor c = p.textPrimary();
    if (m_tone == Tone::secondary)
        c = p.textSecondary();
    else if (m_tone == Tone::primary)
        c = p.primary();
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    setPalette(pal);
}

void CommerceLabel::applyText()
{
    if (!m_elided) {
        setText(m_full);
        return;
    }
    setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width())));
    // The tooltip offers the full text only while it is cut.
    setToolTip(text() == m_full ? QString() : m_full);
}
