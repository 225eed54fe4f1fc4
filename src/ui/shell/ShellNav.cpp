/*
 * Maps pages to their raw names and holds the navigation state that pages and shell share. Public
 * calls go through small setters that return early on an equal value, store the new one and then
 * emit, so a slot reading the state back sees the new value. Slots may navigate again while a
 * navigation is still running, which is why the order of the writes matters.
 */
#include "ShellNav.h"

#include <utility>

namespace {
struct PageName
{
    ShellPage page;
    const char *raw;
};
// Serves the lookups in both directions and the page list, so a new page needs a row here, placed
// in side-bar order.
constexpr PageName kPages[] = {
    {ShellPage::home, "home"},       {ShellPage::devices, "devices"}, {ShellPage::buy, "buy"},
    {ShellPage::renew, "renew"},     {ShellPage::redeem, "redeem"},   {ShellPage::settings, "settings"},
    {ShellPage::support, "support"},
};
} // namespace

QString shellPageRaw(ShellPage page)
{
    for (const PageName &p : kPages) {
        if (p.page == page)
            return QString::fromLatin1(p.raw);
    }
    return {};
}

std::optional<ShellPage> shellPageFromRaw(const QString &raw)
{
    for (const PageName &p : kPages) {
        if (raw == QLatin1String(p.raw))
            return p.page;
    }
    return std::nullopt;
}

QList<ShellPage> allShellPages()
{
    QList<ShellPage> out;
    for (const PageName &p : kPages)
        out.append(p.page);
    return out;
}

ShellNav::ShellNav(QObject *parent) : QObject(parent) {}

void ShellNav::navigate(ShellPage page)
{
    navigate(page, QString());
}

void ShellNav::navigate(ShellPage page, const QString &notice)
{
    if (page == ShellPage::support) {
        setSupportOpen(!m_supportOpen);
        return;
    }
    // Stored before the setters emit, so a page can take the notice as soon as it is shown and a
    // nested navigation can overwrite it. A plain navigate passes an empty text, which clears an
    // older notice.
    m_noticePage = page;
    m_notice = notice;
    setSupportOpen(false);
    setCommerceKind(QString());
    setPage(page);
    // Unless a navigation made while the page was being shown took its place.
    if (!m_notice.isEmpty() && m_noticePage == page)
        emit noticePosted(page);
}

QString ShellNav::takeNotice(ShellPage page)
{
    // A request from another page leaves the notice waiting for its own page.
    if (page != m_noticePage)
        return {};
    // Empties the stored text while returning it, so a second call gets nothing and navigate does
    // not announce a notice already taken.
    return std::exchange(m_notice, QString());
}

void ShellNav::prepareSwitch(const QList<qint64> &deviceIds)
{
    // Selection and kind are set before the page changes, so a listener to pageChanged already
    // finds the prepared purchase. Ids 5, 5, 7 become the set {5, 7}.
    setSelectedDeviceIds(QSet<qint64>(deviceIds.cbegin(), deviceIds.cend()));
    setCommerceKind(switchKind);
    setSupportOpen(false);
    setPage(ShellPage::buy);
}

void ShellNav::setDeviceFilter(const QString &text)
{
    if (m_deviceFilter == text)
        return;
    m_deviceFilter = text;
    emit deviceFilterChanged(text);
}

void ShellNav::setSupportOpen(bool open)
{
    if (m_supportOpen == open)
        return;
    m_supportOpen = open;
    emit supportOpenChanged(open);
}

void ShellNav::setSelectedDeviceIds(const QSet<qint64> &ids)
{
    if (m_selectedDeviceIds == ids)
        return;
    m_selectedDeviceIds = ids;
    emit selectedDeviceIdsChanged();
}

void ShellNav::setPage(ShellPage page)
{
    // The shell never stores the drawer toggle as a page.
    if (page == ShellPage::support || m_page == page)
        return;
    m_page = page;
    emit pageChanged(page);
}

void ShellNav::setCommerceKind(const QString &kind)
{
    if (m_commerceKind == kind)
        return;
    m_commerceKind = kind;
    emit commerceKindChanged(kind);
}
