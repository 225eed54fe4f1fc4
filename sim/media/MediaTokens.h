#pragma once

#include <QString>

#include <optional>

// Media tokens of the stand-in's media gateway. The stream start of the business server mints one
// per started stream and answers its address and token; the gateway accepts a socket only when its
// connect message carries a token minted here. Tokens stay valid until /_sim/reset.
struct MediaGrant
{
    QString ws;    // "ws://127.0.0.1:P/media"
    QString wss;   // "wss://127.0.0.1:Q/media"
    QString token; // random, unguessable
    qint64 deviceId = 0;
};

namespace MediaTokens {

MediaGrant mint(qint64 deviceId);
std::optional<qint64> deviceFor(const QString &token);

// Used by the gateway module.
void setAddresses(const QString &ws, const QString &wss);
void clear();

} // namespace MediaTokens
