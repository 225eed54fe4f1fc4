#pragma once

#include "models/DeviceItem.h"

#include <QString>

// The one question a devices or home page wants answered about a phone, a folder or the batch
// selection. A page keeps at most one and presents one sheet for it, keyed by id(): two prompts
// with the same id are the same sheet. Deliberately not comparable otherwise.
class DevicePrompt
{
public:
    // Declaration order matters to nobody but readers; ids are built from the case, not from it.
    enum class Case
    {
        remark,
        bundle,
        auth,
        move,
        renameGroup,
        moveGroup,
        authBatch,
        moveBatch,
        newGroup
    };

    // What a bundle prompt is for; its case name is part of the prompt id.
    enum class BundleKind
    {
        install,
        run,
        uninstall
    };

    static DevicePrompt remark(const DeviceItem &device);
    static DevicePrompt bundle(const DeviceItem &device, BundleKind kind);
    static DevicePrompt auth(const DeviceItem &device);
    static DevicePrompt move(const DeviceItem &device);
    static DevicePrompt renameGroup(qint64 folderId);
    static DevicePrompt moveGroup(const DeviceItem &device);
    static DevicePrompt authBatch();
    static DevicePrompt moveBatch();
    static DevicePrompt newGroup();

    Case type() const { return m_case; }
    // The phone of remark, bundle, auth, move and moveGroup; a default record for the others.
    const DeviceItem &device() const { return m_device; }
    // Meaningful for bundle prompts only.
    BundleKind bundleKind() const { return m_kind; }
    // Meaningful for renameGroup only.
    qint64 folderId() const { return m_folderId; }

    // "remark-57", "bundle-run-57", "rename-group-3", "auth-batch", ...
    QString id() const;
    // What the one-field sheet starts with.
    QString initial() const;
    QString title() const;
    QString placeholder() const;
    // move and moveBatch hand a phone over for good; every other case counts as a grant.
    bool isTransfer() const { return m_case == Case::move || m_case == Case::moveBatch; }

    static QString bundleKindName(BundleKind kind);

private:
    explicit DevicePrompt(Case c) : m_case(c) {}

    Case m_case;
    DeviceItem m_device;
    BundleKind m_kind = BundleKind::install;
    qint64 m_folderId = 0;
};
