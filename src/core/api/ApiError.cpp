/*
 * Recognises cancellation by Qt's error code, keeping QNetworkReply out of the header.
 */
#include "ApiError.h"

#include <QNetworkReply>

bool TransportError::isCancelled() const
{
    return m_code == QNetworkReply::OperationCanceledError;
}
