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

QvApi *QvApi::shared()
{
    // Parented to the application so it goes before the event loop's objects do.
    static QPointer<QvApi> instance;
    if (!instance)
        instance = new QvApi(nullptr, QCoreApplication::instance());
    return instance;
}
