// A contraction hierarchy of a directed graph with 32-bit arc weights.
//
// Build gives every node a rank (the order in which it was contracted) and adds shortcut arcs
// so that, for any two nodes s and t, a cheapest path from s to t is found by a search that
// climbs in rank from s over upward arcs, a search that climbs in rank from t backwards over
// downward arcs, and the cheapest node where both meet. Each shortcut stands for a downward
// arc followed by an upward arc through a lower-ranked node, so any arc of the result unpacks
// recursively into a chain of input arcs with the same total weight.
//
// The build is self-contained (it depends on nothing but the standard library and memory
// taken from the system through the platform layer) and works on plain arrays, so that any
// graph builder can use it: the caller numbers its nodes 0 to n-1 and hands over one (tail,
// head, weight) triple per arc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Galdrimon::ContractionHierarchy
{

// One side of the hierarchy: upward arcs (from a node to a node of higher rank) or downward
// arcs (from a node to a node of lower rank). Both sides are grouped by the rank of the arc's
// lower end: the arcs whose lower end has rank r are first_out[r] to first_out[r + 1] - 1.
// The lower end of an upward arc is its tail, that of a downward arc its head.
struct TSide
{
    // n + 1 entries, first_out[0] = 0, first_out[n] = the number of arcs of this side.
    std::vector<uint32_t> first_out;
    // The rank of the arc's higher end (the head of an upward arc, the tail of a downward one);
    // for a loop (upward only), the rank of its own node.
    std::vector<uint32_t> other;
    // The arc's weight: the input weight, or for a shortcut the sum of its two halves. Sums
    // are 64-bit and never saturate.
    std::vector<uint64_t> weight;
    // True when the arc is an input arc; then first is its index in the input arrays.
    std::vector<bool> is_original;
    // For an input arc: its input index (second is 0). For a shortcut x->y made when the
    // lower-ranked node z was contracted: first is the downward arc x->z (an index into the
    // down side) and second the upward arc z->y (an index into the up side).
    std::vector<uint32_t> first;
    std::vector<uint32_t> second;

    uint32_t ArcCount() const { return static_cast<uint32_t>(other.size()); }
};

struct THierarchy
{
    // rank[v] is the rank of input node v: a permutation of 0 to n-1. Higher ranks were
    // contracted later.
    std::vector<uint32_t> rank;
    TSide up;
    TSide down;
};

// Receives progress and summary lines, each beginning "routingkit: ".
using TLogFunction = std::function<void(const std::string&)>;

// Runs task(0) to task(count - 1), on several threads at once or one after another, and
// returns when all are done.
using TRunTasks = std::function<void(size_t count, const std::function<void(size_t)>& task)>;

// A node's place on the map, in any units with a common origin (see Build).
struct TPosition
{
    int32_t x = 0;
    int32_t y = 0;
};

// Positions of the nodes, and how far to cut them into cells (see Build).
struct TCells
{
    // One a node, or none (no cells).
    std::vector<TPosition> positions;
    // Graphs of fewer nodes are contracted without cells.
    uint32_t min_nodes = 4096;
    // The nodes are cut in halves until no cell holds more than this many.
    uint32_t leaf_nodes = 1024;
};

// Builds the hierarchy of a graph of n nodes (0 to n-1) with one arc i from tail[i] to
// head[i] of weight weight[i] (the three arrays are equally long). Of parallel arcs the
// lightest is kept. A node may also keep one loop, an upward arc whose higher end is the node
// itself: an input loop, or a shortcut made where a node contracted below it lay on its
// cheapest way back to itself over the nodes contracted later. So the cheapest way from a
// node back to itself is its loop or an upward search from it meeting a downward search to
// it at a higher node. No cheapest path between two nodes uses a loop. Zero weights and
// weights up to 0xFFFFFFFF are allowed. Each witness search, which decides whether a
// shortcut is needed, settles at most max_pop_count nodes; a smaller limit builds faster but
// may add shortcuts that are not needed (never fewer than are needed). log may be empty.
// Where run is given and threads is more than 1, the priorities that order the contraction
// are worked out for all nodes at once (at the start, and each time the nodes left halve) by
// up to that many tasks of run at a time, each with search records of its own (24 bytes a
// node); the hierarchy is the same for any number of threads.
// Where cells gives positions and the graph is large enough, the nodes are first cut into
// cells by position, at the median across the longer side of their box, each half likewise,
// and so on. From the smallest cells up, each cell contracts the nodes whose arcs all stay in
// it, the cheapest first (up to a limit), with witness searches that never leave it, on a
// task of its own; the nodes left are contracted last, as without positions. The cells depend
// on the positions alone, so the hierarchy is the same for any number of threads here too.
// Throws std::invalid_argument for arrays of different lengths or a node not below n.
THierarchy Build(uint32_t n, const std::vector<uint32_t>& tail, const std::vector<uint32_t>& head,
                 const std::vector<uint32_t>& weight, const TLogFunction& log = {},
                 uint32_t max_pop_count = 500, const TRunTasks& run = {}, uint32_t threads = 1,
                 const TCells& cells = {});

// The input arcs an arc of the hierarchy stands for, in path order, appended to arcs. up
// tells the side of arc. The recursion depth is bounded by the number of nodes; the chain is
// as long as the path it stands for.
void Unpack(const THierarchy& hierarchy, bool up, uint32_t arc, std::vector<uint32_t>& arcs);

} // namespace Galdrimon::ContractionHierarchy
