// CMapStore: the objects of one drawing pass (or of one collection request), read once from
// every map database and sorted for drawing: by level (stratum), then by style layer, then
// by sub-style (the layer's base style or one of its conditional styles), then by object
// type. Drawing and label placement work only on the store.
//
// Levels come from bits 12 to 15 of an object's integer attribute, masked by the style
// layer's road flags and read as a signed 4-bit number (-8..7). Sub-style s of a layer list
// is the base style for s = 0 and condition s - 1 otherwise; object vector 4 s + t holds
// its objects of type t (0 point, 1 line, 2 polygon, 3 array). A database hands out each
// object with the index of the condition that matched in its extra value (all ones for the
// base style); that is how objects reach their sub-style.
//
// Ownership: the store owns every object it holds and shares the compiled style it was
// built for. Threads: built and read on one thread; while a drawing store is filled, no
// other pass may collect from the same databases.
#pragma once

#include "geometry/Outline.h"
#include "geometry/Rect.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MapObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMap;
class CMapDataBase;
class CMapDrawParam;
class CMapStyle;
class CStyleLayer;
class TMapTransform;
struct TLayerStyle;

// The style of sub-style s of a layer: the base style for 0, condition s - 1 otherwise.
const TLayerStyle& StyleOfSubStyle(const CStyleLayer& layer, size_t subStyle);

// Runs the query (its region, clip mode and resolution set by the caller) over every layer
// of the database that feeds the style layer (the style layer's name, then the end of the
// name or "/"; a database layer "*" is searched under the style layer's name), skipping
// layers the draw parameters (may be null) hide. The layer's conditions are evaluated by the
// database: each object arrives with the index of the matching one in its extra value, -1
// for the base style. Stops, returning false, when visit returns false. Throws what the
// database throws.
bool QueryStyleLayer(CMapDataBase& database, TLayerQuery& layerQuery, const CStyleLayer& layer,
                     const CMapDrawParam* drawParam, const TFoundObjectCallback& visit);

using TStoreObjects = std::vector<std::unique_ptr<CMapObject>>;

// The objects of one style layer at one level.
class CMapLayerList
{
public:
    CMapLayerList(int32_t level, uint64_t layerIndex, uint64_t subStyleCount);

    // Object vector 4 s + t, for sub-style s and object type t (both in range).
    TStoreObjects& Objects(size_t subStyle, int32_t type) { return m_objects[subStyle * 4 + size_t(type)]; }
    const TStoreObjects& Objects(size_t subStyle, int32_t type) const
    {
        return m_objects[subStyle * 4 + size_t(type)];
    }
    // Puts an object into the vector its extra value and type name; false (and the object
    // dropped) when they name no vector of this list.
    bool Add(std::unique_ptr<CMapObject> object);

    int32_t Level() const { return m_level; }
    uint64_t LayerIndex() const { return m_layerIndex; }
    uint64_t SubStyleCount() const { return m_subStyleCount; }
    // True when some sub-style holds an object of the type.
    bool HasType(int32_t type) const;

private:
    int32_t m_level;
    uint64_t m_layerIndex;
    uint64_t m_subStyleCount;
    std::vector<TStoreObjects> m_objects;
};

// The layer lists of one level, sorted by layer index.
struct TMapStratum
{
    int32_t level = 0;
    std::vector<std::unique_ptr<CMapLayerList>> lists;
};

// What a collection is asked for. The caller keeps everything pointed to alive.
struct TStoreQuery
{
    std::vector<CMapDataBase*> databases;
    // May be null.
    const CMapDrawParam* drawParam = nullptr;
    // Map units; an empty rectangle asks for each database's whole extent.
    TRect rect;
    COutline outline;
    bool isRectangle = true;
    int32_t unitsPerPixel = 1;
    bool lowResolution = true;
    // Objects clipped to the region (drawing) or handed out whole.
    bool clipped = false;
    bool drawing = false;
    // Map units; when not empty, the part of the region that is drawn: the layers whose
    // objects only put pixels where they are drawn (OnlyDrawsShapes) are read only where
    // their boxes meet it. The rest of the region is there for the labels of other layers.
    TRect drawnRect;
};

// True when every style of the layer draws its objects' shapes and nothing else: no label,
// icon or symbol, no extruded height and no bridge or ramp sides (which test the bridges
// around them), so that an object whose box lies away from the drawn area, by more than
// the style's largest extent, changes no pixel of the drawing.
bool OnlyDrawsShapes(const CStyleLayer& layer);
// True when, besides that, no style of the layer draws a shape either: no visible fill or
// border of an area, and no line, bridge, ramp or tunnel with a width to stroke (in any
// colour: an object's own colour is stroked where the style's fill is invisible), a border
// or overlays. Such a layer changes no pixel and places nothing, and a drawing pass does
// not read its objects: at a scale where a sheet shows no buildings, paths or points of
// interest they are not read at all.
bool DrawsNothing(const CStyleLayer& layer);

