#include "SupportDesktop.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace {
class SystemDesktop : public SupportDesktop
{
public:
    ClipboardOffer clipboard() override
    {
        ClipboardOffer offer;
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

    void pickFile(QWidget *parent, QObject *context, std::function<void(const QString &)> chosen,
                  std::function<void()> closed) override
    {
        auto *dialog = new QFileDialog(parent, QStringLiteral("选择文件"));
        dialog->setObjectName(QStringLiteral("supportPicker"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(QStringLiteral("图片或文本 (*.png *.jpg *.jpeg *.gif *.webp *.txt "
                                             "*.PNG *.JPG *.JPEG *.GIF *.WEBP *.TXT)"));
        dialog->setWindowModality(Qt::WindowModal);
        QObject::connect(dialog, &QFileDialog::fileSelected, context, [chosen](const QString &file) {
            if (!file.isEmpty())
                chosen(file);
        });
        QObject::connect(dialog, &QDialog::finished, context, [closed](int) { closed(); });
        dialog->open();
    }

    void chooseSaveTarget(QWidget *parent, QObject *context, const QString &proposedName,
                          std::function<void(const QString &)> chosen) override
    {
        auto *dialog = new QFileDialog(parent, QStringLiteral("保存"));
        dialog->setObjectName(QStringLiteral("supportSaveDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->selectFile(proposedName);
        dialog->setWindowModality(Qt::WindowModal);
        QPointer<QFileDialog> guard(dialog);
        QObject::connect(dialog, &QDialog::finished, context, [guard, chosen](int result) {
            const QStringList files = guard ? guard->selectedFiles() : QStringList();
            chosen(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
        });
        dialog->open();
    }
};
} // namespace

SupportDesktop *SupportDesktop::system()
{
    static SystemDesktop desktop;
    return &desktop;
}
