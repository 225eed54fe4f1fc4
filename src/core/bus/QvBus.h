#pragma once

#include <QObject>

// Process-wide notifications between the phone views, the phone windows and the shell.
// Emitted and received on the GUI thread.
class QvBus : public QObject
{
    Q_OBJECT
public:
    static QvBus *instance();

signals:
    // A phone window closed (after it left the window registry).
    void castClosed(qint64 sbid);
    // A right click on a phone view asks for the back key.
    void castBack();

private:
    QvBus() = default;
};
