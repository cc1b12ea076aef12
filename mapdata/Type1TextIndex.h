// CType1TextIndex: reads the text index of a compiled map file (section 8) and searches it
// for record positions of objects whose label or attributes match a query.
//
// Section 8 (big-endian; a position is the file's width, 4 or 5 bytes, read with the
// stream's ReadFilePos; a string is a length byte, or FF and a u32, then UTF-8):
//
//   u32 N          number of attribute keys, then N strings: keys 1 to N, in the file's
//                  string encoding (the stream's text encoding; node texts are UTF-8)
//   node records, depth first from the root right after the keys:
//     string       the node's text: the edge from its parent. Along a path the texts
//                  spell an entry text: unit 0 the layer number, unit 1 the attribute
//                  number (0 = the label), then the lower-cased value
//     u32 P        then P positions: the objects whose entry ends at this node
//     u32 C        then C child positions (absolute; 0 = no child), children in
//                  ascending order of their first unit
//     u32          root only: FFFFFFFF when every record carries a total
//     varint       with totals: the number of positions in the subtree
//
// Because the records are written depth first, the subtree of a node lies in the file
// between its record and the next sibling's record. The reader insists on that: child
// positions must come after the parent's record, rise strictly, and stay inside the
// parent's range, else the file is corrupt (10). So a hostile file can neither loop nor
// share subtrees, and every node is read at most once per search. Subtrees are reported
// without recursion, however deep; matching recurses once per level and refuses (10) a path
// deeper than KMaxDepth levels rather than exhausting the stack.
//
// The places where the values of each (layer, attribute) pair begin within the preloaded
// levels are listed once, when the index is opened, by the value's first unit (one entry of
// 24 bytes per such place, so at most one per node in memory). A search that compares units
// as they are (exact or prefix, without ignoring or folding) over any layer or attribute
// goes straight to the places whose first unit is the query's, instead of visiting every
// (layer, attribute) subtree to look for it there; it finds the same positions in the same
// order. Where the value places lie below the preloaded levels the list is not made and
// such searches walk the tree.
//
// Searches: exact, prefix, with ignored symbols or white space, folded accents, and fuzzy
// (edit distance with transpositions: up to 3 query letters exact, 4 to 6 one error, 7 or
// more two). Text searches ignore letter case. The preloaded top of the tree stays in
// memory; deeper nodes are read when a search reaches them and kept for later searches up
// to KNodeCacheBytes (then all kept ones are dropped and keeping starts afresh).
//
// One search at a time on one thread; the callback may call Stop to end the search.
// Read errors of the stream (3 at the end, 10 for bad lengths) are thrown to the caller.
#pragma once

