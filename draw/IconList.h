// CThreadSafeIconList: the icons an application loaded for its maps, shared between map
// views that may be used from different threads; every operation takes the list's mutex.
#pragma once

#include "graphics/Icon.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Galdrimon
{

class CThreadSafeIconList
{
public:
    // Appends an icon (known by its own name).
    void Add(std::shared_ptr<CIcon> icon)
    {
        std::lock_guard lock(m_mutex);
        m_icons.push_back(std::move(icon));
    }
    // The first icon of that name, or null.
    std::shared_ptr<CIcon> Find(const MString& name) const
    {
        std::lock_guard lock(m_mutex);
        for (const auto& icon : m_icons)
            if (icon && icon->name == name)
                return icon;
        return nullptr;
    }
    size_t Count() const
    {
        std::lock_guard lock(m_mutex);
        return m_icons.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<CIcon>> m_icons;
};

} // namespace Galdrimon
