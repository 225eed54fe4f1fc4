/*
 * Screens addresses by their form alone, with no lookup or connection. The two reject functions
 * return a message to show, and an empty optional means acceptance.
 */
#include "LabHosts.h"

std::optional<QString> LabHosts::rejectInsecureBusinessBase(const QString &text)
{
    // Trimming and lower-casing affect only this local copy; the caller's text keeps its blanks
    // and case.
    const QString t = text.trimmed().toLower();
    if (t.isEmpty())
        return QStringLiteral("请填写 https 业务地址");
    if (t.startsWith(QLatin1String("https://")))
        return std::nullopt;
    return QStringLiteral("正式包业务地址必须是 https://");
}

std::optional<QString> LabHosts::rejectInsecureMediaWS(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t.startsWith(QLatin1String("ws://")) || t.startsWith(QLatin1String("wss://")))
        return std::nullopt;
    return QStringLiteral("媒体地址必须是 ws:// 或 wss://");
}

bool LabHosts::isFetchableUrl(const QUrl &url)
{
    // A relative address such as "/a.png" has no host and stops here.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
