/*
 * Feeds phone sessions with network reports built from Qt's network information, and holds the
 * process-wide pointer to the touch mirror. A Qt change signal makes the source read the whole
 * state again and emit it as one NetworkPath. Sessions compare its satisfied flag and fingerprint
 * with the previous report to decide whether to reconnect.
 */
#include "DualCastNetwork.h"

#include "DualCastPorts.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QStringList>

// The fixed order makes equal flags give equal text: metered Wi-Fi is "wifi+exp", no flags give an
// empty string. satisfied is left out because sessions compare it separately.
QString NetworkPath::fingerprint() const
{
    QStringList tags;
    if (wifi)
        tags << QStringLiteral("wifi");
    if (cellular)
        tags << QStringLiteral("cell");
    if (ethernet)
        tags << QStringLiteral("eth");
    if (expensive)
        tags << QStringLiteral("exp");
    if (constrained)
        tags << QStringLiteral("con");
    return tags.join(u'+');
}

namespace {
// QNetworkInformation knows reachability, the medium and the metered flag; it has no notion of
// a constrained path, so that tag never appears here.
class SystemPathSource : public NetworkPathSource
{
public:
    SystemPathSource()
    {
        if (!QNetworkInformation::loadDefaultBackend())
            return; // no backend: no reports, which the sessions take as "nothing happened"
        m_info = QNetworkInformation::instance();
        if (!m_info)
            return;
        // One network switch can fire several of these signals; a session ignores a report equal
        // to its last one.
        const auto relay = [this] {
            if (const auto p = current())
                emit changed(*p);
        };
        connect(m_info, &QNetworkInformation::reachabilityChanged, this, relay);
        connect(m_info, &QNetworkInformation::transportMediumChanged, this, relay);
        connect(m_info, &QNetworkInformation::isMeteredChanged, this, relay);
    }

    std::optional<NetworkPath> current() const override
    {
        if (!m_info || !m_info->supports(QNetworkInformation::Feature::Reachability))
            return std::nullopt;
        const auto reach = m_info->reachability();
        // An unknown state yields no report instead of a disconnected one, so sessions keep their
        // last baseline.
        if (reach == QNetworkInformation::Reachability::Unknown)
            return std::nullopt;
        NetworkPath p;
        // Local or site-only reach also counts as satisfied.
        p.satisfied = reach != QNetworkInformation::Reachability::Disconnected;
        switch (m_info->transportMedium()) {
        case QNetworkInformation::TransportMedium::WiFi:
            p.wifi = true;
            break;
        case QNetworkInformation::TransportMedium::Cellular:
            p.cellular = true;
            break;
        case QNetworkInformation::TransportMedium::Ethernet:
            p.ethernet = true;
            break;
        // Another medium, such as Bluetooth, sets no tag of its own.
        default:
            break;
        }
        p.expensive = m_info->isMetered();
        return p;
    }

private:
    QNetworkInformation *m_info = nullptr;
};

CastTouchMirror *g_mirror = nullptr;
} // namespace

NetworkPathSource *NetworkPathSource::system()
{
    static SystemPathSource *source = new SystemPathSource; // lives as long as the process
    return source;
}

CastTouchMirror *CastTouchMirror::installed()
{
    return g_mirror;
}

void CastTouchMirror::install(CastTouchMirror *mirror)
{
    // Only the pointer is kept, and cloudPhone() calls through it on touches, so a mirror must be
    // uninstalled with null before it is destroyed.
    g_mirror = mirror;
}
