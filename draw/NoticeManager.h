// CNoticeManager: the notices drawn over a map, shared between the views that show them,
// under a mutex of their own. Keys: 1 copyright, 2 legend, 3 scale bar, 4 turn instructions.
//
// Threads: every operation holds the mutex for its whole duration, including the notices'
// Draw calls made by ForEach; the mutex is not recursive, so a function given to ForEach must
// not call back into the manager. Maps sharing a manager may draw from different threads.
#pragma once

#include "draw/Notice.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Galdrimon
{

class CLegend;
struct TNoticePlacement;

enum : int32_t
{
    KNoticeCopyright = 1,
    KNoticeLegend = 2,
    KNoticeScaleBar = 3,
    KNoticeTurnInstructions = 4
};

class CNoticeManager
{
public:
    CNoticeManager() = default;
    virtual ~CNoticeManager();
    CNoticeManager(const CNoticeManager&) = delete;
    CNoticeManager& operator=(const CNoticeManager&) = delete;

    // Calls the function on every enabled notice of the drawing class, in key order.
    void ForEach(const std::function<void(CNotice& notice)>& function, uint8_t drawingClass);
    // An empty text removes the copyright notice; otherwise a new one takes its place,
    // keeping the enabled flag and drawing class of the one it replaces.
    void SetCopyright(const MString& text);
    // The notice of a legend: kind 0 the legend, 1 the scale bar, 2 the turn instructions
    // (any other kind the legend). A null legend removes the notice. A new notice keeps the
    // enabled flag and drawing class of the one it replaces, and its legend takes over that
    // notice's navigation state. width is the legend's sample width in the unit.
    void SetNotice(std::shared_ptr<CLegend> legend, double width, const std::string& unit,
                   const TNoticePlacement& placement, int32_t kind);
    // Sets the enabled flag of the notice at the key; nothing when there is none.
    void Enable(int32_t key, bool on);
    void EnableAll(bool on);
    // Drawing class 1 (true) or 0 for every notice.
    void SetDrawnWithMap(bool on);
    // The number of notices, read without the mutex.
    size_t Count() const { return m_count.load(std::memory_order_relaxed); }

    // Taken by every notice operation, drawing included.
    std::mutex& Mutex() { return m_mutex; }

private:
    // Puts the notice at the key (null removes it); the caller holds the mutex.
    void Replace(int32_t key, std::unique_ptr<CNotice> notice);

    std::mutex m_mutex;
    std::map<int32_t, std::unique_ptr<CNotice>> m_notices;
    std::atomic<size_t> m_count{0};
};

} // namespace Galdrimon
