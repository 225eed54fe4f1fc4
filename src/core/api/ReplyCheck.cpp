#include "ReplyCheck.h"

#include <QCoreApplication>
#include <QNetworkReply>

std::optional<TransportError> ReplyCheck::transferFailure(const QNetworkReply *reply, qsizetype bodySize)
{
    const QNetworkReply::NetworkError error = reply->error();
    // Content (2xx codes) and server (4xx codes) errors stand for HTTP statuses the caller judges.
    const bool statusError = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
                             || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    if (error != QNetworkReply::NoError && !statusError)
        return TransportError(error, reply->errorString());

    // Qt drops the header when it inflates a compressed body, so a length left standing is the
    // body's own.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && reply->rawHeader("Content-Encoding").isEmpty()
        && bodySize < announced.toLongLong()) {
        return TransportError(QNetworkReply::RemoteHostClosedError,
                              QCoreApplication::translate("QHttp", "Connection closed"));
    }
    return std::nullopt;
}
