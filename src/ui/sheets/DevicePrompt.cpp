/*
 * Builds a page's question about a phone, folder or batch and supplies the texts that go with it.
 * Each factory fixes the case through the private constructor, then fills just the data that case
 * needs; batch and new-group prompts carry none, so their members keep their defaults. No setter
 * changes a prompt afterwards. The id, starting text, title and placeholder are worked out from
 * the case whenever they are asked for, so a new case has to be considered in each of those
 * switches.
 */
#include "DevicePrompt.h"

DevicePrompt DevicePrompt::remark(const DeviceItem &device)
{
    DevicePrompt p(Case::remark);
    p.m_device = device;
    return p;
}

DevicePrompt DevicePrompt::bundle(const DeviceItem &device, BundleKind kind)
{
    DevicePrompt p(Case::bundle);
    p.m_device = device;
    p.m_kind = kind;
    return p;
}

DevicePrompt DevicePrompt::auth(const DeviceItem &device)
{
    DevicePrompt p(Case::auth);
    p.m_device = device;
    return p;
}

DevicePrompt DevicePrompt::move(const DeviceItem &device)
{
    DevicePrompt p(Case::move);
    p.m_device = device;
    return p;
}

DevicePrompt DevicePrompt::renameGroup(qint64 folderId)
{
    // The device stays a default record here, so id() has to use the folder id for this case.
    DevicePrompt p(Case::renameGroup);
    p.m_folderId = folderId;
    return p;
}

DevicePrompt DevicePrompt::moveGroup(const DeviceItem &device)
{
    DevicePrompt p(Case::moveGroup);
    p.m_device = device;
    return p;
}

DevicePrompt DevicePrompt::authBatch()
{
    return DevicePrompt(Case::authBatch);
}

DevicePrompt DevicePrompt::moveBatch()
{
    return DevicePrompt(Case::moveBatch);
}

DevicePrompt DevicePrompt::newGroup()
{
    return DevicePrompt(Case::newGroup);
}

QString DevicePrompt::bundleKindName(BundleKind kind)
{
    // There is no default branch, which lets a compiler that checks enum switches point out a
    // missing kind. The return below serves a value outside the enumerators.
    switch (kind) {
    case BundleKind::install:
        return QStringLiteral("install");
    case BundleKind::run:
        return QStringLiteral("run");
    case BundleKind::uninstall:
        return QStringLiteral("uninstall");
    }
    return {};
}

QString DevicePrompt::id() const
{
    // Computed for every case but used only by those that carry a phone. The batch and new-group
    // ids are fixed strings, so two such prompts of the same case share one id.
    const QString phone = QString::number(m_device.id);
    switch (m_case) {
    case Case::remark:
        return QStringLiteral("remark-") + phone;
    case Case::bundle:
        // The kind is part of the id, so installing and running on phone 57 give
        // "bundle-install-57" and "bundle-run-57", two different sheets.
        return QStringLiteral("bundle-") + bundleKindName(m_kind) + u'-' + phone;
    case Case::auth:
        return QStringLiteral("auth-") + phone;
    case Case::move:
        return QStringLiteral("move-") + phone;
    case Case::renameGroup:
        return QStringLiteral("rename-group-") + QString::number(m_folderId);
    case Case::moveGroup:
        return QStringLiteral("move-group-") + phone;
    case Case::authBatch:
        return QStringLiteral("auth-batch");
    case Case::moveBatch:
        return QStringLiteral("move-batch");
    case Case::newGroup:
        return QStringLiteral("new-group");
    }
    return {};
}

QString DevicePrompt::initial() const
{
    switch (m_case) {
    case Case::remark: {
        // A phone named only by its number starts with an empty field rather than the number.
        const QString name = m_device.name.trimmed();
        // Compared after trimming: for id 57, the name " 57 " gives an empty field, while " Desk "
        // gives "Desk".
        return name == QString::number(m_device.id) ? QString() : name;
    }
    case Case::moveGroup:
        // The field starts with the current folder's id as text, so an ungrouped phone shows "0",
        // matching the placeholder's convention.
        return QString::number(m_device.folderId);
    default:
        return {};
    }
}

QString DevicePrompt::title() const
{
    switch (m_case) {
    case Case::remark:
        return QStringLiteral("修改设备名");
    case Case::bundle:
        // Each kind returns from the inner switch. The return after it keeps an unlisted kind from
        // falling through into the grant title below.
        switch (m_kind) {
        case BundleKind::install:
            return QStringLiteral("安装应用");
        case BundleKind::run:
            return QStringLiteral("启动应用");
        case BundleKind::uninstall:
            return QStringLiteral("卸载应用");
        }
        return {};
    // Single and batch prompts share a title, so only id() and type() tell them apart.
    case Case::auth:
    case Case::authBatch:
        return QStringLiteral("授权给他人");
    case Case::move:
    case Case::moveBatch:
        return QStringLiteral("移机转让");
    case Case::renameGroup:
        return QStringLiteral("分组改名");
    case Case::newGroup:
        return QStringLiteral("新建分组");
    case Case::moveGroup:
        return QStringLiteral("移动分组");
    }
    return {};
}

QString DevicePrompt::placeholder() const
{
    switch (m_case) {
    case Case::remark:
        return QStringLiteral("给这台起个名");
    case Case::bundle:
        return QStringLiteral("com.example.app");
    case Case::auth:
    case Case::authBatch:
        return QStringLiteral("对方账号|天数 例如 user2|7");
    case Case::move:
    case Case::moveBatch:
        return QStringLiteral("对方账号");
    case Case::renameGroup:
    case Case::newGroup:
        return QStringLiteral("1–30 字分组名");
    case Case::moveGroup:
        return QStringLiteral("目标分组 id（0=常用未分组）");
    }
    return {};
}
