/*
 * Puts up a dimmer with a centred card that shows a picture challenge and collects the typed
 * answer. ask() loads a challenge and remembers its id; confirm() sends that id back with the text
 * through answered(), while the cancel button, Escape or a click on the dimmer ends in
 * cancelled(). Nothing here hides the prompt or checks the answer. The constructor builds the card
 * once, setColors() restyles it, and placeCard() centres it on each resize and show.
 */
#include "CaptchaPrompt.h"

#include "GlassCard.h"
#include "LoginField.h"
#include "chrome/ChromePaint.h"
#include "chrome/LoginButton.h"
#include "common/QvFont.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Size in logical pixels; ask() multiplies it by the device pixel ratio before scaling the
// picture.
constexpr QSize pictureBox{200, 64};
} // namespace

CaptchaPrompt::CaptchaPrompt(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("captchaPrompt"));
    m_card = new GlassCard(this);
    m_card->setFixedWidth(cardWidth);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    m_title = new QLabel(QStringLiteral("请输入图形验证码"), m_card);
    m_title->setFont(QvFont::px(16, QFont::Bold));
    column->addWidget(m_title);

    m_picture = new QLabel(m_card);
    m_picture->setObjectName(QStringLiteral("captchaPicture"));
    m_picture->setFixedSize(pictureBox);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setFont(QvFont::px(12));
    column->addWidget(m_picture, 0, Qt::AlignHCenter);

    m_answer = new LoginField(QStringLiteral("图形验证码"), std::nullopt, false, m_card);
    m_answer->setObjectName(QStringLiteral("captchaAnswer"));
    column->addWidget(m_answer);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(12);
    // The styles given to both buttons here are placeholders: setColors() at the end of the
    // constructor replaces them.
    m_cancel = new LoginButton(QStringLiteral("取消"), GhostButtonStyle{true, QColor()}, m_card);
    m_cancel->setObjectName(QStringLiteral("captchaCancel"));
    m_confirm = new LoginButton(QStringLiteral("确定"), GoldGradientButtonStyle{true, 40}, m_card);
    m_confirm->setObjectName(QStringLiteral("captchaConfirm"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    connect(m_cancel, &QAbstractButton::clicked, this, &CaptchaPrompt::cancelled);
    connect(m_confirm, &QAbstractButton::clicked, this, &CaptchaPrompt::confirm);
    setColors(LoginColors{});
}

void CaptchaPrompt::ask(const QString &uuid, const QImage &picture)
{
    m_uuid = uuid;
    m_answer->setText(QString());
    // A null image gets a text in its place, so the input and buttons stay usable. QLabel shows
    // either text or a pixmap, and the later call decides which.
    if (picture.isNull()) {
        m_picture->setPixmap(QPixmap());
        m_picture->setText(QStringLiteral("图形验证码无法显示"));
    } else {
        // The picture is scaled to physical pixels and then tagged with the ratio, which keeps it
        // sharp on dense screens. At ratio 2, a 100x40 image becomes 320x128 pixels and is shown
        // as 160x64, so it fits the box without distortion.
        const qreal dpr = devicePixelRatioF();
        QPixmap pix = QPixmap::fromImage(
            picture.scaled(pictureBox * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pix.setDevicePixelRatio(dpr);
        m_picture->setText(QString());
        m_picture->setPixmap(pix);
    }
    // A hidden prompt gets its focus later, from showEvent(); this covers a new challenge arriving
    // while the prompt is already open.
    if (isVisible())
        m_answer->setFocus(Qt::OtherFocusReason);
}

void CaptchaPrompt::setColors(const LoginColors &colors)
{
    // Only the night flag is compared, so a palette that differs in other ways but has the same
    // flag is ignored. m_styled lets the constructor's first call through.
    if (m_styled && colors.night == m_colors.night)
        return;
    m_styled = true;
    m_colors = colors;
    // The cast relies on the constructor having made m_card a GlassCard. Its colors member is a
    // plain field, so the update() below is needed to repaint it.
    static_cast<GlassCard *>(m_card)->colors = colors;
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, colors.goldHi());
    m_title->setPalette(pal);
    pal = m_picture->palette();
    pal.setColor(QPalette::WindowText, colors.linkGray());
    m_picture->setPalette(pal);
    m_answer->setColors(colors);
    m_cancel->setButtonStyle(GhostButtonStyle{colors.night, colors.linkGray()});
    m_confirm->setButtonStyle(GoldGradientButtonStyle{colors.night, 40});
    m_card->update();
}

void CaptchaPrompt::confirm()
{
    emit answered(m_uuid, m_answer->text());
}

void CaptchaPrompt::placeCard()
{
    const int h = m_card->sizeHint().height();
    // A card taller than the prompt is pinned to the top edge instead of starting above it.
    m_card->setGeometry((width() - cardWidth) / 2, qMax(0, (height() - h) / 2), cardWidth, h);
}

void CaptchaPrompt::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 115));
}

void CaptchaPrompt::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

void CaptchaPrompt::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeCard();
    m_answer->setFocus(Qt::OtherFocusReason);
}

void CaptchaPrompt::keyPressEvent(QKeyEvent *event)
{
    // Enter on the numeric keypad carries KeypadModifier, so that one is masked out; with Ctrl,
    // Shift or Alt held the key goes to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        // Holding the key down is swallowed but confirms once, not once per repeat.
        if (!event->isAutoRepeat())
            confirm();
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        event->accept();
        emit cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CaptchaPrompt::mousePressEvent(QMouseEvent *event)
{
    m_pressOnDimmer = !m_card->geometry().contains(event->position().toPoint());
    event->accept();
}

void CaptchaPrompt::mouseReleaseEvent(QMouseEvent *event)
{
    // Both press and release must fall outside the card, so dragging a text selection from the
    // input onto the dimmer does not cancel.
    const bool click = m_pressOnDimmer && !m_card->geometry().contains(event->position().toPoint());
    m_pressOnDimmer = false;
    event->accept();
    if (click)
        emit cancelled();
}
