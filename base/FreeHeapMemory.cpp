#include "base/FreeHeapMemory.h"

#include "base/ThreadPool.h"
#include "platform/Allocator.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Galdrimon
{

void ReturnFreeMemoryOfEveryHeap() noexcept
{
    Platform::ReturnFreeHeapMemory();
    try
    {
        CThreadPool& pool = CThreadPool::Shared();
        const uint32_t threads = pool.Size();
        if (threads < 2)
            return;
        // One task a thread: each waits until all have begun, so that no thread takes two and
        // every idle one trims its own heap (a worker woken late on a loaded machine would
        // otherwise find its task taken by a thread done with its own).
        std::mutex mutex;
        std::condition_variable begun;
        uint32_t arrived = 0;
        Platform::KeepHeapRoom(false);
        struct TRoomKept
        {
            ~TRoomKept() { Platform::KeepHeapRoom(true); }
        } roomKept;
        pool.Run(threads, [&](size_t) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (++arrived == threads)
                    begun.notify_all();
                else
                    begun.wait_for(lock, std::chrono::milliseconds(20), [&] { return arrived == threads; });
            }
            Platform::ReturnThreadHeapTop();
        });
    }
    catch (...)
    {
        // Only a saving: what could not be given back stays in the heaps.
    }
}

void ReleaseAndReturnFreeMemory(void (*release)(void*), void* context) noexcept
{
    Platform::KeepHeapRoom(false);
    release(context);
    Platform::KeepHeapRoom(true);
    Platform::ReturnFreeHeapMemory();
}

} // namespace Galdrimon
