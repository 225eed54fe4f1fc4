// Answers to the actions of one phone (card menu, table row): single commands, snapshot, copy,
// grant withdrawal, folder deletion.
#include "DevicesPageCommands.h"
#include "DevicesPageCommandsCtx.h"

#include "api/QvApi.h"
#include "async/Async.h"
#include "shell/ShellNav.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
// The wording follows the side the phone is on: with isShared set, phone 12 gives "已退回授权 · #12",
// otherwise "已收回授权 · #12".
QString authBackDone(const DeviceItem &device)
{
    return (device.isShared ? u"已退回授权 · #"_s : u"已收回授权 · #"_s) + QString::number(device.id);
}
} // namespace

QList<qint64> DevicesPageCommands::targets(const DeviceItem &device) const
{
    // A phone inside the selection stands for all of it, one outside only for itself: with 9 and 3
    // selected, an action on 3 targets [3, 9] and one on 5 targets [5]. The selection itself is
    // left unchanged.
    if (m_model->selected().contains(device.id))
        return selectedSorted();
    return {device.id};
}

void DevicesPageCommands::copyId(qint64 id)
{
    // Under a plain QCoreApplication the cast gives null and the clipboard is skipped; the banner
    // is still set.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QClipboard *board = app->clipboard();
        board->clear();
        board->setText(QString::number(id));
    }
    m_model->setBanner(u"已复制 "_s + QString::number(id));
}

void DevicesPageCommands::ctrlOne(const DeviceItem &device, const QString &action, const QString &label)
{
    const auto t = ticket();
    if (!t)
        return;
    begin(action); // the row's chip of the same command waits for it
    start(runOne(ctx(), *t, action, label, device.id));
}

// Takes its arguments by value because the coroutine goes on after ctrlOne has returned, when
// references to the caller's strings could dangle.
QCoro::Task<> DevicesPageCommands::runOne(std::shared_ptr<Ctx> c, Ticket ticket, QString action,
                                          QString label, qint64 id)
{
    QString text;
    try {
        co_await c->api->runCtrl(ticket, action, id);
        text = label + u"已下发 · #"_s + QString::number(id);
    } catch (...) {
        text = Async::errorText(std::current_exception());
    }
    c->banner(text);
    // Reached after success and failure alike, since the catch swallows the exception; it pairs
    // with the begin() in ctrlOne, without which the key would stay counted as running.
    c->end(action);
}

void DevicesPageCommands::snap(const DeviceItem &device)
{
    const auto t = ticket();
    if (!t)
        return;
    m_model->setBanner(u"正在截图 · #"_s + QString::number(device.id));
    start(runSnap(ctx(), *t, device.id));
}

QCoro::Task<> DevicesPageCommands::runSnap(std::shared_ptr<Ctx> c, Ticket ticket, qint64 id)
{
    QUrl file;
    QString failure;
    try {
        file = co_await c->api->saveSnapshot(ticket, id);
    } catch (...) {
        failure = Async::errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        c->banner(failure);
        co_return;
    }
    // Only a saved snapshot gets this far. The session is a guarded pointer and may have become
    // null during the request.
    if (c->session)
        c->session->bumpThumbs();
    c->banner(u"已保存到「图片/Zelqora/截图」"_s);
    c->reveal(file.toLocalFile());
}

void DevicesPageCommands::authBack(const DeviceItem &device)
{
    const auto t = ticket();
    if (!t)
        return;
    start(runAuthBack(ctx(), *t, device));
}

QCoro::Task<> DevicesPageCommands::runAuthBack(std::shared_ptr<Ctx> c, Ticket ticket, DeviceItem device)
{
    QString failure;
    // The API takes a list, so the single id is wrapped in one of length 1.
    const QList<qint64> ids(1, device.id); // no braced list here: GCC 12 fails on one in a coroutine
    try {
        co_await c->api->authBack(ticket, ids, device.isShared);
    } catch (...) {
        failure = Async::errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        c->banner(failure);
        co_return;
    }
    // Shown before the refresh, so the user need not wait for the list to learn the outcome.
    c->banner(authBackDone(device));
    if (c->session)
        co_await c->session->refreshDevices();
}

void DevicesPageCommands::deleteGroup(qint64 groupId)
{
    const auto t = ticket();
    if (!t)
        return;
    start(runDeleteGroup(ctx(), *t, groupId));
}

QCoro::Task<> DevicesPageCommands::runDeleteGroup(std::shared_ptr<Ctx> c, Ticket ticket, qint64 groupId)
{
    QString failure;
    try {
        co_await c->api->deleteDeviceGroup(ticket, groupId);
    } catch (...) {
        failure = Async::errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        c->banner(failure);
        co_return;
    }
    // The focus is dropped only if it is still on the deleted folder, and before the lists reload,
    // so the page does not stay focused on a folder that is gone. Focus on another folder is kept.
    if (c->model && c->model->focusFolderId() == groupId)
        c->model->setFocusFolderId(std::nullopt);
    c->banner(u"已删除分组"_s);
    if (!c->session)
        co_return;
    co_await c->session->refreshDeviceGroups();
    // Tested again because the session can end while the groups are being fetched.
    if (c->session)
        co_await c->session->refreshDevices();
}
