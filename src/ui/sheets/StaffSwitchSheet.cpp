/*
 * Lets staff choose between a random replacement phone and a named one, then submit. The sheet
 * reports each edit through randomEdited and cidEdited as it happens, and onSubmit carries no
 * values, so the receiver has to keep the mode and the number from those signals. The count only
 * affects the submit button's label.
 */
#include "StaffSwitchSheet.h"

#include "SegmentedPicker.h"
#include "SheetButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

StaffSwitchSheet::StaffSwitchSheet(ThemeStore *theme, bool random, const QString &cid, int count,
                                   std::function<void()> onSubmit, std::function<void()> onCancel,
                                   QWidget *parent)
    : ThemedSheet(theme, sheetWidth, 14, parent), m_random(random), m_cid(cid),
      m_onSubmit(std::move(onSubmit)), m_onCancel(std::move(onCancel))
{
    setWindowTitle(QStringLiteral("换机"));
    body()->addWidget(makeTitle(QStringLiteral("换机")));
    body()->addWidget(makeLabel(QStringLiteral("随机同型号可以一次多台。指定换入一次只能一台。租期跟着走。"),
                                12, QFont::Normal, Tone::secondary, true));

    auto *mode = new QHBoxLayout;
    mode->setSpacing(10);
    mode->addWidget(makeLabel(QStringLiteral("方式"), 13, QFont::Normal, Tone::primary));
    m_picker = new SegmentedPicker(theme, {QStringLiteral("随机同型号"), QStringLiteral("指定换入")});
    // The picker and the field get their starting values before their signals are connected
    // further down, so opening the sheet reports no edit.
    m_picker->setCurrentIndex(random ? 0 : 1);
    mode->addWidget(m_picker);
    mode->addStretch(1);
    body()->addLayout(mode);

    m_field = makeField(QStringLiteral("一台空闲设备号"));
    m_field->setText(cid);
    m_field->setVisible(!random);
    body()->addWidget(m_field);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new SheetButton(theme, QStringLiteral("取消"), [this] {
        if (m_onCancel)
            m_onCancel();
    });
    m_ok = new SheetButton(theme, submitLabel(count), [this] {
        if (m_onSubmit)
            m_onSubmit();
    });
    m_ok->setDefaultLook(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    body()->addLayout(buttons);
    setDefaultButton(m_ok);

    connect(m_picker, &SegmentedPicker::currentChanged, this, [this](int index) { setRandom(index == 0); });
    // textChanged also fires when code sets the text; comparing with m_cid keeps an unchanged
    // value from being reported.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text == m_cid)
            return;
        m_cid = text;
        emit cidEdited(text);
    });
    connect(this, &QvSheet::cancelRequested, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
}

void StaffSwitchSheet::setCount(int count)
{
    // Only the label follows the count; mode and typed number stay as they are.
    m_ok->setTitle(submitLabel(count));
}

QString StaffSwitchSheet::submitLabel(int count)
{
    return QStringLiteral("换 %1 台").arg(count);
}

void StaffSwitchSheet::setRandom(bool random)
{
    // Only a real change of mode toggles the field and is reported.
    if (random == m_random)
        return;
    m_random = random;
    // Hiding the field keeps what was typed in it.
    m_field->setVisible(!random);
    // Focus goes to the field once it is visible, so the number can be typed straight away.
    if (!random)
        m_field->setFocus();
    emit randomEdited(random);
}
