// CNoticeManager: the notices drawn over a map, shared between the views that show them.
// So far it is only the shared holder with its mutex; the notices come with their drawing.
#pragma once

#include <mutex>

namespace Galdrimon
{

class CNoticeManager
{
public:
    CNoticeManager() = default;
    virtual ~CNoticeManager() = default;
    CNoticeManager(const CNoticeManager&) = delete;
    CNoticeManager& operator=(const CNoticeManager&) = delete;

    // Taken by every notice operation, drawing included.
    std::mutex& Mutex() { return m_mutex; }

private:
    std::mutex m_mutex;
};

} // namespace Galdrimon
