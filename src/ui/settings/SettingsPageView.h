#pragma once

#include "common/AppContext.h"
#include "theme/ThemeBinding.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class LegalModal;
class OverlayHost;
class PlainButton;
class QLabel;
class QScrollArea;
class ThemeCard;

// The settings page of the shell: the theme cards, the two legal documents and a few facts
// about the installed client. Makes no network calls.
class SettingsPageView : public QWidget
{
    Q_OBJECT
public:
    // ctx.theme is required.
    explicit SettingsPageView(const AppContext &ctx, QWidget *parent = nullptr);

    // Which legal document is open over the page: none, false = user agreement, true = privacy.
    std::optional<bool> legalPrivacy() const { return m_legalPrivacy; }
    void setLegalPrivacy(std::optional<bool> privacy);
    LegalModal *legalModal() const;

    QList<ThemeCard *> themeCards() const { return m_cards; }
    PlainButton *termsRow() const { return m_termsRow; }
    PlainButton *privacyRow() const { return m_privacyRow; }
    // The about rows as shown: label and value.
    QList<std::pair<QString, QString>> aboutRows() const;

    // "Zelqora" and the platform the client runs on.
    static QString productName();
    // The client's version, "0.1.0" when the application names none.
    static QString versionText();
    // The user's application data folder, "—" when the system names none.
    static QString dataFolderText();

private:
    QWidget *buildContent();
    QWidget *buildLegalCard();
    QWidget *buildAboutCard();
    void refreshAbout();
    QLabel *heading(const QString &text, QWidget *parent);

    AppContext m_ctx;
    ThemeBinding m_theme;
    OverlayHost *m_host;
    QList<ThemeCard *> m_cards;
    PlainButton *m_termsRow = nullptr;
    PlainButton *m_privacyRow = nullptr;
    QList<std::pair<QLabel *, QLabel *>> m_about;
    QList<QLabel *> m_headings;
    std::optional<bool> m_legalPrivacy;
    QPointer<LegalModal> m_legalModal;
};
