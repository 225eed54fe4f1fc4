#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

// What the support drawer asks of the desktop: the clipboard, the file picker and the save
// dialog. Tests put a scripted one in its place. Dialogs report through callbacks and never run
// a nested event loop; a callback is not called once its context is gone.
class SupportDesktop
{
public:
    virtual ~SupportDesktop() = default;

    struct ClipboardOffer
    {
        QList<QUrl> urls;
        QImage image; // null when the clipboard holds no picture
        QString text;
    };
    virtual ClipboardOffer clipboard() = 0;

    // The file picker for the attachment types; chosen runs with the path of the one file picked
    // (not at all when the picker is cancelled); closed always runs last.
    virtual void pickFile(QWidget *parent, QObject *context, std::function<void(const QString &path)> chosen,
                          std::function<void()> closed) = 0;

    // The save dialog, its name field set to proposedName; chosen runs with the target path, or
    // with an empty one when the user cancels.
    virtual void chooseSaveTarget(QWidget *parent, QObject *context, const QString &proposedName,
                                  std::function<void(const QString &path)> chosen) = 0;

    // The desktop's own clipboard and window-modal file dialogs.
    static SupportDesktop *system();
};

// The desktop's clipboard and Qt's own file dialogs, which wear the program's theme and speak
// Chinese like the rest of it (a platform dialog would stay light and in the system's language).
// The picker opens in the user's pictures folder, the save dialog in the downloads folder.
class SystemSupportDesktop : public SupportDesktop
{
public:
    struct Folders
    {
        QString pictures;  // empty: the user's pictures folder
        QString downloads; // empty: the user's downloads folder
    };
    explicit SystemSupportDesktop(Folders folders = {});

    ClipboardOffer clipboard() override;
    void pickFile(QWidget *parent, QObject *context, std::function<void(const QString &path)> chosen,
                  std::function<void()> closed) override;
    void chooseSaveTarget(QWidget *parent, QObject *context, const QString &proposedName,
                          std::function<void(const QString &path)> chosen) override;

    // Where the dialogs open: the given folder, else the standard one, else the home folder.
    QString picturesFolder() const;
    QString downloadsFolder() const;

private:
    Folders m_folders;
};
