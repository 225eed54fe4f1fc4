#pragma once

#include "chrome/PlainButton.h"

#include <QImage>

// One command row of the account dropdown: symbol and title; the sign-out row is drawn in the
// danger colour. The whole row takes clicks and lights up under the pointer.
class AccountMenuRow : public PlainButton
{
    Q_OBJECT
public:
    AccountMenuRow(ThemeStore *theme, const QString &title, const QString &systemImage, bool danger,
                   std::function<void()> action, QWidget *parent = nullptr);

    QString systemImage() const { return m_systemImage; }
    bool danger() const { return m_danger; }
    bool hot() const { return m_hot; }

    // The danger colour (sign-out) and the row's fill for the palette and hover state.
    static QColor logoutColor(bool isDark);
    static QColor rowFill(const QvPalette &palette, bool danger, bool hot);

    QSize sizeHint() const override { return {232, height}; }
    static constexpr int height = 34;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_systemImage;
    bool m_danger;
    bool m_hot = false;
};

// The dropdown's header: the large face with a camera badge, the title and the subtitle.
// Clicking it changes the avatar.
class AccountHeader : public PlainButton
{
    Q_OBJECT
public:
    AccountHeader(ThemeStore *theme, std::function<void()> action, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &subtitle);
    void setAvatar(const QImage &image);
    QString subtitle() const { return m_subtitle; }

    QSize sizeHint() const override { return {232, height}; }
    static constexpr int height = 64;
    static constexpr int faceSide = 44;
    static constexpr int faceGlyph = 18;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_subtitle;
    QImage m_avatar;
};
