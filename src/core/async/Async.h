#pragma once

#include "CancelToken.h"
#include "Clock.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>

class QNetworkReply;

namespace Async {

// Text the user sees for any exception that reaches the top of a task.
QString errorText(std::exception_ptr e);

// Starts a root task (from a button, timer or signal). Every exception is caught at its top and
// handed to onError as the visible text, on the context's thread and only while context lives.
void spawn(QObject *context, QCoro::Task<> task, std::function<void(const QString &)> onError = {});

// Awaits a reply; cancelling the token aborts it (the reply then fails with Qt's cancel error).
// Also ends when the reply is deleted unfinished: check a QPointer to it afterwards.
QCoro::Task<> finished(QNetworkReply *reply, CancelToken token = {});

} // namespace Async

// Monotonic counter that makes completions of superseded work harmless: take a ticket before the
// first await, compare after each.
class Generation
{
public:
    quint64 next() { return ++m_value; }
    quint64 current() const { return m_value; }
    bool isCurrent(quint64 ticket) const { return ticket == m_value; }

private:
    quint64 m_value = 0;
};
