#pragma once

#include "chrome/PlainButton.h"
#include "theme/ThemeBinding.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class SupportConversation;

// The composer's text field. The paste command pastes text as usual; only a copied local file or
// a picture on the clipboard becomes an upload (pasteRequested), so the field never swallows
// pasted text.
class CsComposerField : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    void pasteRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// A glyph drawn in a fixed frame: the header's × and the composer's ＋.
class CsGlyphButton : public PlainButton
{
    Q_OBJECT
public:
    CsGlyphButton(ThemeStore *theme, const QString &glyph, QFont font, QSize frame,
                  std::function<QColor()> color, QWidget *parent = nullptr);
    QSize sizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont m_font;
    QSize m_frame;
    std::function<QColor()> m_color;
};

// "发送" on the accent colour, "…" while a message is on its way; dimmed unless it can send.
class CsSendButton : public PlainButton
{
    Q_OBJECT
public:
    CsSendButton(ThemeStore *theme, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {64, 36}; }
    qreal opacity() const { return isEnabled() ? 1.0 : 0.45; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The row under the log: ＋ (paste or pick a file), the text field and the send button.
class SupportComposer : public QWidget
{
    Q_OBJECT
public:
    static constexpr int fixedHeight = 56;

    SupportComposer(ThemeStore *theme, SupportConversation *chat, QWidget *parent = nullptr);

    CsGlyphButton *plusButton() const { return m_plus; }
    CsComposerField *field() const { return m_field; }
    CsSendButton *sendButton() const { return m_send; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void applyTheme();
    void paste();

    ThemeBinding m_theme;
    QPointer<SupportConversation> m_chat;
    CsGlyphButton *m_plus;
    CsComposerField *m_field;
    CsSendButton *m_send;
    bool m_refocus = false;
};
