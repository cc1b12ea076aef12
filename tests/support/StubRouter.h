// A router of no table: its search finds the empty path and adds nothing to a route, for tests
// of what the base router does around a router's own operations.
#pragma once

#include "routing/Route.h"
#include "routing/Router.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Galdrimon::Test
{

class CStubRouter : public Router::CRouter
{
public:
    explicit CStubRouter(const Router::MRoutingMap& map, int32_t type = KTypeAStar, bool dynamic = false)
        : CRouter(map), m_type(type), m_dynamic(dynamic)
    {
    }
    int32_t Type() const override { return m_type; }
    int64_t SearchPath(const TRoutePoint&, const TRoutePoint&, uint32_t, uint64_t*, std::array<uint8_t, 32>*) override
    {
        return 0;
    }
    void AppendSearchedPath(CRoute&) override {}
    void AppendSearchedGeometry(MWritableContour&, std::vector<Router::TArcKey>*) override {}
    void ResetSearch(const TRoutePoint&, const TRoutePoint&, uint32_t) override {}
    bool ProfileIsChangeable() const override { return true; }
    bool SupportsDynamicRouting() const override { return m_dynamic; }
    int32_t DrivingSide() const override { return 2; }

private:
    int32_t m_type;
    bool m_dynamic;
};

} // namespace Galdrimon::Test
