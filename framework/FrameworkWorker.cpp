#include "framework/FrameworkWorker.h"

#include "framework/Framework.h"

namespace Galdrimon
{

CFrameworkWorker::CFrameworkWorker(std::unique_ptr<CFramework> framework) : m_framework(std::move(framework))
{
    if (!m_framework)
        throw TResult(KErrorInvalidArgument);
    m_thread = std::thread([this] { Run(); });
}

CFrameworkWorker::~CFrameworkWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_condition.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void CFrameworkWorker::Add(TRequest request, bool discardWaiting)
{
    std::deque<TRequest> discarded;
    {
        std::lock_guard lock(m_mutex);
        if (discardWaiting)
            discarded.swap(m_queue);
        m_queue.push_back(std::move(request));
    }
    m_condition.notify_one();
    // The discarded requests are destroyed here, outside the lock.
}

size_t CFrameworkWorker::Waiting()
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void CFrameworkWorker::Run()
{
    for (;;)
    {
        TRequest request;
        {
            std::unique_lock lock(m_mutex);
            m_condition.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            request = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // A request handles the failures of its own work; whatever still escapes it (a
        // callback that throws, memory running out while a result is handed over) ends
        // only that request, never the thread or the process.
        try
        {
            request(*m_framework);
        }
        catch (...)
        {
        }
    }
}

std::unique_ptr<CFrameworkWorker> CreateFrameworkWorker(TResult& code, const CFramework& framework)
{
    std::unique_ptr<CFramework> copy = framework.Copy(code, true);
    if (!copy)
        return nullptr;
    std::unique_ptr<CFrameworkWorker> worker;
    code = CatchResult([&] { worker = std::make_unique<CFrameworkWorker>(std::move(copy)); });
    return worker;
}

} // namespace Galdrimon
