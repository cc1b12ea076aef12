#include "compiler/KeptAtExit.h"

#include <mutex>
#include <utility>

namespace Galdrimon
{

void KeepLastUntilExit(std::shared_ptr<void> data)
{
    static std::mutex mutex;
    // Made once and never destroyed: a static object's destructor would free what it holds
    // as the process ends.
    static auto* const kept = new std::shared_ptr<void>();
    std::shared_ptr<void> before;
    {
        std::lock_guard lock(mutex);
        before = std::exchange(*kept, std::move(data));
    }
    // Freed outside the lock.
    before.reset();
}

} // namespace Galdrimon
