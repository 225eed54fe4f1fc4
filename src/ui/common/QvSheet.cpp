#include "QvSheet.h"

#include "ClickSequenceGuard.h"
#include "ModalLayer.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>

QvSheet::QvSheet(QWidget *parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    // The click that closes a sheet must not go on into what lay behind it.
    ClickSequenceGuard::attach(this);
}

void QvSheet::present()
{
    setWindowModality(Qt::WindowModal);
    show();
    raise();
    activateWindow();
}

void QvSheet::dismiss()
{
    m_dismissing = true;
    QDialog::done(QDialog::Rejected);
    m_dismissing = false;
}

void QvSheet::setDefaultButton(QAbstractButton *button)
{
    m_defaultButton = button;
}

bool QvSheet::ownModalOpen() const
{
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (const QWidget *w : children) {
        if (ModalLayer::isMarked(w) && w->isVisibleTo(this))
            return true;
    }
    // A dialog opened over the sheet is a window of its own: its keys never reach the sheet.
    return false;
}

bool QvSheet::keyMeantForSheet() const
{
    if (ownModalOpen())
        return false;
    // The sheet's own focus child is where its keys go; one inside a layer over the sheet (or
    // outside the sheet altogether) means the key was typed somewhere else.
    const QWidget *focus = focusWidget();
    if (!focus || focus == this)
        return true;
    if (!isAncestorOf(focus))
        return false;
    for (const QWidget *w = focus; w && w != this; w = w->parentWidget()) {
        if (ModalLayer::isMarked(w))
            return false;
    }
    return true;
}

void QvSheet::reject()
{
    emit cancelRequested();
}

void QvSheet::accept()
{
    // Nothing in a sheet accepts by closing; submissions go through the subclass's callbacks.
}

void QvSheet::done(int result)
{
    if (m_dismissing)
        QDialog::done(result);
}

void QvSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A key typed into something over the sheet (the agreement being read) must never
        // submit what lies underneath.
        if (!keyMeantForSheet()) {
            event->accept();
            return;
        }
        if (!m_defaultButton)
            break; // QDialog's own default push button, if any
        if (m_defaultButton->isEnabled() && m_defaultButton->isVisibleTo(this))
            m_defaultButton->click();
        event->accept();
        return;
    case Qt::Key_Escape:
        event->accept();
        emit cancelRequested();
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void QvSheet::closeEvent(QCloseEvent *event)
{
    if (m_dismissing) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    emit cancelRequested();
}
