#include "SheetFrame.h"

#include "chrome/DuneBackdrop.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {
class Dimmed : public DuneBackdrop
{
public:
    using DuneBackdrop::DuneBackdrop;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        DuneBackdrop::paintEvent(event);
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 40));
    }
};
} // namespace

QWidget *sheetsOnWindow(AppContext &ctx, const QList<QWidget *> &sheets)
{
    auto *back = new Dimmed(ctx.theme);
    auto *row = new QHBoxLayout(back);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);
    row->addStretch(1);
    for (QWidget *sheet : sheets) {
        // A sheet is its own window in the program; here it is drawn inside the picture.
        sheet->setParent(back, Qt::Widget);
        row->addWidget(sheet, 0, Qt::AlignTop);
    }
    row->addStretch(1);
    return back;
}
