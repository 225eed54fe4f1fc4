#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

// One part of a multipart/form-data body.
struct MultipartPart
{
    QString name;
    QString fileName;
    QByteArray contentType;
    QByteArray data;
};

// A parsed HTTP/1.1 request. Names in `query` and `fields` are percent-decoded; header names keep the
// spelling the client sent (look them up with header(), which ignores case).
struct HttpRequest
{
    QString method;                               // "GET", "POST", ...
    QByteArray target;                            // the raw request target, e.g. "/backend/x?a=1"
    QString path;                                 // decoded path without the query
    QList<QPair<QString, QString>> query;         // query items in order
    QList<QPair<QByteArray, QByteArray>> headers; // in order, as sent
    QByteArray body;
    QList<QPair<QString, QString>> fields;        // application/x-www-form-urlencoded bodies
    QList<MultipartPart> parts;                   // multipart/form-data bodies
    QHostAddress peer;
    QByteArray rawHead;                           // request line and headers as received, with the empty line

    QByteArray header(QByteArrayView name) const; // first match ignoring case; empty when absent
    bool hasHeader(QByteArrayView name) const;
    bool hasField(const QString &name) const;
    QString field(const QString &name) const;     // last value of that name; empty when absent
    bool hasQuery(const QString &name) const;
    QString queryValue(const QString &name) const;
    // A form field, else a query item of that name: endpoints that accept either.
    QString param(const QString &name) const;

    // Fills `fields` or `parts` from the body according to its Content-Type.
    void parseBody();

    static QList<QPair<QString, QString>> parseUrlEncoded(QByteArrayView text);
    static QList<MultipartPart> parseMultipart(const QByteArray &body, const QByteArray &boundary);
};
