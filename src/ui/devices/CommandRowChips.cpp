/*
 * Derives the whole command row from one input value, keeping no state between calls. Every chip
 * is appended in row order whether it is shown or not: role, inbox view and staff scope settle
 * what is shown, and mostly the selection settles what is enabled. The lookup by key and the list
 * of visible titles then read that result.
 */
#include "CommandRowChips.h"

using namespace Qt::StringLiterals;
namespace K = CommandRowKeys;

// The pointer aims into the chips list, so it holds only while that list lives unmodified.
const CommandChip *CommandRowChips::chip(const QString &key) const
{
    for (const CommandChip &c : chips) {
        if (c.key == key)
            return &c;
    }
    return nullptr;
}

QStringList CommandRowChips::shownTitles() const
{
    QStringList out;
    for (const CommandChip &c : chips) {
        if (c.shown)
            out << c.title;
    }
    return out;
}

CommandRowChips commandRowChips(const CommandRowInput &in)
{
    const bool personal = in.role == Role::personal;
    // An empty role equals neither value, so both flags are false; with the inbox in view as well,
    // only the select-all chip is shown.
    const bool staff = in.role == Role::staff;
    const bool anySelected = in.selectedCount > 0;
    const bool owned = in.ownedCount > 0;
    const bool outsideInbox = !in.viewingInbox;
    const bool idleScope = staff && in.staffScope == StaffScope::idle;

    CommandRowChips chipRow;
    chipRow.counter = u"已选 "_s + QString::number(in.selectedCount) + u" 台"_s;
    chipRow.counterTooltip =
        personal ? u"仅右侧卡片勾选才参与批量命令；左侧勾选只负责上墙显示"_s : u"勾选后参与批量命令"_s;

    const auto add = [&](const QString &key, const QString &title, bool shown, bool enabled, bool on = false,
                         const QString &tip = {}) {
        // An operation already running keeps its chip dimmed: a second press would send it again.
        chipRow.chips << CommandChip{key, title, shown, enabled && !in.running.contains(key), on, tip};
    };
    add(K::all, in.allSelected ? u"取消全选"_s : u"全选"_s, true, true, in.allSelected,
        personal ? u"全选当前上墙设备（批量目标）"_s : u"全选当前列表"_s);
    add(K::auth, u"授权"_s, personal, owned);
    add(K::move, u"移机"_s, personal, owned);
    add(K::buySwitch, u"换机"_s, personal, owned);
    // Shares its title with the chip above but not its key; the two need different roles, so they
    // never show together.
    add(K::staffSwitch, u"换机"_s, staff && outsideInbox, anySelected);
    add(K::sync, in.syncOn ? u"同步中"_s : u"同步"_s, outsideInbox, true, in.syncOn);
    add(K::multi, u"多窗口"_s, outsideInbox, true, in.multiPop, u"对已选设备按网格开控机窗（对拍运维台）"_s);
    add(K::home, u"主页"_s, outsideInbox, anySelected);
    add(K::tasks, u"多任务"_s, outsideInbox, anySelected);
    add(K::install, u"安装"_s, outsideInbox, anySelected);
    add(K::reboot, u"重启"_s, outsideInbox, anySelected);
    add(K::reconnect, u"重连"_s, outsideInbox, anySelected);
    add(K::init, u"初始化"_s, outsideInbox, anySelected);
    add(K::network, u"网络"_s, staff && outsideInbox, anySelected);
    add(K::markNew, u"新机"_s, staff, anySelected);
    add(K::recycle, u"回收"_s, staff, anySelected);
    // These three rely on selectedAllIdle alone, without looking at selectedCount.
    add(K::sell, u"上架可售"_s, idleScope, in.selectedAllIdle);
    add(K::moveGroup, u"移动分组"_s, idleScope, in.selectedAllIdle);
    add(K::repair, u"标维修"_s, idleScope, in.selectedAllIdle);
    return chipRow;
}
