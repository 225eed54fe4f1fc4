/*
 * Sends commands to devices: named control actions, renaming, sharing and taking back access, and
 * handing devices over. Input is checked before anything is sent, so an empty selection or a bad
 * name throws an ApiError without a request. Device commands mostly end in deviceForm, with the
 * ids repeated under several field names. runCtrl first resolves an action to a path for the
 * ticket's role and diverts home and initialisation to their own methods.
 */
#include "QvApi.h"

#include "ApiJSON.h"
#include "CtrlPaths.h"

#include <QTextBoundaryFinder>

namespace {
// User-perceived characters: an emoji with modifiers or a combined letter counts once.
qsizetype graphemeCount(const QString &text)
{
    // The finder starts at position 0 and toNextBoundary() gives -1 past the end. For "ab" it
    // returns 1, 2, then -1, so the count is 2; an empty text gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Joins the ids for a form field and throws when nothing is left to send, so the callers below
// never post an empty selection.
QString requireIds(const QList<qint64> &deviceIds)
{
    const QString ids = QvApi::joinIds(deviceIds);
    if (ids.isEmpty())
        throw ApiError::message(QStringLiteral("先勾选设备"));
    return ids;
}
} // namespace

// Returns the trimmed name, and callers must send that result, not their input, since the limit
// was measured on it. Exactly 40 characters pass and 41 throw.
QString QvApi::checkedRemark(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw ApiError::message(QStringLiteral("名称不能为空"));
    if (graphemeCount(trimmed) > 40)
        throw ApiError::message(QStringLiteral("名称最多 40 字"));
    return trimmed;
}

QCoro::Task<> QvApi::runCtrl(Ticket ticket, QString action, qint64 deviceId)
{
    const QString path = CtrlPaths::resolve(action, ticket.role);
    // The test is on the resolved path, in both role spellings, so every action name that resolves
    // to home is caught. The co_return keeps the command from being sent a second time by the
    // generic form below.
    if (path == QLatin1String("home") || path == QLatin1String("device.home.json")) {
        co_await home(ticket, deviceId);
        co_return;
    }
    // Only the initialisation paths themselves: any other command whose name merely contains
    // "init" must not be turned into a wipe of the phone.
    if (path == QLatin1String("client/init") || path == QLatin1String("device.init.json")) {
        // initDevices takes a list, so the single id is wrapped; just this one device is affected.
        const QList<qint64> one{deviceId};
        co_await initDevices(ticket, one);
        co_return;
    }
    const QString id = QString::number(deviceId);
    const Fields fields{{QStringLiteral("id"), id},
                        {QStringLiteral("sbid"), id},
                        {QStringLiteral("ids"), id},
                        {QStringLiteral("sbids"), id}};
    co_await deviceForm(ticket, path, fields);
}

QCoro::Task<> QvApi::setDeviceRemark(Ticket ticket, qint64 deviceId, QString name)
{
    // The check stands before the role branch, so staff and customers are held to the same name
    // rules.
    const QString remark = checkedRemark(name);
    const QString id = QString::number(deviceId);
    if (ticket.role == Role::staff) {
        const Fields fields{{QStringLiteral("ids"), id}, {QStringLiteral("remark"), remark}};
        co_await deviceForm(ticket, QStringLiteral("apiphone.setremark.json"), fields);
        co_return;
    }
    const Fields fields{{QStringLiteral("devId"), id}, {QStringLiteral("sbid"), id}, {QStringLiteral("name"), remark}};
    // The customer route is a PUT made directly through formRequest, so the envelope has to be
    // checked here; without that a refused rename would look like success.
    const QJsonObject reply = co_await formRequest(QByteArrayLiteral("PUT"), ticket.apiBase,
                                                   QStringLiteral("client/device_list"), fields, ticket.token);
    requireEnvelope(reply, QStringLiteral("改名失败"));
}

QCoro::Task<> QvApi::authTo(Ticket ticket, QList<qint64> deviceIds, QString user, int hours)
{
    const QString ids = requireIds(deviceIds);
    const Fields fields{{QStringLiteral("ids"), ids},
                        {QStringLiteral("sbids"), ids},
                        {QStringLiteral("user"), user},
                        {QStringLiteral("dty"), QStringLiteral("4")},
                        {QStringLiteral("val"), QString::number(hours)},
                        {QStringLiteral("agree"), QStringLiteral("1")}};
    co_await deviceForm(ticket, QStringLiteral("user/authto"), fields);
}

QCoro::Task<> QvApi::authBack(Ticket ticket, QList<qint64> deviceIds, bool asSharee)
{
    const QString ids = requireIds(deviceIds);
    const Fields fields{{QStringLiteral("ids"), ids}, {QStringLiteral("sbids"), ids}};
    // Both directions post the same fields; the path alone tells whether the one who received the
    // share or the one who gave it is ending it.
    const QString path = asSharee ? QStringLiteral("user/authuserback") : QStringLiteral("user/authback");
    co_await deviceForm(ticket, path, fields);
}

QCoro::Task<> QvApi::moveTo(Ticket ticket, QList<qint64> deviceIds, QString user)
{
    const QString ids = requireIds(deviceIds);
    // Here "sbid" carries the whole joined selection, unlike the single-device commands, where it
    // holds one id. The recipient also goes out twice, as "touser" and "user".
    const Fields fields{{QStringLiteral("sbid"), ids},
                        {QStringLiteral("sbids"), ids},
                        {QStringLiteral("ids"), ids},
                        {QStringLiteral("touser"), user},
                        {QStringLiteral("user"), user},
                        {QStringLiteral("agree"), QStringLiteral("1")}};
    co_await deviceForm(ticket, QStringLiteral("client/move"), fields);
}
