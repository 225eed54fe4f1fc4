/*
 * Turns a click into a call of the stored action and re-lays out the button when its text changes.
 */
#include "PlainButton.h"

PlainButton::PlainButton(ThemeStore *theme, const QString &title, std::function<void()> action,
                         QWidget *parent)
    : QAbstractButton(parent), m_theme(theme, this), m_action(std::move(action))
{
    setText(title);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // m_action is read at click time, so setAction needs no reconnect.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void PlainButton::setTitle(const QString &title)
{
    if (title == text())
        return;
    setText(title);
    updateGeometry();
    update();
}
