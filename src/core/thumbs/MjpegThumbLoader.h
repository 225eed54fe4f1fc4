#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

class MjpegLoaderWorker;

// The loader's own connections as the client sees them, shared with its worker thread. A
// connection counts as open from the moment its socket is made until the socket is closed here
// (the server may notice the close later).
struct MjpegConnectionCounts
{
    std::atomic<int> started{0};
    std::atomic<int> open{0};
    std::atomic<int> maxOpen{0};

    void opened();
    void closed() { open.fetch_sub(1); }
};

// Keeps one phone's live MJPEG thumbnail open: one HTTP/1.1 GET per connection (TLS for https,
// the host as server name, certificates checked), frames handed on at most once per 0.45 s, and
// every failure retried by itself with fixed or growing delays; a stream that yields no frame for
// 3 s is restarted. All of the work runs on the loader thread "cn.quandrel.qv.mac.mjpeg-thumb";
// the calls below only post to it, and frames come back as a queued signal. Deleting the loader
// stops it.
class MjpegThumbLoader : public QObject
{
    Q_OBJECT
public:
    explicit MjpegThumbLoader(QObject *parent = nullptr);
    ~MjpegThumbLoader() override;

    // A new address (none stops): resets the back-off counters and, while active, reconnects.
    void setUrl(const std::optional<QUrl> &url);
    void setActive(bool on);
    void stop();

    // Test seam: retry delays and the watchdog's 3 s are multiplied by these factors; loaders take
    // the defaults in force when they are made.
    static void setDefaultDelayScale(double retryScale, double watchdogScale = 1.0);
    static double defaultDelayScale();
    static double defaultWatchdogScale();

    // Connections started by this loader so far, open now, and the most open at one time.
    int connectionsStarted() const { return m_connections->started.load(); }
    int openConnections() const { return m_connections->open.load(); }
    int maxOpenConnections() const { return m_connections->maxOpen.load(); }
    // The same counts, readable after the loader is gone (its worker closes up afterwards).
    std::shared_ptr<const MjpegConnectionCounts> connectionCounts() const { return m_connections; }

signals:
    void frame(const QByteArray &jpeg, const QImage &image);
    // A restart was scheduled after delayMs (before scaling), for tests and benchmarks.
    void retryScheduled(int delayMs);

private:
    friend class MjpegLoaderWorker;
    MjpegLoaderWorker *m_worker;
    std::shared_ptr<MjpegConnectionCounts> m_connections = std::make_shared<MjpegConnectionCounts>();
};
