#pragma once

#include <QAbstractButton> // QvSheet.h needs the whole type

#include "common/QvSheet.h"
#include "theme/ThemeBinding.h"

#include <QFont>
#include <QList>
#include <QPointer>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// Common frame of the device command sheets: a column of fixed width whose height follows its
// content, on the card colour of the theme in force, with labels and fields that follow theme
// changes. The sheets stack their rows in body(), padded 20 on every side. A sheet that shows
// something larger over itself asks for room (setRoom): the window grows, the column stays
// centred at its width.
class ThemedSheet : public QvSheet
{
    Q_OBJECT
public:
    enum class Tone
    {
        primary,
        secondary,
        danger
    };

    ThemedSheet(ThemeStore *theme, int width, int spacing, QWidget *parent = nullptr);

    ThemeStore *themeStore() const { return m_theme.store(); }
    const QvPalette &qv() const { return m_theme.palette(); }
    // The least size of the window (something shown over the column, or a host's own size);
    // empty for none.
    void setRoom(QSize room);

protected:
    QVBoxLayout *body() const { return m_body; }
    QWidget *column() const { return m_column; }

    // A label in the tone's colour; wrap lets it run onto further lines.
    QLabel *makeLabel(const QString &text, int px, QFont::Weight weight, Tone tone, bool wrap = false);
    // The sheet's title row: 16 bold in the primary ink.
    QLabel *makeTitle(const QString &text);
    void setTone(QLabel *label, Tone tone);
    // A single-line field with a rounded border and the given grey hint.
    QLineEdit *makeField(const QString &placeholder);
    // A vertical scroll area of fixed height with a transparent page; content goes in its widget.
    QScrollArea *makeScrollList(int height, QWidget *content);

    QColor toneColor(Tone tone) const;
    // Called after the theme changed and the labels and fields took the new colours.
    virtual void themeChanged() {}

    bool eventFilter(QObject *watched, QEvent *event) override;
    // Escape is not a cancel key in these sheets: cancelling is the "取消" button (and the
    // window's close button, which arrives as cancelRequested).
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();
    void fitSize();

    ThemeBinding m_theme;
    int m_width;
    QSize m_room;
    QWidget *m_column;
    QVBoxLayout *m_body;
    QList<QPair<QPointer<QLabel>, Tone>> m_labels;
};
