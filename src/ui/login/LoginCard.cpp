/*
 * Stacks the login controls in one column, each in a wrapper widget that also holds the gap above
 * it, and paints the glass background behind them. Data runs in a circle: a user's edit or click
 * leaves as a signal, whoever listens updates its state, and apply() writes that state back into
 * the controls. The wiring uses textEdited and clicked, which setText() and setChecked() do not
 * emit, so writing back starts no new round. Colours are set only on the first apply() and when
 * the night flag changes; texts, row visibility and the busy look are refreshed on every call.
 */
#include "LoginCard.h"

#include "GlassCard.h"
#include "LoginField.h"
#include "LoginLogo.h"
#include "chrome/ChromePaint.h"
#include "chrome/LegalAgreeRow.h"
#include "chrome/LoginButton.h"
#include "common/QvFont.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
constexpr int rowSpacing = 16;

// Starts from the widget's current palette and replaces only the two text roles, so its other
// colours stay as they were.
void setInk(QWidget *w, const QColor &ink)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, ink);
    pal.setColor(QPalette::Text, ink);
    w->setPalette(pal);
}

// The content must have been wrapped by row(), because it is the parent that is shown or hidden.
// Hiding the content alone would leave the wrapper and its top margin in the column.
void showRow(QWidget *content, bool shown)
{
    content->parentWidget()->setVisible(shown);
}
} // namespace

