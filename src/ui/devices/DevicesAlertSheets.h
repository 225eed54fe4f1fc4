#pragma once

#include "sheets/ThemedSheet.h"

#include <functional>

class QLabel;
class QLineEdit;
class SheetButton;

// A question the devices page asks before it acts: title, message, a confirming and a
// cancelling button. It never closes itself; its presenter dismisses it.
class DevicesConfirmSheet : public ThemedSheet
{
    Q_OBJECT
public:
    DevicesConfirmSheet(ThemeStore *theme, const QString &title, const QString &message,
                        const QString &confirm, const QString &cancel, bool destructive,
                        std::function<void()> onConfirm, std::function<void()> onCancel,
                        QWidget *parent = nullptr);

    void setMessage(const QString &message);
    QLabel *messageLabel() const { return m_message; }
    SheetButton *confirmButton() const { return m_ok; }
    SheetButton *cancelButton() const { return m_cancel; }

    static constexpr int sheetWidth = 380;

private:
    QLabel *m_message;
    SheetButton *m_cancel;
    SheetButton *m_ok;
};

// "新建工作组": one name field; "创建" hands the typed text over, "取消" gives up.
class NewWorkGroupSheet : public ThemedSheet
{
    Q_OBJECT
public:
    NewWorkGroupSheet(ThemeStore *theme, const QString &name, std::function<void(const QString &)> onEdit,
                      std::function<void()> onCreate, std::function<void()> onCancel,
                      QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    SheetButton *createButton() const { return m_ok; }
    SheetButton *cancelButton() const { return m_cancel; }

    static constexpr int sheetWidth = 340;

private:
    QLineEdit *m_field;
    SheetButton *m_cancel;
    SheetButton *m_ok;
};
