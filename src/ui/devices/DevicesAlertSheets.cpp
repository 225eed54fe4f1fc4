/*
 * Builds two small sheets, one asking a question and one taking a name, each ending in a
 * right-aligned row of cancel and confirm buttons. Neither stores an answer or closes itself here;
 * what the user does leaves through the callbacks given to the constructor. The cancel button and
 * the sheet's own cancel request lead to the same onCancel.
 */
#include "DevicesAlertSheets.h"

#include "sheets/SheetButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

DevicesConfirmSheet::DevicesConfirmSheet(ThemeStore *theme, const QString &title, const QString &message,
                                         const QString &confirm, const QString &cancel, bool destructive,
                                         std::function<void()> onConfirm, std::function<void()> onCancel,
                                         QWidget *parent)
    : ThemedSheet(theme, sheetWidth, 14, parent)
{
    setWindowTitle(title);
    body()->addWidget(makeTitle(title));
    m_message = makeLabel(message, 13, QFont::Normal, destructive ? Tone::danger : Tone::secondary, true);
    m_message->setObjectName(u"alertMessage"_s);
    body()->addWidget(m_message);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    // onCancel is copied because the cancelRequested handler below needs it too; onConfirm has one
    // user and can be moved.
    m_cancel = new SheetButton(theme, cancel, onCancel);
    m_ok = new SheetButton(theme, confirm, std::move(onConfirm));
    m_ok->setDefaultLook(true);
    row->addWidget(m_cancel);
    row->addWidget(m_ok);
    body()->addLayout(row);
    setDefaultButton(m_ok);
    connect(this, &QvSheet::cancelRequested, this, [onCancel] {
        // Calling an empty std::function throws, so a missing callback is skipped.
        if (onCancel)
            onCancel();
    });
}

void DevicesConfirmSheet::setMessage(const QString &message)
{
    m_message->setText(message);
}

NewWorkGroupSheet::NewWorkGroupSheet(ThemeStore *theme, const QString &name,
                                     std::function<void(const QString &)> onEdit,
                                     std::function<void()> onCreate, std::function<void()> onCancel,
                                     QWidget *parent)
    : ThemedSheet(theme, sheetWidth, 14, parent)
{
    setWindowTitle(u"新建工作组"_s);
    body()->addWidget(makeTitle(u"新建工作组"_s));
    m_field = makeField(u"这一批在核对什么"_s);
    m_field->setText(name);
    body()->addWidget(m_field);
    // textEdited fires for the user's edits but not for setText, so the preset name is never
    // reported. onCreate carries no text, so its owner must start from that name and follow
    // onEdit.
    connect(m_field, &QLineEdit::textEdited, this, [onEdit](const QString &text) {
        if (onEdit)
            onEdit(text);
    });
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    m_cancel = new SheetButton(theme, u"取消"_s, onCancel);
    m_ok = new SheetButton(theme, u"创建"_s, std::move(onCreate));
    m_ok->setDefaultLook(true);
    row->addWidget(m_cancel);
    row->addWidget(m_ok);
    body()->addLayout(row);
    setDefaultButton(m_ok);
    connect(this, &QvSheet::cancelRequested, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
}
