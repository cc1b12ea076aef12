// One task run on a worker of the shared thread pool while the thread that starts it goes
// on.
#pragma once

#include "base/ThreadPool.h"

#include <functional>
#include <memory>

namespace Galdrimon
{

// Wait gives the task's failure, if any. The task is waited for when the object goes (its
// failure then dropped).
class TBackgroundTask
{
public:
    TBackgroundTask() = default;
    TBackgroundTask(const TBackgroundTask&) = delete;
    TBackgroundTask& operator=(const TBackgroundTask&) = delete;
    ~TBackgroundTask();
    // Starts the task on the pool; with a pool of one thread, runs it at once, and its failure
    // is thrown from here. A task started before and not yet waited for is waited for first
    // (its failure thrown from here).
    // ahead: queued for the workers before the pool's earlier jobs (CThreadPool::StartAhead),
    // for a task that the starting thread will soon wait for.
    void Start(std::function<void()> task, bool ahead = false);
    void Wait();

private:
    std::shared_ptr<CThreadPool::TJob> m_job;
};

} // namespace Galdrimon
