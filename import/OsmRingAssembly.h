// Assembly of the rings of an OpenStreetMap polygon relation (multipolygon or boundary) from
// its member ways, so that filling the rings by the non-zero rule, as drawing does, covers the
// same area as the even-odd rule.
//
// Member ways may be closed rings or open pieces that continue each other; rings may touch at
// shared nodes (a courtyard touching the outer ring, two courtyards touching, a ring touching
// itself like an 8), and roles may be missing. The assembly:
//  1. keeps a closed way as a ring of its own (a second copy of it, which would cancel the
//     first under the even-odd rule, is dropped); open ways are chained end to end;
//  2. where more than two way ends or ring passes meet at one node, pairs them by the angles
//     at which they leave the node, so that no two rings pass through each other there
//     (a closed way keeps its own pairing unless it crosses another pass at the node);
//  3. splits every ring at a point it passes twice, so that each ring is simple;
//  4. decides by nesting which rings are outer (inside an even number of other rings) and
//     which are holes (inside an odd number), and orients them accordingly: outer rings to the
//     ring sum S >= 0, holes to S <= 0 (S as in OsmContourAssembly.h). A ring made of inner
//     members alone that lies inside no outer ring would add area where the relation means
//     none, and is dropped.
// Explicit roles agree with the nesting in valid data; the nesting decides for members without
// a role and where the two disagree.
//
// Cost: sorting the points (N log N); angles only at nodes where more than two ends meet; the
// nesting test compares a ring only with rings whose bounding box holds its own, found by a
// sweep in x over rows in y, and searches large rings through bands of their edges; the
// crossing test sweeps the edges the same way. A relation of 16,000 touching courtyards takes
// about 30 ms (bench/osm_ring_assembly_bench.cpp).
#pragma once

#include "import/OsmContourAssembly.h"

#include <cstddef>
#include <vector>

namespace Galdrimon
{

// One member way of a polygon relation.
struct TOsmRingWay
{
    const TPoint* points = nullptr;
    size_t count = 0;
    // True for a member whose role is outer or empty, false for an inner member.
    bool outer = true;
};

struct TOsmRings
{
    // The rings, each closed and ending with its first point: the outer rings first, then the
    // holes.
    TOsmContourList rings;
    size_t outerCount = 0;
    // True when rings still cross themselves or each other after assembly (invalid data): the
    // two fill rules may then cover different areas.
    bool crossing = false;
};

/*
Builds the rings of a polygon relation from its member ways (see the file comment). Pieces
that do not close into a ring, and rings without area, are left out. The result is empty when
no outer ring came out. Throws only on running out of memory.
*/
void AssembleOsmRings(const std::vector<TOsmRingWay>& ways, TOsmRings& result);

} // namespace Galdrimon
