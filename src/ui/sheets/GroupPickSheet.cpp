/*
 * Lists the folders a phone can move to and keeps exactly one id as the choice. A click on a row
 * goes to pick(), which stores the id and has each row update its own mark; the confirm button
 * then reports the stored id. The phone's current folder becomes the choice at the first show, so
 * a confirm before that would report 0. The rows paint themselves, including the count and the
 * check mark.
 */
#include "GroupPickSheet.h"

#include "SheetButton.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

GroupPickSheet::GroupPickSheet(ThemeStore *theme, QList<DeviceGroup> groups, qint64 current,
                               std::function<void(qint64)> onSubmit, std::function<void()> onCancel,
                               QWidget *parent)
    : ThemedSheet(theme, sheetWidth, 12, parent), m_current(current), m_onSubmit(std::move(onSubmit)),
      m_onCancel(std::move(onCancel))
{
    setWindowTitle(QStringLiteral("移动分组"));
    body()->addWidget(makeTitle(QStringLiteral("移动分组")));

    auto *list = new QWidget;
    auto *stack = new QVBoxLayout(list);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    for (const DeviceGroup &g : std::as_const(groups)) {
        // The row is created without an action and gets one on the next line. The id is captured
        // by value because the loop's reference ends with the constructor.
        auto *row = new GroupPickRow(theme, g, {});
        row->setAction([this, id = g.id] { pick(id); });
        stack->addWidget(row);
        m_rows.append(row);
    }
    // Takes up spare height so that a short list stays at the top of the scroll area.
    stack->addStretch(1);
    body()->addWidget(makeScrollList(listHeight, list));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new SheetButton(theme, QStringLiteral("取消"), [this] {
        if (m_onCancel)
            m_onCancel();
    });
    m_ok = new SheetButton(theme, QStringLiteral("确定"), [this] {
        // Also when nothing changed or the mark names no listed folder: the presenter decides.
        if (m_onSubmit)
            m_onSubmit(m_gid);
    });
    m_ok->setDefaultLook(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    body()->addLayout(buttons);
    setDefaultButton(m_ok);
    connect(this, &QvSheet::cancelRequested, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    // Brings m_gid and the marks into step before the first show; a row is marked only if a folder
    // with id 0 is listed.
    pick(0);
}

void GroupPickSheet::pick(qint64 id)
{
    // Stored even if no row has this id. In that case every mark is cleared and the id is still
    // what gets submitted.
    m_gid = id;
    for (GroupPickRow *row : std::as_const(m_rows))
        row->setMarked(row->group().id == id);
}

void GroupPickSheet::showEvent(QShowEvent *event)
{
    if (!m_shown) {
        m_shown = true;
        // Applied once only, so hiding and showing the sheet again keeps the folder the user
        // clicked.
        pick(m_current);
    }
    ThemedSheet::showEvent(event);
}

GroupPickRow::GroupPickRow(ThemeStore *theme, const DeviceGroup &group, std::function<void()> action,
                           QWidget *parent)
    : PlainButton(theme, group.name, std::move(action), parent), m_group(group)
{
    setFont(QvFont::px(QvFont::defaultPx));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void GroupPickRow::setMarked(bool marked)
{
    // pick() calls this on every row, so leaving early limits repainting to the rows whose mark
    // really changes.
    if (m_marked == marked)
        return;
    m_marked = marked;
    update();
}

QSize GroupPickRow::sizeHint() const
{
    // The extra 16 pixels are the 8 above and 8 below the text that paintEvent() insets; change
    // them together.
    return {200, QvFont::lineHeight(font()) + 16};
}

QSize GroupPickRow::minimumSizeHint() const
{
    return {80, sizeHint().height()};
}

void GroupPickRow::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    if (m_marked)
        painter.fillPath(ChromePaint::continuousRect(rect(), 8), ChromePaint::withAlpha(p.primary(), 0.12));

    QRect content = rect().adjusted(10, 8, -10, -8);
    const int gap = 8;
    if (m_marked) {
        const int box = QvIcons::boxFor(font().pixelSize());
        // QRect::right() is the last pixel inside the rectangle, hence the + 1: with right() at
        // 269 and a box of 16, the mark starts at 254 and ends on 269.
        const QRect mark(content.right() - box + 1, content.center().y() - box / 2, box, box);
        painter.drawPixmap(
            mark, QvIcons::pixmap(QStringLiteral("checkmark"), box, p.primary(), devicePixelRatioF()));
        // Shrinks the content area so that the count and the name, laid out from its right edge
        // below, stay clear of the mark.
        content.setRight(mark.left() - gap);
    }
    const QFontMetrics fm(font());
    const QString count = QString::number(m_group.count);
    const int countW = fm.horizontalAdvance(count);
    painter.setFont(font());
    painter.setPen(p.textSecondary());
    painter.drawText(QRect(content.right() - countW + 1, content.top(), countW, content.height()),
                     Qt::AlignRight | Qt::AlignVCenter, count);
    // The name gets what the count leaves. In an unmarked row 280 wide the content is 260, so a
    // count 20 wide leaves 260 - 20 - 8 = 232, and a longer name is elided.
    const QRect nameRect(content.left(), content.top(), content.width() - countW - gap, content.height());
    painter.setPen(p.textPrimary());
    painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(m_group.name, Qt::ElideRight, nameRect.width()));
}
