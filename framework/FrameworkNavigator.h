// CFrameworkNavigator: a framework's navigator and the creation of one still running on a
// background thread. A pending creation is never waited for when it is given up: it is
// parked in a slot shared by the whole process, whose previous occupant is then released
// (which waits for its task); the slot is emptied at program exit.
#pragma once

#include "framework/navigator/Navigator.h"

#include <cstdint>
#include <future>
#include <memory>

namespace Galdrimon
{

// What a background creation yields: 0 and the navigator, or the failure code and none.
struct TNavigatorCreation
{
    uint32_t code = 0;
    std::unique_ptr<CNavigator> navigator;
};

class CFrameworkNavigator
{
public:
    CFrameworkNavigator() = default;
    // Parks a pending creation rather than waiting for it.
    ~CFrameworkNavigator();
    CFrameworkNavigator(const CFrameworkNavigator&) = delete;
    CFrameworkNavigator& operator=(const CFrameworkNavigator&) = delete;

    // Makes the creation pending, parking the one pending before.
    void SetPending(std::future<TNavigatorCreation> creation);
    // Parks the pending creation, if any.
    void ParkPending();

    std::unique_ptr<CNavigator> navigator;
    std::future<TNavigatorCreation> pending;
};

} // namespace Galdrimon
