#pragma once

#include <QString>

// What the program sets on the application before its first window: the names its preferences
// live under, its version, and the Chinese texts of Qt's own dialogs and error messages.
namespace AppSetup {

// The organisation and application names (the preferences live under them), the display name and
// the version.
void identify();

// The version of this build, from the project's version.
QString version();

// Installs Qt's own Chinese catalogue (standard dialogs, transport error texts such as "Connection
// refused"); false when it is not installed, and the texts stay English.
bool installQtTranslations();

} // namespace AppSetup
