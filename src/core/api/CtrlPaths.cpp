/*
 * Maps a control action to an endpoint path in two stages. normalise strips either family's
 * wrapping to get a bare name, and resolve looks that name up in kTable and picks the column for
 * the role. Names without a row fall back to rules applied to the original text.
 */
#include "CtrlPaths.h"

#include <array>

namespace {

// action must be a bare name, because resolve compares it with the output of normalise; a key with
// a "client/" prefix could never match.
struct Row
{
    const char *action;
    const char *personal;
    const char *staff;
};

// Aliases: "clear_bg" is the multitasking command, "restart" is "reboot", "control_center" is
// "control_center_show". Home and multitasking have bare personal paths.
constexpr std::array<Row, 14> kTable{{
    {"home", "home", "device.home.json"},
    {"two_home", "two_home", "device.two_home.json"},
    {"clear_bg", "two_home", "device.two_home.json"},
    {"reconnect", "client/reconnect", "device.reconnect.json"},
    {"reboot", "client/reboot", "device.reboot.json"},
    {"restart", "client/reboot", "device.reboot.json"},
    {"init", "client/init", "device.init.json"},
    {"volume_up", "client/volume_up", "device.volume_up.json"},
    {"volume_down", "client/volume_down", "device.volume_down.json"},
    {"lock_orientation", "client/lock_orientation", "device.lock_orientation.json"},
    {"unlock_orientation", "client/unlock_orientation", "device.unlock_orientation.json"},
    {"control_center", "client/control_center_show", "device.control_center_show.json"},
    {"control_center_show", "client/control_center_show", "device.control_center_show.json"},
    {"keyevent", "client/keyevent", "device.keyevent.json"},
}};

} // namespace

namespace CtrlPaths {

QString normalise(const QString &action)
{
    QString a = action;
    // The slash goes first so that "/client/reboot" still meets the prefix test below and ends as
    // "reboot".
    if (a.startsWith(u'/'))
        a.remove(0, 1);
    if (a.startsWith(QLatin1String("client/")))
        a.remove(0, 7);
    if (a.startsWith(QLatin1String("device.")) && a.endsWith(QLatin1String(".json"))) {
        a.remove(0, 7);
        // "device.json" and the like leave nothing once both ends are cut.
        a = a.size() <= 5 ? QString() : a.chopped(5);
    }
    return a;
}

QString resolve(const QString &action, Role role)
{
    // Looking up the bare name lets a path of one family serve the other role: "client/reboot" for
    // staff becomes "device.reboot.json".
    const QString name = normalise(action);
    for (const Row &row : kTable) {
        if (name == QLatin1String(row.action))
            return QString::fromLatin1(role == Role::staff ? row.staff : row.personal);
    }
    // An unlisted action with a slash or dot counts as a finished path for either role, losing at
    // most one leading slash.
    if (action.contains(u'/') || action.contains(u'.'))
        return action.startsWith(u'/') ? action.mid(1) : action;
    if (role == Role::staff)
        return QStringLiteral("device.") + action + QStringLiteral(".json");
    return QStringLiteral("client/") + action;
}

} // namespace CtrlPaths
