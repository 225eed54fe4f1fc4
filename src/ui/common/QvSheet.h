#pragma once

#include <QDialog>
#include <QPointer>

class QAbstractButton;

// Base of the window-modal sheets. A sheet only reports (its subclass's callbacks, and
// cancelRequested() for Escape or the window's close button); it never closes itself: the
// owner that presented it calls dismiss(). Once it is gone, the rest of the click sequence that
// closed it (the second click of a double click) is swallowed instead of reaching what lay behind.
class QvSheet : public QDialog
{
    Q_OBJECT
public:
    explicit QvSheet(QWidget *parent = nullptr);

    // Shows the sheet modal to its parent window without a nested event loop.
    void present();
    // Closes the sheet; only its owner calls this.
    void dismiss();

    // Return and Enter click this button while it is visible and enabled, and only when the
    // key is meant for the sheet's own controls (see keyMeantForSheet()).
    void setDefaultButton(QAbstractButton *button);
    QAbstractButton *defaultButton() const { return m_defaultButton; }

    // A modal layer of its own (see ModalLayer.h) is shown over the sheet's controls: while one
    // is, Return and Enter never reach the default button.
    bool ownModalOpen() const;
    // True when nothing modal of the sheet's own is open and the keyboard focus is on the sheet
    // or one of its controls outside any modal layer.
    bool keyMeantForSheet() const;

signals:
    void cancelRequested();

public slots:
    // Escape and the close button arrive here: they ask, they do not close.
    void reject() override;
    void accept() override;
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QAbstractButton> m_defaultButton;
    bool m_dismissing = false;
};
