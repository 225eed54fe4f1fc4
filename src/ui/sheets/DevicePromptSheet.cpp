/*
 * Shows a prompt as a sheet with one text field and two buttons, and reports the outcome through
 * two callbacks. The constructor takes the title and placeholder from the prompt, while the
 * starting text waits for the first show event. Confirming passes on the field's text as it is at
 * that moment; the cancel button and the window's close request both run the cancel callback.
 */
#include "DevicePromptSheet.h"

#include "SheetButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

DevicePromptSheet::DevicePromptSheet(ThemeStore *theme, DevicePrompt prompt,
                                     std::function<void(const QString &)> onSubmit,
                                     std::function<void()> onCancel, QWidget *parent)
    : ThemedSheet(theme, sheetWidth, 14, parent), m_prompt(std::move(prompt)),
      m_onSubmit(std::move(onSubmit)), m_onCancel(std::move(onCancel))
{
    // The parameter has been moved from by now, so the texts must come from m_prompt.
    setWindowTitle(m_prompt.title());
    body()->addWidget(makeTitle(m_prompt.title()));
    m_field = makeField(m_prompt.placeholder());
    body()->addWidget(m_field);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    m_cancel = new SheetButton(theme, QStringLiteral("取消"), [this] {
        if (m_onCancel)
            m_onCancel();
    });
    m_ok = new SheetButton(theme, QStringLiteral("确定"), [this] {
        if (m_onSubmit)
            m_onSubmit(m_field->text());
    });
    m_ok->setDefaultLook(true);
    row->addWidget(m_cancel);
    row->addWidget(m_ok);
    body()->addLayout(row);
    setDefaultButton(m_ok);
    // The window's close button asks the presenter like "取消" does.
    connect(this, &QvSheet::cancelRequested, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
}

QString DevicePromptSheet::text() const
{
    return m_field->text();
}

void DevicePromptSheet::showEvent(QShowEvent *event)
{
    // Filled once when first shown; after that only the user changes the field.
    if (!m_filled) {
        m_filled = true;
        m_field->setText(m_prompt.initial());
    }
    ThemedSheet::showEvent(event);
    // Focus is set on each show, not just the first, so the user can type straight away.
    m_field->setFocus();
}
