#pragma once

#include "chrome/DuneBackdrop.h"

#include <QList>

class QGridLayout;

// A gallery sheet: the window backdrop with a heading and captioned rows of controls, so each
// control is seen on the background it is used on.
class Specimen : public DuneBackdrop
{
    Q_OBJECT
public:
    Specimen(ThemeStore *theme, const QvPalette &palette, const QString &title, const QString &subtitle = {});

    // One row: a caption, then the widgets left to right (the specimen takes ownership).
    void addRow(const QString &caption, const QList<QWidget *> &widgets);
    // A row whose single widget takes the full width.
    void addWideRow(const QString &caption, QWidget *widget);

private:
    QvPalette m_palette;
    QGridLayout *m_grid;
};

// Makes a button look hovered or pressed for a still picture.
void showHovered(QWidget *w);
