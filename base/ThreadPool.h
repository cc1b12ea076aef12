// One pool of worker threads for a whole run: every parallel step of the compiler and the
// importers hands its tasks to this pool instead of starting threads of its own.
//
// A job is a number of tasks task(0) .. task(count - 1). The thread that waits for a job
// runs its tasks too, so a job makes progress without any free worker and a task may start
// and wait for jobs of its own. At most Size() threads (the waiting one included) work on
// one job at a time; with a size of 1 every task runs on the waiting thread, in order.
//
// Thread use: Start, Wait and Run may be called from any thread, also from inside a task.
// SetSize takes effect for jobs started afterwards.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Galdrimon
{

class CThreadPool
{
public:
    // A started job; Wait on it before it is destroyed.
    class TJob;

    // The process's pool (made on first use).
    static CThreadPool& Shared();

    CThreadPool();
    // Joins the workers; no job may be running.
    ~CThreadPool();
    CThreadPool(const CThreadPool&) = delete;
    CThreadPool& operator=(const CThreadPool&) = delete;

    // The threads a job uses: the size set by SetSize, else the hardware thread count
    // (Platform::HardwareThreadCount); at least 1.
    uint32_t Size() const;
    // Sets the size of later jobs; 0 returns to the hardware thread count. For tests and
    // measurements.
    void SetSize(uint32_t size);
    // Starts the workers a job of Size() threads uses now, rather than when jobs first need
    // them: a program that knows it will use them all lets them start (and make their first
    // allocation) while it prepares its work. Returns at once: the first new worker starts
    // the others.
    void StartWorkers();

    // Starts task(i) for every i in [0, count) and returns at once. The task is kept in the
    // job; the caller keeps whatever it refers to alive until Wait returns. maxThreads, when
    // not 0, lowers the number of threads that work on the job (the waiting one included).
    std::shared_ptr<TJob> Start(size_t count, std::function<void(size_t)> task, uint32_t maxThreads = 0);
    // As Start, but the workers take the job before any queued earlier: for short work that
    // a busy thread will soon wait for.
    std::shared_ptr<TJob> StartAhead(size_t count, std::function<void(size_t)> task, uint32_t maxThreads = 0);
    // Runs the job's unclaimed tasks on this thread, waits for the others, then rethrows the
    // exception of the lowest-numbered task that threw, if any.
    void Wait(TJob& job);
    // Waits for the job, when there is one, dropping any exception of its tasks: for a job
    // still running while a failure unwinds the scope whose data its tasks refer to.
    void WaitQuietly(const std::shared_ptr<TJob>& job) noexcept;
    // Kept beside jobs whose tasks refer to data of the scope: when it goes, it waits quietly
    // for each job it points at, so that a failure unwinding the scope frees nothing those
    // tasks still use.
    class TJobsWaitedOnExit
    {
    public:
        TJobsWaitedOnExit(CThreadPool& pool, std::initializer_list<std::shared_ptr<TJob>*> jobs)
            : m_pool(pool), m_jobs(jobs)
        {
        }
        ~TJobsWaitedOnExit()
        {
            for (const std::shared_ptr<TJob>* job : m_jobs)
                m_pool.WaitQuietly(*job);
        }
        TJobsWaitedOnExit(const TJobsWaitedOnExit&) = delete;
        TJobsWaitedOnExit& operator=(const TJobsWaitedOnExit&) = delete;

    private:
        CThreadPool& m_pool;
        std::vector<std::shared_ptr<TJob>*> m_jobs;
    };
    // Starts one task for a worker to run while the calling thread goes on (Start leaves a
    // job of one task to the thread that waits for it); with a pool of one thread it runs
    // when waited for. Wait for it as for any job. ahead: the workers take it before any job
    // queued earlier, as with StartAhead.
    std::shared_ptr<TJob> StartInBackground(std::function<void()> task, bool ahead = false);
    // Start and Wait.
    void Run(size_t count, std::function<void(size_t)> task);
    // Runs one unclaimed task of the job on this thread, if one is left; returns whether it
    // did. Never waits for the tasks of others, and never throws: a task's exception is kept
    // for Wait.
    static bool WorkOnce(TJob& job);

private:
    // startHeap: the thread has not yet set up its heap (Platform::StartThreadHeap).
    void WorkerLoop(bool startHeap = true);
    // Runs unclaimed tasks of the job until none is left.
    static void Work(TJob& job);
    void AddWorkers(uint32_t wanted);
    // Run by the first worker of StartWorkers: starts count more.
    void StartMoreWorkers(uint32_t count);
    // Hands a job with helpers to the workers.
    void Queue(const std::shared_ptr<TJob>& job, bool ahead = false);
    // Called with m_mutex held, work being queued: whether to wake a sleeping worker (then
    // counted as under way until a worker is back from its wait).
    bool WakeOne();
    // A job of count tasks with the helpers that Size() and maxThreads allow.
    std::shared_ptr<TJob> MakeJob(size_t count, std::function<void(size_t)> task, uint32_t maxThreads) const;
    // In the child of a fork: the workers are gone.
    void ForgetWorkersAfterFork();

    std::atomic<uint32_t> m_size{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<TJob>> m_queue;
    std::vector<std::thread> m_workers;
    // Workers waiting for work, and whether one of them has been woken and is not yet back.
    uint32_t m_sleeping = 0;
    bool m_waking = false;
    // Workers that StartWorkers has promised and not yet started.
    uint32_t m_starting = 0;
    std::condition_variable m_started;
    bool m_stop = false;
};

class CThreadPool::TJob
{
public:
    TJob(size_t count, std::function<void(size_t)> task, uint32_t helpers) :
        m_task(std::move(task)), m_count(count), m_helpers(helpers)
    {
    }

private:
    friend class CThreadPool;

    std::function<void(size_t)> m_task;
    const size_t m_count;
    // Workers that may still join (the waiting thread not counted).
    uint32_t m_helpers;
    std::atomic<size_t> m_next{0};
    std::mutex m_mutex;
    std::condition_variable m_finished;
    size_t m_done = 0;
    size_t m_failedIndex = SIZE_MAX;
    std::exception_ptr m_failure;
};

// Calls work(i) for every i in [0, count), on the shared pool in runs of perTask items (each
// item handled by one task, in increasing order within its run), or on this thread when
// there is only one run.
template <class F>
void ForEachInRuns(size_t count, size_t perTask, const F& work)
{
    const size_t tasks = (count + perTask - 1) / perTask;
    const auto run = [&](size_t task) {
        const size_t stop = count < (task + 1) * perTask ? count : (task + 1) * perTask;
        for (size_t i = task * perTask; i < stop; i++)
            work(i);
    };
    if (tasks > 1)
        CThreadPool::Shared().Run(tasks, run);
    else if (tasks == 1)
        run(0);
}

} // namespace Galdrimon
