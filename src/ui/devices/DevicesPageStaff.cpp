// Staff operations of the devices page: work-group moves, the switch of leased phones, new work
// groups, initialisation (both roles) and the operations state.
#include "DevicesPageCommands.h"
#include "DevicesPageCommandsCtx.h"

#include "api/QvApi.h"
#include "async/Async.h"

#include <QStringList>

using namespace Qt::StringLiterals;
namespace K = CommandRowKeys;

namespace {
// An empty incoming list stands for a random switch, so the line gives the number of phones
// switched out; otherwise it names the phone switched in.
QString switchDone(const QList<qint64> &out, const QList<qint64> &in)
{
    if (in.isEmpty())
        return u"已随机换同型号 · "_s + QString::number(out.size()) + u" 台"_s;
    return u"已换到 "_s + QString::number(in.first());
}
} // namespace

// Groups the selection can move to. Seen from the inbox, groups of kind 0 are left out; elsewhere
// just the focused group is. With groups 5, 7 and 9 and focus on 7 the result is 5 and 9; without
// a focus all of them are listed.
QList<OpsWorkGroup> DevicesPageCommands::moveTargets() const
{
    QList<OpsWorkGroup> out;
    const bool inbox = m_model->viewingInbox();
    const auto focus = m_model->focusOpsGroupId();
    for (const OpsWorkGroup &g : m_model->opsGroups()) {
        if (inbox ? g.kind != 0 : (!focus || g.id != *focus))
            out << g;
    }
    return out;
}

void DevicesPageCommands::moveSelected(qint64 groupId)
{
    const auto t = ticket();
    if (!t || refuseRunning(K::moveGroup, u"移动分组"_s))
        return;
    // Marks the command as running until the matching end() at the bottom of runMove(). That call
    // is reached after a failure too; a new early exit there must not skip it.
    begin(K::moveGroup);
    // The ids are fixed at this moment, so later taps do not alter the request.
    start(runMove(ctx(), *t, selectedSorted(), groupId));
}

QCoro::Task<> DevicesPageCommands::runMove(std::shared_ptr<Ctx> c, Ticket ticket, QList<qint64> ids,
                                           qint64 groupId)
{
    QString failure;
    try {
        co_await c->api->moveOpsGroup(ticket, ids, groupId);
    } catch (...) {
        failure = Async::errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        c->banner(failure);
    } else {
        c->banner(u"已移到工作组"_s);
        if (c->model) {
            // The view follows the phones: the old selection goes, and the target group comes into
            // focus under the idle scope. A failed move leaves all three as they were.
            c->model->setSelected({});
            c->model->setFocusOpsGroupId(groupId);
            c->model->setStaffScope(StaffScope::idle);
        }
        if (c->session)
            co_await c->session->refreshDevices();
    }
    // Released after the refresh, so the command counts as running until the refresh has ended.
    c->end(K::moveGroup);
}

void DevicesPageCommands::submitStaffSwitch()
{
    const auto t = ticket();
    if (!t || refuseRunning(K::staffSwitch, u"换机"_s))
        return;
    QList<qint64> outgoing;
    QStringList holders;
    for (const DeviceItem &d : m_model->devices()) {
        // Idle phones in the selection are passed over, since only leased ones can be switched
        // out.
        if (d.leaseIdle || !m_model->selected().contains(d.id))
            continue;
        outgoing << d.id;
        const QString key = DeviceListCore::holderKey(d);
        if (!holders.contains(key))
            holders << key;
    }
    // The request carries one user for all outgoing phones. Phones of customers A and B give two
    // holders and are refused; a selection without leased phones gives none and is refused
    // likewise. The unnamed holder stands for no particular customer, so it cannot be sent either.
    if (holders.size() != 1 || holders.first() == DeviceListCore::unnamedHolder) {
        m_model->setBanner(u"一次只能换同一客户的在租设备"_s);
        return;
    }
    // Left empty for a random switch, which is how switchDone() later tells the two kinds apart.
    QList<qint64> incoming;
    if (!m_model->switchRandom()) {
        bool ok = false;
        const qint64 cid = m_model->switchCid().trimmed().toLongLong(&ok);
        // A named switch pairs one phone with one number: " 42 " is accepted as 42, while "abc",
        // "0" or two outgoing phones are refused.
        if (outgoing.size() != 1 || !ok || cid <= 0) {
            m_model->setBanner(u"指定换入一次只能一台，并填写空闲设备号"_s);
            return;
        }
        incoming << cid;
    }
    // Comes after all the checks, so a refused switch never leaves the command marked as running.
    begin(K::staffSwitch);
    start(runSwitch(ctx(), *t, holders.first(), outgoing, incoming));
}

