#pragma once

#include "AccountText.h"
#include "theme/ThemeBinding.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class AccountHeader;
class AccountMenuRow;

// The account dropdown panel: the header with the face, then the command rows. Every click
// reports the row's key through onAction; the panel does nothing else itself.
class AccountDropdown : public QWidget
{
    Q_OBJECT
public:
    AccountDropdown(ThemeStore *theme, std::function<void(const QString &key)> onAction,
                    QWidget *parent = nullptr);

    // What the panel shows; called on every change of the account, the avatar or the upload.
    void setAccount(const QString &title, const QString &subtitle, const QImage &avatar, bool avatarBusy);

    AccountHeader *header() const { return m_header; }
    // The command row with this key, or null.
    AccountMenuRow *row(const QString &key) const;
    QList<AccountMenuRow *> rows() const;

    static constexpr int panelWidth = 248;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void rebuildRows(bool avatarBusy);

    ThemeBinding m_theme;
    std::function<void(const QString &)> m_onAction;
    AccountHeader *m_header;
    QWidget *m_rows;
    QList<AccountMenuEntry> m_entries;
    QList<std::pair<QString, AccountMenuRow *>> m_rowByKey;
};

// The layer of the open dropdown: an invisible catcher over the whole window whose click only
// closes the dropdown, with the panel in the top-right corner just below the top bar. Like a
// menu it holds the keyboard while open: Escape closes it, and the focus goes back where it was.
class AccountLayer : public QWidget
{
    Q_OBJECT
public:
    AccountLayer(AccountDropdown *dropdown, std::function<void()> onDismiss, QWidget *parent = nullptr);

    AccountDropdown *dropdown() const { return m_dropdown; }
    // Where the panel goes in a layer of the given width.
    static QPoint panelOrigin(int layerWidth);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    AccountDropdown *m_dropdown;
    std::function<void()> m_onDismiss;
    QPointer<QWidget> m_focusBefore;
};
