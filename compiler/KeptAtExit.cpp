#include "compiler/KeptAtExit.h"

#include <mutex>
#include <vector>

namespace Galdrimon
{

void KeepUntilExit(std::shared_ptr<void> data)
{
    static std::mutex mutex;
    // Made once and never destroyed: a static vector's destructor would free everything it
    // holds as the process ends.
    static auto* const kept = new std::vector<std::shared_ptr<void>>();
    std::lock_guard lock(mutex);
    kept->push_back(std::move(data));
}

} // namespace Galdrimon
