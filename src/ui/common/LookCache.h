#pragma once

#include <QHash>
#include <QString>

// Pictures that depend only on a look (size, theme, state), shared by every widget drawn in it.
// A few looks are in use at any time, so the cache starts over once it holds kLooks of them.
template <typename Picture>
class LookCache
{
public:
    static constexpr qsizetype kLooks = 32;

    // The picture of `key`, drawn by `make` the first time.
    template <typename Make>
    Picture get(const QString &key, Make &&make)
    {
        if (const auto found = m_pictures.constFind(key); found != m_pictures.cend())
            return *found;
        Picture made = make();
        if (m_pictures.size() >= kLooks)
            m_pictures.clear();
        m_pictures.insert(key, made);
        return made;
    }

private:
    QHash<QString, Picture> m_pictures;
};
