// Attachments both ways: paste, pick and upload; download and save.
#include "SupportConversation.h"

#include "SupportDesktop.h"
#include "SupportFiles.h"
#include "api/QvApi.h"
#include "async/Async.h"
#include "async/Clock.h"
#include "session/SessionStore.h"

#include <QBuffer>
#include <QFileInfo>
#include <QWidget>

namespace {
const QString kReadFailed = QStringLiteral("读取文件失败");
const QString kUploadFailed = QStringLiteral("上传失败");
const QString kDownloadFailed = QStringLiteral("下载失败");
const QString kSaveFailed = QStringLiteral("保存失败");

std::optional<QByteArray> pngBytes(const QImage &image)
{
    // A clipboard without a picture ends here, so the caller sees "nothing to upload" and not an
    // encoding error.
    if (image.isNull())
        return std::nullopt;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || out.isEmpty())
        return std::nullopt;
    return out;
}
} // namespace

// Returns true once something from the clipboard was handed on for upload, even if that upload
// then failed and set an error. False means nothing was taken, which also covers a missing ticket
// or a send already under way.
QCoro::Task<bool> SupportConversation::pasteClipboard()
{
    const std::optional<Ticket> ticket = personalTicket();
    if (!ticket || m_sending)
        co_return false;
    const SupportDesktop::ClipboardOffer offer = m_desktop->clipboard();
    // A file offered with a picture wins: it goes up under its own name and bytes.
    for (const QUrl &url : offer.urls) {
        if (url.isLocalFile()) {
            // Only the first local file goes up. uploadFile() takes its own ticket and reports its
            // own errors, and no member is used after the await, so no guard is needed here.
            co_await uploadFile(url.toLocalFile());
            co_return true;
        }
    }
    const std::optional<QByteArray> png = pngBytes(offer.image);
    if (!png)
        co_return false;
    const QString name = SupportFiles::pasteName(m_clock->now());
    co_await uploadBytes(*png, name, *ticket);
    co_return true;
}

QCoro::Task<> SupportConversation::pasteCommand()
{
    co_await pasteClipboard();
}

QCoro::Task<> SupportConversation::pasteOrPick()
{
    QPointer<SupportConversation> self(this);
    const bool pasted = co_await pasteClipboard();
    // The picker is the fallback for a clipboard with nothing to upload. The conversation may have
    // gone during the await, so self is tested first.
    if (!self || pasted)
        co_return;
    openPicker();
}

void SupportConversation::openPicker()
{
    if (m_pickOpen)
        return;
    // The flag goes up before the dialog is asked for and comes down in the second callback, so a
    // repeated call meanwhile does not open another dialog.
    setPickOpen(true);
    QPointer<SupportConversation> self(this);
    m_desktop->pickFile(
        m_dialogParent, this,
        [self](const QString &path) {
            if (self)
                Async::spawn(self, self->uploadFile(path));
        },
        [self] {
            if (self)
                self->setPickOpen(false);
        });
}

QCoro::Task<> SupportConversation::uploadFile(QString path)
{
    const std::optional<Ticket> ticket = personalTicket();
    if (!ticket || m_sending)
        co_return;
    // The size is checked before anything is read, and reading never goes past the limit: a
    // huge file is refused at once instead of being pulled into memory.
    const SupportFiles::ReadResult read = SupportFiles::readForUpload(path, QvApi::csUploadLimit);
    if (std::holds_alternative<SupportFiles::Unreadable>(read)) {
        setErr(kReadFailed);
        co_return;
    }
    if (std::holds_alternative<SupportFiles::TooLarge>(read)) {
        setErr(QvApi::csTooLargeText);
        co_return;
    }
    const QString name = QFileInfo(path).fileName();
    co_await uploadBytes(std::get<QByteArray>(read), name, *ticket);
}

// The arguments are taken by value so that the coroutine's own frame keeps them alive across the
// await.
QCoro::Task<> SupportConversation::uploadBytes(QByteArray data, QString name, Ticket ticket)
{
    QPointer<SupportConversation> self(this);
    QPointer<QvApi> api(m_api);
    if (!api)
        co_return;
    // Pasting and file uploads both refuse to start while this flag is set, so it must be raised
    // before the await and lowered on success and failure alike. The old error is cleared at the
    // same time.
    setSending(true);
    setErr(QString());
    const QvApi::CsPosted posted = co_await api->csUpload(ticket, name, data);
    if (!self)
        co_return;
    setSending(false);
    // A returned message is merged into the log at once and marks the link live. Otherwise the
    // reply's own error text is shown, with the general one standing in when it is empty.
    if (posted.msg) {
        merge({*posted.msg}, false);
        setLink(Link::live);
    } else {
        setErr(posted.err.isEmpty() ? kUploadFailed : posted.err);
    }
}

// A missing ticket, a missing API object and a failed fetch all give nullopt, which
// CsImageBubble::load() treats as "keep the placeholder".
QCoro::Task<std::optional<QByteArray>> SupportConversation::fileBytes(qint64 id)
{
    const std::optional<Ticket> ticket = personalTicket();
    QPointer<QvApi> api(m_api);
    if (!ticket || !api)
        co_return std::nullopt;
    const std::optional<QvApi::CsFile> file = co_await api->csFile(*ticket, id);
    if (!file)
        co_return std::nullopt;
    co_return file->bytes;
}

void SupportConversation::downloadAttach(const CsMsg &msg)
{
    if (!personal())
        return;
    saveAttachment(msg.id, SupportFiles::attachmentName(msg.fileName, msg.id));
}

void SupportConversation::savePreview(CsPreview preview)
{
    if (!personal())
        return;
    // The file keeps the server's bytes, not a new encoding of the picture on screen.
    saveAttachment(preview.id, SupportFiles::previewName(preview.name, preview.id));
}

void SupportConversation::saveAttachment(qint64 id, QString proposedName)
{
    // The file is chosen first, so the download can go straight into it however large it is.
    QPointer<SupportConversation> self(this);
    m_desktop->chooseSaveTarget(m_dialogParent, this, proposedName, [self, id](const QString &path) {
        if (!self || path.isEmpty())
            return; // cancelled: nothing changes
        Async::spawn(self, self->downloadTo(id, path));
    });
}

QCoro::Task<> SupportConversation::downloadTo(qint64 id, QString path)
{
    QPointer<SupportConversation> self(this);
    // The ticket is asked for only after the user has chosen a target, since the dialog may have
    // stayed open for long; without one the download quietly does not start.
    const std::optional<Ticket> ticket = personalTicket();
    QPointer<QvApi> api(m_api);
    if (!ticket || !api)
        co_return;
    const QvApi::CsSaved saved = co_await api->csSaveFile(*ticket, id, path);
    if (!self)
        co_return;
    // Each kind of failure sets its own text. A successful save leaves the current error text as
    // it was.
    switch (saved) {
    case QvApi::CsSaved::saved:
        break;
    case QvApi::CsSaved::failed:
        setErr(kDownloadFailed);
        break;
    case QvApi::CsSaved::tooLarge:
        setErr(QvApi::csTooLargeText);
        break;
    case QvApi::CsSaved::unwritable:
        setErr(kSaveFailed);
        break;
    }
}