// One layer list and sub-style whose labels are placed together.
struct TLabelEntry
{
    const CMapLayerList* list = nullptr;
    size_t subStyle = 0;
    int32_t priority = 0;
    // Layer index x 65536 + sub-style index.
    int32_t key = 0;
};

class CMapStore
{
public:
    // An empty store for the style.
    explicit CMapStore(std::shared_ptr<const CMapStyle> style);
    // The store of one drawing pass: the objects of the map's databases in the rectangle
    // (map units; each edge rounded half away from zero), clipped to it, then transformed
    // to display coordinates (1/64 pixel) by the map's view transform. Throws what the
    // databases and the style compilation throw.
    // drawnRect (map units, may be empty) is the query's drawnRect.
    CMapStore(CMap& map, const CMapDrawParam* drawParam, const TRectFP& mapRect, bool drawing,
              const TRect& drawnRect = TRect());
    ~CMapStore();
    CMapStore(const CMapStore&) = delete;
    CMapStore& operator=(const CMapStore&) = delete;

    // Reads every database of the query (those whose enlarged extent misses the rectangle
    // are not opened, those the draw parameters hide are left out) for every style
    // layer. A thrown TResult ends the collection; the
    // store keeps what it has and the code is thrown on. With the drawing flag each database
    // is given the store and told (BeginDrawing) before collecting, and has it taken back and
    // is told again afterwards, also when collecting throws.
    void Collect(const TStoreQuery& query);
    // One style layer from one database: database layers named "*", or whose name starts
    // with the style layer's name followed by the end or "/", feed it (road takes
    // road/minor but not roadway); the draw parameters may hide layer names.
    void CollectLayer(CMapDataBase& database, const TStoreQuery& query, const CStyleLayer& layer, size_t layerIndex);

    // Find or insert, keeping the order.
    TMapStratum& Stratum(int32_t level);
    CMapLayerList& LayerList(int32_t level, const CStyleLayer& layer, size_t layerIndex);

    // Replaces close point objects of the sub-styles whose icon can combine by one point
    // each (distance 2 x the icon's length in pixels); see CombinePointObjects. The
    // objects must be in display coordinates; mapRect is the collected rectangle in map
    // units.
    void CombinePoints(const TRect& mapRect, const TMapTransform& transform);

    // One label entry per layer list and sub-style of the layers first..last (inclusive),
    // sorted by priority and then key, both ascending.
    void GatherLabelEntries(size_t first, size_t last, std::vector<TLabelEntry>& result) const;

    // Transforms every object to display coordinates.
    void Transform(const TMapTransform& transform);
    // Replaces every line or polygon that has curve points by a flattened copy (tolerance in
    // the objects' units); the copies keep the extra value.
    void FlattenCurves(double tolerance);
    // Sorts the lines of each layer whose road flags hold bridge (0x10000), one-way (0x30) or
    // tunnel (1) bits by (integer attribute AND road flags AND 0x10031), keeping the order
    // of equal keys, so that bridges come after the roads they cross.
    void OrderLinesByRoadFlags();
    // Moves the polygons that have a "_t" (top height) attribute after those that have none
    // in every polygon vector of an extruded sub-style, keeping their order otherwise.
    void OrderExtrudedPolygons();
    // The number of objects held.
    size_t Count() const;

    const std::vector<TMapStratum>& Strata() const { return m_strata; }
    std::vector<TMapStratum>& Strata() { return m_strata; }
    const CMapStyle& Style() const { return *m_style; }
    const std::shared_ptr<const CMapStyle>& SharedStyle() const { return m_style; }

private:
    std::vector<TMapStratum> m_strata;
    std::shared_ptr<const CMapStyle> m_style;
};

// A store of the objects of the databases in a rectangle (map units), handed out whole and
// not transformed.
std::shared_ptr<CMapStore> CollectObjectsInRect(const std::vector<CMapDataBase*>& databases,
                                                const CMapDrawParam* drawParam,
                                                std::shared_ptr<const CMapStyle> style, const TRectFP& mapRect,
                                                bool drawing);

// Combines the point objects of one vector that lie close together on the display. The
// objects are in display coordinates (1/64 pixel); mapRect (map units) spans the grid of
// cells of side d pixels; a point outside it is left alone. Each cell gathers its points,
// then a cell with points takes in its right, lower-right and lower neighbours when their
// centres are less than d pixels apart. Every cell that gathered two or more points gives
// a new point object at their mean position, in the layer of the vector's first point,
// with the shared integer attribute (0 when they differ), "_combined" = the count and the
// shared "_color" (none when they differ), appended to result; the combined originals are
// removed from points. Nothing happens for d <= 0 or a grid of more than 2^24 cells.
void CombinePointObjects(TStoreObjects& points, TStoreObjects& result, const TRect& mapRect,
                         const TMapTransform& transform, double d);

} // namespace Galdrimon
