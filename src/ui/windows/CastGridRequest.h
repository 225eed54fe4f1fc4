#pragma once

#include "models/DeviceItem.h"
#include "models/Ticket.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// A grid of phone windows to open, held by value: the registry may ask the user first and carries
// on from the answer, when whoever asked may have gone.
struct CastGridRequest
{
    Ticket ticket;
    QList<DeviceItem> devices; // in the order chosen
    int cols = 1;
    int rows = 1;
    QList<DeviceItem> directory; // for previous/next in the windows
    // Whoever asked. Once it has gone, an open question closes and its answer opens nothing.
    QPointer<QObject> owner;
    // Checked after the user's answer, before anything opens: false (the session that asked has
    // ended) opens nothing and reports nothing.
    std::function<bool()> stillWanted;
    // The text for the caller to show: called once, at once unless the user is asked first.
    std::function<void(const QString &text)> done;
};
