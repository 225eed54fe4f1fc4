#pragma once

#include "ProfileEditSheet.h"
#include "ShellPage.h"
#include "async/Async.h"
#include "common/AppContext.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

class AccountDropdown;
class AccountLayer;
class LegalModal;
class OverlayHost;
class QFileDialog;
class ShellNav;
class ShellSideBar;
class ShellTopBar;

// The main window's content while an account is signed in: the backdrop, the top bar, the side
// bar and one page at a time, with the account dropdown, the support drawer and the legal modal
// layered above, and the profile sheet. It owns the navigation state, keeps the account's avatar
// thumbnail current, and tells the session store when a phone window closed.
//
// Built by the root switch at every sign-in; everything here starts afresh with it. The
// profile, password and avatar commands are for personal accounts; their outcomes go to the
// session store's banner, which the top bar shows.
class ShellView : public QWidget
{
    Q_OBJECT
public:
    // ctx.session, ctx.theme and ctx.api are required; ctx.nav is ignored (the shell has its own).
    explicit ShellView(const AppContext &ctx, QWidget *parent = nullptr);
    ~ShellView() override;

    ShellNav *nav() const { return m_nav; }
    // The context the shell hands to its pages (with its ShellNav).
    const AppContext &context() const { return m_ctx; }

    // ---- view state
    std::optional<bool> legalPrivacy() const { return m_legalPrivacy; }
    const QImage &avatarImage() const { return m_avatarImage; }
    bool avatarBusy() const { return m_avatarBusy; }
    std::optional<ProfilePrompt> profilePrompt() const { return m_profilePrompt; }
    bool accountOpen() const { return m_accountOpen; }
    bool accountHot() const;

    void setAccountOpen(bool open);
    // A value shows that legal document over everything (false: user agreement, true: privacy).
    void setLegalPrivacy(std::optional<bool> privacy);
    // A value presents the profile sheet of that kind; none dismisses it.
    void setProfilePrompt(std::optional<ProfilePrompt> prompt);

    // ---- account menu (ShellAccount.cpp)
    std::optional<QString> maskedMobile() const;
    QString accountTitle() const;
    QString accountSubtitle() const;
    // Runs one command of the dropdown by key; every key closes the dropdown first.
    void accountAction(const QString &key);

    // ---- profile editing (ShellProfile.cpp)
    // Validates and sends, then writes the outcome to the banner and closes the sheet that was on
    // view when it started (never a sheet opened since). A refusal before sending (empty
    // nickname, short password) keeps the sheet open with the message in it. Never throws.
    QCoro::Task<> submitProfile(ProfilePrompt kind, QString oldPass, QString value);

    // ---- avatar (ShellAvatar.cpp)
    // Asks for an image file (staff accounts are refused) and uploads it.
    void pickAvatar();
    // The chosen file: size check, re-encoding and upload.
    void useAvatarFile(const QString &path);
    // Where the picker opens: the user's pictures folder (home when there is none); a test or
    // a preview may name another.
    QString picturesFolder() const;
    void setPicturesFolder(const QString &dir) { m_picturesFolder = dir; }
    // Loads the account's current avatar into avatarImage(); a newer load wins over an older one.
    QCoro::Task<> loadAvatar();

    // Image work behind the avatar (ShellAvatarImage.cpp).
    static constexpr qint64 avatarMinFileBytes = 32;
    static constexpr qint64 avatarMaxFileBytes = 5'242'880;
    static constexpr int avatarCanvas = 256;
    static constexpr qsizetype avatarTargetBytes = 491'520;
    static constexpr int avatarThumbSide = 88;
    static bool avatarFileSizeAccepted(qint64 bytes);
    // The image's middle as a 256 x 256 JPEG on black, brought under 480 KiB as far as five
    // qualities allow; none when the data is no image of more than 1 x 1 or cannot be encoded.
    static std::optional<QByteArray> avatarJPEG(const QByteArray &data);
    // A centred square cut of image, side x side.
    static QImage squareThumb(const QImage &image, int side);
    // Where an image of size lands when it covers a side x side square (aspect kept, centred).
    static QRectF coverRect(const QSizeF &size, qreal side);

    // ---- parts, for the pages' neighbours and tests
    ShellTopBar *topBar() const { return m_topBar; }
    ShellSideBar *sideBar() const { return m_sideBar; }
    QWidget *currentPage() const { return m_page; }
    AccountDropdown *accountDropdown() const;
    QWidget *supportDrawer() const { return m_supportDrawer; }
    LegalModal *legalModal() const;
    ProfileEditSheet *profileSheet() const { return m_profileSheet; }
    QFileDialog *avatarPanel() const;

    static constexpr QSize minimumShellSize{1000, 640};

signals:
    void avatarImageChanged();
    void avatarBusyChanged(bool busy);

private:
    enum class PageKind
    {
        home,
        devices,
        commerce,
        settings
    };
    static PageKind pageKind(ShellPage page);
    void showPage(ShellPage page);
    void showNotice(ShellPage page);
    void syncSupportDrawer();
    void refreshAccount();
    void setAvatarImage(const QImage &image);
    void setAvatarBusy(bool busy);
    void onAvatarUrlChanged();
    QCoro::Task<> uploadAvatar(QByteArray jpeg);
    QCoro::Task<> submitPassword(QPointer<ProfileEditSheet> origin, QString oldPass, QString value);
    QCoro::Task<> submitNickname(QPointer<ProfileEditSheet> origin, QString value);
    void closeProfileSheet(const QPointer<ProfileEditSheet> &origin);
    void refuseInSheet(const QPointer<ProfileEditSheet> &origin, const QString &text);

    AppContext m_ctx;
    ShellNav *m_nav;
    OverlayHost *m_host;
    ShellTopBar *m_topBar;
    ShellSideBar *m_sideBar;
    QWidget *m_pageArea;
    QPointer<QWidget> m_page;
    std::optional<PageKind> m_pageKind;

    std::optional<bool> m_legalPrivacy;
    QImage m_avatarImage;
    bool m_avatarBusy = false;
    std::optional<ProfilePrompt> m_profilePrompt;
    bool m_accountOpen = false;

    QPointer<AccountLayer> m_accountLayer;
    QPointer<QWidget> m_supportDrawer;
    QPointer<LegalModal> m_legalModal;
    QPointer<ProfileEditSheet> m_profileSheet;
    QPointer<QFileDialog> m_avatarPanel;
    QString m_picturesFolder;

    // The avatar address the thumbnail was last loaded for, and the loads' generations.
    QString m_avatarKey;
    Generation m_avatarLoads;
};
