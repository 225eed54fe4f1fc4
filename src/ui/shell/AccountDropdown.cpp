/*
 * Shows the account panel and the full-window layer that carries it. A click on the header or a
 * row passes its key to the panel's onAction callback; setAccount() feeds in new data and rebuilds
 * the rows only when the menu entries differ. The layer owns the keyboard while shown: it
 * remembers the earlier focus on show, gives it back on hide, and reports Escape or a click beside
 * the panel through onDismiss. It does not hide itself.
 */
#include "AccountDropdown.h"

#include "AccountMenuRow.h"
#include "chrome/ChromePaint.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kPad = 8;
constexpr int kRadius = 8;

// A 1-point rule padded 4 points above and below: the stronger one under the header (inset 4),
// the fainter ones between groups of rows (inset 8).
class Rule : public QWidget
{
public:
    Rule(ThemeStore *theme, bool strong, QWidget *parent)
        : QWidget(parent), m_theme(theme, this), m_strong(strong)
    {
        // Nine points in all: four above, the rule, four below. Inside the panel's 248 - 2 * 8 =
        // 232 points, the strong rule is 224 wide and a faint one 216.
        setFixedHeight(1 + 2 * 4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = m_theme.palette().isDark();
        const qreal alpha = m_strong ? (dark ? 0.12 : 0.08) : (dark ? 0.08 : 0.06);
        const int padX = m_strong ? 4 : 8;
        QPainter p(this);
        p.fillRect(QRect(padX, 4, width() - 2 * padX, 1),
                   ChromePaint::withAlpha(dark ? Qt::white : Qt::black, alpha));
    }

private:
    ThemeBinding m_theme;
    bool m_strong;
};
} // namespace

AccountDropdown::AccountDropdown(ThemeStore *theme, std::function<void(const QString &)> onAction,
                                 QWidget *parent)
    : QWidget(parent), m_theme(theme, this), m_onAction(std::move(onAction))
{
    setObjectName(QStringLiteral("accountDropdown"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(panelWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPad, kPad, kPad, kPad);
    layout->setSpacing(2);
    // The header acts as a command too, reporting the fixed key "avatar" through the same callback
    // as the rows.
    m_header = new AccountHeader(
        theme, [this] { m_onAction(QStringLiteral("avatar")); }, this);
    layout->addWidget(m_header);
    layout->addWidget(new Rule(theme, true, this));
    m_rows = new QWidget(this);
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    layout->addWidget(m_rows);
    // Gives the panel its rows and size before the first setAccount().
    rebuildRows(false);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 8);
    auto shade = [this, shadow] {
        shadow->setColor(ChromePaint::withAlpha(Qt::black, m_theme.palette().isDark() ? 0.45 : 0.12));
    };
    shade();
    // The shadow is the connection's context object, so the connection ends when the shadow is
    // destroyed.
    if (theme)
        connect(theme, &ThemeStore::changed, shadow, shade);
    setGraphicsEffect(shadow);
    adjustSize();
}

void AccountDropdown::setAccount(const QString &title, const QString &subtitle, const QImage &avatar,
                                 bool avatarBusy)
{
    m_header->setTexts(title, subtitle);
    m_header->setAvatar(avatar);
    m_header->setEnabled(!avatarBusy);
    // Comparing first keeps the row widgets, and any hover or press on them, through updates that
    // change only the texts or the picture.
    if (accountMenuEntries(avatarBusy) != m_entries)
        rebuildRows(avatarBusy);
}

// Replaces the row widgets at once, so pointers taken earlier from row() or rows() are dangling
// after a rebuild.
void AccountDropdown::rebuildRows(bool avatarBusy)
{
    m_entries = accountMenuEntries(avatarBusy);
    // Direct children only: a recursive search would also return widgets nested in the rows, which
    // are deleted along with their parents.
    qDeleteAll(m_rows->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    m_rowByKey.clear();
    auto *layout = static_cast<QVBoxLayout *>(m_rows->layout());
    for (const AccountMenuEntry &e : std::as_const(m_entries)) {
        if (e.divider) {
            layout->addWidget(new Rule(m_theme.store(), false, m_rows));
            continue;
        }
        // The callback captures this copy by value, so it does not depend on m_entries, which the
        // next rebuild replaces.
        const QString key = e.key;
        auto *row = new AccountMenuRow(
            m_theme.store(), e.title, e.systemImage, e.danger, [this, key] { m_onAction(key); }, m_rows);
        row->setObjectName(QStringLiteral("accountRow-") + key);
        row->setEnabled(e.enabled);
        layout->addWidget(row);
        m_rowByKey.append({key, row});
    }
    // The number of rows decides the height, so the panel is resized after each rebuild.
    adjustSize();
}

// Dividers are not in the list, so they cannot be found by key; with a repeated key the first row
// wins.
AccountMenuRow *AccountDropdown::row(const QString &key) const
{
    for (const auto &[k, row] : m_rowByKey) {
        if (k == key)
            return row;
    }
    return nullptr;
}

QList<AccountMenuRow *> AccountDropdown::rows() const
{
    QList<AccountMenuRow *> out;
    for (const auto &entry : m_rowByKey)
        out.append(entry.second);
    return out;
}

void AccountDropdown::mousePressEvent(QMouseEvent *event)
{
    // A click on the panel between its rows must not reach the catcher behind it.
    event->accept();
}

void AccountDropdown::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QvPalette &p = m_theme.palette();
    // The half-point inset puts the 1-point outline fully inside the widget, where its outer half
    // would otherwise be clipped.
    const QPainterPath shape =
        ChromePaint::continuousRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius);
    painter.fillPath(shape, p.cardFill());
    painter.setPen(QPen(ChromePaint::withAlpha(p.isDark() ? Qt::white : Qt::black, 0.08), 1.0));
    painter.drawPath(shape);
}

AccountLayer::AccountLayer(AccountDropdown *dropdown, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent), m_dropdown(dropdown), m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("accountLayer"));
    setFocusPolicy(Qt::StrongFocus);
    // The layer becomes the panel's parent and so deletes it along with itself.
    dropdown->setParent(this);
    dropdown->move(panelOrigin(width()));
}

// A layer 1200 wide puts the panel at x = 1200 - 18 - 248 = 934.
QPoint AccountLayer::panelOrigin(int layerWidth)
{
    // Just below the top bar (56 + 6), its right edge on the top bar's content edge (18).
    return {layerWidth - 18 - AccountDropdown::panelWidth, 62};
}

void AccountLayer::mousePressEvent(QMouseEvent *event)
{
    // A click beside the panel closes it and goes no further.
    event->accept();
    if (m_onDismiss)
        m_onDismiss();
}

void AccountLayer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        if (m_onDismiss)
            m_onDismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AccountLayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window's focus, even while the window is not the active one.
    QWidget *before = window()->focusWidget();
    // Focus already inside the layer is not recorded, since going back to it on hide would lead
    // nowhere.
    if (before != this && !isAncestorOf(before))
        m_focusBefore = before;
    setFocus(Qt::PopupFocusReason);
}

void AccountLayer::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only while the focus is still ours: a sheet opened by the chosen row keeps its own.
    QWidget *now = window()->focusWidget();
    // The remembered widget may have been destroyed, which clears the QPointer, or be hidden by
    // now; in both cases the focus is left alone.
    if ((now == this || isAncestorOf(now)) && m_focusBefore && m_focusBefore->isVisible())
        m_focusBefore->setFocus(Qt::PopupFocusReason);
}

void AccountLayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel is in no layout, so it is moved by hand to keep its distance from the right edge.
    m_dropdown->move(panelOrigin(width()));
}
