// The account's avatar: choosing a picture, uploading it and loading the current one.
#include "AccountButton.h"
#include "AccountDropdown.h"
#include "ShellTopBar.h"
#include "ShellView.h"
#include "api/QvApi.h"
#include "session/SessionStore.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>

namespace {
const QString kStaffAvatarText = QStringLiteral("员工账号请用合作商后台改头像");
const QString kSizeText = QStringLiteral("图片大小需在 5MB 以内");
const QString kUnreadableText = QStringLiteral("无法读取图片");
} // namespace

void ShellView::pickAvatar()
{
    const std::optional<Ticket> &ticket = m_ctx.session->ticket();
    if (!ticket || ticket->role == Role::staff) {
        m_ctx.session->setBanner(kStaffAvatarText);
        return;
    }
    if (m_avatarPanel) {
        m_avatarPanel->raise();
        return;
    }
    // Window-modal without a nested event loop: the shell may go away while it is open.
    auto *panel = new QFileDialog(this, QStringLiteral("选择头像"));
    panel->setObjectName(QStringLiteral("avatarPanel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setNameFilter(
        QStringLiteral("图片 (*.jpg *.jpeg *.png *.webp *.gif *.JPG *.JPEG *.PNG *.WEBP *.GIF)"));
    panel->setWindowModality(Qt::WindowModal);
    // Qt's own dialog, so it wears the theme and speaks Chinese like the rest of the program;
    // it starts where pictures are kept, not in whatever folder the program was started from.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setDirectory(picturesFolder());
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString &file) {
        if (!file.isEmpty())
            useAvatarFile(file);
    });
    m_avatarPanel = panel;
    panel->open();
}

QString ShellView::picturesFolder() const
{
    if (!m_picturesFolder.isEmpty())
        return m_picturesFolder;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists())
        return pictures;
    return QDir::homePath();
}

void ShellView::useAvatarFile(const QString &path)
{
    SessionStore *session = m_ctx.session;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        session->setBanner(kSizeText);
        return;
    }
    // Read one byte past the limit at most: a huge or endless file is refused without being
    // read whole.
    const QByteArray data = file.read(avatarMaxFileBytes + 1);
    if (!avatarFileSizeAccepted(data.size())) {
        session->setBanner(kSizeText);
        return;
    }
    const std::optional<QByteArray> jpeg = avatarJPEG(data);
    if (!jpeg) {
        session->setBanner(kUnreadableText);
        return;
    }
    setAvatarBusy(true);
    Async::spawn(this, uploadAvatar(*jpeg));
}

QCoro::Task<> ShellView::uploadAvatar(QByteArray jpeg)
{
    QPointer<ShellView> self(this);
    QPointer<SessionStore> session(m_ctx.session);
    QPointer<QvApi> api(m_ctx.api);
    const std::optional<Ticket> ticket = session->ticket();
    if (!ticket || !api) {
        setAvatarBusy(false);
        co_return;
    }
    QString address;
    QString failure;
    bool failed = false;
    try {
        address = co_await api->uploadAvatar(*ticket, jpeg);
    } catch (...) {
        failed = true;
        failure = Async::errorText(std::current_exception());
    }
    if (!session)
        co_return;
    if (failed) {
        session->setBanner(failure);
    } else if (session->ticket() == ticket) {
        // Only the account that uploaded takes the new address.
        session->applyAvatarUrl(address);
        session->setBanner(QStringLiteral("头像已更新"));
        if (self)
            co_await self->loadAvatar();
    }
    if (self)
        self->setAvatarBusy(false);
}

QCoro::Task<> ShellView::loadAvatar()
{
    QPointer<ShellView> self(this);
    QPointer<QvApi> api(m_ctx.api);
    const quint64 load = m_avatarLoads.next();
    const QString address = m_ctx.session->flags().avatarUrl;
    const std::optional<Ticket> ticket = m_ctx.session->ticket();
    if (!ticket || ticket->role != Role::personal || address.isEmpty() || !api) {
        setAvatarImage(QImage());
        co_return;
    }
    const std::optional<QByteArray> bytes = co_await api->avatarBytes(*ticket, address);
    // A load started later (a newer address, or the upload's own) has the last word.
    if (!self || !m_avatarLoads.isCurrent(load) || !bytes)
        co_return;
    const QImage image = QImage::fromData(*bytes);
    if (!image.isNull())
        setAvatarImage(squareThumb(image, avatarThumbSide));
}

void ShellView::onAvatarUrlChanged()
{
    const QString address = m_ctx.session->flags().avatarUrl;
    if (address == m_avatarKey)
        return;
    m_avatarKey = address;
    Async::spawn(this, loadAvatar());
}

void ShellView::setAvatarImage(const QImage &image)
{
    if (image.isNull() && m_avatarImage.isNull())
        return;
    m_avatarImage = image;
    refreshAccount();
    emit avatarImageChanged();
}

void ShellView::setAvatarBusy(bool busy)
{
    if (m_avatarBusy == busy)
        return;
    m_avatarBusy = busy;
    refreshAccount();
    emit avatarBusyChanged(busy);
}
