#include "base/BackgroundTask.h"

#include <utility>

namespace Galdrimon
{

TBackgroundTask::~TBackgroundTask()
{
    try
    {
        Wait();
    }
    catch (...)
    {
    }
}

void TBackgroundTask::Start(std::function<void()> task, bool ahead)
{
    // One task at a time: one still running from before is waited for first, rather than
    // left for nobody to wait for.
    Wait();
    if (CThreadPool::Shared().Size() < 2)
    {
        task();
        return;
    }
    m_job = CThreadPool::Shared().StartInBackground(std::move(task), ahead);
}

void TBackgroundTask::Wait()
{
    if (!m_job)
        return;
    const std::shared_ptr<CThreadPool::TJob> running = std::move(m_job);
    CThreadPool::Shared().Wait(*running);
}

} // namespace Galdrimon
