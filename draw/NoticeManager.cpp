/*
 * Keeps at most one notice per key and lets callers draw, swap or switch them under one mutex.
 * Public operations take the lock themselves; Replace relies on its caller for it.
 */
#include "draw/NoticeManager.h"

namespace Galdrimon
{

CNoticeManager::~CNoticeManager() = default;

void CNoticeManager::ForEach(const std::function<void(CNotice& notice)>& function, uint8_t drawingClass)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [key, notice] : m_notices)
        if (notice->enabled && notice->drawingClass == drawingClass)
            function(*notice);
}

void CNoticeManager::Replace(int32_t key, std::unique_ptr<CNotice> notice)
{
    auto it = m_notices.find(key);
    if (!notice)
    {
        if (it != m_notices.end())
            m_notices.erase(it);
    }
    else if (it != m_notices.end())
    {
        // Read from the old notice before the assignment below destroys it.
        notice->enabled = it->second->enabled;
        notice->drawingClass = it->second->drawingClass;
        it->second = std::move(notice);
    }
    else
        m_notices.emplace(key, std::move(notice));
    // Relaxed order publishes the number alone; it gives a reader no right to touch the map.
    m_count.store(m_notices.size(), std::memory_order_relaxed);
}

void CNoticeManager::SetCopyright(const MString& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Replace(KNoticeCopyright, text.Length() ? std::make_unique<CCopyrightNotice>(text) : nullptr);
}

void CNoticeManager::Enable(int32_t key, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto it = m_notices.find(key); it != m_notices.end())
        it->second->enabled = on;
}

void CNoticeManager::EnableAll(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reaches only the notices present now; one added later at a new key starts with its own
    // defaults.
    for (auto& [key, notice] : m_notices)
        notice->enabled = on;
}

void CNoticeManager::SetDrawnWithMap(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [key, notice] : m_notices)
        notice->drawingClass = on ? 1 : 0;
}

} // namespace Galdrimon
