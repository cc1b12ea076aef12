/*
 * Loads a tree of text edges from a stream and walks it to hand matching record positions to a
 * callback. The constructor reads the keys and the upper levels, then derives two sorted shortcut
 * lists from them, so the tree has to be in place first. Find turns a query into one key, then
 * either starts at listed value places or descends from the root; both routes meet in MatchNode,
 * which recurses through Child and ends in ReportPositions. Child reads nodes that were not
 * preloaded from the stream given to Find, so that stream must hold the same file as the one used
 * for construction.
 */
#include "mapdata/Type1TextIndex.h"

#include "base/CaseConversion.h"
#include "mapdata/PositionSet.h"
#include "mapdata/Type1MapFile.h"

#include <algorithm>

namespace Galdrimon
{

// State of one Find call, shared by reference through the whole recursion. The rows and path units
// work as a stack that follows the current path, while the reported set spans all layers and
// attribute passes of the call.
struct CType1TextIndex::TSearch
{
    TDataInputStream& stream;
    const TCallback& callback;
    // Two number units, the normalised query, then one placeholder per error allowed.
    std::u16string key;
    TStringMatchMethod method;
    bool prefix = false;
    bool fuzzy = false;
    bool ignores = false;
    bool foldAccents = false;
    // Node units compare with key units as they are: children can be found by binary search.
    bool exactUnits = false;
    int errors = 0;
    size_t queryLength = 0;
    // Fuzzy comparison: one row of edit distances per path unit after the number units
    // (queryLength + 1 values each, the row of the empty path first), and the folded path
    // units themselves.
    std::vector<int> rows;
    std::u16string pathUnits;
    // The positions handed out so far: a record whose texts match at several places (its
    // whole value and a word of it, several attributes, several prefixes of one fuzzy
    // query) is reported once.
    TPositionSet reported;

