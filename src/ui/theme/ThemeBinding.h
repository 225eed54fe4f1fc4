#pragma once

#include "QvPalette.h"
#include "ThemeStore.h"

#include <QPointer>
#include <QWidget>
#include <functional>

// Ties a widget to the theme store: the widget repaints (or runs onChange) whenever the store
// notifies, and reads the palette in force. Without a store, or after it is gone, the palette
// is the dark one.
class ThemeBinding
{
public:
    ThemeBinding(ThemeStore *store, QWidget *owner, std::function<void()> onChange = {}) : m_store(store)
    {
        if (!store)
            return;
        QObject::connect(store, &ThemeStore::changed, owner, [owner, onChange] {
            if (onChange)
                onChange();
            owner->update();
        });
    }

    ThemeStore *store() const { return m_store; }
    const QvPalette &palette() const { return m_store ? m_store->palette() : QvPalette::of(true); }

private:
    QPointer<ThemeStore> m_store;
};
