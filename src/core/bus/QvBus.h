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
    // A right click on the view of phone sbid asks for the back key (0: a view not showing a
    // known phone).
    void castBack(qint64 sbid);

private:
    QvBus() = default;
};
