#pragma once

#include "theme/ThemeBinding.h"

#include <QPointer>
#include <QScrollArea>

class CsBubble;
class QLabel;
class QVariantAnimation;
class SupportConversation;
struct CsMsg;

// The drawer's message log: a placeholder line, then one row per message in id order, the
// user's own on the right and the desk's on the left. When the number of messages changes the
// newest row scrolls to the bottom; while the log is at its end it stays there as rows grow (a
// picture that arrives after the scroll). Picture bubbles load when they first come into view.
class SupportLog : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int pad = 14;
    static constexpr int spacing = 10;
    static constexpr int sideGap = 36; // the least space on a row's other side

    SupportLog(ThemeStore *theme, SupportConversation *chat, QWidget *parent = nullptr);

    // The placeholder line as shown; empty when none is shown.
    QString placeholderText() const;
    const QList<CsBubble *> &bubbles() const { return m_bubbles; }
    CsBubble *bubble(qint64 id) const;
    bool scrolling() const;
    // The log shows its end and keeps it in view as the content grows.
    bool pinnedToEnd() const { return m_pinned; }
    // Loads the pictures whose bubbles are in view.
    void revealVisible();

protected:
    bool viewportEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void insertRows(const QList<int> &rows);
    CsBubble *makeBubble(const CsMsg &msg);
    void updatePlaceholder();
    void relayout();
    void scrollToEnd();
    void applyTheme();

    ThemeBinding m_theme;
    QPointer<SupportConversation> m_chat;
    QWidget *m_content;
    QLabel *m_placeholder;
    QList<CsBubble *> m_bubbles;
    QVariantAnimation *m_scroll;
    int m_scrollFrom = 0;
    bool m_pinned = true;
};
