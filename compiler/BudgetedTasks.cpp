#include "compiler/BudgetedTasks.h"

#include "compiler/ParallelSlices.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numeric>

namespace Galdrimon
{

void RunTasksWithinBudget(const std::vector<uint64_t>& needs, uint64_t budget, const std::function<void(size_t)>& task)
{
    // The pool claims tasks in order: the largest first, so that the small ones fill the
    // room the large ones leave rather than a large one waiting for the room at the end.
    std::vector<size_t> order(needs.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&needs](size_t a, size_t b) { return needs[a] > needs[b]; });
    std::mutex mutex;
    std::condition_variable released;
    uint64_t held = 0;
    size_t running = 0;
    // A waiting task holds nothing, and those running never wait for the waiting ones
    // (the pool runs a job's tasks on the thread that waits for it), so the running ones
    // always end and make room.
    RunTasksInParallel(order.size(), [&](size_t k) {
        const size_t i = order[k];
        const uint64_t need = needs[i];
        {
            std::unique_lock<std::mutex> lock(mutex);
            released.wait(lock, [&] { return running == 0 || (held + need >= held && held + need <= budget); });
            held += need;
            running++;
        }
        struct TRelease
        {
            std::mutex& mutex;
            std::condition_variable& released;
            uint64_t& held;
            size_t& running;
            uint64_t need;
            ~TRelease()
            {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    held -= need;
                    running--;
                }
                released.notify_all();
            }
        } release{mutex, released, held, running, need};
        task(i);
    });
}

} // namespace Galdrimon
