#pragma once

#include "SupportThread.h"
#include "async/CancelToken.h"
#include "models/CsMsg.h"
#include "models/Ticket.h"

#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <optional>

class Clock;
class QvApi;
class SessionStore;
class SupportDesktop;
class QWidget;

// The support chat of one drawer opening: the conversation with the desk (opening, the 5-second
// poll, merging, sending) and the attachments both ways. Lives exactly as long as its drawer, so
// every opening starts from nothing. GUI thread only; every operation is a root task that may
// outlive the conversation and checks that it still exists after each wait.
//
// Only a personal account talks to the support endpoints; staff and nobody signed in make no
// request at all.
class SupportConversation : public QObject
{
    Q_OBJECT
public:
    enum class Link
    {
        idle, // no conversation for this account
        live, // the last exchange with the desk succeeded
        drop  // the last opening or poll failed
    };
    // The header dot's colour, the same in both themes.
    static QColor mark(Link link);

    // A picture shown in the preview sheet.
    struct CsPreview
    {
        qint64 id = 0;
        QImage image;
        QString name; // the message's fileName, may be empty
    };

    struct Options
    {
        Clock *clock = nullptr;            // null: the system clock
        SupportDesktop *desktop = nullptr; // null: the desktop's own clipboard and dialogs
    };

    static constexpr qint64 kPollMs = 5000;
    static inline const QString kStaffText = QStringLiteral("客服窗面向租机用户；员工请用合作商「找总部」");

    SupportConversation(QvApi *api, SessionStore *session, Options options, QObject *parent = nullptr);
    ~SupportConversation() override;

    // Runs the opening once and starts the poll timer.
    void start();

    const QList<CsMsg> &messages() const { return m_thread.messages(); }
    qint64 lastId() const { return m_thread.lastId(); }
    const QString &text() const { return m_text; }
    void setText(const QString &text);
    bool sending() const { return m_sending; }
    bool booting() const { return m_booting; }
    const QString &err() const { return m_err; }
    Link link() const { return m_link; }
    bool pickOpen() const { return m_pickOpen; }
    const std::optional<CsPreview> &preview() const { return m_preview; }
    void setPreview(std::optional<CsPreview> preview);

    // The signed-in account is a personal one.
    bool personal() const;
    bool canSend() const;

    // Where dialogs are shown (the drawer).
    void setDialogParent(QWidget *parent);
    SupportDesktop *desktop() const { return m_desktop; }
    Clock *clock() const { return m_clock; }

    // ---- conversation (SupportConversation.cpp)
    QCoro::Task<> boot();
    QCoro::Task<> poll();
    // fromPoll: the messages came from a poll or the opening (see SupportThread).
    void merge(const QList<CsMsg> &incoming, bool fromPoll);
    QCoro::Task<> send();

    // ---- attachments (SupportAttachments.cpp)
    // True when it started an upload.
    QCoro::Task<bool> pasteClipboard();
    // The composer's paste command: pasteClipboard with its answer dropped.
    QCoro::Task<> pasteCommand();
    // Pastes, or shows the file picker when there is nothing to paste.
    QCoro::Task<> pasteOrPick();
    QCoro::Task<> uploadFile(QString path);
    QCoro::Task<> uploadBytes(QByteArray data, QString name, Ticket ticket);
    // Both ask where to save first, then download straight into that file.
    void downloadAttach(const CsMsg &msg);
    void savePreview(CsPreview preview);
    // An attachment's bytes for a picture bubble; none when there is nothing to show.
    QCoro::Task<std::optional<QByteArray>> fileBytes(qint64 id);

signals:
    // New rows at these positions (ascending, final positions after the whole merge).
    void rowsInserted(const QList<int> &rows);
    void textChanged(const QString &text);
    void sendingChanged(bool sending);
    void bootingChanged(bool booting);
    void errChanged(const QString &err);
    void linkChanged(Link link);
    void pickOpenChanged(bool open);
    void previewChanged();

private:
    std::optional<Ticket> personalTicket() const;
    QCoro::Task<> pollLoop();
    void saveAttachment(qint64 id, QString proposedName);
    QCoro::Task<> downloadTo(qint64 id, QString path);
    void setSending(bool on);
    void setBooting(bool on);
    void setErr(const QString &err);
    void setLink(Link link);
    void setPickOpen(bool open);
    void openPicker();

    QPointer<QvApi> m_api;
    QPointer<SessionStore> m_session;
    Clock *m_clock;
    SupportDesktop *m_desktop;
    QPointer<QWidget> m_dialogParent;
    CancelToken m_stop;
    bool m_started = false;

    SupportThread m_thread;
    QString m_text;
    bool m_sending = false;
    bool m_booting = true;
    QString m_err;
    Link m_link = Link::idle;
    bool m_pickOpen = false;
    std::optional<CsPreview> m_preview;
};