LoginCard::LoginCard(Clock *clock, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loginCard"));
    auto *outer = new QVBoxLayout(this);
    // The gaps come from the margins that row() sets; layout spacing here would be added on top of
    // them.
    outer->setSpacing(0);

    m_logo = new LoginLogo(clock);
    connect(m_logo, &LoginLogo::longPressed, this, &LoginCard::staffToggleRequested);
    outer->addWidget(row(m_logo, 0));

    // The placeholder depends on the sign-in mode, so apply() supplies it.
    m_account = new LoginField(QString(), LoginArt::Icon::phone, false);
    m_account->setObjectName(QStringLiteral("accountField"));
    connect(m_account->edit(), &QLineEdit::textEdited, this, &LoginCard::usernameEdited);
    outer->addWidget(row(m_account, rowSpacing));

    m_password = new LoginField(QStringLiteral("请输入密码"), LoginArt::Icon::lock, true);
    m_password->setObjectName(QStringLiteral("passwordField"));
    connect(m_password->edit(), &QLineEdit::textEdited, this, &LoginCard::passwordEdited);
    outer->addWidget(row(m_password, rowSpacing));

    // The code field and its button share one container, so a single showRow() call switches both.
    // The stretch of 1 gives the field whatever width the button leaves.
    m_codeRow = new QWidget;
    auto *codeLayout = new QHBoxLayout(m_codeRow);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(8);
    m_smsCode = new LoginField(QStringLiteral("短信验证码"), std::nullopt, false);
    m_smsCode->setObjectName(QStringLiteral("smsCodeField"));
    connect(m_smsCode->edit(), &QLineEdit::textEdited, this, &LoginCard::smsCodeEdited);
    m_codeButton = new LoginButton(QStringLiteral("获取验证码"), GoldFillButtonStyle{true, 46, 108});
    m_codeButton->setObjectName(QStringLiteral("codeButton"));
    connect(m_codeButton, &QAbstractButton::clicked, this, &LoginCard::codeRequested);
    codeLayout->addWidget(m_smsCode, 1, Qt::AlignVCenter);
    codeLayout->addWidget(m_codeButton, 0, Qt::AlignVCenter);
    outer->addWidget(row(m_codeRow, rowSpacing));

    // The remember row sits 4 closer to the row above it.
    m_remember = new QCheckBox(QStringLiteral("记住密码"));
    m_remember->setObjectName(QStringLiteral("rememberBox"));
    m_remember->setFont(QvFont::px(12));
    connect(m_remember, &QAbstractButton::clicked, this, &LoginCard::rememberClicked);
    outer->addWidget(row(m_remember, rowSpacing - 4));

    // The invalid colours here and on the links below only fill the arguments; the first apply()
    // sets the real ones.
    m_agreeRow = new LegalAgreeRow(QColor(), QColor());
    m_agreeRow->setObjectName(QStringLiteral("cardAgreeRow"));
    connect(m_agreeRow, &LegalAgreeRow::agreeChanged, this, &LoginCard::agreeClicked);
    connect(m_agreeRow, &LegalAgreeRow::legalRequested, this, &LoginCard::legalRequested);
    outer->addWidget(row(m_agreeRow, rowSpacing));

    m_loginButton = new LoginButton(QStringLiteral("登录"), GoldGradientButtonStyle{true, 48});
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    // Dims the button while busy. It is switched off otherwise, so the button normally paints
    // directly instead of through an offscreen image.
    m_loginDim = new QGraphicsOpacityEffect(m_loginButton);
    m_loginDim->setOpacity(1.0);
    m_loginDim->setEnabled(false);
    m_loginButton->setGraphicsEffect(m_loginDim);
    connect(m_loginButton, &QAbstractButton::clicked, this, &LoginCard::loginRequested);
    outer->addWidget(row(m_loginButton, rowSpacing));

    auto *links = new QWidget;
    auto *linkLayout = new QHBoxLayout(links);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    const QFont linkFont = QvFont::px(13);
    m_modeLink = new LinkTextButton(QStringLiteral("短信登录"), QColor(), linkFont);
    m_modeLink->setObjectName(QStringLiteral("modeLink"));
    m_forgotLink = new LinkTextButton(QStringLiteral("找回密码"), QColor(), linkFont);
    m_forgotLink->setObjectName(QStringLiteral("forgotLink"));
    m_registerLink = new LinkTextButton(QStringLiteral("注册"), QColor(), linkFont);
    m_registerLink->setObjectName(QStringLiteral("registerLink"));
    linkLayout->addWidget(m_modeLink);
    linkLayout->addStretch(1);
    linkLayout->addWidget(m_forgotLink);
    linkLayout->addStretch(1);
    linkLayout->addWidget(m_registerLink);
    connect(m_modeLink, &QAbstractButton::clicked, this, &LoginCard::modeToggleRequested);
    connect(m_forgotLink, &QAbstractButton::clicked, this, &LoginCard::forgotRequested);
    connect(m_registerLink, &QAbstractButton::clicked, this, &LoginCard::registerRequested);
    outer->addWidget(row(links, rowSpacing + 2));

    m_addressBlock = new QWidget;
    auto *addressLayout = new QVBoxLayout(m_addressBlock);
    addressLayout->setContentsMargins(0, 0, 0, 0);
    addressLayout->setSpacing(6);
    m_addressLabel = new QLabel(QStringLiteral("运维登录 · 长按 Logo 切换"));
    m_addressLabel->setFont(QvFont::px(11));
    m_address = new LoginField(QStringLiteral("http://host:60001"), std::nullopt, false);
    m_address->setObjectName(QStringLiteral("addressField"));
    // Must come before the first apply(): with the platform placeholder chosen, setColors() leaves
    // that one colour alone.
    m_address->setCompact(36, true);
    connect(m_address->edit(), &QLineEdit::textEdited, this, &LoginCard::apiBaseEdited);
    addressLayout->addWidget(m_addressLabel);
    addressLayout->addWidget(m_address);
    outer->addWidget(row(m_addressBlock, rowSpacing));

    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("cardError"));
    m_error->setFont(QvFont::px(12));
    m_error->setWordWrap(true);
    // Error text is shown literally; by default a QLabel guesses whether its text is rich text and
    // would interpret markup in a message.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // This red is the same by night and by day, so the restyling in apply() does not touch it.
    setInk(m_error, LoginColors::errorRed());
    outer->addWidget(row(m_error, rowSpacing));

    // Has to stay last, since apply() touches the controls created above. The default state leaves
    // the password row visible and hides the code, address and error rows.
    apply(LoginState{}, false, QString(), LoginColors{});
}

