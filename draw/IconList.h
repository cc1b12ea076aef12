// CThreadSafeIconList: the icons an application loaded for its maps, shared between map
// views that may be used from different threads; every operation takes the list's mutex.
// The list holds at most one icon of a name: adding an icon replaces the earlier one of the
// same name. A drawing pass that still holds the earlier icon keeps it until it lets it go.
#pragma once

#include "graphics/Icon.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace Galdrimon
{

class CThreadSafeIconList
{
public:
    // Takes over an icon (known by its own name): removes the icon of that name, then
    // appends the new one. Nothing for a null icon. Should appending run out of memory, the
    // earlier icon of the name is gone all the same.
    void Add(std::unique_ptr<CIcon> icon)
    {
        if (!icon)
            return;
        std::lock_guard lock(m_mutex);
        RemoveLocked(icon->name);
        m_icons.push_back(std::shared_ptr<CIcon>(std::move(icon)));
    }
    // Removes the icon of that name; the icons after it keep their order. Nothing when no
    // icon has the name.
    void Remove(const MString& name)
    {
        std::lock_guard lock(m_mutex);
        RemoveLocked(name);
    }
    // The icon of that name, or null.
    std::shared_ptr<CIcon> Find(const MString& name) const
    {
        std::lock_guard lock(m_mutex);
        for (const auto& icon : m_icons)
            if (icon->name == name)
                return icon;
        return nullptr;
    }
    size_t Count() const
    {
        std::lock_guard lock(m_mutex);
        return m_icons.size();
    }
    // The icons in the order they were added (their last addition counting).
    std::vector<std::shared_ptr<CIcon>> Icons() const
    {
        std::lock_guard lock(m_mutex);
        return m_icons;
    }

private:
    // The caller holds the mutex.
    void RemoveLocked(const MString& name)
    {
        const auto found =
            std::find_if(m_icons.begin(), m_icons.end(), [&name](const auto& icon) { return icon->name == name; });
        if (found != m_icons.end())
            m_icons.erase(found);
    }

    mutable std::mutex m_mutex;
    // Never holds null.
    std::vector<std::shared_ptr<CIcon>> m_icons;
};

} // namespace Galdrimon
