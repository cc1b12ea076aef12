#include "base/ThreadPool.h"

#include "platform/Allocator.h"
#include "platform/HardwareThreads.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <system_error>

namespace Galdrimon
{

CThreadPool& CThreadPool::Shared()
{
    // Never destroyed: joining at exit would wait on threads that a forked child (a death
    // test, for one) does not have. Blocked workers end with the process.
    static CThreadPool* const pool = [] {
        auto* made = new CThreadPool;
        pthread_atfork(nullptr, nullptr, [] { Shared().ForgetWorkersAfterFork(); });
        return made;
    }();
    return *pool;
}

void CThreadPool::ForgetWorkersAfterFork()
{
    // Only the forking thread lives on in the child: let go of the handles of the others
    // without joining them (they are never destroyed) and start afresh, with locks that no
    // vanished thread can hold.
    new std::vector<std::thread>(std::move(m_workers));
    m_workers.clear();
    m_starting = 0;
    m_sleeping = 0;
    m_waking = false;
    new (&m_queue) std::deque<std::shared_ptr<TJob>>();
    new (&m_mutex) std::mutex();
    new (&m_wake) std::condition_variable();
    new (&m_started) std::condition_variable();
}

CThreadPool::CThreadPool() = default;

CThreadPool::~CThreadPool()
{
    {
        std::unique_lock lock(m_mutex);
        m_started.wait(lock, [this] { return m_starting == 0; });
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

uint32_t CThreadPool::Size() const
{
    const uint32_t size = m_size.load();
    return size ? size : Platform::HardwareThreadCount();
}

void CThreadPool::SetSize(uint32_t size) { m_size.store(size); }

void CThreadPool::StartWorkers()
{
    std::lock_guard lock(m_mutex);
    const uint32_t wanted = Size() - 1;
    if (m_workers.size() + m_starting >= wanted)
        return;
    // Starting a thread costs the starting one a fraction of a millisecond: the first new
    // worker starts the others, and the caller goes on at once.
    const uint32_t more = wanted - uint32_t(m_workers.size()) - m_starting - 1;
    try
    {
        m_starting += more;
        m_workers.emplace_back([this, more] {
            // Its heap first: starting the others allocates.
            Platform::StartThreadHeap();
            StartMoreWorkers(more);
            WorkerLoop(false);
        });
    }
    catch (const std::system_error&)
    {
        m_starting -= more;
    }
}

void CThreadPool::StartMoreWorkers(uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
    {
        std::thread worker;
        try
        {
            worker = std::thread([this] { WorkerLoop(); });
        }
        catch (const std::system_error&)
        {
            // The rest are left to the jobs that need them (AddWorkers).
            std::lock_guard lock(m_mutex);
            m_starting -= count - i;
            m_started.notify_all();
            return;
        }
        std::lock_guard lock(m_mutex);
        m_workers.push_back(std::move(worker));
        m_starting--;
        m_started.notify_all();
    }
}

void CThreadPool::AddWorkers(uint32_t wanted)
{
    // Called with m_mutex held. Workers being started by StartWorkers count as there. A
    // worker that cannot be started leaves more of the work to the waiting thread; the job
    // still completes.
    while (m_workers.size() + m_starting < wanted)
    {
        try
        {
            m_workers.emplace_back([this] { WorkerLoop(); });
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
}

std::shared_ptr<CThreadPool::TJob> CThreadPool::Start(size_t count, std::function<void(size_t)> task,
                                                     uint32_t maxThreads)
{
    auto job = MakeJob(count, std::move(task), maxThreads);
    Queue(job);
    return job;
}

std::shared_ptr<CThreadPool::TJob> CThreadPool::MakeJob(size_t count, std::function<void(size_t)> task,
                                                       uint32_t maxThreads) const
{
    const uint32_t size = maxThreads ? std::min(maxThreads, Size()) : Size();
    const uint32_t helpers = uint32_t(std::min<size_t>(size - 1, count > 0 ? count - 1 : 0));
    return std::make_shared<TJob>(count, std::move(task), helpers);
}

std::shared_ptr<CThreadPool::TJob> CThreadPool::StartAhead(size_t count, std::function<void(size_t)> task,
                                                          uint32_t maxThreads)
{
    auto job = MakeJob(count, std::move(task), maxThreads);
    Queue(job, true);
    return job;
}

std::shared_ptr<CThreadPool::TJob> CThreadPool::StartInBackground(std::function<void()> task, bool ahead)
{
    // Unlike a job of one task from Start, which has no helper, this one is queued for a
    // worker whenever the pool has more than one thread.
    auto job = std::make_shared<TJob>(1, [task = std::move(task)](size_t) { task(); }, Size() > 1 ? 1 : 0);
    Queue(job, ahead);
    return job;
}

void CThreadPool::Queue(const std::shared_ptr<TJob>& job, bool ahead)
{
    if (job->m_helpers == 0)
        return;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        AddWorkers(job->m_helpers);
        if (ahead)
            m_queue.push_front(job);
        else
            m_queue.push_back(job);
        wake = WakeOne();
    }
    // One worker is woken here, unless one is already on its way (WakeOne); each worker
    // that takes a job wakes the next while work is queued (WorkerLoop), so the starting
    // thread, often the one everything waits for, does not pay for waking them all.
    if (wake)
        m_wake.notify_one();
}

bool CThreadPool::WakeOne()
{
    // A worker woken and not yet back from its wait takes the front job and wakes the next
    // while more is queued: another wake meanwhile is of no use, and the C library's signal
    // then often waits until that worker has left the wait (on a virtual machine a wake takes
    // about a fifth of a millisecond) or for the condition's own lock, or hands the processor
    // to the woken thread. In a profile of a large PBF input's ways, the reading thread, which
    // starts a job per batch of rules and which the other threads wait for, was off its
    // processor in such signals for about a quarter of the ways' time.
    if (m_waking || m_sleeping == 0)
        return false;
    m_waking = true;
    return true;
}

void CThreadPool::Work(TJob& job)
{
    while (WorkOnce(job))
    {
    }
}

bool CThreadPool::WorkOnce(TJob& job)
{
    // A claim past the end leaves m_next beyond the count, which every claim checks.
    if (job.m_next.load(std::memory_order_relaxed) >= job.m_count)
        return false;
    const size_t index = job.m_next.fetch_add(1);
    if (index >= job.m_count)
        return false;
    std::exception_ptr failure;
    try
    {
        job.m_task(index);
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    std::lock_guard lock(job.m_mutex);
    if (failure && index < job.m_failedIndex)
    {
        job.m_failedIndex = index;
        job.m_failure = failure;
    }
    if (++job.m_done == job.m_count)
        job.m_finished.notify_all();
    return true;
}

void CThreadPool::WorkerLoop(bool startHeap)
{
    // A thread's first allocation sets up the allocator's memory for that thread (on some
    // systems a fresh heap whose first page is faulted in): done at once, before any task
    // waits on this worker.
    if (startHeap)
        Platform::StartThreadHeap();
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        while (!m_stop && m_queue.empty())
        {
            m_sleeping++;
            m_wake.wait(lock);
            m_sleeping--;
            // Whichever worker comes back first answers the wake under way.
            m_waking = false;
        }
        if (m_stop)
            return;
        std::shared_ptr<TJob> job = m_queue.front();
        // The job leaves the queue when its last helper joins or its tasks are all claimed.
        if (--job->m_helpers == 0 || job->m_next.load() >= job->m_count)
            m_queue.pop_front();
        const bool more = !m_queue.empty() && WakeOne();
        lock.unlock();
        if (more)
            m_wake.notify_one();
        Work(*job);
        job.reset();
        lock.lock();
    }
}

void CThreadPool::Wait(TJob& job)
{
    Work(job);
    {
        std::unique_lock lock(job.m_mutex);
        job.m_finished.wait(lock, [&job] { return job.m_done == job.m_count; });
    }
    {
        // Take a job that was finished without its helpers out of the queue.
        std::lock_guard lock(m_mutex);
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
            if (it->get() == &job)
            {
                m_queue.erase(it);
                break;
            }
    }
    if (job.m_failure)
        std::rethrow_exception(job.m_failure);
}

void CThreadPool::WaitQuietly(const std::shared_ptr<TJob>& job) noexcept
{
    if (!job)
        return;
    try
    {
        Wait(*job);
    }
    catch (...)
    {
    }
}

void CThreadPool::Run(size_t count, std::function<void(size_t)> task)
{
    std::shared_ptr<TJob> job = Start(count, std::move(task));
    Wait(*job);
}

} // namespace Galdrimon