QWidget *LoginCard::row(QWidget *content, int gapAbove)
{
    // Each row carries the gap above it, so a hidden row takes its gap with it.
    auto *wrapper = new QWidget(this);
    auto *layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, gapAbove, 0, 0);
    layout->setSpacing(0);
    // Adding the content to this layout makes the wrapper its parent, which showRow() relies on.
    layout->addWidget(content);
    return wrapper;
}

void LoginCard::setCardWidth(int width)
{
    setFixedWidth(width);
    // Leaves 48 for the sides and caps the logo at 220: a card 250 wide gives 202, while one 320
    // wide gives 272, cut to 220.
    m_logo->setMaxLogoWidth(qMin(width - 48, 220));
}

void LoginCard::apply(const LoginState &state, bool busy, const QString &errText, const LoginColors &colors)
{
    // Comparing the night flag is enough, because LoginColors derives its colours from that flag
    // alone. m_styled forces the first pass, when the default m_colors may already equal the
    // incoming ones.
    const bool restyle = !m_styled || m_colors.night != colors.night;
    m_colors = colors;
    const int pad = padding(colors.night);
    layout()->setContentsMargins(pad, pad, pad, pad);

    m_logo->setNight(colors.night);
    m_account->setPlaceholder(state.smsLogin ? QStringLiteral("请输入已绑定手机号")
                                             : QStringLiteral("请输入手机号 / 账号"));
    // LoginField::setText() returns early on equal text, so showing the state again while the user
    // types does not move the cursor.
    m_account->setText(state.username);
    m_password->setText(state.password);
    m_smsCode->setText(state.smsCode);
    m_address->setText(state.apiBase);
    showRow(m_password, !state.smsLogin);
    showRow(m_codeRow, state.smsLogin);
    showRow(m_addressBlock, state.staff);
    showRow(m_error, !errText.isEmpty());
    m_error->setText(errText);
    {
        // Keeps the values set in this block from coming back as rememberClicked() or
        // agreeClicked(), as if the user had chosen them.
        const QSignalBlocker blockRemember(m_remember);
        const QSignalBlocker blockAgree(m_agreeRow);
        m_remember->setChecked(state.remember);
        m_agreeRow->setAgree(state.agree);
    }
    m_modeLink->setText(state.smsLogin ? QStringLiteral("密码登录") : QStringLiteral("短信登录"));
    m_modeLink->updateGeometry();
    m_loginButton->setText(busy ? QStringLiteral("登录中…") : QStringLiteral("登录"));
    m_loginButton->setEnabled(!busy);
    m_loginDim->setOpacity(busy ? 0.55 : 1.0);
    m_loginDim->setEnabled(busy);
    m_codeButton->setEnabled(!busy);

    if (restyle) {
        m_styled = true;
        for (LoginField *f : {m_account, m_password, m_smsCode, m_address})
            f->setColors(colors);
        // The button styles carry the night flag themselves, so they are rebuilt with the same
        // sizes as in the constructor.
        m_codeButton->setButtonStyle(GoldFillButtonStyle{colors.night, 46, 108});
        m_loginButton->setButtonStyle(GoldGradientButtonStyle{colors.night, 48});
        setInk(m_remember, colors.linkGray());
        setInk(m_addressLabel, colors.linkGray());
        m_agreeRow->setColors(colors.linkGray(), colors.goldHi());
        for (LinkTextButton *l : {m_modeLink, m_forgotLink, m_registerLink})
            l->setColor(colors.linkGray());
        update();
    }
}

void LoginCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    GlassCard::paint(p, rect(), m_colors);
}

void LoginCard::keyPressEvent(QKeyEvent *event)
{
    // Return anywhere in the card signs in: the fields hand it on unhandled. A held key does
    // not repeat the sign-in.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Keypad Enter arrives with KeypadModifier, which the mask above removes, so both Enter keys
    // work, while Ctrl+Return and the like go on to QWidget.
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Repeats are accepted too, though they emit nothing; otherwise a held key would travel on
        // to the parent widgets.
        event->accept();
        if (!event->isAutoRepeat())
            emit loginRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}
