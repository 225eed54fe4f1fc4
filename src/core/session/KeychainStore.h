#pragma once

#include "SecretStore.h"

// The system keychain (Secret Service on Linux, Keychain on macOS) through QtKeychain jobs.
// Never falls back to storing secrets in plain text. A locked or missing keyring makes reads
// answer none and writes throw their failure text.
class KeychainStore : public SecretStore
{
public:
    // A job that has not finished after this long counts as failed (the keyring may be waiting
    // for an unlock prompt nobody answers).
    static constexpr int kDefaultJobTimeoutMs = 120000;

    void setJobTimeoutMs(int ms) { m_jobTimeoutMs = ms; }
    int jobTimeoutMs() const { return m_jobTimeoutMs; }

    QCoro::Task<std::optional<QByteArray>> read(KeychainItem item) override;
    QCoro::Task<> upsert(KeychainItem item, QByteArray data) override;
    QCoro::Task<> purgeAll(KeychainItem item) override;

private:
    QCoro::Task<> write(KeychainItem item, QByteArray data);

    int m_jobTimeoutMs = kDefaultJobTimeoutMs;
};
