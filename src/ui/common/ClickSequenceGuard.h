#pragma once

#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;

// Keeps the rest of a click sequence from falling through a window that goes away. A sheet
// closed by a click (or by the reply that click started) would otherwise hand the second click
// of a double click to whatever lay behind it: a card, which opens a phone window.
//
// While the watched window is shown, the presses on it are noted. Once it hides, a press that
// continues its last click sequence (within the double-click interval of the sequence's previous
// press, counted on the events' own timestamps, as Qt counts a double click) is swallowed
// wherever it lands, with its double-click event, its drag and its release; so is the release of
// a button still held when the window went. The first press that starts a new sequence goes
// through and ends the watch until the window is shown again. GUI thread only.
class ClickSequenceGuard : public QObject
{
public:
    // Watches window for as long as it exists; the guard goes once the window is gone and nothing
    // of its last click sequence can still come.
    static void attach(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Mode
    {
        idle,      // window hidden, no sequence to finish
        noting,    // window shown: its presses are noted
        swallowing // window gone from the screen: the rest of its sequence is swallowed
    };

    explicit ClickSequenceGuard(QWidget *window);
    void setMode(Mode mode);
    void windowHidden();
    bool swallow(QEvent *event);
    void quietEnd();

    QPointer<QWidget> m_window;
    QWidget *m_windowKey; // for comparison only: the window may be half destroyed
    bool m_windowGone = false;
    Mode m_mode = Mode::idle;
    quint64 m_lastPress = 0; // event time of the sequence's last press; 0 for none
    Qt::MouseButtons m_held; // buttons pressed in the sequence and not yet released
    QTimer *m_end;
};
