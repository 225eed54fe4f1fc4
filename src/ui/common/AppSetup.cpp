/*
 * Gives the application its names and version, and loads Qt's own Chinese texts. The translator is
 * parented to the application object, so that object has to exist before installQtTranslations()
 * runs.
 */
#include "AppSetup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#ifndef ZELQORA_VERSION
#error "the build passes the project's version as ZELQORA_VERSION"
#endif

namespace AppSetup {

QString version()
{
    return QStringLiteral(ZELQORA_VERSION);
}

void identify()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QCoreApplication::setApplicationName(QStringLiteral("Zelqora"));
    QCoreApplication::setApplicationVersion(version());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zelqora"));
}

bool installQtTranslations()
{
    // The program speaks Chinese whatever the system's language: Qt's own texts follow it.
    auto *qt = new QTranslator(QCoreApplication::instance());
    // The locale's name becomes the file's ending, as in qtbase_zh_CN.qm under Qt's translations
    // directory.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    if (!qt->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Without this the unused translator would stay a child of the application until exit.
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

} // namespace AppSetup
