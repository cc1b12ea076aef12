// The rule by which every router joins a route point to a road.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Galdrimon
{

// Whether a road of these route flags is a ferry, which no route point joins: a ferry is
// boarded at its quays, from the roads that lead there.
constexpr bool IsFerryRoad(uint32_t routeFlags)
{
    return (routeFlags & 0x1F) == 14 || (routeFlags & 0x1F) == 15;
}

// A road reaching fewer nodes than this over the roads a vehicle may use lies on a small
// island: a few open roads (a private estate's inner streets, a quay behind a barrier) that
// reach the rest only over roads closed to the vehicle.
constexpr size_t KSmallIslandNodes = 64;

// Roads at most this much farther from a point than the nearest are as near (metres): a few
// centimetres, which the map's whole units may put either way. Another road as near as the one
// a point joins is tried where that road leaves no route: a bridge over a road at the point
// where it crosses, a tunnel under one; a road a metre off is another road, not the one the
// point was put on.
constexpr double KAsNearMetres = 0.05;

// Which route points of a search join the next road near them (JoinedRoad's next) rather than
// the one they would join, and which have another road as near (asNear: a point the joining
// did not note may have one).
struct TNextRoads
{
    bool start = false;
    bool end = false;
    bool asNear[2] = {false, false};
    bool At(bool isStart) const { return isStart ? start : end; }
};

/*
The road a route point joins, as an index among the candidate roads found within reach of it:
the nearest road the vehicle may use (never a ferry: IsFerryRoad), unless it lies on a small
island. Where none is open, the nearest road of any kind, from which the restricted area of the
search leads out. Where the nearest open one lies on an island: a closed road as near as the
island's open one (within KAsNearMetres) wins, since an island's open road leads nowhere, and so
does an open road as near that lies off the island; a point nearer a closed road than the
island's lies by that road, not on the island, and joins the nearest open road off the islands,
or the closed road where there is none. SIZE_MAX when there is no candidate at all.

  nearest(allowClosed, excluded): the nearest candidate not in excluded, among the open ones
      alone or among all; SIZE_MAX for none.
  score(i): candidate i's distance score (lower is nearer, in metres), as nearest compares them.
  closed(i): candidate i is closed to the vehicle.
  onSmallIsland(i): open candidate i lies on a small island.

With next given and its switch for the point (isStart) set: the road the rule picks once the
road it picks first is set aside, where that one scores within KAsNearMetres of the first and is
open where the first is; SIZE_MAX otherwise. With next given and the switch not set: the road
the rule picks, noting in next whether another of the count candidates, open where it is, lies
that near (as a next road must) by the scores already made (a score below 0 is none made; the
choice of nearest, which may ask for the street of the address, is not made again).

The A*, turn-expanded, compact turn-expanded and TECH routers all join points by this rule;
the contraction hierarchies, which hold no closed road, apply it (through a road graph of the
map's roads around the point) to a point whose only roads within reach are closed, or lie on
an island.
*/
size_t JoinedRoad(const std::function<size_t(bool allowClosed, const std::vector<size_t>& excluded)>& nearest,
                  const std::function<double(size_t)>& score, const std::function<bool(size_t)>& closed,
                  const std::function<bool(size_t)>& onSmallIsland, TNextRoads* next = nullptr, bool isStart = true,
                  size_t count = 0);

/*
Runs a path search and returns what it returns. Where it finds the points not connected, it is
run again with the end, then the start, then both joined to the next road near them (next set
while it runs), each only where its points have another road as near (asNear, as the first
run's joining noted): the first route found stands. When none is found, the first run's error
is thrown, once that run is made again where another was tried (the router's state is then
the first run's, as if no other had been).
*/
int64_t SearchJoiningNextRoads(const std::function<int64_t()>& search, TNextRoads& next);

// Whether a candidate road lies on a small island, as the test (which makes the road's arc at
// the point) finds it; a road whose arc cannot be made at the point's end ("no road near" the
// start or end) counts as one, so that another is tried. Other codes go on.
bool OnSmallIslandOrUnjoinable(const std::function<bool()>& test, bool isStart);

} // namespace Galdrimon
