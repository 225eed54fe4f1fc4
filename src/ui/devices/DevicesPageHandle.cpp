// The one dispatcher of the actions of a card or table row.
#include "DevicesPageCommands.h"

#include "DevicesPageModel.h"
#include "cards/DeviceCardAction.h"
#include "shell/ShellNav.h"

using namespace Qt::StringLiterals;

// Sorts the actions by what they act on. Commands such as home, reboot, snap and network concern
// this one phone even when it is part of a selection; install, run and uninstall widen to the
// selection through targets(); the staff operations replace the selection. The switch has no
// default, so a compiler can warn when a new action is not handled.
void DevicesPageCommands::handle(DeviceCardAction action, const DeviceItem &device)
{
    switch (action) {
    case DeviceCardAction::cast:
        open(device);
        break;
    case DeviceCardAction::home:
        ctrlOne(device, u"home"_s, u"主页"_s);
        break;
    case DeviceCardAction::tasks:
        ctrlOne(device, u"two_home"_s, u"多任务"_s);
        break;
    case DeviceCardAction::reboot:
        ctrlOne(device, u"reboot"_s, u"重启"_s);
        break;
    case DeviceCardAction::reconnect:
        ctrlOne(device, u"reconnect"_s, u"重连"_s);
        break;
    case DeviceCardAction::copy:
        copyId(device.id);
        break;
    case DeviceCardAction::select:
        m_model->toggleBatch(device.id);
        break;
    case DeviceCardAction::snap:
        snap(device);
        break;
    case DeviceCardAction::network:
        // Only this phone is queried, whereas the network chip in press() sends the whole
        // selection.
        queryNetwork({device.id});
        break;
    case DeviceCardAction::install:
        // With phones 3 and 9 selected, install on 3 opens the sheet for both; on an unselected 5
        // it opens for 5 alone.
        openPkg(targets(device));
        break;
    case DeviceCardAction::run:
        openAppPick(targets(device), AppPickPurpose::run);
        break;
    case DeviceCardAction::uninstall:
        openAppPick(targets(device), AppPickPurpose::uninstall);
        break;
    case DeviceCardAction::remark:
        m_model->setPrompt(DevicePrompt::remark(device));
        break;
    case DeviceCardAction::renew:
        if (m_nav) {
            // The id is handed over before navigating, so the renew page finds it when it appears.
            m_nav->setSelectedDeviceIds({device.id});
            m_nav->navigate(ShellPage::renew);
        }
        break;
    case DeviceCardAction::auth:
        m_model->setPrompt(DevicePrompt::auth(device));
        break;
    case DeviceCardAction::authBack:
        authBack(device);
        break;
    case DeviceCardAction::move:
        m_model->setPrompt(DevicePrompt::move(device));
        break;
    // The staff operations take the phone as the whole selection, unless the same operation is
    // still running: then the selection it works on stays as it is.
    case DeviceCardAction::opsSell:
        if (refuseRunning(CommandRowKeys::sell, opsLabel(40)))
            break;
        m_model->setSelected({device.id});
        m_model->setSellConfirmOpen(true);
        break;
    case DeviceCardAction::opsRepair:
        if (refuseRunning(CommandRowKeys::repair, opsLabel(30)))
            break;
        // setOps() takes no phone and is also what the repair chip calls, so the phone has to
        // become the selection first.
        m_model->setSelected({device.id});
        setOps(30, u"已转入维修"_s);
        break;
    case DeviceCardAction::opsGroup:
        if (refuseRunning(CommandRowKeys::moveGroup, u"移动分组"_s))
            break;
        m_model->setSelected({device.id});
        m_model->setMoveOpen(true);
        break;
    }
}
