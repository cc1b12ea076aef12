// Hub labels over a contraction hierarchy: for every node the nodes an upward search from it
// reaches (its forward label) and those an upward search against the arc direction reaches
// (its backward label), each with the cost, time and length of the best upward path. The
// cost between two nodes is the cheapest common hub of the first's forward label and the
// second's backward label, found without a graph search.
//
// A label holds its own node at cost 0, so that a pair where one end is the other's hub
// merges to its true cost.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Galdrimon
{

struct TTECHNode;

struct THubLabelEntry
{
    uint32_t hub = 0;
    uint32_t cost = 0;
    uint32_t time = 0;
    uint32_t length = 0;
    bool operator==(const THubLabelEntry&) const = default;
};

// Entries sorted by hub ascending, each hub once.
using THubLabel = std::vector<THubLabelEntry>;

// The state of one worker's upward searches: one record per node, valid in the current search
// only when its stamp equals the generation, so nothing is cleared between searches.
class THubLabelSearch
{
public:
    // Over the nodes of a builder, each carrying its position in the list as index.
    explicit THubLabelSearch(const std::vector<TTECHNode*>& nodes) : m_nodes(nodes), m_records(nodes.size()) {}
    // The label of an upward search from the node over out arcs (forward) or in arcs. A node whose arrival is beaten by a
    // higher node already reached is stalled: neither labelled nor relaxed.
    THubLabel CreateHubLabel(const TTECHNode& node, bool forward);

private:
    struct TRecord
    {
        uint32_t cost = 0;
        uint32_t time = 0;
        uint32_t length = 0;
        uint32_t stamp = 0;
        bool settled = false;
    };
    struct TQueued
    {
        uint64_t key; // cost high, insertion order low
        uint32_t node;
        bool operator>(const TQueued& other) const { return key > other.key; }
    };
    const std::vector<TTECHNode*>& m_nodes;
    std::vector<TRecord> m_records;
    std::vector<TQueued> m_heap;
    uint32_t m_generation = 0;
    uint32_t m_order = 0;
};

// Forward then backward label of a node.
std::pair<THubLabel, THubLabel> CreateHubLabelPair(THubLabelSearch& search, const TTECHNode& node);

// The labels of nodes first to end (exclusive), one counter increment per node.
void CreateHubLabelsForRange(std::vector<std::pair<THubLabel, THubLabel>>& labels, size_t first, size_t end,
                             const std::vector<TTECHNode*>& nodes, std::atomic<uint64_t>& counter);

// The node's labels without the entries another hub beats strictly, read from labels (which
// nobody changes meanwhile).
std::pair<THubLabel, THubLabel> PruneHubLabels(const std::vector<std::pair<THubLabel, THubLabel>>& labels,
                                               size_t node);

// Writes the pruned labels of nodes first to end into pruned, reading only labels.
void PruneHubLabelsForRange(const std::vector<std::pair<THubLabel, THubLabel>>& labels,
                            std::vector<std::pair<THubLabel, THubLabel>>& pruned, size_t first, size_t end,
                            std::atomic<uint64_t>& counter);

// The smallest cost sum over common hubs; 0xFFFFFFFF when there is none.
uint32_t HubLabelCost(const THubLabel& forward, const THubLabel& backward);

// The common hub of smallest cost sum (the first of equal sums) with the sums of cost, time
// and length; (0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF) when there is none.
THubLabelEntry MergeHubLabels(const THubLabel& forward, const THubLabel& backward);

// Logs "<text> for <counter> <unit>s" every second until the counter reaches total, then
// "<text> for all <total> <unit>s". Ends at once, silently, when stop (if given) is set.
void ReportProgress(const std::string& text, const std::string& unit, uint64_t total,
                    const std::atomic<uint64_t>& counter, const std::atomic<bool>* stop = nullptr);

} // namespace Galdrimon
