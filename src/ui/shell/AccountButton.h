#pragma once

#include "chrome/PlainButton.h"

#include <QImage>

// The account button at the trailing end of the top bar: the face, the account's title (at
// most 96 points, cut with an ellipsis) and a chevron that turns over while the dropdown is
// open. Its click only reports; the shell toggles the dropdown.
class AccountButton : public PlainButton
{
    Q_OBJECT
public:
    explicit AccountButton(ThemeStore *theme, QWidget *parent = nullptr);

    void setAvatar(const QImage &image);
    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    // The pointer is over the button.
    bool hot() const { return m_hot; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The title as drawn: whole while it fits in titleMaxWidth, else cut with an ellipsis.
    QString shownTitle() const;
    // The room the title takes: its real advance rounded up, at most titleMaxWidth.
    int titleWidth() const;

    static constexpr int height = 28;
    static constexpr int faceSide = 18;
    static constexpr int faceGlyph = 10;
    static constexpr int titleMaxWidth = 96;

signals:
    void hotChanged(bool hot);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHot(bool hot);

    QImage m_avatar;
    bool m_open = false;
    bool m_hot = false;
};
