/*
 * Builds the nickname or password form as one column of title, fields, message and buttons, and
 * hands the typed text to the callbacks. The form kind is fixed at construction and decides
 * whether the old-password field exists, so code touching m_oldPass must allow for null. The busy
 * flag gates submitting, while the message line is set independently of it. Colours are applied by
 * applyTheme, once at the end of construction and again through the theme binding.
 */
#include "ProfileEditSheet.h"

#include "chrome/GoldPrimaryButton.h"
#include "chrome/QuietButton.h"
#include "common/QvFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

QString profilePromptId(ProfilePrompt kind)
{
    return kind == ProfilePrompt::password ? QStringLiteral("pass") : QStringLiteral("nick");
}

QString ProfileEditSheet::title(ProfilePrompt kind)
{
    return kind == ProfilePrompt::password ? QStringLiteral("修改密码") : QStringLiteral("修改昵称");
}

ProfileEditSheet::ProfileEditSheet(ThemeStore *theme, ProfilePrompt kind,
                                   std::function<void(QString, QString)> onSubmit,
                                   std::function<void()> onCancel, QWidget *parent)
    : QvSheet(parent), m_theme(theme, this, [this] { applyTheme(); }), m_kind(kind)
{
    setObjectName(QStringLiteral("profileSheet-") + profilePromptId(kind));
    setWindowTitle(title(kind));
    setFixedWidth(width);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    // The sheet follows its layout's size hint, so it grows when the message appears and shrinks
    // when it is hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_title = new QLabel(title(kind), this);
    m_title->setFont(QvFont::px(16, QFont::Bold));
    layout->addWidget(m_title);

    auto field = [this, layout](const QString &placeholder, bool secret) {
        auto *edit = new QLineEdit(this);
        edit->setPlaceholderText(placeholder);
        edit->setFont(QvFont::px(13));
        // The 20 px margins on both sides leave 360 - 40 = 320 px for a field.
        edit->setFixedWidth(width - 40);
        if (secret)
            edit->setEchoMode(QLineEdit::Password);
        layout->addWidget(edit);
        return edit;
    };
    if (kind == ProfilePrompt::password) {
        m_oldPass = field(QStringLiteral("当前密码"), true);
        m_oldPass->setObjectName(QStringLiteral("oldPassField"));
        m_value = field(QStringLiteral("新密码（至少 6 位）"), true);
    } else {
        m_value = field(QStringLiteral("新昵称"), false);
    }
    m_value->setObjectName(QStringLiteral("valueField"));

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("profileMessage"));
    m_message->setFont(QvFont::px(12));
    m_message->setWordWrap(true);
    // Keeps markup in a message from being interpreted; it is shown literally.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFixedWidth(width - 40);
    m_message->hide();
    layout->addWidget(m_message);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // The callback is captured by value because the constructor's parameters are gone by the time
    // of a click.
    m_cancel = new QuietButton(theme, QStringLiteral("取消"), [onCancel] {
        if (onCancel)
            onCancel();
    });
    m_cancel->setObjectName(QStringLiteral("profileCancel"));
    buttons->addWidget(m_cancel);
    m_confirm = new GoldPrimaryButton(theme, QStringLiteral("确定"), true, [this, onSubmit] {
        // The busy flag is tested here as well as disabling the button. In the nickname form
        // m_oldPass is null, so the first argument is an empty string.
        if (onSubmit && !m_busy)
            onSubmit(m_oldPass ? m_oldPass->text() : QString(), m_value->text());
    });
    m_confirm->setObjectName(QStringLiteral("profileConfirm"));
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);
    setDefaultButton(m_confirm);
    connect(this, &QvSheet::cancelRequested, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
    // Has to come after the widgets are created: applyTheme dereferences m_message and reads
    // m_value, and neither has an initial value before that.
    applyTheme();
    (m_oldPass ? m_oldPass : m_value)->setFocus();
}

void ProfileEditSheet::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    // Only the confirm button is switched off; the fields can still be edited and cancel still
    // reports while a submission runs.
    m_confirm->setEnabled(!busy);
}

void ProfileEditSheet::setMessage(const QString &text)
{
    m_message->setText(text);
    // A hidden label takes no room in the layout, so an empty message leaves no gap above the
    // buttons.
    m_message->setVisible(!text.isEmpty());
}

QString ProfileEditSheet::message() const
{
    return m_message->text();
}

void ProfileEditSheet::applyTheme()
{
    const QvPalette &p = m_theme.palette();
    // The danger colour is set on the label itself, so it wins over the WindowText colour the
    // label would otherwise inherit from the sheet's palette below.
    QPalette messageInk = m_message->palette();
    messageInk.setColor(QPalette::WindowText, p.danger());
    m_message->setPalette(messageInk);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, p.cardFill());
    pal.setColor(QPalette::WindowText, p.textPrimary());
    setPalette(pal);
    // Without this a child widget would not paint the Window colour set above.
    setAutoFillBackground(true);
    // The four arguments fill border, background, text and focus border in that order; the first
    // two depend on the dark flag, the others come from the palette.
    const QString field =
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 5px; padding: 4px 6px;"
                       " background: %2; color: %3; }"
                       " QLineEdit:focus { border-color: %4; }")
            .arg(p.isDark() ? QStringLiteral("rgba(255,255,255,0.16)") : QStringLiteral("#d6cfc3"),
                 p.isDark() ? QStringLiteral("#161b24") : QStringLiteral("#ffffff"), p.textPrimary().name(),
                 p.primary().name());
    // The nickname form has no old-password field, hence the null check in the loop.
    for (QLineEdit *edit : {m_oldPass, m_value}) {
        if (!edit)
            continue;
        edit->setStyleSheet(field);
        // The style sheet gives no placeholder colour, so that one goes through the palette.
        QPalette ep = edit->palette();
        ep.setColor(QPalette::PlaceholderText, p.textSecondary());
        edit->setPalette(ep);
    }
}
