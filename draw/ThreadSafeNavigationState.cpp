/*
 * Setters replace fields of one shared record through Change, which also counts the update, while
 * readers copy out under the same mutex and leave the count alone.
 */
#include "draw/ThreadSafeNavigationState.h"

#include "routing/Route.h"

namespace Galdrimon
{

void CThreadSafeNavigationState::SetRoute(const CRoute* route)
{
    // Read before Change takes the mutex, so no route code runs under it.
    const TRouteProfile profile = route ? route->Profile() : TRouteProfile(TRouteProfile::KCar);
    Change([&] { m_record.profile = profile; });
}

void CThreadSafeNavigationState::SetState(int32_t state)
{
    Change([&] { m_record.state = state; });
}

void CThreadSafeNavigationState::SetTurns(const TTurnInstruction& first, const TTurnInstruction* second,
                                          const TTurnInstruction* continuation)
{
    // One change for all three turns: no reader sees a mix of old and new, and a null clears the
    // earlier turn.
    Change([&] {
        m_record.current = first;
        m_record.next = second ? *second : TTurnInstruction();
        m_record.continuation = continuation ? *continuation : TTurnInstruction();
    });
}

void CThreadSafeNavigationState::SetText(const MString& text)
{
    // If this copy throws, neither state nor count has changed.
    CString copy(text);
    Change([&] { m_record.text = std::move(copy); });
}

CString CThreadSafeNavigationState::Text() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The result is copied before the lock is released.
    return m_record.text;
}

void CThreadSafeNavigationState::Get(TNavigationStateRecord& record) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record = m_record;
}

void CThreadSafeNavigationState::Set(const TNavigationStateRecord& record)
{
    Change([&] { m_record = record; });
}

} // namespace Galdrimon
