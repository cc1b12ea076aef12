// CThreadSafeNavigationState: what a turn-instruction legend shows, carried from the
// navigator's thread to the thread that draws the map - the navigator's state code, the
// route profile, the current, next and continuation turns and an instruction text. Shared
// by a legend, the map's notices and the framework. Every change increments a counter, so
// a notice can tell when it must draw again.
//
// Threads: every setter and reader takes the holder's mutex; ChangeCount reads the counter
// without it (a reader that sees it unchanged draws nothing new, one that sees it changed
// then copies the state under the mutex). No other lock is taken while it is held.
#pragma once

#include "base/String.h"
#include "routing/RouteProfile.h"
#include "routing/TurnInstruction.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Galdrimon
{

class CRoute;

// A copy of the whole state.
struct TNavigationStateRecord
{
    // The navigator's state code (TNavigationState); a turn legend draws a diagram at 2.
    int32_t state = 0;
    TRouteProfile profile;
    TTurnInstruction current;
    TTurnInstruction next;
    TTurnInstruction continuation;
    CString text;
};

class CThreadSafeNavigationState
{
public:
    // State 0, the car profile, default turns, no text, counter 0.
    CThreadSafeNavigationState() = default;
    CThreadSafeNavigationState(const CThreadSafeNavigationState&) = delete;
    CThreadSafeNavigationState& operator=(const CThreadSafeNavigationState&) = delete;

    // The route's profile, or the car profile without a route.
    void SetRoute(const CRoute* route);
    void SetState(int32_t state);
    // The current turn; the next and continuation turns, or default turns for null.
    void SetTurns(const TTurnInstruction& first, const TTurnInstruction* second, const TTurnInstruction* continuation);
    void SetText(const MString& text);
    CString Text() const;
    // Copies every field.
    void Get(TNavigationStateRecord& record) const;
    // Sets every field from the record (a copied legend takes its source's state).
    void Set(const TNavigationStateRecord& record);
    int32_t ChangeCount() const { return m_changes.load(std::memory_order_acquire); }

private:
    // Runs the change under the mutex and counts it before the mutex is released.
    template <typename F> void Change(F&& change)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        change();
        m_changes.fetch_add(1, std::memory_order_acq_rel);
    }

    mutable std::mutex m_mutex;
    TNavigationStateRecord m_record;
    std::atomic<int32_t> m_changes{0};
};

} // namespace Galdrimon
