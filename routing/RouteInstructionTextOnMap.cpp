// CRoute::InstructionsAsText over a map: the map's dictionary for abbreviating road names,
// and the map's pushpins and addresses for describing the start, the end and leg starts.
#include "routing/Route.h"
#include "routing/RoutingMap.h"

#include <string>

namespace Galdrimon
{

// Defined with the other route positions (RoutePosition.cpp).
CString DescribeRoutePoint(const Router::MRoutingMap& map, const std::string& language, const TPoint& point);

CString CRoute::InstructionsAsText(const Router::MRoutingMap& map, const char* language, bool metric,
                                   bool abbreviate) const
{
    const std::string code = language ? language : "";
    return InstructionsAsText(abbreviate ? map.Abbreviations(code) : nullptr, language, metric, abbreviate,
                              [&](const TPoint& point) { return DescribeRoutePoint(map, code, point); });
}

} // namespace Galdrimon
