#include "CastAlertBox.h"

#include "CastWindowManager.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

namespace {
// ordered: the buttons in the alert's order (the box lists its own by role).
QMessageBox *build(const CastAlert &a, const QString &title, QList<QAbstractButton *> &ordered)
{
    auto *box = new QMessageBox;
    box->setWindowTitle(title);
    box->setText(a.message);
    box->setInformativeText(a.informative);
    for (qsizetype i = 0; i < a.buttons.size(); ++i)
        ordered << box->addButton(a.buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (!ordered.isEmpty())
        box->setDefaultButton(qobject_cast<QPushButton *>(ordered.first()));
    // The box sizes itself to its layout's least width when shown: a spacer across the layout's
    // columns sets that floor. Added last, since a change of the texts rebuilds the layout.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout())) {
        const QMargins m = grid->contentsMargins();
        const int inner = CastAlertBox::minimumWidth(title) - m.left() - m.right();
        grid->addItem(new QSpacerItem(inner, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(),
                      0, 1, grid->columnCount());
    }
    return box;
}
} // namespace

int CastAlertBox::minimumWidth(const QString &title)
{
    // The title bar is the window manager's: its font is not ours to know, so the estimate takes
    // the font Qt itself measures window titles with.
    const QFontMetrics fm(QApplication::font("QMdiSubWindowTitleBar"));
    return std::max(kMinWidth, fm.horizontalAdvance(title) + 2 * kTitleBarSide);
}

QMessageBox *CastAlertBox::create(const CastAlert &a, const QString &title)
{
    QList<QAbstractButton *> ordered;
    return build(a, title, ordered);
}

void CastAlertBox::show(const CastAlert &a, QObject *owner, std::function<void(int)> answered)
{
    // Blocks the other windows as a modal alert does, without an event loop of its own: anything
    // (a session that ends, taking the page that asked) may be deleted while the box is up, so the
    // caller carries on from the answer instead of waiting for it.
    QList<QAbstractButton *> buttons;
    QMessageBox *box = build(a, QGuiApplication::applicationDisplayName(), buttons);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    if (answered) {
        QObject::connect(box, &QDialog::finished, box, [box, buttons, answered = std::move(answered)] {
            answered(int(buttons.indexOf(box->clickedButton())));
        });
    }
    if (owner) {
        QObject::connect(owner, &QObject::destroyed, box, [box] {
            QObject::disconnect(box, &QDialog::finished, nullptr, nullptr); // nobody left to answer
            box->close();
        });
    }
    box->show();
}