QCoro::Task<> DevicesPageCommands::runSwitch(std::shared_ptr<Ctx> c, Ticket ticket, QString user,
                                             QList<qint64> out, QList<qint64> in)
{
    QString failure;
    try {
        co_await c->api->adminSwitch(ticket, user, out, in);
    } catch (...) {
        failure = Async::errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        c->banner(failure);
    } else {
        c->banner(switchDone(out, in));
        if (c->model)
            c->model->setSelected({});
        if (c->session)
            co_await c->session->refreshDevices();
    }
    c->end(K::staffSwitch);
}

void DevicesPageCommands::createWorkGroup()
{
    const auto t = ticket();
    if (!t)
        return;
    const QString name = m_model->newWorkName().trimmed();
    // Cleared before the name is tested and sent, so the field is empty for the next sheet even if
    // the request fails; the task works on its own copy.
    m_model->setNewWorkName(QString());
    if (name.isEmpty())
        return;
    start(runCreateWorkGroup(ctx(), *t, name));
}

QCoro::Task<> DevicesPageCommands::runCreateWorkGroup(std::shared_ptr<Ctx> c, Ticket ticket, QString name)
{
    QString failure;
    try {
        co_await c->api->createOpsGroup(ticket, name);
    } catch (...) {
        failure = Async::errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        c->banner(failure);
        co_return;
    }
    c->banner(u"已新建工作组"_s);
    if (c->session)
        co_await c->session->refreshOpsGroups();
}

void DevicesPageCommands::submitInit()
{
    const auto t = ticket();
    if (!t || refuseRunning(K::init, u"初始化"_s))
        return;
    // Read once, so the list tested for emptiness is the list that is sent.
    const QList<qint64> ids = selectedSorted();
    if (ids.isEmpty()) {
        m_model->setBanner(u"请先勾选设备"_s);
        return;
    }
    begin(K::init);
    start(runInit(ctx(), *t, ids));
}

QCoro::Task<> DevicesPageCommands::runInit(std::shared_ptr<Ctx> c, Ticket ticket, QList<qint64> ids)
{
    QString text;
    try {
        // The reply itself is the banner text, and a failure fills the same variable, so both
        // outcomes share one ending. The selection is kept and no list is refreshed.
        text = co_await c->api->initDevices(ticket, ids);
    } catch (...) {
        text = Async::errorText(std::current_exception());
    }
    c->banner(text);
    c->end(K::init);
}

void DevicesPageCommands::setOps(int state, const QString &message)
{
    const auto t = ticket();
    // One key per target state: 40 gives "ops40", so a running change to 40 does not share its key
    // with one to 30. runOps() must build the key in the same way, or its end() would release
    // another one.
    const QString key = u"ops"_s + QString::number(state);
    if (!t || refuseRunning(key, opsLabel(state)))
        return;
    begin(key);
    start(runOps(ctx(), *t, selectedSorted(), state, message));
}

QCoro::Task<> DevicesPageCommands::runOps(std::shared_ptr<Ctx> c, Ticket ticket, QList<qint64> ids, int state,
                                          QString message)
{
    const QString key = u"ops"_s + QString::number(state);
    QString failure;
    try {
        co_await c->api->setOpsState(ticket, ids, state);
    } catch (...) {
        failure = Async::errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        c->banner(failure);
    } else {
        c->banner(message);
        if (c->model)
            c->model->setSelected({});
        if (c->session)
            co_await c->session->refreshDevices();
        // The session is tested again because it may have gone during the refresh above.
        if (c->session)
            co_await c->session->refreshOpsGroups();
    }
    c->end(key);
}

QString DevicesPageCommands::opsLabel(int state)
{
    switch (state) {
    case 10:
        return u"新机"_s;
    case 20:
        return u"回收"_s;
    case 30:
        return u"标维修"_s;
    case 40:
        return u"上架可售"_s;
    }
    return u"操作"_s;
}

QString DevicesPageCommands::initMessage() const
{
    // Staff see each id, such as "3,7"; other users see only the number of phones. The text is
    // asked for again whenever the selection changes under the open alert.
    if (m_model->isStaff()) {
        QStringList ids;
        for (qint64 id : selectedSorted())
            ids << QString::number(id);
        return u"对 "_s + ids.join(u',') + u" 执行初始化？只打空闲测试机。"_s;
    }
    return u"对已选 "_s + QString::number(m_model->selected().size()) +
           u" 台云机执行初始化？此操作会重置机内环境，请确认后继续。"_s;
}

QString DevicesPageCommands::sellMessage() const
{
    // Counts the selection, which setOps() reads afresh on confirm; the alert's text is renewed
    // with each selection change to stay in step.
    return u"已选 "_s + QString::number(m_model->selected().size()) +
           u" 台将上架可售，进各自机型的默认库存池对外出售。请先确认检查已做完（数据已清、该装的已装）。"_s;
}