#include "base/DataInputStream.h"
#include "base/String.h"
#include "base/StringMatch.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Galdrimon
{

class CType1TextIndex
{
public:
    // Levels of the tree below the root that matching may descend before the file counts
    // as corrupt (each level consumes a unit of the query), and the most levels preloaded.
    static constexpr size_t KMaxDepth = 4096;
    // Stands for any layer or any attribute in a search key.
    static constexpr char16_t KAnyNumber = 0xFFFF;
    // Placeholder units at the end of a fuzzy key, one per error allowed.
    static constexpr char16_t KFuzzyPlaceholder = 0xFDD0;
    // A fuzzy query that ends inside a subtree of at most this many positions finds the
    // whole subtree.
    static constexpr uint32_t KSmallSubtree = 16;
    static constexpr uint32_t KUnknownTotal = 0xFFFFFFFF;
    // The most memory (estimated) that nodes below the preloaded levels are kept in.
    static constexpr uint64_t KNodeCacheBytes = 4194304;

    struct TNode
    {
        CString text;
        std::vector<uint64_t> positions;
        // Child record positions while the children are not loaded (0 = no child).
        std::vector<uint64_t> childPositions;
        // The children, once loaded (then childPositions keeps their positions).
        std::vector<std::unique_ptr<TNode>> children;
        bool childrenLoaded = false;
        uint32_t total = KUnknownTotal;
        // The end of the file range that holds this node's subtree.
        uint64_t rangeEnd = 0;

        // The stored total; else own positions plus the children's totals when all are in
        // memory; else unknown (KUnknownTotal).
        uint32_t TotalPositions() const;
    };

    // Receives the record position of each match, each position once in a search.
    using TCallback = std::function<void(uint64_t position)>;

    // Reads the keys and the root at the stream's position (the start of section 8), and
    // keeps max(preloadDepth, 1) levels below the root in memory, at most KMaxDepth.
    CType1TextIndex(TDataInputStream& stream, int preloadDepth);

    // Runs one search; the callback gets the record positions of the matches.
    // query: the text; method: flags of TStringMatchMethod (fold case is implied).
    // layers: layer numbers to search, null for any layer (a count of 0 searches none).
    // attributeNames: null or empty for any attribute; else names, "" for the label and a
    // name ending in '*' for every key beginning with the rest.
    void Find(const TCallback& callback, TDataInputStream& stream, const MString& query, TStringMatchMethod method,
              const uint32_t* layers, size_t layerCount, const std::vector<CString>* attributeNames);

    // Ends the running search after the current callback returns.
    void Stop()
    {
        m_stop = true;
        m_layerOnly = false;
    }
    // Ends the search of the current layer after the callback returns; the search goes on
    // with the next layer given.
    void StopLayer()
    {
        m_stop = true;
        m_layerOnly = true;
    }
    // Within the callback: the layer number whose entries are being searched (KAnyNumber
    // for a search of any layer). A search of several layers goes through them in the order
    // given, one after the other.
    uint32_t CurrentLayer() const { return m_layer; }
    bool Stopped() const { return m_stop; }

    const std::vector<CString>& Keys() const { return m_keys; }
    const TNode& Root() const { return m_root; }
    bool TotalsPresent() const { return m_totalsPresent; }
    // True when the places where values begin were listed at opening (they lie within the
    // preloaded levels); the number of places listed.
    bool ValueStartsListed() const { return m_valueStartsKnown; }
    size_t ValueStartCount() const { return m_valueStarts.size(); }

    // Reads one node record at the stream's position and, when depth is at least 1, its
    // children with depth - 1. rangeEnd bounds the node's subtree in the file.
    void ReadNode(TNode& node, TDataInputStream& stream, int depth, uint64_t rangeEnd, bool isRoot);

private:
    struct TSearch;

    // The child at index of node: the loaded one, or one kept from an earlier search or
    // read now, held by holder (null when its position is 0).
    const TNode* Child(TSearch& search, const TNode& node, size_t index, std::shared_ptr<const TNode>& holder);
    void ReportPositions(TSearch& search, const TNode& node, bool withSubtree);
    // Matches the key from place against the node's text from textStart on, then its
    // children. order tells a binary search among siblings which way to go.
    void MatchNode(TSearch& search, const TNode& node, size_t place, int& order, size_t level, size_t textStart = 0);
    // Lists the places where values begin (m_valueStarts); false when one lies below the
    // preloaded levels.
    bool ListValueStarts(const TNode& node, size_t place, char16_t layer, char16_t attribute, size_t level);
    // Matches the key (its value from unit 2 on) at the listed value places whose layer and
    // attribute the key's units 0 and 1 allow, in tree order.
    void MatchValueStarts(TSearch& search);
    // Adds one path unit to the fuzzy comparison; false when no extension of the path can
    // be within the allowed errors any more.
    bool ExtendFuzzyRow(TSearch& search, int unit);

    // A node read below the preloaded levels, by its record position; the end of its range
    // is part of the key, since the node is read with it.
    struct TKeptNode
    {
        uint64_t rangeEnd = 0;
        uint64_t bytes = 0;
        std::shared_ptr<const TNode> node;
    };
    std::vector<CString> m_keys;
    TNode m_root;
    // The first units of the root's children, in order, when the root has no text of its
    // own and all its children are in memory, each with a text (else m_rootUnitsKnown is
    // false): a search of a layer whose number is not among them finds nothing, and is
    // passed over without descending the tree.
    std::vector<char16_t> m_rootUnits;
    bool m_rootUnitsKnown = false;
    // A place in the preloaded tree where the values of one layer and attribute begin: the
    // node and the unit of its text that is the values' first (unit). Sorted by unit, then
    // layer, and in tree order within them.
    struct TValueStart
    {
        const TNode* node;
        uint32_t textStart;
        uint16_t level;
        char16_t unit;
        char16_t layer;
        char16_t attribute;
    };
    std::vector<TValueStart> m_valueStarts;
    bool m_valueStartsKnown = false;
    std::unordered_map<uint64_t, TKeptNode> m_keptNodes;
    uint64_t m_keptBytes = 0;
    bool m_totalsPresent = false;
    bool m_stop = false;
    bool m_layerOnly = false;
    uint32_t m_layer = KAnyNumber;
};

} // namespace Galdrimon
