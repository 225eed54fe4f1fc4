#pragma once

#include "ThemedSheet.h"
#include "chrome/PlainButton.h"
#include "models/OpsWorkGroup.h"

#include <QList>
#include <functional>

class SheetButton;
class OpsMoveRow;

// Staff pick the work group the selected phones move to: one button per offered group, which
// reports its id at once. The inbox group (kind 0) reads "退回收件箱". No request, no state; the
// presenter moves the phones and dismisses the sheet.
class OpsMoveSheet : public ThemedSheet
{
    Q_OBJECT
public:
    OpsMoveSheet(ThemeStore *theme, QList<OpsWorkGroup> groups, std::function<void(qint64)> onPick,
                 std::function<void()> onCancel, QWidget *parent = nullptr);

    QList<OpsMoveRow *> rows() const { return m_rows; }
    SheetButton *cancelButton() const { return m_cancel; }

    // What a group's row says.
    static QString rowText(const OpsWorkGroup &group);

    static constexpr int sheetWidth = 320;
    static constexpr int rowHeight = 34;

private:
    std::function<void(qint64)> m_onPick;
    std::function<void()> m_onCancel;
    QList<OpsMoveRow *> m_rows;
    SheetButton *m_cancel;
};

class OpsMoveRow : public PlainButton
{
    Q_OBJECT
public:
    OpsMoveRow(ThemeStore *theme, const OpsWorkGroup &group, std::function<void()> action,
               QWidget *parent = nullptr);

    const OpsWorkGroup &group() const { return m_group; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OpsWorkGroup m_group;
};
