// CRoute::InstructionsAsText over a map: the map's dictionary for abbreviating road names,
// and the map's pushpins and addresses for describing the start, the end and leg starts.
#include "routing/Route.h"
#include "routing/RoutePosition.h"
#include "routing/RoutingMap.h"

#include <string>

namespace Galdrimon
{

CString CRoute::InstructionsAsText(const Router::MRoutingMap& map, const char* language, bool metric,
                                   bool abbreviate) const
{
    const std::string code = language ? language : "";
    return InstructionsAsText(abbreviate ? map.Abbreviations(code) : nullptr, language, metric, abbreviate,
                              [&](const TPoint& point) { return DescribeRoutePoint(map, code, point); });
}

} // namespace Galdrimon
