/*
 * Reads and writes the login preferences through one QSettings, either the caller's or one created
 * here. Readers check the stored type before converting, so a missing or foreign value becomes
 * none or the default. Each change is followed by sync(), which writes it out at once instead of
 * waiting for the event loop.
 */
#include "LoginPrefs.h"

#include <QSettings>

// m_own must stay declared before m_settings: members are initialised in declaration order, and
// m_settings takes its pointer from m_own when no settings are passed.
LoginPrefs::LoginPrefs(QSettings *settings)
    : m_own(settings ? nullptr : std::make_unique<QSettings>()), m_settings(settings ? settings : m_own.get())
{}

LoginPrefs::~LoginPrefs() = default;

std::optional<bool> LoginPrefs::readBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // Only these exact spellings count: "True" or "1" gives none, which rememberPassword()
        // then turns into true.
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

bool LoginPrefs::rememberPassword() const
{
    return readBool(m_settings->value(kRememberPassword)).value_or(true);
}

void LoginPrefs::setRememberPassword(bool remember)
{
    m_settings->setValue(kRememberPassword, remember);
    m_settings->sync();
}

std::optional<QString> LoginPrefs::loginUsername() const
{
    const QVariant value = m_settings->value(kLoginUsername);
    // Checked first because toString() would turn a number into text and a missing value into an
    // empty string.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void LoginPrefs::setLoginUsername(const QString &username)
{
    m_settings->setValue(kLoginUsername, username);
    m_settings->sync();
}

std::optional<QString> LoginPrefs::legacyPasswordBlob() const
{
    const QVariant value = m_settings->value(kLegacyPasswordBlob);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void LoginPrefs::removeLegacyPasswordBlob()
{
    m_settings->remove(kLegacyPasswordBlob);
    m_settings->sync();
}
