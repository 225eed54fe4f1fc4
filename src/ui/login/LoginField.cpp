#include "LoginField.h"

#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace {
constexpr int iconSize = 18;
constexpr int iconGap = 10;
constexpr int padX = 12;
} // namespace

LoginField::LoginField(const QString &placeholder, std::optional<LoginArt::Icon> icon, bool secure,
                       QWidget *parent)
    : QWidget(parent), m_icon(icon)
{
    setFixedHeight(defaultHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setFont(QvFont::px(14));
    m_edit->setPlaceholderText(placeholder);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
    if (secure) {
        m_edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        // The CJK face draws the mask marks twice as wide as a Latin face does; placeholder text
        // still falls back to it.
        QFont mask = QvFont::px(14);
        mask.setFamilies({QStringLiteral("DejaVu Sans"), QString::fromLatin1(QvFont::family)});
        m_edit->setFont(mask);
    }
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(padX + (icon ? iconSize + iconGap : 0), 0, padX, 0);
    row->setSpacing(0);
    row->addWidget(m_edit);
    setColors(m_colors);
    setFocusProxy(m_edit);
    m_edit->installEventFilter(this);
}

bool LoginField::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving a field whose text is wider than it shows the text's start again (an address
    // reads from its scheme), unless the window merely lost the focus for a while.
    if (watched == m_edit && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            QMetaObject::invokeMethod(
                m_edit, [edit = m_edit] { if (!edit->hasFocus()) edit->setCursorPosition(0); },
                Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void LoginField::setText(const QString &text)
{
    if (m_edit->text() == text)
        return;
    m_edit->setText(text);
    // Filled in from outside (an address, a remembered name): show its start, not its end,
    // unless the user is typing there.
    if (!m_edit->hasFocus())
        m_edit->setCursorPosition(0);
}

void LoginField::setPlaceholder(const QString &placeholder)
{
    if (m_edit->placeholderText() != placeholder)
        m_edit->setPlaceholderText(placeholder);
}

void LoginField::setColors(const LoginColors &colors)
{
    m_colors = colors;
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, colors.inputText());
    if (!m_platformPlaceholder)
        pal.setColor(QPalette::PlaceholderText, colors.phColor());
    pal.setColor(QPalette::Highlight, colors.goldHi());
    pal.setColor(QPalette::HighlightedText, colors.night ? QColor(21, 26, 36) : QColor(Qt::white));
    m_edit->setPalette(pal);
    update();
}

void LoginField::setCompact(int height, bool platformPlaceholder)
{
    setFixedHeight(height);
    m_platformPlaceholder = platformPlaceholder;
    m_edit->setFont(QFont());
    if (platformPlaceholder) {
        QPalette pal = m_edit->palette();
        pal.setColor(QPalette::PlaceholderText, QPalette().color(QPalette::PlaceholderText));
        m_edit->setPalette(pal);
    }
}

void LoginField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = ChromePaint::continuousRect(r, radius);
    p.fillPath(shape, m_colors.fieldBg());
    p.setPen(QPen(m_colors.lineIdle(), 1));
    p.drawPath(shape);
    if (m_icon)
        LoginArt::paintIcon(p, QRectF(padX, (height() - iconSize) / 2.0, iconSize, iconSize), *m_icon);
}
