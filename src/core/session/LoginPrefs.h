#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class QSettings;

// The remembered-login preferences. Never holds a password: the legacy key is only read, to move
// its content into the keychain, and removed.
class LoginPrefs
{
public:
    static inline const QString kLoginUsername = QStringLiteral("qv.mac.loginUsername");
    static inline const QString kRememberPassword = QStringLiteral("qv.mac.rememberPassword");
    static inline const QString kLegacyPasswordBlob = QStringLiteral("qv.mac.rememberPassword.blob");

    // settings: where the preferences live, not owned; null uses the application's settings
    // (organisation and application names as the program sets them).
    explicit LoginPrefs(QSettings *settings = nullptr);
    ~LoginPrefs();
    LoginPrefs(const LoginPrefs &) = delete;
    LoginPrefs &operator=(const LoginPrefs &) = delete;

    QSettings *settings() const { return m_settings; }

    // The remember-password switch: the stored boolean; true when absent or not a boolean.
    bool rememberPassword() const;
    void setRememberPassword(bool remember);

    // User name (or phone number) of the last successful sign-in.
    std::optional<QString> loginUsername() const;
    void setLoginUsername(const QString &username);

    // The Base64 text an earlier version stored, if any.
    std::optional<QString> legacyPasswordBlob() const;
    void removeLegacyPasswordBlob();

    // A stored boolean read back after a restart: a boolean value, or the text "true" / "false"
    // that text-based settings files hold; anything else is none.
    static std::optional<bool> readBool(const QVariant &value);

private:
    std::unique_ptr<QSettings> m_own;
    QSettings *m_settings;
};
