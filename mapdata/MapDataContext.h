// Search contexts: a layer query names one layer, a clip region and optionally a list of
// conditions; a context of the database is started with it and hands out owned copies of
// the matching objects one at a time.
#pragma once

#include "geometry/ClipRegion.h"
#include "mapdata/MapAttributeTest.h"

#include <cstdint>
#include <memory>

namespace Galdrimon
{

class CMapObject;
class CStyleLayer;

// What to search. The caller owns everything the query points to and keeps it alive
// during the search.
struct TLayerQuery
{
    // The layer to search; null finds nothing.
    const MString* layer = nullptr;
    // The area of interest; an empty rectangle means the database's whole extent.
    TClipRegion clipRegion{TRect()};
    // 0: objects whole; 1: clipped to the region; 2: clipped, split lines kept whole.
    int32_t clipMode = 0;
    // Map units per pixel of the drawing the search is for; compiled maps choose a
    // low-resolution copy of the layer by it (converted to metres with their own unit shift).
    int32_t resolution = 0;
    bool lowResolution = true;
    uint64_t userValue = 0;
    // A style-sheet layer whose ordered tests apply when no test list is given.
    const CStyleLayer* styleLayer = nullptr;
    // The conditions that objects must meet, or null.
    const CMapAttributeTestList* tests = nullptr;
    // With clip mode 0: a rectangle of positive size that the objects handed out must meet
    // themselves (MPath::MeetsRect), not only by their boxes; null for none. Only contexts
    // whose TestsMeetRect is true apply it (before reading more of a record than its
    // geometry); the searches of CMapDataBase test the objects of the others.
    const TRect* meetRect = nullptr;
    // A rectangle that the objects' boxes must meet besides the clip region (objects are
    // still clipped to the region), or null for none. A drawing pass uses it for layers whose
    // objects only put pixels where they are drawn: those far in a margin kept round the
    // view for labels need not be read. Compiled maps apply it to their records' boxes
    // before reading anything else; other databases may hand such objects out all the same.
    const TRect* searchRect = nullptr;
    // Compiled maps: only the objects of the layer tree's nodes whose positions (relative to
    // their section, as TLayerTreeEntry gives the tree's) lie in [nodesFrom, nodesEnd). The
    // nodes are visited in order of position, so searches of ranges that follow each other
    // hand out together what one search of the whole layer hands out, in the same order.
    // Other databases take no notice of it: split only a compiled map's layers.
    int64_t nodesFrom = 0;
    int64_t nodesEnd = INT64_MAX;
};

// One search over one database; made by CMapDataBase::NewContext and owned by its caller.
// The database must outlive its contexts.
class CMapDataContext
{
public:
    virtual ~CMapDataContext() = default;

    // Takes over the query and starts the search: the test list in force is the query's;
    // the highest attribute bound becomes the largest bound of its tests (INT32_MAX
    // without tests). Returns StartQuery.
    bool Start(const TLayerQuery& query);
    // Starts the query taken over by the last Start again on another layer: only the layer
    // changes (the caller keeps the name alive). Returns StartQuery.
    bool StartLayer(const MString& layer);

    // The database's own start; true when objects may follow.
    virtual bool StartQuery() = 0;
    // The next matching object, or null at the end.
    virtual std::unique_ptr<CMapObject> NextObject() = 0;
    // Whether the context applies the query's meetRect itself.
    virtual bool TestsMeetRect() const { return false; }

    const TLayerQuery& Query() const { return m_query; }
    const CMapAttributeTestList* Tests() const { return m_tests; }
    // The largest attribute bound of the tests in force, compared as a signed 32-bit
    // number; INT32_MAX when any integer attribute can match.
    int32_t HighestAttributeBound() const { return m_highestAttributeBound; }

    // The common start of a query on a database that keeps its objects by layer and cannot
    // evaluate conditions: throws 7 for attribute tests or a style layer; false when the
    // query names no layer or its rectangle misses the extent. rect receives the query's
    // rectangle, the unbounded one when the query's is empty.
    bool StartPlainLayerQuery(const TRect& extent, TRect& rect) const;

private:
    TLayerQuery m_query;
    const CMapAttributeTestList* m_tests = nullptr;
    int32_t m_highestAttributeBound = INT32_MAX;
};

} // namespace Galdrimon
