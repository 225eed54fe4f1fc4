/*
 * Shows the register and password-reset form as a centred card over a dimmed backdrop. The overlay
 * decides nothing itself: edits and clicks leave as signals, and the owner answers by calling
 * apply() with the kind, the login state, the error text and the colours, which rewrites the whole
 * form. The constructor builds one set of widgets for both kinds, and apply() hides those that
 * only registration needs. placeCard() runs after whatever may change the card's height or the
 * overlay's size.
 */
#include "AuthOverlay.h"

#include "GlassCard.h"
#include "LoginField.h"
#include "chrome/ChromePaint.h"
#include "chrome/LegalAgreeRow.h"
#include "chrome/LoginButton.h"
#include "common/QvFont.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
// Changes the text colour alone, on a copy of the widget's palette.
void setInk(QWidget *w, const QColor &ink)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, ink);
    w->setPalette(pal);
}
} // namespace

AuthOverlay::AuthOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("authOverlay"));
    m_card = new GlassCard(this);
    m_card->setObjectName(QStringLiteral("authCard"));
    m_card->setFixedWidth(cardWidth);
    // Lets eventFilter() see the card's layout requests, which go to the card and not to the
    // overlay.
    m_card->installEventFilter(this);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    column->setSpacing(12);

    m_title = new QLabel(m_card);
    m_title->setObjectName(QStringLiteral("authTitle"));
    m_title->setFont(QvFont::px(16, QFont::Bold));
    column->addWidget(m_title);

    m_tel = new LoginField(QStringLiteral("手机号"), std::nullopt, false, m_card);
    m_tel->setObjectName(QStringLiteral("authTelField"));
    // QLineEdit emits textEdited for the user's typing but not for setText(), so text written by
    // apply() doesn't come back as an edit. The other three fields use the same signal for the
    // same reason.
    connect(m_tel->edit(), &QLineEdit::textEdited, this, &AuthOverlay::telEdited);
    column->addWidget(m_tel);

    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(8);
    m_code = new LoginField(QStringLiteral("短信验证码"), std::nullopt, false, m_card);
    m_code->setObjectName(QStringLiteral("authCodeField"));
    connect(m_code->edit(), &QLineEdit::textEdited, this, &AuthOverlay::codeEdited);
    m_codeButton = new LoginButton(QStringLiteral("获取验证码"), GoldFillButtonStyle{true, 42, 108}, m_card);
    m_codeButton->setObjectName(QStringLiteral("authCodeButton"));
    connect(m_codeButton, &QAbstractButton::clicked, this, &AuthOverlay::codeRequested);
    codeRow->addWidget(m_code, 1, Qt::AlignVCenter);
    codeRow->addWidget(m_codeButton, 0, Qt::AlignVCenter);
    column->addLayout(codeRow);

    // The placeholder stays empty here because its wording depends on the kind; apply() sets it,
    // along with the title and the submit label.
    m_pass = new LoginField(QString(), std::nullopt, true, m_card);
    m_pass->setObjectName(QStringLiteral("authPassField"));
    connect(m_pass->edit(), &QLineEdit::textEdited, this, &AuthOverlay::passEdited);
    column->addWidget(m_pass);

    m_pass2 = new LoginField(QStringLiteral("确认密码"), std::nullopt, true, m_card);
    m_pass2->setObjectName(QStringLiteral("authPass2Field"));
    connect(m_pass2->edit(), &QLineEdit::textEdited, this, &AuthOverlay::pass2Edited);
    column->addWidget(m_pass2);

    m_agreeRow = new LegalAgreeRow(QColor(), QColor(), m_card);
    m_agreeRow->setObjectName(QStringLiteral("authAgreeRow"));
    connect(m_agreeRow, &LegalAgreeRow::agreeChanged, this, &AuthOverlay::agreeClicked);
    connect(m_agreeRow, &LegalAgreeRow::legalRequested, this, &AuthOverlay::legalRequested);
    column->addWidget(m_agreeRow);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(12);
    m_cancel = new LoginButton(QStringLiteral("取消"), GhostButtonStyle{true, QColor()}, m_card);
    m_cancel->setObjectName(QStringLiteral("authCancel"));
    m_submit = new LoginButton(QString(), GoldGradientButtonStyle{true, 40}, m_card);
    m_submit->setObjectName(QStringLiteral("authSubmit"));
    connect(m_cancel, &QAbstractButton::clicked, this, &AuthOverlay::closeRequested);
    connect(m_submit, &QAbstractButton::clicked, this, &AuthOverlay::submitRequested);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_submit);
    column->addLayout(buttons);

    m_error = new QLabel(m_card);
    m_error->setObjectName(QStringLiteral("authError"));
    m_error->setFont(QvFont::px(12));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    setInk(m_error, LoginColors::errorRed());
    column->addWidget(m_error);

    // Gives the form valid texts, colours and a position before the owner's first apply(). It has
    // to follow the creation of all the widgets, since apply() uses each of them unchecked.
    apply(AuthKind::register_, LoginState{}, QString(), LoginColors{});
}

