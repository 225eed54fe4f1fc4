/*
 * Forwards a loader's calls to a worker object on another thread and relays the worker's signals
 * back. Calls are posted as queued functors, so they run there in the order they were made and the
 * caller never waits for them. The counters in MjpegConnectionCounts are shared by both threads
 * through atomics.
 */
#include "thumbs/MjpegThumbLoader.h"

#include "thumbs/MjpegLoaderWorker.h"

#include <QCoreApplication>
#include <QThread>

namespace {
std::atomic<double> g_defaultScale{1.0};
std::atomic<double> g_watchdogScale{1.0};
}

void MjpegThumbLoader::setDefaultDelayScale(double retryScale, double watchdogScale)
{
    g_defaultScale.store(retryScale > 0 ? retryScale : 1.0);
    g_watchdogScale.store(watchdogScale > 0 ? watchdogScale : 1.0);
}

double MjpegThumbLoader::defaultWatchdogScale()
{
    return g_watchdogScale.load();
}

void MjpegConnectionCounts::opened()
{
    const int now = open.fetch_add(1) + 1;
    started.fetch_add(1);
    int most = maxOpen.load();
    // A failed exchange reloads `most`, so the loop ends once this count is stored or another
    // thread has recorded one at least as high.
    while (now > most && !maxOpen.compare_exchange_weak(most, now)) {
    }
}

double MjpegThumbLoader::defaultDelayScale()
{
    return g_defaultScale.load();
}

MjpegThumbLoader::MjpegThumbLoader(QObject *parent) : QObject(parent)
{
    m_worker = new MjpegLoaderWorker(defaultDelayScale(), defaultWatchdogScale(), m_connections);
    m_worker->moveToThread(MjpegLoaderWorker::thread());
    connect(m_worker, &MjpegLoaderWorker::frame, this, &MjpegThumbLoader::frame, Qt::QueuedConnection);
    connect(m_worker, &MjpegLoaderWorker::retryScheduled, this, &MjpegThumbLoader::retryScheduled,
            Qt::QueuedConnection);
}

MjpegThumbLoader::~MjpegThumbLoader()
{
    // The posted functor runs after this object is gone, so it holds the worker's pointer and not
    // `this`. The worker is stopped and deleted on its own thread.
    MjpegLoaderWorker *w = m_worker;
    w->disconnect(this);
    QMetaObject::invokeMethod(w, [w] {
        w->stop();
        delete w;
    }, Qt::QueuedConnection);
}

void MjpegThumbLoader::setUrl(const std::optional<QUrl> &url)
{
    MjpegLoaderWorker *w = m_worker;
    QMetaObject::invokeMethod(w, [w, url] { w->setUrl(url); }, Qt::QueuedConnection);
}

void MjpegThumbLoader::setActive(bool on)
{
    MjpegLoaderWorker *w = m_worker;
    QMetaObject::invokeMethod(w, [w, on] { w->setActive(on); }, Qt::QueuedConnection);
}

void MjpegThumbLoader::stop()
{
    MjpegLoaderWorker *w = m_worker;
    QMetaObject::invokeMethod(w, [w] { w->stop(); }, Qt::QueuedConnection);
}
