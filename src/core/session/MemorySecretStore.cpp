/*
 * Keeps secrets in a list of item and data pairs, searched from the front. The awaited operations
 * finish without suspending and share that list with value() and setValue(), which bypass both the
 * counters and the failure switch.
 */
#include "MemorySecretStore.h"

#include "api/ApiError.h"

std::optional<QByteArray> MemorySecretStore::value(const KeychainItem &item) const
{
    for (const auto &entry : m_items) {
        if (entry.first == item)
            return entry.second;
    }
    return std::nullopt;
}

void MemorySecretStore::setValue(const KeychainItem &item, const QByteArray &data)
{
    for (auto &entry : m_items) {
        if (entry.first == item) {
            entry.second = data;
            return;
        }
    }
    m_items.append({item, data});
}

QCoro::Task<std::optional<QByteArray>> MemorySecretStore::read(KeychainItem item)
{
    co_return value(item);
}

QCoro::Task<> MemorySecretStore::upsert(KeychainItem item, QByteArray data)
{
    // Counted before the failure check, so refused writes are included in writes().
    ++m_writes;
    if (m_failWrites)
        throw ApiError::message(writeFailureText(-25308));
    setValue(item, data);
    co_return;
}

QCoro::Task<> MemorySecretStore::purgeAll(KeychainItem item)
{
    // Counts calls, not removed entries: purging a missing item still adds one.
    ++m_deletes;
    m_items.removeIf([&item](const auto &entry) { return entry.first == item; });
    co_return;
}
