/*
 * Builds a row of a checkbox, two link buttons and a joining label, and turns their signals into
 * two of its own. The checkbox holds the agreement state, with no second copy in the row. The link
 * button class below paints its own text, so it takes its colour directly, while the checkbox and
 * label are coloured through their palettes.
 */
#include "LegalAgreeRow.h"

#include "ChromePaint.h"
#include "common/QvFont.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
// Sets three text roles because widget styles differ in which one they use for a label. Working on
// a copy of the widget's palette leaves the other roles as they were.
void setInk(QWidget *w, const QColor &ink)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, ink);
    pal.setColor(QPalette::Text, ink);
    pal.setColor(QPalette::ButtonText, ink);
    w->setPalette(pal);
}
} // namespace

LegalAgreeRow::LegalAgreeRow(const QColor &ink, const QColor &linkColor, QWidget *parent) : QWidget(parent)
{
    const QFont font = QvFont::px(fontPx);

    m_box = new QCheckBox(QStringLiteral("同意"), this);
    m_box->setObjectName(QStringLiteral("agreeBox"));
    m_box->setFont(font);
    m_box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_terms = new LinkTextButton(QStringLiteral("《用户协议》"), linkColor, font, this);
    m_terms->setObjectName(QStringLiteral("termsLink"));
    m_and = new QLabel(QStringLiteral("与"), this);
    m_and->setFont(font);
    m_privacy = new LinkTextButton(QStringLiteral("《隐私政策》"), linkColor, font, this);
    m_privacy->setObjectName(QStringLiteral("privacyLink"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(m_box, 0, Qt::AlignVCenter);
    row->addWidget(m_terms, 0, Qt::AlignVCenter);
    row->addWidget(m_and, 0, Qt::AlignVCenter);
    row->addWidget(m_privacy, 0, Qt::AlignVCenter);
    // Takes up the spare width, so the items stay together at the leading edge.
    row->addStretch(1);

    // Uses all four children, so it can run only after they have been created.
    setColors(ink, linkColor);
    // toggled fires on a change of state, whether by click or through setAgree; setting the value
    // it already has emits nothing.
    connect(m_box, &QCheckBox::toggled, this, &LegalAgreeRow::agreeChanged);
    connect(m_terms, &QAbstractButton::clicked, this, [this] { emit legalRequested(false); });
    connect(m_privacy, &QAbstractButton::clicked, this, [this] { emit legalRequested(true); });
}

bool LegalAgreeRow::agree() const
{
    return m_box->isChecked();
}

void LegalAgreeRow::setAgree(bool agree)
{
    m_box->setChecked(agree);
}

void LegalAgreeRow::setColors(const QColor &ink, const QColor &linkColor)
{
    setInk(m_box, ink);
    setInk(m_and, ink);
    m_terms->setColor(linkColor);
    m_privacy->setColor(linkColor);
}

LinkTextButton::LinkTextButton(const QString &text, const QColor &color, const QFont &font, QWidget *parent)
    : QAbstractButton(parent), m_color(color)
{
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    // Clicking a link does not take the keyboard focus, and Tab skips it.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LinkTextButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize LinkTextButton::sizeHint() const
{
    // Measured with the font given to the constructor, the same one paintEvent draws with.
    return {fontMetrics().horizontalAdvance(text()), QvFont::lineHeight(font())};
}

void LinkTextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    painter.setFont(font());
    painter.setPen(m_color);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
