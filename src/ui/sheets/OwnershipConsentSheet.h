#pragma once

#include "DevicePrompt.h"
#include "ThemedSheet.h"

#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class LegalModal;
class SheetButton;
class ConsentCheckBox;
class ConsentAgreeText;

// Grant phones to another account for some hours (auth, authBatch) or transfer them for good
// (move, moveBatch): three risk notes, the other account, the hours for a grant, and a ticked
// agreement before "确认" submits. It calls no service and never closes itself.
class OwnershipConsentSheet : public ThemedSheet
{
    Q_OBJECT
public:
    // onSubmit receives the trimmed account and the hours (0 for a transfer).
    OwnershipConsentSheet(ThemeStore *theme, DevicePrompt prompt, int count,
                          std::function<void(const QString &, qint64)> onSubmit,
                          std::function<void()> onCancel, QWidget *parent = nullptr);

    bool isTransfer() const { return m_prompt.isTransfer(); }
    QStringList tips() const;
    bool ready() const;
    // Checks as ready() does, shows the first failing check's message, else submits.
    void confirm();

    QString user() const;
    QString hours() const { return m_hours; }
    bool agree() const { return m_agree; }
    void setAgree(bool agree);
    QString err() const { return m_err; }
    // A presenter's request in flight: "确认" stays off until it ends, whatever the fields hold.
    void setBusy(bool busy);
    bool showTerms() const;
    void setShowTerms(bool show);

    QLineEdit *userField() const { return m_userField; }
    // Absent in transfer mode.
    QLineEdit *hoursField() const { return m_hoursField; }
    QAbstractButton *agreeBox() const;
    // The agreement sentence; its inline link shows the user agreement.
    ConsentAgreeText *termsLink() const { return m_link; }
    SheetButton *confirmButton() const { return m_ok; }
    SheetButton *cancelButton() const { return m_cancel; }
    QLabel *errLabel() const { return m_errLabel; }
    LegalModal *termsModal() const;

    static QString heading(const DevicePrompt &prompt);

    static constexpr int sheetWidth = 440;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *field(const QString &label, QLineEdit **edit, QLabel **hint);
    QWidget *tipsBox();
    QWidget *agreementRow();
    void refresh();

    DevicePrompt m_prompt;
    std::function<void(const QString &, qint64)> m_onSubmit;
    std::function<void()> m_onCancel;
    QString m_hours = QStringLiteral("24");
    bool m_agree = false;
    bool m_busy = false;
    bool m_userTouched = false;
    QString m_err;
    QLineEdit *m_userField = nullptr;
    QLineEdit *m_hoursField = nullptr;
    // The message under each field while its value is refused: the hours at once, the account
    // once the user has typed in it or pressed Return in it.
    QLabel *m_userHint = nullptr;
    QLabel *m_hoursHint = nullptr;
    ConsentCheckBox *m_box = nullptr;
    ConsentAgreeText *m_link = nullptr;
    QLabel *m_errLabel = nullptr;
    SheetButton *m_cancel = nullptr;
    SheetButton *m_ok = nullptr;
    QPointer<LegalModal> m_terms;
};
