/*
 * Hosts one of three button looks held in a variant. Setting a look applies its font and size
 * rules to the widget, and painting is handed on to the look itself together with the label and
 * pressed state. The size hints read the same variant, so the layout and the drawing stay in
 * agreement.
 */
#include "LoginButton.h"

#include <QPainter>

namespace {
// Merges several lambdas into one callable, so that std::visit picks the one matching the style
// held. A style added to the variant without a matching lambda fails to compile.
template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
// Lets the compiler deduce the lambda types from the braces.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// Gradient and ghost buttons take whatever width they are offered. They all report the same
// preferred width, so buttons side by side in one row share it equally whatever their labels.
constexpr int flexHintWidth = 120;
} // namespace

LoginButton::LoginButton(const QString &title, LoginButtonStyle style, QWidget *parent)
    : QAbstractButton(parent), m_style(std::move(style))
{
    setText(title);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    applyStyle();
}

void LoginButton::setButtonStyle(LoginButtonStyle style)
{
    m_style = std::move(style);
    applyStyle();
    // The new look may have another size hint, so the layout is told before the repaint.
    updateGeometry();
    update();
}

void LoginButton::applyStyle()
{
    std::visit(Overloaded{
                   [this](const GoldGradientButtonStyle &s) {
                       setFont(s.font());
                       setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                       setFixedHeight(s.height);
                       setMinimumWidth(0);
                       // A gold fill style pins both minimum and maximum width through
                       // setFixedSize. Both have to be released here, or a button switched from
                       // that style would keep its old width.
                       setMaximumWidth(QWIDGETSIZE_MAX);
                   },
                   [this](const GoldFillButtonStyle &s) {
                       setFont(s.font());
                       setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
                       setFixedSize(s.width, s.height);
                   },
                   [this](const GhostButtonStyle &s) {
                       setFont(s.font());
                       setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                       setFixedHeight(GhostButtonStyle::height);
                       setMinimumWidth(0);
                       setMaximumWidth(QWIDGETSIZE_MAX);
                   },
               },
               m_style);
}

QSize LoginButton::sizeHint() const
{
    return std::visit(
        Overloaded{
            [](const GoldGradientButtonStyle &s) { return QSize(flexHintWidth, s.height); },
            [](const GoldFillButtonStyle &s) { return QSize(s.width, s.height); },
            [](const GhostButtonStyle &) { return QSize(flexHintWidth, GhostButtonStyle::height); },
        },
        m_style);
}

QSize LoginButton::minimumSizeHint() const
{
    // Flexible buttons may shrink to share a narrow row; the label is centred and clipped.
    const QSize hint = sizeHint();
    if (std::holds_alternative<GoldFillButtonStyle>(m_style))
        return hint;
    // A zero minimum lets three buttons in a 300 wide row without spacing shrink to 100 each,
    // below their hint of 120.
    return {0, hint.height()};
}

void LoginButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF r = rect();
    const bool pressed = isDown();
    // Each style in the variant must offer paint with these same parameters for this one lambda to
    // serve them.
    std::visit([&](const auto &s) { s.paint(painter, r, text(), pressed); }, m_style);
}
