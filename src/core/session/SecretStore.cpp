/*
 * Builds the ticket and password operations on the three primitives a concrete store supplies:
 * read, upsert and purgeAll. Tickets pass through as JSON bytes, passwords as UTF-8. Loading
 * answers none for unreadable content, while a failed store throws to the caller. loadPassword()
 * is the exception: it may also write, when it moves a password out of the preferences, and it
 * swallows a failure of that write.
 */
#include "SecretStore.h"

#include "LoginPrefs.h"

#include <QStringDecoder>

namespace {
// Strict UTF-8: invalid bytes make the whole text unreadable.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString runs the conversion; asking hasError() before that would miss invalid
    // bytes.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// (Arguments of co_await calls are kept in named locals: GCC 12 mishandles temporaries there.)

// Standard Base64, padded, with nothing outside the alphabet tolerated (no white space either).
std::optional<QByteArray> decodeBase64Strict(const QString &text)
{
    // Must come before toLatin1(), which replaces characters it can't represent and would hide
    // what the text really held.
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    const QByteArray ascii = text.toLatin1();
    // Padded Base64 comes in groups of four, so "QUI=" goes on to the decoder while the unpadded
    // "QUI" is refused here.
    if (ascii.size() % 4 != 0)
        return std::nullopt;
    const auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}
} // namespace

KeychainItem SecretStore::ticketItem()
{
    return base(QStringLiteral("cn.quandrel.qv.mac.ticket"), QStringLiteral("current"));
}

KeychainItem SecretStore::passwordItem()
{
    return base(QStringLiteral("cn.quandrel.qv.mac.password"), QStringLiteral("remembered"));
}

QString SecretStore::writeFailureText(int status)
{
    return QStringLiteral("Keychain 写入失败 (") + QString::number(status) + QLatin1Char(')');
}

QCoro::Task<std::optional<Ticket>> SecretStore::loadTicket()
{
    const KeychainItem item = ticketItem();
    const std::optional<QByteArray> bytes = co_await read(item);
    if (!bytes)
        co_return std::nullopt;
    co_return Ticket::fromJsonBytes(*bytes);
}

QCoro::Task<> SecretStore::storeTicket(Ticket ticket)
{
    const KeychainItem item = ticketItem();
    const QByteArray json = ticket.toJsonBytes();
    co_await upsert(item, json);
}

QCoro::Task<> SecretStore::deleteTicket()
{
    const KeychainItem item = ticketItem();
    co_await purgeAll(item);
}

// prefs may be null, which skips the move from the preferences. Otherwise it must stay alive until
// the task ends, as it is used again after the awaited write.
QCoro::Task<std::optional<QString>> SecretStore::loadPassword(LoginPrefs *prefs)
{
    const KeychainItem item = passwordItem();
    if (const std::optional<QByteArray> bytes = co_await read(item)) {
        const std::optional<QString> text = decodeUtf8(*bytes);
        // An empty or undecodable keychain entry doesn't end the search: the preference is tried
        // next, and a password found there overwrites that entry.
        if (text && !text->isEmpty())
            co_return text;
    }
    if (!prefs)
        co_return std::nullopt;
    const std::optional<QString> blob = prefs->legacyPasswordBlob();
    if (!blob)
        co_return std::nullopt;
    const std::optional<QByteArray> raw = decodeBase64Strict(*blob);
    if (!raw)
        co_return std::nullopt;
    const std::optional<QString> password = decodeUtf8(*raw);
    // A blob that can't be used is left in the preferences and is examined again on the next load.
    if (!password || password->isEmpty())
        co_return std::nullopt;
    // The preference is the only copy until the keychain holds it: keep it when the write fails.
    bool stored = true;
    try {
        const QByteArray utf8 = password->toUtf8();
        // upsert() throws when the write is refused; caught here so that the user still gets the
        // password.
        co_await upsert(item, utf8);
    } catch (...) {
        stored = false;
    }
    if (stored)
        prefs->removeLegacyPasswordBlob();
    // Returned even if the write failed. The preference is then still there, so the next load
    // tries the move again.
    co_return password;
}

QCoro::Task<> SecretStore::storePassword(QString password)
{
    const KeychainItem item = passwordItem();
    const QByteArray utf8 = password.toUtf8();
    co_await upsert(item, utf8);
}

QCoro::Task<> SecretStore::deletePassword()
{
    const KeychainItem item = passwordItem();
    co_await purgeAll(item);
}
