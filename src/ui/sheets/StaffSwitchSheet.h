#pragma once

#include "ThemedSheet.h"

#include <functional>

class QLineEdit;
class QLabel;
class SegmentedPicker;
class SheetButton;

// Staff choose how the selected leased phones are switched: random idle phones of the same model,
// or one named idle phone. The sheet holds no state of its own: it starts from the presenter's
// values and reports every change (randomEdited, cidEdited), which the presenter keeps. Submitting
// is always possible; checking the input is the presenter's task.
class StaffSwitchSheet : public ThemedSheet
{
    Q_OBJECT
public:
    StaffSwitchSheet(ThemeStore *theme, bool random, const QString &cid, int count,
                     std::function<void()> onSubmit, std::function<void()> onCancel,
                     QWidget *parent = nullptr);

    bool random() const { return m_random; }
    QString cid() const { return m_cid; }
    SegmentedPicker *picker() const { return m_picker; }
    QLineEdit *cidField() const { return m_field; }
    SheetButton *submitButton() const { return m_ok; }
    SheetButton *cancelButton() const { return m_cancel; }

    // The number of phones the submit button names; the presenter follows its selection.
    void setCount(int count);

    static QString submitLabel(int count);

    static constexpr int sheetWidth = 380;

signals:
    void randomEdited(bool random);
    void cidEdited(const QString &cid);

private:
    void setRandom(bool random);

    bool m_random;
    QString m_cid;
    std::function<void()> m_onSubmit;
    std::function<void()> m_onCancel;
    SegmentedPicker *m_picker;
    QLineEdit *m_field;
    SheetButton *m_cancel;
    SheetButton *m_ok;
};
