#pragma once

#include "thumbs/MjpegParser.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

struct MjpegConnectionCounts;
class QTcpSocket;
class QTimer;
class QThread;

// The loader's state and connection, living on the loader thread. Every connection carries a
// generation: a replaced connection's signals are cut before it is aborted, and anything it still
// delivers is ignored, so a new address never reconnects twice.
class MjpegLoaderWorker : public QObject
{
    Q_OBJECT
public:
    MjpegLoaderWorker(double delayScale, double watchdogScale, std::shared_ptr<MjpegConnectionCounts> connections);

    void setUrl(const std::optional<QUrl> &url);
    void setActive(bool on);
    void stop();

    // The shared loader thread, started on first use and stopped when the application ends.
    static QThread *thread();

signals:
    void frame(const QByteArray &jpeg, const QImage &image);
    void retryScheduled(int delayMs);

private:
    void restart();
    void dropConnection();
    void onReady(quint64 gen);
    void onReadable(quint64 gen);
    void failAndRetry(int delayMs);
    void scheduleRestart(int delayMs);
    void armWatchdog();
    void onWatchdog();
    int scaled(int ms) const;
    bool wanted() const { return m_active && m_url.has_value(); }

    double m_scale;
    double m_watchdogScale;
    std::shared_ptr<MjpegConnectionCounts> m_connections;
    std::optional<QUrl> m_url;
    bool m_active = false;
    MjpegParser m_parser;
    QTcpSocket *m_conn = nullptr;
    quint64 m_gen = 0;
    QByteArray m_request;
    QTimer *m_retry;
    QTimer *m_watchdog;
    QByteArray m_readBuf;
};
