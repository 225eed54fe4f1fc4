#pragma once

#include "DevicesPageCommands.h"
#include "DevicesPageModel.h"
#include "session/SessionStore.h"

#include <QPointer>

// What a running task of the page's commands holds: guards, so that it writes nothing once the
// page is gone, and the long-lived services it finishes its work with.
struct DevicesPageCommands::Ctx
{
    QPointer<DevicesPageCommands> self;
    QPointer<DevicesPageModel> model;
    QvApi *api = nullptr;
    QPointer<SessionStore> session;

    void banner(const QString &text) const
    {
        if (model)
            model->setBanner(text);
    }
    void end(const QString &key) const
    {
        if (self)
            self->end(key);
    }
    void reveal(const QString &path) const
    {
        if (self && self->m_reveal)
            self->m_reveal(path);
    }
};
