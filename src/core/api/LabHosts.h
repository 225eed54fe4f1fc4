#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Checks of addresses typed by the user or handed out by a server, before anything is sent.
namespace LabHosts {

// A business server base address must be https; returns the reason for refusing, none if fine.
std::optional<QString> rejectInsecureBusinessBase(const QString &text);
// A media address must be ws:// or wss://; returns the reason for refusing, none if fine.
std::optional<QString> rejectInsecureMediaWS(const QString &text);
// Whether a server-supplied address may be fetched at all: http or https with a host.
bool isFetchableUrl(const QUrl &url);

} // namespace LabHosts
