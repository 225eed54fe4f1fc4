/*
 * Asks who receives the phones, for how many hours if it is a grant, and for consent to the
 * agreement. Edits and ticks lead to refresh(), which asks ConsentRules for the hints and enables
 * the confirm button. Pressing that button runs confirm(), which checks everything again and
 * either shows one error or hands the trimmed account and the hours to the submit callback. The
 * agreement opens as a child laid over the sheet, and setShowTerms() both creates and removes it.
 * A transfer has no hours field, so code touching that field or its hint must allow for its
 * absence.
 */
#include "OwnershipConsentSheet.h"

#include "ConsentParts.h"
#include "ConsentRules.h"
#include "SheetButton.h"
#include "legal/LegalModal.h"
#include "legal/LegalSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

OwnershipConsentSheet::OwnershipConsentSheet(ThemeStore *theme, DevicePrompt prompt, int count,
                                             std::function<void(const QString &, qint64)> onSubmit,
                                             std::function<void()> onCancel, QWidget *parent)
    : ThemedSheet(theme, sheetWidth, 14, parent), m_prompt(std::move(prompt)),
      m_onSubmit(std::move(onSubmit)), m_onCancel(std::move(onCancel))
{
    setWindowTitle(heading(m_prompt));
    body()->addWidget(makeTitle(heading(m_prompt)));
    body()->addWidget(makeLabel(QStringLiteral("%1 台").arg(count), 12, QFont::DemiBold, Tone::secondary));
    body()->addWidget(tipsBox());
    body()->addWidget(
        field(isTransfer() ? QStringLiteral("接收人登录名或手机号") : QStringLiteral("对方登录名或手机号"),
              &m_userField, &m_userHint));
    // For a transfer the hours field and hint are never created; refresh() tells this by testing
    // m_hoursHint.
    if (!isTransfer()) {
        body()->addWidget(field(QStringLiteral("授权小时数"), &m_hoursField, &m_hoursHint));
        // The text is set before the signal is connected, because the handler runs refresh(),
        // which needs m_ok, and that button is created further down.
        m_hoursField->setText(m_hours);
        connect(m_hoursField, &QLineEdit::textChanged, this, [this](const QString &text) {
            m_hours = text;
            refresh();
        });
    }
    // textChanged also fires when code sets the text, so the button state follows. textEdited,
    // used below, fires only for the user's own edits, so filling the field from code doesn't
    // bring up the hint.
    connect(m_userField, &QLineEdit::textChanged, this, [this] { refresh(); });
    // A blank account is not called out before the user has typed in the field or tried to
    // confirm from it (Return); focus moving on alone says nothing.
    const auto touchUser = [this] {
        m_userTouched = true;
        refresh();
    };
    connect(m_userField, &QLineEdit::textEdited, this, touchUser);
    connect(m_userField, &QLineEdit::returnPressed, this, touchUser);
    body()->addWidget(agreementRow());

    m_errLabel = makeLabel(QString(), 12, QFont::Normal, Tone::danger, true);
    m_errLabel->setVisible(false);
    body()->addWidget(m_errLabel);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new SheetButton(theme, QStringLiteral("取消"), [this] {
        if (m_onCancel)
            m_onCancel();
    });
    m_ok = new SheetButton(theme, QStringLiteral("确认"), [this] { confirm(); });
    m_ok->setDefaultLook(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    body()->addLayout(buttons);
    setDefaultButton(m_ok);
    connect(this, &QvSheet::cancelRequested, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    // The first call comes last, once the hints and the button exist, and sets the button's
    // initial state.
    refresh();
}

QString OwnershipConsentSheet::heading(const DevicePrompt &prompt)
{
    // Grant and transfer prompts read as the one-field sheet titles them; so do the others.
    return prompt.title();
}

QStringList OwnershipConsentSheet::tips() const
{
    return ConsentRules::tips(isTransfer());
}

QString OwnershipConsentSheet::user() const
{
    return m_userField->text();
}

bool OwnershipConsentSheet::ready() const
{
    // The account is read live from its field, while the hours come from m_hours, the copy kept by
    // the textChanged handler.
    return ConsentRules::ready(isTransfer(), user(), m_agree, m_hours);
}

void OwnershipConsentSheet::confirm()
{
    // Doesn't rely on the button having been enabled: the full rules run again and also yield the
    // trimmed values.
    const ConsentRules::Verdict v = ConsentRules::confirm(isTransfer(), user(), m_agree, m_hours);
    // An accepted verdict has an empty error, so this also clears and hides a message left from an
    // earlier attempt.
    m_err = v.error;
    m_errLabel->setText(m_err);
    m_errLabel->setVisible(!m_err.isEmpty());
    if (v.accepted() && m_onSubmit)
        m_onSubmit(v.user, v.hours);
}

void OwnershipConsentSheet::setAgree(bool agree)
{
    // The sheet holds the agreed state and the box only displays it: a click asks for the opposite
    // of m_agree, and this method updates both. It must be stored before refresh(), which reads it
    // through ready().
    m_agree = agree;
    m_box->setTicked(agree);
    refresh();
}

void OwnershipConsentSheet::setBusy(bool busy)
{
    // Only the confirm button is affected; the fields and the cancel button stay usable while
    // busy.
    m_busy = busy;
    refresh();
}

void OwnershipConsentSheet::refresh()
{
    // "确认" is off while a check fails; the field at fault says why beside it.
    const auto show = [](QLabel *hint, const QString &text) {
        hint->setText(text);
        hint->setVisible(!text.isEmpty());
    };
    // An untouched account field shows no hint, although the confirm button is already disabled
    // because of it.
    show(m_userHint, m_userTouched ? ConsentRules::userRefusal(user()) : QString());
    if (m_hoursHint)
        show(m_hoursHint, ConsentRules::hoursRefusal(m_hours));
    m_ok->setEnabled(!m_busy && ready());
}

bool OwnershipConsentSheet::showTerms() const
{
    return !m_terms.isNull();
}

LegalModal *OwnershipConsentSheet::termsModal() const
{
    return m_terms;
}

void OwnershipConsentSheet::setShowTerms(bool show)
{
    // Makes repeated calls harmless: a second open doesn't stack another modal, and the closing
    // branch can count on m_terms being set.
    if (show == showTerms())
        return;
    if (!show) {
        // Closing arrives from inside the modal's own handlers: let it finish before it goes.
        m_terms->hide();
        m_terms->deleteLater();
        // Cleared at once, since the deletion happens later: showTerms() turns false now, and
        // reopening creates a new modal instead of reusing the one about to go.
        m_terms = nullptr;
        setRoom({});
        m_userField->setFocus();
        return;
    }
    // The agreement needs more room than the sheet's column; the window grows while it shows.
    setRoom(QSize(LegalSheet::minWidth + 2 * LegalModal::padding,
                  LegalSheet::minHeight + 2 * LegalModal::padding));
    m_terms = new LegalModal(
        themeStore(), false, [this] { setShowTerms(false); }, this);
    // Covers the whole sheet at its present size; resizeEvent() keeps it matched if the window's
    // growth takes effect later.
    m_terms->setGeometry(rect());
    m_terms->show();
    m_terms->raise();
    m_terms->setFocus();
}

void OwnershipConsentSheet::resizeEvent(QResizeEvent *event)
{
    ThemedSheet::resizeEvent(event);
    if (m_terms)
        m_terms->setGeometry(rect());
}

QAbstractButton *OwnershipConsentSheet::agreeBox() const
{
    return m_box;
}

// Builds a labelled field and returns its container, passing the edit and its hint back through
// the pointers. The label doubles as the field's placeholder. The hint starts hidden, and a hidden
// widget takes no room in the layout, so the column grows only when there is something to say. The
// container has no parent until the caller adds it to a layout.
QWidget *OwnershipConsentSheet::field(const QString &label, QLineEdit **edit, QLabel **hint)
{
    auto *w = new QWidget;
    auto *stack = new QVBoxLayout(w);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(makeLabel(label, 12, QFont::DemiBold, Tone::secondary));
    *edit = makeField(label);
    stack->addWidget(*edit);
    *hint = makeLabel(QString(), 12, QFont::Normal, Tone::danger, true);
    (*hint)->hide();
    stack->addWidget(*hint);
    return w;
}

QWidget *OwnershipConsentSheet::tipsBox()
{
    auto *box = new ConsentTipsBox(themeStore());
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    const QStringList lines = tips();
    for (qsizetype i = 0; i < lines.size(); ++i)
        stack->addWidget(makeLabel(QStringLiteral("%1. %2").arg(i + 1).arg(lines.at(i)), 12, QFont::Normal,
                                   Tone::secondary, true));
    return box;
}

QWidget *OwnershipConsentSheet::agreementRow()
{
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The action reads m_agree when clicked, not when the box is built, so each click flips the
    // current state.
    m_box = new ConsentCheckBox(themeStore(), [this] { setAgree(!m_agree); });
    // One paragraph, the link inline: the sentence wraps at the sheet's width as prose does.
    m_link = new ConsentAgreeText(themeStore(), QStringLiteral("我已阅读并同意"), QStringLiteral("《Zelqora用户协议》"),
                                  QStringLiteral("，并确认上述损失由我本人承担。"), [this] { setShowTerms(true); });
    // The box sits level with the first line of the sentence.
    auto *boxColumn = new QVBoxLayout;
    // Half the height difference centres the box on the first line: a line of 20 and a box of 14
    // give a top margin of 3. A box taller than the line would give a negative margin, which qMax
    // turns into 0.
    boxColumn->setContentsMargins(0, qMax(0, (m_link->firstLineHeight() - m_box->sizeHint().height()) / 2), 0, 0);
    boxColumn->addWidget(m_box);
    // Absorbs the remaining height when the sentence wraps, so the box stays at the top.
    boxColumn->addStretch(1);
    row->addLayout(boxColumn);
    row->addWidget(m_link, 1);
    return w;
}
