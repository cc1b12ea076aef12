// The framework's navigator: made on a background thread or on demand, and installed with
// the framework's settings.
#include "framework/FrameworkNavigator.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "framework/Framework.h"
#include "framework/navigator/RouteDataChoice.h"

#include <mutex>

namespace Galdrimon
{

namespace
{

// The process-wide slot of a given-up creation. Replacing its content releases the creation
// parked before, which waits for that task to end; a function-local static is destroyed
// (and so waited for) at program exit.
struct TParkingSlot
{
    std::mutex mutex;
    std::future<TNavigatorCreation> parked;
};

TParkingSlot& ParkingSlot()
{
    static TParkingSlot slot;
    return slot;
}

} // namespace

CFrameworkNavigator::~CFrameworkNavigator()
{
    ParkPending();
}

void CFrameworkNavigator::SetPending(std::future<TNavigatorCreation> creation)
{
    ParkPending();
    pending = std::move(creation);
}

void CFrameworkNavigator::ParkPending()
{
    if (!pending.valid())
        return;
    std::future<TNavigatorCreation> previous;
    {
        TParkingSlot& slot = ParkingSlot();
        std::lock_guard<std::mutex> lock(slot.mutex);
        previous = std::move(slot.parked);
        slot.parked = std::move(pending);
    }
    // The creation parked before is released here, outside the lock: it waits for its task.
}

void CFramework::ReadStoredRouteProfiles()
{
    m_storedRouteProfiles = Galdrimon::StoredRouteProfiles(*m_map, TRouterType(m_routerType), m_useStoredRouteData);
    if (!m_storedRouteProfiles.empty() && !m_routeProfiles.empty())
        m_routeProfiles.front() = m_storedRouteProfiles.front();
}

TResult CFramework::CreateNavigatorInBackground()
{
    if (!m_navigator)
        m_navigator = std::make_shared<CFrameworkNavigator>();
    if (m_navigator->navigator)
        return TResult();
    TResult code;
    std::unique_ptr<CFramework> copy = Copy(code, false);
    if (!copy)
        return code;
    // The task keeps the copy's map (and so its databases) alive; the copy itself goes.
    std::shared_ptr<CMap> map = copy->m_map;
    const TRouterType routerType = TRouterType(m_routerType);
    const bool useStored = m_useStoredRouteData;
    m_navigator->SetPending(std::async(std::launch::async, [map, routerType, useStored]() {
        TNavigatorCreation creation;
        creation.code = CatchResult([&] { creation.navigator = std::make_unique<CNavigator>(map, routerType, useStored); });
        return creation;
    }));
    return TResult();
}

CNavigator& CFramework::EnsureNavigator()
{
    if (!m_navigator)
        m_navigator = std::make_shared<CFrameworkNavigator>();
    if (m_navigator->navigator)
        return *m_navigator->navigator;
    std::unique_ptr<CNavigator> made;
    if (m_navigator->pending.valid())
    {
        TNavigatorCreation creation = m_navigator->pending.get();
        if (creation.code)
            throw TResult(creation.code);
        made = std::move(creation.navigator);
    }
    else
        made = std::make_unique<CNavigator>(m_map, TRouterType(m_routerType), m_useStoredRouteData);
    made->SetMap(m_map);
    made->SetObserver(this);
    if (!m_routeProfiles.empty())
    {
        made->SetMainRouteProfile(m_routeProfiles.front());
        for (size_t i = 1; i < m_routeProfiles.size(); i++)
            made->AddRoute(m_routeProfiles[i]);
    }
    made->SetLocale(m_locale);
    TNavigatorParam param = made->Parameters();
    param.NavigationEnabled = m_navigationEnabled;
    made->SetParameters(param);
    m_navigator->navigator = std::move(made);
    return *m_navigator->navigator;
}

void CFramework::SetLocale(const char* locale)
{
    m_locale = locale ? locale : "";
    *m_legendLocale = m_locale;
    if (m_navigator && m_navigator->navigator)
        m_navigator->navigator->SetLocale(m_locale);
}

} // namespace Galdrimon
