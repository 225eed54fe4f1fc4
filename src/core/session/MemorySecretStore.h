#pragma once

#include "SecretStore.h"

#include <QList>
#include <QPair>

// Secrets kept in memory: the stand-in for the keychain in tests and previews.
class MemorySecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<QByteArray>> read(KeychainItem item) override;
    // As the system keychain does: replaces the item in place, and a refused write (see
    // setFailWrites) changes nothing.
    QCoro::Task<> upsert(KeychainItem item, QByteArray data) override;
    QCoro::Task<> purgeAll(KeychainItem item) override;

    // Synchronous access for test set-up and checks.
    std::optional<QByteArray> value(const KeychainItem &item) const;
    void setValue(const KeychainItem &item, const QByteArray &data);
    // While set, every write fails as a locked keychain would.
    void setFailWrites(bool fail) { m_failWrites = fail; }
    int writes() const { return m_writes; }
    int deletes() const { return m_deletes; }

private:
    QList<QPair<KeychainItem, QByteArray>> m_items;
    bool m_failWrites = false;
    int m_writes = 0;
    int m_deletes = 0;
};
