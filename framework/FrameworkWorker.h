// CFrameworkWorker: a framework copy that runs requests on a thread of its own. Requests
// are queued at the back and run from the front, one at a time, each on the copy; a
// request's callback is called on the worker's thread.
//
// Destroying the worker sets its stop flag and joins the thread: the request running then
// finishes, the requests still queued are destroyed unrun. Destroying the owner of a worker
// from one of the worker's own requests is not supported (the thread would join itself).
#pragma once

#include "base/Result.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Galdrimon
{

class CFramework;

class CFrameworkWorker
{
public:
    // One piece of work on the framework copy, its callback included.
    using TRequest = std::function<void(CFramework& framework)>;

    // Starts the thread over the copy (not null).
    explicit CFrameworkWorker(std::unique_ptr<CFramework> framework);
    ~CFrameworkWorker();
    CFrameworkWorker(const CFrameworkWorker&) = delete;
    CFrameworkWorker& operator=(const CFrameworkWorker&) = delete;

    // Queues the request; with discardWaiting the requests not yet started go first,
    // unanswered.
    void Add(TRequest request, bool discardWaiting = false);
    // The number of requests waiting.
    size_t Waiting();

private:
    void Run();

    std::unique_ptr<CFramework> m_framework;
    std::deque<TRequest> m_queue;
    std::mutex m_mutex;
    std::thread m_thread;
    std::condition_variable m_condition;
    bool m_stop = false;
};

// A worker over a copy of the framework made with the clone flag set; none, with the
// copy's code, when the copy fails.
std::unique_ptr<CFrameworkWorker> CreateFrameworkWorker(TResult& code, const CFramework& framework);

} // namespace Galdrimon
