#pragma once

#include "common/QvSheet.h"
#include "theme/ThemeBinding.h"

#include <QAbstractButton>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class GoldPrimaryButton;
class QuietButton;

// Which form the profile sheet shows.
enum class ProfilePrompt
{
    nick,
    password
};
// The form's identity: "nick" or "pass".
QString profilePromptId(ProfilePrompt kind);

// The sheet that collects a new nickname, or the current and a new password. It validates
// nothing and never closes itself: "确定" (also Return) reports both texts through onSubmit,
// "取消" (also Escape) reports onCancel; the shell dismisses it. While the shell works on a
// submission the sheet is busy and "确定" does nothing; a refusal the shell reports in the sheet
// shows under the fields, with what was typed left in place.
class ProfileEditSheet : public QvSheet
{
    Q_OBJECT
public:
    ProfileEditSheet(ThemeStore *theme, ProfilePrompt kind,
                     std::function<void(QString oldPass, QString value)> onSubmit,
                     std::function<void()> onCancel, QWidget *parent = nullptr);

    ProfilePrompt kind() const { return m_kind; }
    // The current-password field; null in the nickname form.
    QLineEdit *oldPassField() const { return m_oldPass; }
    // The new nickname or the new password.
    QLineEdit *valueField() const { return m_value; }
    QuietButton *cancelButton() const { return m_cancel; }
    GoldPrimaryButton *confirmButton() const { return m_confirm; }
    QLabel *messageLabel() const { return m_message; }

    // A submission is being handled: "确定" is off until it ends.
    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    // The line under the fields; empty hides it.
    void setMessage(const QString &text);
    QString message() const;

    static QString title(ProfilePrompt kind);
    static constexpr int width = 360;

private:
    void applyTheme();

    ThemeBinding m_theme;
    ProfilePrompt m_kind;
    QLabel *m_title;
    QLineEdit *m_oldPass = nullptr;
    QLineEdit *m_value;
    QuietButton *m_cancel;
    GoldPrimaryButton *m_confirm;
    QLabel *m_message;
    bool m_busy = false;
};
