/*
 * Offers work groups as a column of buttons where a single click is the whole answer. Each row's
 * action passes its group's id straight to the pick callback, so there is no stored choice, no
 * confirm button and no default button. With no groups, a hint takes the place of the rows and
 * cancelling is the only action left. The row class gets its label from the sheet's rowText() and
 * its height from the sheet's rowHeight, so the look is settled in one place.
 */
#include "OpsMoveSheet.h"

#include "SheetButton.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

OpsMoveSheet::OpsMoveSheet(ThemeStore *theme, QList<OpsWorkGroup> groups, std::function<void(qint64)> onPick,
                           std::function<void()> onCancel, QWidget *parent)
    : ThemedSheet(theme, sheetWidth, 12, parent), m_onPick(std::move(onPick)), m_onCancel(std::move(onCancel))
{
    setWindowTitle(QStringLiteral("移到"));
    body()->addWidget(makeTitle(QStringLiteral("移到")));
    if (groups.isEmpty()) {
        auto *empty = makeLabel(QStringLiteral("先新建一个工作组，用来核对这一批。"), 12, QFont::Normal,
                                Tone::secondary, true);
        empty->setObjectName(QStringLiteral("emptyText"));
        body()->addWidget(empty);
    }
    for (const OpsWorkGroup &g : std::as_const(groups)) {
        // Captures the id by value, since the group list belongs to the constructor and is gone
        // when the row is clicked.
        auto *row = new OpsMoveRow(theme, g, [this, id = g.id] {
            if (m_onPick)
                m_onPick(id);
        });
        body()->addWidget(row);
        m_rows.append(row);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new SheetButton(theme, QStringLiteral("取消"), [this] {
        if (m_onCancel)
            m_onCancel();
    });
    buttons->addWidget(m_cancel);
    body()->addLayout(buttons);
    connect(this, &QvSheet::cancelRequested, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
}

QString OpsMoveSheet::rowText(const OpsWorkGroup &group)
{
    // Kind 0 is shown with the fixed wording even if the group has a name of its own.
    return group.kind == 0 ? QStringLiteral("退回收件箱") : group.name;
}

OpsMoveRow::OpsMoveRow(ThemeStore *theme, const OpsWorkGroup &group, std::function<void()> action,
                       QWidget *parent)
    : PlainButton(theme, OpsMoveSheet::rowText(group), std::move(action), parent), m_group(group)
{
    setFont(QvFont::px(QvFont::defaultPx));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize OpsMoveRow::sizeHint() const
{
    // The height ignores the font, so a larger font needs a larger rowHeight or the text will be
    // cut.
    return {200, OpsMoveSheet::rowHeight};
}

QSize OpsMoveRow::minimumSizeHint() const
{
    return {80, OpsMoveSheet::rowHeight};
}

void OpsMoveRow::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    // The tint is drawn on every row to make it look clickable; it doesn't signal a selection.
    painter.fillPath(ChromePaint::continuousRect(rect(), 8), ChromePaint::withAlpha(p.primary(), 0.08));
    painter.setFont(font());
    painter.setPen(p.textPrimary());
    const QRect r = rect().adjusted(10, 0, -10, 0);
    // Eliding happens only while painting, so text() keeps the full label.
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, r.width()));
}