void AuthOverlay::apply(AuthKind kind, const LoginState &state, const QString &errText,
                        const LoginColors &colors)
{
    // Must be worked out before m_colors is overwritten below, or the night flag would be compared
    // with itself. Later calls restyle only when that flag changes, so ordinary updates while
    // typing skip the styling.
    const bool restyle = !m_styled || colors.night != m_colors.night;
    m_colors = colors;
    static_cast<GlassCard *>(m_card)->colors = colors;
    const bool reg = kind == AuthKind::register_;
    m_title->setText(AuthKinds::title(kind));
    m_pass->setPlaceholder(AuthKinds::passwordPlaceholder(kind));
    m_submit->setText(AuthKinds::submitLabel(kind));
    m_submit->update();
    m_tel->setText(state.authTel);
    m_code->setText(state.authCode);
    m_pass->setText(state.authPass);
    m_pass2->setText(state.authPass2);
    // Registration alone asks for the password twice and for consent to the legal texts. Hidden
    // widgets take no room in the layout, so the reset card is shorter.
    m_pass2->setVisible(reg);
    m_agreeRow->setVisible(reg);
    {
        // Keeps a tick set from the state from going out again as agreeClicked, as if the user had
        // made it.
        const QSignalBlocker block(m_agreeRow);
        m_agreeRow->setAgree(state.authAgree);
    }
    m_error->setText(errText);
    // An empty error hides the label, which also removes its line and spacing from the card.
    m_error->setVisible(!errText.isEmpty());
    if (restyle) {
        m_styled = true;
        setInk(m_title, colors.goldHi());
        for (LoginField *f : {m_tel, m_code, m_pass, m_pass2})
            f->setColors(colors);
        m_codeButton->setButtonStyle(GoldFillButtonStyle{colors.night, 42, 108});
        m_cancel->setButtonStyle(GhostButtonStyle{colors.night, colors.linkGray()});
        m_submit->setButtonStyle(GoldGradientButtonStyle{colors.night, 40});
        m_agreeRow->setColors(colors.linkGray(), colors.goldHi());
        m_card->update();
    }
    // Runs on each call, because the kind and the error text both change the card's height.
    placeCard();
}

void AuthOverlay::placeCard()
{
    // The wrapping error line makes the height depend on the width, so it is asked for at the
    // fixed card width; the size hint serves when the layout has no such dependence.
    const int h =
        m_card->hasHeightForWidth() ? m_card->heightForWidth(cardWidth) : m_card->sizeHint().height();
    const int height = qMax(h, m_card->minimumSizeHint().height());
    // Centres the card, but holds its top at 0 when it is taller than the overlay: 300 against 400
    // would give -50. The local height hides the method of that name, hence this->height().
    m_card->setGeometry((width() - cardWidth) / 2, qMax(0, (this->height() - height) / 2), cardWidth, height);
}

bool AuthOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // A longer error line makes the card taller: keep it centred.
    if (watched == m_card && event->type() == QEvent::LayoutRequest)
        placeCard();
    // The event is only observed: the base result is passed on, so the card still handles its own
    // layout request.
    return QWidget::eventFilter(watched, event);
}

void AuthOverlay::paintEvent(QPaintEvent *)
{
    // The opacity is a fraction scaled to the 0 to 255 alpha range; 0.4 would become 102.
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, qRound(255 * dimmerOpacity)));
}

void AuthOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

void AuthOverlay::mousePressEvent(QMouseEvent *event)
{
    // Remembers where the press began, since the release alone can't tell a click on the backdrop
    // from a drag that started on the card.
    m_pressOnDimmer = !m_card->geometry().contains(event->position().toPoint());
    event->accept();
}

void AuthOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    // Press and release must both fall outside the card. Selecting text in a field and letting go
    // over the backdrop therefore doesn't close the form.
    const bool click = m_pressOnDimmer && !m_card->geometry().contains(event->position().toPoint());
    m_pressOnDimmer = false;
    event->accept();
    // Emitted last, when the flag is reset and the event accepted, so nothing here depends on what
    // the receiver does with the overlay.
    if (click)
        emit closeRequested();
}
