/*
 * Draws the input row under the support log and keeps it in step with a SupportConversation. Edits
 * in the field are passed to the conversation, and its signals come back into refresh(), which
 * decides what is enabled and shown. Sending and attachment uploads are spawned as coroutines on
 * the conversation, while plain text is pasted straight into the field. The conversation is held
 * through a QPointer, so each use checks that it still exists.
 */
#include "SupportComposer.h"

#include "SupportConversation.h"
#include "SupportDesktop.h"
#include "async/Async.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int kPanelRadius = 14; // the panel's bottom corners
} // namespace

void CsComposerField::keyPressEvent(QKeyEvent *event)
{
    // The paste key is caught before QLineEdit can insert anything, because
    // SupportComposer::paste() has to look at the clipboard first. All other keys keep their
    // normal behaviour.
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        emit pasteRequested();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

CsGlyphButton::CsGlyphButton(ThemeStore *theme, const QString &glyph, QFont font, QSize frame,
                             std::function<QColor()> color, QWidget *parent)
    : PlainButton(theme, glyph, {}, parent), m_font(std::move(font)), m_frame(frame),
      m_color(std::move(color))
{
    setFixedSize(frame);
    setCursor(Qt::PointingHandCursor);
}

void CsGlyphButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The disabled look takes precedence over the pressed one.
    if (!isEnabled())
        painter.setOpacity(0.45);
    else if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    painter.setFont(m_font);
    // The colour is asked for at each paint, so a theme change shows without rebuilding the
    // button.
    painter.setPen(m_color());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

CsSendButton::CsSendButton(ThemeStore *theme, QWidget *parent)
    : PlainButton(theme, QStringLiteral("发送"), {}, parent)
{
    setFixedSize(64, 36);
    setCursor(Qt::PointingHandCursor);
}

void CsSendButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressing dims the button further by multiplying the two opacities.
    painter.setOpacity(isDown() ? opacity() * ChromePaint::plainPressedOpacity : opacity());
    painter.fillPath(ChromePaint::continuousRect(QRectF(rect()), 10), qv().primary());
    painter.setFont(QvFont::px(13, QFont::Bold));
    painter.setPen(qv().isDark() ? QColor(26, 18, 11) : QColor(255, 255, 255));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

SupportComposer::SupportComposer(ThemeStore *theme, SupportConversation *chat, QWidget *parent)
    : QWidget(parent), m_theme(theme, this, [this] { applyTheme(); }), m_chat(chat)
{
    setObjectName(QStringLiteral("supportComposer"));
    setFixedHeight(fixedHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);

    m_plus = new CsGlyphButton(
        theme, QStringLiteral("＋"), QvFont::px(18, QFont::Medium), {32, 36},
        [this] { return m_theme.palette().primary(); }, this);
    m_plus->setObjectName(QStringLiteral("supportPlus"));
    m_plus->setToolTip(QStringLiteral("粘贴剪贴板图，或选文件"));
    m_plus->setAction([this] {
        if (m_chat)
            Async::spawn(m_chat, m_chat->pasteOrPick());
    });

    m_field = new CsComposerField(this);
    m_field->setObjectName(QStringLiteral("supportField"));
    m_field->setFont(QvFont::px(13));
    m_field->setFixedHeight(36);
    m_field->setFrame(false);
    // Typed, pasted or set: the conversation holds the text the field shows.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        // This handler and the textChanged one below both compare before they set. Typing "a"
        // stores "a" in the conversation, whose signal finds the field already equal and leaves it
        // alone, so the two do not call each other endlessly and the cursor stays put.
        if (m_chat && m_chat->text() != text)
            m_chat->setText(text);
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_chat)
            Async::spawn(m_chat, m_chat->send());
    });
    connect(m_field, &CsComposerField::pasteRequested, this, &SupportComposer::paste);

    m_send = new CsSendButton(theme, this);
    m_send->setObjectName(QStringLiteral("supportSend"));
    m_send->setAction([this] {
        if (m_chat)
            Async::spawn(m_chat, m_chat->send());
    });

    row->addWidget(m_plus);
    row->addWidget(m_field, 1);
    row->addWidget(m_send);

    connect(chat, &SupportConversation::textChanged, this, [this](const QString &text) {
        if (m_field->text() != text)
            m_field->setText(text);
        // Whether the send button is enabled depends on canSend(), so it is worked out again after
        // every text change.
        refresh();
    });
    connect(chat, &SupportConversation::sendingChanged, this, &SupportComposer::refresh);
    connect(chat, &SupportConversation::bootingChanged, this, &SupportComposer::refresh);
    // The theme callback is registered before the child widgets exist, so the first styling is
    // done here, once m_field has been created.
    applyTheme();
    refresh();
}

// Reads the clipboard only to choose a path; for an upload, pasteCommand() reads it again itself.
void SupportComposer::paste()
{
    if (!m_chat)
        return;
    const SupportDesktop::ClipboardOffer offer = m_chat->desktop()->clipboard();
    // A copied file (its address comes with it as text) or a picture goes up as an attachment,
    // the file first, as pasteClipboard takes them; anything else pastes as text.
    const bool file = std::any_of(offer.urls.cbegin(), offer.urls.cend(),
                                  [](const QUrl &url) { return url.isLocalFile(); });
    if (file || !offer.image.isNull()) {
        Async::spawn(m_chat, m_chat->pasteCommand());
        return;
    }
    // insert() replaces any selection and raises textChanged, which carries the pasted text into
    // the conversation.
    if (!offer.text.isEmpty())
        m_field->insert(offer.text);
}

void SupportComposer::refresh()
{
    // Without a conversation both values are false, so the row is disabled and shows the
    // placeholder for accounts that cannot send.
    const bool personal = m_chat && m_chat->personal();
    const bool sending = m_chat && m_chat->sending();
    m_plus->setEnabled(personal && !sending);
    // Disabling the field takes its focus; typing goes on there once the message is out.
    const bool hadFocus = m_field->hasFocus() || m_refocus;
    m_field->setEnabled(personal && !sending);
    m_refocus = hadFocus && !m_field->isEnabled();
    if (hadFocus && m_field->isEnabled())
        m_field->setFocus();
    m_field->setPlaceholderText(personal ? QStringLiteral("描述问题，可粘贴图片")
                                         : QStringLiteral("仅个人账号可发"));
    m_send->setEnabled(m_chat && m_chat->canSend());
    m_send->setTitle(sending ? QStringLiteral("…") : QStringLiteral("发送"));
    m_send->update();
}

// The field's colours are fixed and the same in both themes; the repaint is for the row's
// background, which paintEvent() picks from the palette.
void SupportComposer::applyTheme()
{
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: rgb(28,25,23);"
                                          " border: 1px solid rgb(200,205,213); border-radius: 10px;"
                                          " padding: 0 11px; }"));
    update();
}

void SupportComposer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = m_theme.palette().isDark() ? QColor(26, 31, 40) : QColor(255, 255, 255);
    // Square at the top, the panel's rounded corners at the bottom.
    QPainterPath shape;
    // A fully rounded rectangle is joined with a plain one over the upper half. At a height of 56
    // the plain one covers 0 to 28, which squares the top corners and leaves the 14-pixel curves
    // at the bottom.
    shape.addRoundedRect(QRectF(rect()), kPanelRadius, kPanelRadius);
    QPainterPath top;
    top.addRect(QRectF(0, 0, width(), height() / 2.0));
    painter.fillPath(shape.united(top), fill);
}
