#pragma once

#include <QObject>
#include <QString>

#include <optional>

// One report of the network path a phone session watches.
struct NetworkPath
{
    bool satisfied = false;
    bool wifi = false;
    bool cellular = false;
    bool ethernet = false;
    bool expensive = false;
    bool constrained = false;

    // "wifi", "cell", "eth", "exp", "con" in this order, each when it applies, joined by "+".
    QString fingerprint() const;
};

// Where phone sessions learn about network changes. Reports arrive on the GUI thread.
class NetworkPathSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // The path as it stands, when the source knows it (the session's first report).
    virtual std::optional<NetworkPath> current() const = 0;

    // The process-wide source over QNetworkInformation; it never reports without a backend.
    static NetworkPathSource *system();

signals:
    void changed(const NetworkPath &path);
};

// A source that reports only what it is told, for tests.
class ManualNetworkPathSource : public NetworkPathSource
{
    Q_OBJECT
public:
    using NetworkPathSource::NetworkPathSource;
    std::optional<NetworkPath> current() const override { return m_current; }
    void setCurrent(std::optional<NetworkPath> path) { m_current = path; }
    void report(const NetworkPath &path)
    {
        m_current = path;
        emit changed(path);
    }

private:
    std::optional<NetworkPath> m_current;
};
