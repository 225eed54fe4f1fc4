#pragma once

#include <QObject>

#include <functional>
#include <mutex>

// Posts work to a GUI object from any thread for as long as that object lives: the object calls
// detach() first thing in its destructor, after which posts do nothing.
class GuiPost
{
public:
    explicit GuiPost(QObject *target) : m_target(target) {}

    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_target = nullptr;
    }

    // fn runs later on the target's thread, unless the target is gone by then.
    void post(std::function<void()> fn)
    {
        std::lock_guard lock(m_mutex);
        if (m_target)
            QMetaObject::invokeMethod(m_target, std::move(fn), Qt::QueuedConnection);
    }

private:
    std::mutex m_mutex;
    QObject *m_target;
};
