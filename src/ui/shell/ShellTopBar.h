#pragma once

#include "common/AppContext.h"
#include "theme/ThemeBinding.h"

#include <QWidget>

class AccountButton;
class HeaderChip;
class QLabel;
class QLineEdit;

// One line of secondary text cut with an ellipsis to the width it gets; the whole text is its
// tool tip.
class ShellStatusLine : public QWidget
{
    Q_OBJECT
public:
    ShellStatusLine(ThemeStore *theme, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeBinding m_theme;
    QString m_text;
};

// The device search of the top bar: a magnifier and a plain one-line field on a rounded
// ground. Every edit goes to ShellNav::deviceFilter at once, untrimmed.
class ShellSearchField : public QWidget
{
    Q_OBJECT
public:
    ShellSearchField(ThemeStore *theme, ShellNav *nav, QWidget *parent = nullptr);
    QLineEdit *edit() const { return m_edit; }

    static constexpr int maxWidth = 400;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();

    ThemeBinding m_theme;
    QLabel *m_symbol;
    QLineEdit *m_edit;
};

// The strip at the top of the shell: logo, search, the session's one-line status, the theme,
// device-count and refresh chips, and the account button.
class ShellTopBar : public QWidget
{
    Q_OBJECT
public:
    // ctx.nav, ctx.session and ctx.theme are required.
    explicit ShellTopBar(const AppContext &ctx, QWidget *parent = nullptr);

    ShellSearchField *search() const { return m_search; }
    ShellStatusLine *statusLine() const { return m_status; }
    HeaderChip *themeChip() const { return m_themeChip; }
    HeaderChip *countChip() const { return m_countChip; }
    HeaderChip *refreshChip() const { return m_refreshChip; }
    AccountButton *accountButton() const { return m_account; }

    // capNote: the store's note while its list is cut short; it stands in for the bare number.
    static QString countTitle(qsizetype devices, const QString &capNote = {});

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshCount();

    AppContext m_ctx;
    ThemeBinding m_theme;
    ShellSearchField *m_search;
    ShellStatusLine *m_status;
    HeaderChip *m_themeChip;
    HeaderChip *m_countChip;
    HeaderChip *m_refreshChip;
    AccountButton *m_account;
};

// The top bar's logo: the product mark in the look of the theme, fitted into 132 x 36.
class ShellLogo : public QWidget
{
    Q_OBJECT
public:
    explicit ShellLogo(ThemeStore *theme, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeBinding m_theme;
};
