#pragma once

#include "chrome/PlainButton.h"

#include <QWidget>

// Pieces of the consent sheet's look.

// The agreement box: a filled check mark in the accent when ticked, an empty square otherwise.
class ConsentCheckBox : public PlainButton
{
    Q_OBJECT
public:
    ConsentCheckBox(ThemeStore *theme, std::function<void()> action, QWidget *parent = nullptr);

    void setTicked(bool ticked);
    bool isTicked() const { return m_ticked; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_ticked = false;
};

// A text link in the accent colour, 12 semibold.
class ConsentLink : public PlainButton
{
    Q_OBJECT
public:
    ConsentLink(ThemeStore *theme, const QString &title, std::function<void()> action,
                QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A rounded box in surface2 behind the risk notes.
class ConsentTipsBox : public QWidget
{
    Q_OBJECT
public:
    explicit ConsentTipsBox(ThemeStore *theme, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeBinding m_theme;
};
