// The assembly of a found path into a route: every router appends its path arc by arc as
// segments with their turns, merging an arc into the previous segment where the road
// simply continues.
#pragma once

#include "base/String.h"

#include <cstdint>

namespace Galdrimon
{

class CRoute;
class TContour;
struct TJunction;

/*
Appends one arc (its points in travel order, at least two, else nothing happens) to the
route as a segment whose turn comes from the junction record and the directions at the
junction. The turn is marked as a plain continuation where the road goes on; roundabout
entries, passages and exits are marked and the exits numbered back to the entry; a segment
that continues the same road (one choice, same road word, speed limit, name, reference and
section) is merged into the previous one. The first segment keeps a default turn that does
not continue. time is without the junction's turn time, which is added.
*/
void AddSegment(CRoute& route, const TJunction& junction, const CString& junctionName, const CString& junctionRef,
                const TContour& arcPoints, const CString& name, const CString& ref, uint32_t roadWord,
                double speedLimit, double distance, double time, int32_t section, bool restricted);

/*
Ends a leg that AddSegment appended as the route's segments of the given section: a turn at a
junction within 5 metres of the leg's start point (after its first segment) or of its end
point (before its last segment) takes no time. The point stands at the junction: A*'s
attaching takes such a point to the junction itself, where a route starts or ends without
turning, and every router times the same path alike.
*/
void EndLeg(CRoute& route, int32_t section);
// The metres within which EndLeg takes a route point to stand at a junction.
constexpr double KPointAtJunctionMetres = 5;

} // namespace Galdrimon
