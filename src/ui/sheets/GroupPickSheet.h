#pragma once

#include "ThemedSheet.h"
#include "chrome/PlainButton.h"
#include "models/DeviceGroup.h"

#include <QList>
#include <functional>

class SheetButton;
class GroupPickRow;

// Lets the user choose the folder a phone moves to. Reports the chosen folder id only; the
// presenter performs the move and dismisses the sheet.
class GroupPickSheet : public ThemedSheet
{
    Q_OBJECT
public:
    GroupPickSheet(ThemeStore *theme, QList<DeviceGroup> groups, qint64 current,
                   std::function<void(qint64)> onSubmit, std::function<void()> onCancel,
                   QWidget *parent = nullptr);

    // The marked folder: 0 until shown, then the phone's folder, then the last one clicked.
    qint64 gid() const { return m_gid; }
    // Clicking a folder row does this.
    void pick(qint64 id);
    QList<GroupPickRow *> rows() const { return m_rows; }
    SheetButton *submitButton() const { return m_ok; }
    SheetButton *cancelButton() const { return m_cancel; }

    static constexpr int sheetWidth = 320;
    static constexpr int listHeight = 220;

protected:
    void showEvent(QShowEvent *event) override;

private:
    qint64 m_current;
    qint64 m_gid = 0;
    bool m_shown = false;
    std::function<void(qint64)> m_onSubmit;
    std::function<void()> m_onCancel;
    QList<GroupPickRow *> m_rows;
    SheetButton *m_cancel;
    SheetButton *m_ok;
};

// One folder: name, phone count and, on the marked row, a check mark on a tinted background.
class GroupPickRow : public PlainButton
{
    Q_OBJECT
public:
    GroupPickRow(ThemeStore *theme, const DeviceGroup &group, std::function<void()> action,
                 QWidget *parent = nullptr);

    const DeviceGroup &group() const { return m_group; }
    void setMarked(bool marked);
    bool isMarked() const { return m_marked; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DeviceGroup m_group;
    bool m_marked = false;
};
