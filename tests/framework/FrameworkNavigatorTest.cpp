// The framework's navigator: made on a background thread or on demand, installed with the
// framework as its observer, and given up without waiting when the framework goes first.
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "framework/navigator/Navigator.h"
#include "support/ThrownCode.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

TEST(FrameworkNavigator, BackgroundCreationTwiceThenInstalledWithTheFrameworksSettings)
{
    std::unique_ptr<CFramework> framework = Galdrimon::Test::MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    // A map compiled without route data stores no profiles.
    EXPECT_TRUE(framework->StoredRouteProfiles().empty());
    EXPECT_EQ(framework->CreateNavigatorInBackground().Code(), 0u);
    EXPECT_EQ(framework->CreateNavigatorInBackground().Code(), 0u);
    CNavigator& navigator = framework->EnsureNavigator();
    EXPECT_EQ(&framework->EnsureNavigator(), &navigator);
    EXPECT_EQ(navigator.Map(), framework->Map());
    // Installed: a third request changes nothing.
    EXPECT_EQ(framework->CreateNavigatorInBackground().Code(), 0u);
    EXPECT_EQ(&framework->EnsureNavigator(), &navigator);

    // The navigator built on the copy's map routes, and tells the framework.
    TRoutePoint a, b;
    double x = 7.4165, y = 43.7290;
    framework->Map()->ConvertPoint(x, y, 0, 2);
    a.point = TPoint(int32_t(x), int32_t(y));
    x = 7.4250, y = 43.7380;
    framework->Map()->ConvertPoint(x, y, 0, 2);
    b.point = TPoint(int32_t(x), int32_t(y));
    navigator.SetWaypoints({a, b});
    EXPECT_EQ(framework->NavigationState(), TNavigationState::NoPosition);
    EXPECT_EQ(navigator.RouteCount(), 1u);

    // A change of maps drops the navigator; the next one starts without a route.
    ASSERT_EQ(framework->CreateWritableMap(0, CString("notes")).Code(), 0u);
    EXPECT_EQ(framework->EnsureNavigator().RouteCount(), 0u);
}

TEST(FrameworkNavigator, DestroyedRightAfterBackgroundCreationAndNoRouteData)
{
    // Many rounds, for ThreadSanitizer builds to see the creations overlap the destruction.
    for (int round = 0; round < 100; round++)
    {
        TResult code;
        std::unique_ptr<CFramework> framework = Galdrimon::Test::SmallFramework(code);
        ASSERT_TRUE(framework) << code.Code();
        EXPECT_EQ(framework->CreateNavigatorInBackground().Code(), 0u);
        // The small map has no roads: the failure comes when the navigator is needed. In the
        // other rounds the framework goes while its creation may still run.
        if (round == 0)
        {
            EXPECT_EQ(Galdrimon::Test::ThrownCode([&] { framework->EnsureNavigator(); }), 6u);
        }
    }
}

} // namespace
} // namespace Galdrimon
