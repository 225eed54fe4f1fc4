/*
 * Gives the support chat its clipboard snapshot, open dialog and save dialog through Qt. Both
 * dialogs come from one helper, get their start folder, and are shown with open(), which returns
 * at once. The outcome arrives later through signal connections tied to the caller's context
 * object, so destroying that object silences the callbacks. One shared instance serves callers
 * that bring no desktop of their own.
 */
#include "SupportDesktop.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>

namespace {
// Takes the first folder that exists, checked afresh at each call. The empty test matters because
// QDir reads an empty path as the working directory, which does exist and would win over the
// standard folder.
QString existingOrHome(const QString &given, QStandardPaths::StandardLocation standard)
{
    for (const QString &folder : {given, QStandardPaths::writableLocation(standard)}) {
        if (!folder.isEmpty() && QDir(folder).exists())
            return folder;
    }
    return QDir::homePath();
}

// Qt's own dialog, window-modal, with the program's Chinese texts whatever translations are at
// hand (set after the modes, which put back the buttons' own texts).
QFileDialog *makeDialog(QWidget *parent, const QString &title, const QString &objectName,
                        QFileDialog::AcceptMode mode, const QString &accept)
{
    auto *dialog = new QFileDialog(parent, title);
    dialog->setObjectName(objectName);
    // The dialog frees itself once closed, so callers neither keep nor delete it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(mode);
    // ExistingFile limits the picker to a single file that is already there; AnyFile lets the save
    // dialog accept a name that does not exist yet.
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("位置："));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
    dialog->setLabelText(QFileDialog::Accept, accept);
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    return dialog;
}
} // namespace

SystemSupportDesktop::SystemSupportDesktop(Folders folders) : m_folders(std::move(folders)) {}

QString SystemSupportDesktop::picturesFolder() const
{
    return existingOrHome(m_folders.pictures, QStandardPaths::PicturesLocation);
}

QString SystemSupportDesktop::downloadsFolder() const
{
    return existingOrHome(m_folders.downloads, QStandardPaths::DownloadLocation);
}

SupportDesktop::ClipboardOffer SystemSupportDesktop::clipboard()
{
    ClipboardOffer offer;
    // The clipboard owns this object and may drop it when its contents change, so the parts are
    // copied out here. Several can be filled at once; choosing between them is left to the caller.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return offer;
    if (data->hasUrls())
        offer.urls = data->urls();
    if (data->hasImage())
        offer.image = qvariant_cast<QImage>(data->imageData());
    if (data->hasText())
        offer.text = data->text();
    return offer;
}

void SystemSupportDesktop::pickFile(QWidget *parent, QObject *context,
                                    std::function<void(const QString &)> chosen, std::function<void()> closed)
{
    QFileDialog *dialog = makeDialog(parent, QStringLiteral("选择文件"), QStringLiteral("supportPicker"),
                                     QFileDialog::AcceptOpen, QStringLiteral("打开"));
    dialog->setNameFilter(QStringLiteral("图片或文本 (*.png *.jpg *.jpeg *.gif *.webp *.txt "
                                         "*.PNG *.JPG *.JPEG *.GIF *.WEBP *.TXT)"));
    dialog->setDirectory(picturesFolder());
    QObject::connect(dialog, &QFileDialog::fileSelected, context, [chosen](const QString &file) {
        if (!file.isEmpty())
            chosen(file);
    });
    // finished comes after a choice and after a cancel alike, so closed runs in both cases.
    QObject::connect(dialog, &QDialog::finished, context, [closed](int) { closed(); });
    dialog->open();
}

void SystemSupportDesktop::chooseSaveTarget(QWidget *parent, QObject *context, const QString &proposedName,
                                            std::function<void(const QString &)> chosen)
{
    QFileDialog *dialog = makeDialog(parent, QStringLiteral("保存"), QStringLiteral("supportSaveDialog"),
                                     QFileDialog::AcceptSave, QStringLiteral("保存"));
    dialog->setDirectory(downloadsFolder());
    dialog->selectFile(proposedName);
    QPointer<QFileDialog> guard(dialog);
    // Listens to finished rather than fileSelected, so that a cancel is reported too, as an empty
    // path.
    QObject::connect(dialog, &QDialog::finished, context, [guard, chosen](int result) {
        const QStringList files = guard ? guard->selectedFiles() : QStringList();
        chosen(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}

SupportDesktop *SupportDesktop::system()
{
    // Built at the first call and kept until the program exits; callers must not delete it.
    static SystemSupportDesktop desktop;
    return &desktop;
}
