#pragma once

#include <QList>
#include <QString>
#include <optional>

// The shell's pages in side-bar order. "support" is never shown as a page: navigating to it
// toggles the support drawer over the current page.
enum class ShellPage
{
    home,
    devices,
    buy,
    renew,
    redeem,
    settings,
    support
};

QString shellPageRaw(ShellPage page);
// Exactly the seven raw values, case-sensitive; anything else is no page.
std::optional<ShellPage> shellPageFromRaw(const QString &raw);
// Every case, in side-bar order.
QList<ShellPage> allShellPages();
