#include "QvApi.h"

#include "ApiConfig.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

QvApi::QvApi(QNetworkAccessManager *session, QObject *parent) : QObject(parent), m_session(session)
{
    ApiConfig::installTrust();
    if (!m_session)
        m_session = new QNetworkAccessManager(this);
}

QvApi::~QvApi() = default;

namespace {
QPointer<QvApi> g_shared;

// Runs while the application object is still whole. Left to go with the application's children,
// the client would end its connections after the application had gone, and their TLS clean-up on
// the network thread needs it (Qt warns about a nullptr connect at every exit).
void dropShared()
{
    delete g_shared.data();
}
} // namespace

QvApi *QvApi::shared()
{
    // Parented to the application so it goes before the event loop's objects do, and deleted
    // before the application object itself is gone.
    if (!g_shared) {
        g_shared = new QvApi(nullptr, QCoreApplication::instance());
        qAddPostRoutine(dropShared);
    }
    return g_shared;
}