    TSearch(TDataInputStream& s, const TCallback& c) : stream(s), callback(c) {}
    const char16_t* Query() const { return key.data() + 2; }
    // Rows lie end to end: with a query of 5 units a row takes 6 values, so 18 values are 3 rows,
    // the empty path and two path units.
    size_t RowCount() const { return rows.size() / (queryLength + 1); }
    const int* LastRow() const { return rows.data() + rows.size() - (queryLength + 1); }
    // The last value of the last row is the distance between the whole path and the whole query.
    // The row of the empty path alone does not count as a match.
    bool FuzzyMatched() const { return RowCount() > 1 && LastRow()[queryLength] <= errors; }
};

uint32_t CType1TextIndex::TNode::TotalPositions() const
{
    if (total != KUnknownTotal)
        return total;
    uint64_t sum = positions.size();
    // Unread children may add positions, so one real child makes the sum unknown. A node whose
    // child positions are all 0 still gets an exact total.
    if (!childrenLoaded)
    {
        for (const uint64_t p : childPositions)
            if (p)
                return KUnknownTotal;
        return uint32_t(std::min<uint64_t>(sum, KUnknownTotal - 1));
    }
    for (const auto& child : children)
    {
        const uint32_t t = child ? child->TotalPositions() : 0;
        if (t == KUnknownTotal)
            return KUnknownTotal;
        sum += t;
    }
    // The cap keeps a huge sum from being mistaken for the value that means unknown.
    return uint32_t(std::min<uint64_t>(sum, KUnknownTotal - 1));
}

CType1TextIndex::CType1TextIndex(TDataInputStream& stream, int preloadDepth)
{
    const uint32_t keyCount = stream.ReadUint32();
    // The count is not trusted for a reservation: the keys grow as they are read.
    for (uint32_t i = 0; i < keyCount; i++)
        m_keys.push_back(ReadType1String(stream));
    // Preloading recurses once per level: at most KMaxDepth levels.
    const int depth = std::clamp(preloadDepth, 1, int(KMaxDepth));
    // No section length is read, so the root's range ends with the source itself. Everything below
    // depends on this call having filled the tree.
    ReadNode(m_root, stream, depth, uint64_t(stream.Source().Size()), true);

    m_rootUnitsKnown = m_root.text.IsEmpty() && m_root.childrenLoaded;
    for (const auto& child : m_root.children)
    {
        // The first unit of such a child's entries is not known here, and a list without it would
        // make Find skip a layer that does have entries.
        if (!child || child->text.IsEmpty())
        {
            m_rootUnitsKnown = false;
            break;
        }
        m_rootUnits.push_back(child->text[0]);
    }
    // Find uses a binary search on this list, which needs ascending units. Without the list a
    // search only loses the shortcut and descends the tree.
    if (!m_rootUnitsKnown || !std::is_sorted(m_rootUnits.begin(), m_rootUnits.end()))
    {
        m_rootUnitsKnown = false;
        m_rootUnits.clear();
    }

    m_valueStartsKnown = ListValueStarts(m_root, 0, KAnyNumber, KAnyNumber, 0);
    // The stable sort keeps tree order among places with equal unit and layer. A partial list is
    // dropped, since a search relying on it would miss the values it lacks.
    if (m_valueStartsKnown)
        std::stable_sort(m_valueStarts.begin(), m_valueStarts.end(), [](const TValueStart& a, const TValueStart& b) {
            return a.unit != b.unit ? a.unit < b.unit : a.layer < b.layer;
        });
    else
        m_valueStarts.clear();
    m_valueStarts.shrink_to_fit();
}

// Walks down while place counts the units consumed so far: 0 expects the layer, 1 the attribute, 2
// the first value unit. Layer and attribute are passed by value, so what one child's text sets
// does not leak into its siblings. For a root without text and a child holding layer, attribute
// and "ab", the place listed is that child with textStart 2 and unit 'a'.
bool CType1TextIndex::ListValueStarts(const TNode& node, size_t place, char16_t layer, char16_t attribute,
                                      size_t level)
{
    const size_t textLength = node.text.Length();
    for (size_t t = 0; t < textLength; t++)
    {
        if (place == 2)
        {
            // The rest of this text and all nodes below continue the same value, so the walk ends
            // here instead of listing them too.
            m_valueStarts.push_back(
                {&node, uint32_t(t), uint16_t(level), node.text[t], layer, attribute});
            return true;
        }
        (place == 0 ? layer : attribute) = node.text[t];
        place++;
    }
    // The values begin in the children (or deeper, past children without text); entries
    // that end before their value begins cannot match a query.
    if (!node.childrenLoaded)
        return std::all_of(node.childPositions.begin(), node.childPositions.end(), [](uint64_t p) { return p == 0; });
    for (const auto& child : node.children)
        if (child && !ListValueStarts(*child, place, layer, attribute, level + 1))
            return false;
    return true;
}

// Needs a key with at least one query unit and a search comparing exact units; Find returns early
// on an empty query and checks the rest before calling.
void CType1TextIndex::MatchValueStarts(TSearch& search)
{
    const char16_t unit = search.key[2];
    const char16_t layer = search.key[0];
    const char16_t attribute = search.key[1];
    auto first = std::lower_bound(m_valueStarts.begin(), m_valueStarts.end(), unit,
                                  [](const TValueStart& v, char16_t u) { return v.unit < u; });
    auto last = std::upper_bound(first, m_valueStarts.end(), unit,
                                 [](char16_t u, const TValueStart& v) { return u < v.unit; });
    // Within one unit the list is sorted by layer, so the range can be narrowed again by binary
    // search. Attributes are not part of the sort order and are tested one by one in the loop.
    if (layer != KAnyNumber)
    {
        first = std::lower_bound(first, last, layer, [](const TValueStart& v, char16_t l) { return v.layer < l; });
        last = std::upper_bound(first, last, layer, [](char16_t l, const TValueStart& v) { return l < v.layer; });
    }
    for (auto v = first; v != last && !m_stop; ++v)
    {
        if (attribute != KAnyNumber && v->attribute != attribute)
            continue;
        int order;
        // Matching resumes at key unit 2, as if the path down to this node had already matched the
        // number units. The stored level keeps the depth limit counting from the root.
        MatchNode(search, *v->node, 2, order, v->level, v->textStart);
    }
}

// Fills node from one record, checks the child positions, then recurses while depth allows. The
// stream is left wherever the last record read ended, so callers seek before reading another node.
void CType1TextIndex::ReadNode(TNode& node, TDataInputStream& stream, int depth, uint64_t rangeEnd, bool isRoot)
{
    const uint64_t start = uint64_t(stream.Position());
    if (start >= rangeEnd)
        throw TResult(KErrorCorrupt);
    node.rangeEnd = rangeEnd;
    node.text = stream.ReadUtf8String();
    const uint32_t positionCount = stream.ReadUint32();
    node.positions.clear();
    // The list grows only as positions are actually read, so an oversized count runs into the end
    // of the stream instead of causing one huge allocation.
    for (uint32_t i = 0; i < positionCount; i++)
        node.positions.push_back(stream.ReadFilePos());
    const uint32_t childCount = stream.ReadUint32();
    node.childPositions.clear();
    node.children.clear();
    node.childrenLoaded = false;
    for (uint32_t i = 0; i < childCount; i++)
        node.childPositions.push_back(stream.ReadFilePos());
    // Only the root carries this marker, and it decides how every other record is parsed. The root
    // therefore has to be read before any other node.
    if (isRoot)
        m_totalsPresent = stream.ReadUint32() == 0xFFFFFFFF;
    node.total = KUnknownTotal;
    if (m_totalsPresent)
        node.total = uint32_t(std::min<uint64_t>(stream.ReadUint64Varint(), KUnknownTotal - 1));

    // The subtrees of the children follow the record in order, each inside its parent's.
    uint64_t previous = uint64_t(stream.Position()) - 1;
    for (const uint64_t p : node.childPositions)
    {
        if (p == 0)
            continue;
        // The first child may start right where this record ends: if the record ends at 100,
        // previous is 99, so 100 passes and 99 is refused. Later children must each lie beyond the
        // one before.
        if (p <= previous || p >= rangeEnd)
            throw TResult(KErrorCorrupt);
        previous = p;
    }

    // The node keeps its child positions with childrenLoaded false, which is what sends Child to
    // the stream later.
    if (depth < 1)
        return;
    node.children.resize(childCount);
    for (uint32_t i = 0; i < childCount; i++)
    {
        const uint64_t p = node.childPositions[i];
        if (!p)
            continue;
        // A child's range ends at the next real sibling, skipping zeros. With positions 120, 0,
        // 180 and a range end of 300, the first child gets 120 to 180 and the third 180 to 300.
        uint64_t end = rangeEnd;
        for (uint32_t j = i + 1; j < childCount; j++)
            if (node.childPositions[j])
            {
                end = node.childPositions[j];
                break;
            }
        node.children[i] = std::make_unique<TNode>();
        stream.Seek(int64_t(p));
        ReadNode(*node.children[i], stream, depth - 1, end, false);
    }
    node.childrenLoaded = true;
}

// A preloaded child is owned by the tree and leaves holder alone. Any other child is kept alive by
// holder, so callers must hold on to it for as long as they use the returned pointer, even if the
// node is dropped from m_keptNodes meanwhile.
const CType1TextIndex::TNode* CType1TextIndex::Child(TSearch& search, const TNode& node, size_t index,
                                                     std::shared_ptr<const TNode>& holder)
{
    if (node.childrenLoaded)
        return node.children[index].get();
    const uint64_t p = node.childPositions[index];
    if (!p)
        return nullptr;
    // Works out the same range that ReadNode would give this child when preloading, so a node read
    // late passes the same checks.
    uint64_t end = node.rangeEnd;
    for (size_t j = index + 1; j < node.childPositions.size(); j++)
        if (node.childPositions[j])
        {
            end = node.childPositions[j];
            break;
        }
    const auto kept = m_keptNodes.find(p);
    if (kept != m_keptNodes.end() && kept->second.rangeEnd == end)
    {
        holder = kept->second.node;
        return holder.get();
    }
    auto child = std::make_shared<TNode>();
    search.stream.Seek(int64_t(p));
    ReadNode(*child, search.stream, 0, end, false);
    // Set before child is moved into the map below, so the result stays valid whether or not the
    // node is kept.
    holder = child;
    const uint64_t bytes = sizeof(TNode) + 64 + child->text.Length() * sizeof(char16_t) +
                           (child->positions.size() + child->childPositions.size()) * sizeof(uint64_t);
    if (kept != m_keptNodes.end())
    {
        m_keptBytes -= kept->second.bytes;
        m_keptNodes.erase(kept);
    }
    // Clearing everything cannot free a node in use, because the callers further up the path own
    // theirs through their holders.
    if (m_keptBytes + bytes > KNodeCacheBytes)
    {
        m_keptNodes.clear();
        m_keptBytes = 0;
    }
    // A node larger than the whole budget is handed out through holder alone and read again the
    // next time it is reached.
    if (bytes <= KNodeCacheBytes)
    {
        m_keptNodes[p] = {end, bytes, std::move(child)};
        m_keptBytes += bytes;
    }
    return holder.get();
}

// Reports a node's own positions before those of its descendants. It returns as soon as the
// callback asks to stop, leaving the rest of the subtree unread.
void CType1TextIndex::ReportPositions(TSearch& search, const TNode& node, bool withSubtree)
{
    auto reportOwn = [&](const TNode& n) {
        for (const uint64_t p : n.positions)
        {
            // Overlapping subtrees and repeated attribute passes reach the same position again;
            // the set lets only the first through.
            if (!search.reported.Insert(p))
                continue;
            search.callback(p);
            if (m_stop)
                return false;
        }
        return true;
    };
    if (!reportOwn(node) || !withSubtree)
        return;
    // A node without children (most found ones) needs no stack.
    if (node.childPositions.empty() && node.children.empty())
        return;
    // Depth first with a stack of its own, so that a deep subtree (a long run of values each
    // extending the one before) costs heap, not call stack. Nodes read on the way are held
    // by their frame and released when it is done.
    struct TFrame
    {
        const TNode* node;
        size_t next;
        std::shared_ptr<const TNode> holder;
    };
    std::vector<TFrame> stack;
    stack.push_back({&node, 0, nullptr});
    while (!stack.empty())
    {
        TFrame& top = stack.back();
        const TNode& parent = *top.node;
        const size_t count = parent.childrenLoaded ? parent.children.size() : parent.childPositions.size();
        if (top.next == count)
        {
            stack.pop_back();
            continue;
        }
        std::shared_ptr<const TNode> holder;
        // The index is advanced before the push below, because push_back may move the frames and
        // leave top dangling. The parent reference points to the node, not to the frame.
        const TNode* child = Child(search, parent, top.next++, holder);
        if (!child)
            continue;
        if (!reportOwn(*child))
            return;
        stack.push_back({child, 0, std::move(holder)});
    }
}

// Appends the row for the path extended by unit; value j is the distance between that path and the
// first j query units. It needs the row of the empty path, which Find puts in place.
bool CType1TextIndex::ExtendFuzzyRow(TSearch& search, int unit)
{
    const size_t n = search.queryLength;
    const char16_t* q = search.Query();
    const size_t count = search.RowCount();
    // The resize may move the storage, so the row pointers are taken only afterwards.
    search.rows.resize(search.rows.size() + n + 1);
    const int* previous = search.rows.data() + (count - 1) * (n + 1);
    const int* beforePrevious = count >= 2 ? previous - (n + 1) : nullptr;
    int* row = search.rows.data() + count * (n + 1);
    const int lastUnit = search.pathUnits.empty() ? -1 : search.pathUnits.back();
    // A distance is at least the difference of the two lengths, so only the band of query
    // lengths within the allowed errors of the path's length can be within them; distances
    // are capped just above the allowed errors, which is all the search asks of them.
    const int cap = search.errors + 1;
    const size_t length = count; // path units including this one
    const size_t low = length > size_t(search.errors) ? length - size_t(search.errors) : 1;
    const size_t high = std::min(n, length + size_t(search.errors));
    row[0] = std::min(previous[0] + 1, cap);
    int best = row[0];
    for (size_t j = 1; j < low && j <= n; j++)
        row[j] = cap;
    for (size_t j = std::max<size_t>(low, 1); j <= high; j++)
    {
        // For the query "cart" with one error, the starting row is 0 1 2 3 4 and the cap is 2.
        // After path unit 'c' the band covers j = 1 and 2, and the new row is 1 0 1 2 2.
        int d = std::min(previous[j], row[j - 1]) + 1;
        const int diagonal = previous[j - 1] + (q[j - 1] != unit ? 1 : 0);
        if (diagonal < d)
            d = diagonal;
        // Two neighbouring letters exchanged cost one error.
        if (beforePrevious && j >= 2 && unit == q[j - 2] && lastUnit == q[j - 1] && beforePrevious[j - 2] + 1 < d)
            d = beforePrevious[j - 2] + 1;
        row[j] = std::min(d, cap);
        best = std::min(best, row[j]);
    }
    for (size_t j = std::max(high + 1, low); j <= n; j++)
        row[j] = cap;
    search.pathUnits.push_back(char16_t(unit));
    // Once the whole row exceeds the limit, longer paths cannot come back under it. An exchange
    // reaching two rows back is no exception: replacing one letter instead would already have put
    // a value within the limit in this row.
    return best <= search.errors;
}

// Consumes the node's text against the key, reports what matches and descends with the new place.
// The order result is -1 or 1 when the first unit sorts before or after the key's unit, and 0 in
// all other cases, including a mismatch further along the text.
void CType1TextIndex::MatchNode(TSearch& search, const TNode& node, size_t place, int& order, size_t level,
                                size_t textStart)
{
    order = 0;
    if (level > KMaxDepth)
        throw TResult(KErrorCorrupt);
    const std::u16string& key = search.key;
    const size_t keyLength = key.size();
    const MString& text = node.text;
    const size_t textLength = text.Length();

    // Only units compared as they are can give a direction. Folded, ignored or fuzzy units do not
    // follow the order in which siblings are stored.
    if ((search.exactUnits || place < 2) && textStart < textLength && place < keyLength && key[place] != KAnyNumber)
    {
        if (text[textStart] < key[place])
        {
            order = -1;
            return;
        }
        if (text[textStart] > key[place])
        {
            order = 1;
            return;
        }
    }

    // The fuzzy rows and path units added below are taken back on the way out.
    const size_t rowMark = search.rows.size();
    const size_t pathMark = search.pathUnits.size();
    // The destructor runs on every early return and also when a stream read throws, so a sibling
    // starts from exactly the rows its parent had.
    struct TRestore
    {
        TSearch& s;
        size_t rows, path;
        ~TRestore()
        {
            s.rows.resize(rows);
            s.pathUnits.resize(path);
        }
    } restore{search, rowMark, pathMark};

    size_t t = textStart;
    size_t p = place;
    bool exhaustedInside = false;
    while (t < textLength)
    {
        const char16_t unit = text[t];
        // Number units are handled before ignoring and folding, so a layer or attribute number
        // that happens to equal a symbol or an accented letter is compared unchanged.
        if (p < 2)
        {
            if (key[p] != KAnyNumber && unit != key[p])
                return;
            t++;
            p++;
            continue;
        }
        // Tested before the key's end is checked, so ignored units at the end of a text do not
        // count as surplus text.
        if (search.ignores && search.method.Ignores(unit))
        {
            t++;
            continue;
        }
        // In a fuzzy search the placeholders put this limit at query length plus errors. A longer
        // path would need more deletions than are allowed.
        if (p >= keyLength)
        {
            exhaustedInside = true;
            break;
        }
        const int folded = search.foldAccents ? FoldAccent(unit) : unit;
        if (search.fuzzy)
        {
            if (!ExtendFuzzyRow(search, folded))
                return;
            t++;
            p++;
            // With the query "cart" and one error, the path "car" is already at distance 1, so
            // everything below it is reported and the descent ends.
            if (search.prefix && search.FuzzyMatched())
            {
                ReportPositions(search, node, true);
                return;
            }
            continue;
        }
        if (folded != key[p])
            return;
        t++;
        p++;
    }

    if (exhaustedInside)
    {
        // With prefix the query is matched and everything below carries it. A fuzzy query
        // whose letters all came before a small subtree finds that subtree.
        if (search.prefix && !search.fuzzy)
            ReportPositions(search, node, true);
        else if (search.fuzzy && !search.prefix && search.FuzzyMatched() &&
                 node.TotalPositions() <= KSmallSubtree)
            ReportPositions(search, node, true);
        return;
    }

    if (p >= 2)
    {
        // An exact match needs the key used up just as the text ends. A fuzzy match may come
        // earlier and does not end the descent without prefix: after "car" for "cart", the
        // children may still hold "cart" or "carts".
        const bool matched = search.fuzzy ? search.FuzzyMatched() : p == keyLength;
        if (matched)
        {
            ReportPositions(search, node, search.prefix);
            if (search.prefix || p == keyLength || m_stop)
                return;
        }
        else if (p == keyLength)
            return;
    }

    const size_t childCount = node.childrenLoaded ? node.children.size() : node.childPositions.size();
    if (!childCount)
        return;
    // Siblings are stored by ascending first unit, which helps only if the next key unit is a
    // definite value compared unchanged. Otherwise each child has to be tried.
    const bool binary = (p < 2 || search.exactUnits) && p < keyLength && key[p] != KAnyNumber;
    if (!binary)
    {
        for (size_t i = 0; i < childCount && !m_stop; i++)
        {
            std::shared_ptr<const TNode> holder;
            if (const TNode* child = Child(search, node, i, holder))
            {
                int childOrder;
                MatchNode(search, *child, p, childOrder, level + 1);
            }
        }
        return;
    }
    size_t low = 0;
    size_t high = childCount;
    while (low < high && !m_stop)
    {
        const size_t middle = low + (high - low) / 2;
        std::shared_ptr<const TNode> holder;
        const TNode* child = Child(search, node, middle, holder);
        if (!child)
        {
            // A missing child cannot be placed; look at the others one by one.
            for (size_t i = low; i < high && !m_stop; i++)
            {
                std::shared_ptr<const TNode> other;
                if (const TNode* c = Child(search, node, i, other))
                {
                    int childOrder;
                    MatchNode(search, *c, p, childOrder, level + 1);
                }
            }
            return;
        }
        int childOrder;
        // One call both tries the child and tells the direction. A nonzero order means it returned
        // before reporting anything, and 0 means this was the only sibling that could match, so
        // the loop ends.
        MatchNode(search, *child, p, childOrder, level + 1);
        if (childOrder < 0)
            low = middle + 1;
        else if (childOrder > 0)
            high = middle;
        else
            break;
    }
}

// Normalises the query, builds the key and resolves the attribute names to numbers, then runs one
// pass per layer and attribute. Stop requests left from an earlier search are cleared first.
void CType1TextIndex::Find(const TCallback& callback, TDataInputStream& stream, const MString& query,
                           TStringMatchMethod method, const uint32_t* layers, size_t layerCount,
                           const std::vector<CString>* attributeNames)
{
    m_stop = false;
    m_layerOnly = false;
    if (attributeNames && attributeNames->empty())
        attributeNames = nullptr;

    CString normalised;
    for (size_t i = 0; i < query.Length(); i++)
    {
        const char16_t unit = query[i];
        if (unit == KFuzzyPlaceholder || method.Ignores(unit))
            continue;
        normalised.Append(method.HasAny(TStringMatchMethod::KFoldAccents) ? char16_t(FoldAccent(unit)) : unit);
    }
    SetCase(normalised, KLetterCaseLower);
    // A query made up only of ignored units finds nothing; with prefix an empty key would
    // otherwise match every entry.
    if (normalised.IsEmpty())
        return;

    TSearch search(stream, callback);
    search.method = method;
    search.queryLength = normalised.Length();
    search.prefix = method.HasAny(TStringMatchMethod::KPrefix);
    search.fuzzy = method.HasAny(TStringMatchMethod::KFuzzy) && search.queryLength > 3;
    search.errors = !search.fuzzy ? 0 : search.queryLength <= 6 ? 1 : 2;
    search.ignores = method.HasAny(TStringMatchMethod::KIgnoreSymbols, TStringMatchMethod::KIgnoreWhiteSpace);
    search.foldAccents = method.HasAny(TStringMatchMethod::KFoldAccents);
    // An accented letter is stored far from its plain form, and an ignored unit can come first in
    // a text, so with either option a binary search by first unit would miss matches.
    search.exactUnits = !search.fuzzy && !search.ignores && !search.foldAccents;
    search.key.assign(2, KAnyNumber);
    search.key.append(normalised.View());
    // The placeholders only lengthen the key: a fuzzy query of 5 units gives 2 + 5 + 1 = 8, which
    // lets a path run one unit past the query.
    search.key.append(size_t(search.errors), KFuzzyPlaceholder);
    // The row of the empty path: reaching the first j query units from nothing takes j insertions.
    if (search.fuzzy)
        for (size_t j = 0; j <= search.queryLength; j++)
            search.rows.push_back(int(j));

    std::vector<uint16_t> attributes;
    if (attributeNames)
    {
        // Numbers are key indexes plus one, as 0 stands for the label. A name listed twice costs a
        // second pass but reports nothing twice.
        for (const CString& name : *attributeNames)
        {
            if (name.IsEmpty())
            {
                attributes.push_back(0);
                continue;
            }
            // A lone "*" leaves an empty stem and so selects every key, but not the label, which
            // needs its own empty name.
            if (name[name.Length() - 1] == u'*')
            {
                const std::u16string_view stem = name.View().substr(0, name.Length() - 1);
                for (size_t k = 0; k < m_keys.size() && k < 0xFFFF; k++)
                    if (m_keys[k].View().substr(0, stem.size()) == stem)
                        attributes.push_back(uint16_t(k + 1));
                continue;
            }
            for (size_t k = 0; k < m_keys.size() && k < 0xFFFF; k++)
                if (m_keys[k] == name)
                {
                    attributes.push_back(uint16_t(k + 1));
                    break;
                }
        }
        // Names were given but none is known, so nothing can match. Going on would run no pass at
        // all.
        if (attributes.empty())
            return;
    }

    // A callback that runs another search of this index gets the layer of this one back.
    struct TLayerRestore
    {
        uint32_t& layer;
        uint32_t saved;
        ~TLayerRestore() { layer = saved; }
    } restoreLayer{m_layer, m_layer};
    // Used as a marker by address: comparing layers with it tells the default apart from a
    // caller's list, in which the same value is skipped.
    const uint32_t anyLayer = KAnyNumber;
    if (!layers)
    {
        layers = &anyLayer;
        layerCount = 1;
    }
    for (size_t l = 0; l < layerCount && !m_stop; l++)
    {
        // A layer number that does not fit a unit, or that would read as "any", has no entries.
        if (layers != &anyLayer && layers[l] >= KAnyNumber)
            continue;
        // The list holds first units of the root's children, which are layer numbers because the
        // root has no text when the list is known.
        if (layers != &anyLayer && m_rootUnitsKnown &&
            !std::binary_search(m_rootUnits.begin(), m_rootUnits.end(), char16_t(layers[l])))
            continue;
        search.key[0] = char16_t(layers[l]);
        m_layer = layers[l];
        const size_t passes = attributeNames ? attributes.size() : 1;
        for (size_t a = 0; a < passes && !m_stop; a++)
        {
            // Without names this unit keeps the wildcard set when the key was built.
            if (attributeNames)
                search.key[1] = char16_t(attributes[a]);
            // Exact units over any layer or attribute: straight to the places where the
            // values beginning with the query's first unit are.
            if (m_valueStartsKnown && search.exactUnits &&
                (search.key[0] == KAnyNumber || search.key[1] == KAnyNumber))
            {
                MatchValueStarts(search);
                continue;
            }
            int order;
            MatchNode(search, m_root, 0, order, 0);
        }
        // A request to stop only the layer is used up here, so the next layer runs. After a full
        // stop the flag stays set, and Stopped reports it until the next Find.
        if (m_stop && m_layerOnly)
            m_stop = m_layerOnly = false;
    }
}

} // namespace Galdrimon
