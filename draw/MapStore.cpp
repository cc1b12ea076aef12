/*
 * Reads map objects from databases into a store kept in order of level, style layer, sub-style and
 * type, and prepares them for drawing. Collect walks the databases and style layers, CollectLayer
 * sets the region and clipping for each pair, and QueryStyleLayer runs the search and hands back
 * each object, which CMapLayerList files by its extra value and type. Other methods then
 * transform, merge, flatten or reorder the stored vectors in place. They look up styles by layer
 * index, so the store's style must keep its layer order. Transform has to run before
 * CombinePoints, which measures distances in display units.
 */
#include "draw/MapStore.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "draw/MapDrawParam.h"
#include "draw/MapStyle.h"
#include "graphics/Icon.h"
#include "geometry/ClipRegion.h"
#include "geometry/MapTransform.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/ContourMapObject.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Galdrimon
{

namespace
{

// Rounds each edge half away from zero.
TRect RoundedRect(const TRectFP& rect)
{
    return TRect(RoundToInt32(rect.minX), RoundToInt32(rect.minY), RoundToInt32(rect.maxX), RoundToInt32(rect.maxY));
}

// The level of an object: bits 12 to 15 of its masked integer attribute as a signed 4-bit
// number.
int32_t ObjectLevel(uint32_t integerAttribute, int32_t roadFlags)
{
    // The mask comes first, so a layer whose road flags lack bits 12 to 15 puts all its objects at
    // level 0. With those flags set, an attribute of 0xF000 gives 15 and so level -1, while 0x7000
    // gives level 7.
    const int32_t bits = int32_t((integerAttribute & uint32_t(roadFlags)) >> 12) & 0xF;
    return bits >= 8 ? bits - 16 : bits;
}

// True when the database layer feeds the style layer: the style layer's name followed by
// the end of the name or by "/".
bool LayerNameMatches(const MString& databaseLayer, const MString& styleLayer)
{
    const size_t n = styleLayer.Length();
    if (databaseLayer.Length() < n)
        return false;
    if (!std::equal(styleLayer.Text(), styleLayer.Text() + n, databaseLayer.Text()))
        return false;
    // The length test comes first, so the character at n is read only when the database name is
    // longer than the style name.
    return databaseLayer.Length() == n || databaseLayer.Text()[n] == u'/';
}

} // namespace

// The index is not checked: it must be at most the number of conditional styles. Sub-style 3, for
// example, is conditionalStyles[2].
const TLayerStyle& StyleOfSubStyle(const CStyleLayer& layer, size_t subStyle)
{
    return subStyle == 0 ? layer.baseStyle : layer.conditionalStyles[subStyle - 1]->style;
}

namespace
{

bool HasSymbols(const TLineStyle& line)
{
    if (line.symbol || line.startSymbol || line.endSymbol)
        return true;
    // Overlays form a linked list, and a symbol on one of them counts as much as a symbol on the
    // line itself.
    for (const THighlightStyle* k = line.overlays.get(); k; k = k->next.get())
        if (k->symbol || k->startSymbol || k->endSymbol)
            return true;
    return false;
}

bool HasBridgeSides(const TBridgeStyle& bridge)
{
    return bridge.bridgeBorderWidth != 0 || bridge.shadowWidth != 0 || bridge.endPathIcon;
}

} // namespace

bool OnlyDrawsShapes(const CStyleLayer& layer)
{
    if (layer.kind != KStyleLayerNormal)
        return false;
    // The bound is inclusive because a layer with n conditions has n + 1 sub-styles. One style
    // that fails is enough to reject the layer, since the decision is made before it is known
    // which condition an object matches.
    for (size_t s = 0; s <= layer.conditionalStyles.size(); s++)
    {
        const TLayerStyle& style = StyleOfSubStyle(layer, s);
        if (style.hasLabel || style.label.enabled || style.icon || !style.iconAttribute.IsEmpty() || style.height ||
            HasSymbols(style.line) || HasSymbols(style.bridge) || HasSymbols(style.ramp) || HasSymbols(style.tunnel) ||
            HasBridgeSides(style.bridge) || HasBridgeSides(style.ramp))
            return false;
    }
    return true;
}

namespace
{

// A border or an overlay counts as a stroke even when the line's own width is zero.
bool StrokesNothing(const TLineStyle& line)
{
    return !(line.width > 0) && line.borderWidth == 0 && !line.overlays;
}

} // namespace

bool DrawsNothing(const CStyleLayer& layer)
{
    if (!OnlyDrawsShapes(layer))
        return false;
    for (size_t s = 0; s <= layer.conditionalStyles.size(); s++)
    {
        const TLayerStyle& style = StyleOfSubStyle(layer, s);
        // An area's border needs both a width and a visible colour to count, whereas lines are
        // judged by StrokesNothing, which ignores colour.
        if (style.polygonFill.IsVisible() || (style.polygonBorderWidth != 0 && style.polygonBorder.IsVisible()) ||
            !StrokesNothing(style.line) || !StrokesNothing(style.bridge) || !StrokesNothing(style.ramp) ||
            !StrokesNothing(style.tunnel))
            return false;
    }
    return true;
}

// --- CMapLayerList ---

CMapLayerList::CMapLayerList(int32_t level, uint64_t layerIndex, uint64_t subStyleCount) :
    m_level(level), m_layerIndex(layerIndex), m_subStyleCount(subStyleCount), m_objects(size_t(subStyleCount) * 4)
{
}

// Takes ownership in either case: an object that fits no vector is destroyed on return.
bool CMapLayerList::Add(std::unique_ptr<CMapObject> object)
{
    const uint64_t extra = object->ExtraValue();
    // The unsigned sum wraps on purpose: all ones plus 1 is 0, the base style, and an extra value
    // of 2 gives sub-style 3.
    const uint64_t subStyle = extra + 1; // all ones (the base style) gives 0
    const int32_t type = object->Type();
    if (subStyle >= m_subStyleCount || type < 0 || type > 3)
        return false;
    Objects(size_t(subStyle), type).push_back(std::move(object));
    return true;
}

// The type must be 0 to 3; unlike Add, this does not check it.
bool CMapLayerList::HasType(int32_t type) const
{
    for (size_t s = 0; s < m_subStyleCount; s++)
        if (!Objects(s, type).empty())
            return true;
    return false;
}

// --- CMapStore ---

CMapStore::CMapStore(std::shared_ptr<const CMapStyle> style) : m_style(std::move(style)) {}

// The order matters: the query rectangle and its clipping are in map units, so objects are
// collected first and only then transformed to display coordinates.
CMapStore::CMapStore(CMap& map, const CMapDrawParam* drawParam, const TRectFP& mapRect, bool drawing,
                     const TRect& drawnRect) :
    m_style(map.SharedStyle())
{
    TStoreQuery query;
    query.drawnRect = drawnRect;
    query.databases = map.MapDataBases();
    query.drawParam = drawParam;
    query.rect = RoundedRect(mapRect);
    query.outline = COutline(query.rect);
    query.isRectangle = true;
    query.unitsPerPixel = m_style->mapUnitsPerPixel;
    query.clipped = true;
    query.drawing = drawing;
    Collect(query);
    Transform(map.Transform());
}

CMapStore::~CMapStore() = default;

std::shared_ptr<CMapStore> CollectObjectsInRect(const std::vector<CMapDataBase*>& databases,
                                                const CMapDrawParam* drawParam,
                                                std::shared_ptr<const CMapStyle> style, const TRectFP& mapRect,
                                                bool drawing)
{
    // The style is copied rather than moved, because it is read again below; it must not be null.
    auto store = std::make_shared<CMapStore>(style);
    TStoreQuery query;
    query.databases = databases;
    query.drawParam = drawParam;
    query.rect = RoundedRect(mapRect);
    query.outline = COutline(query.rect);
    query.unitsPerPixel = style->mapUnitsPerPixel;
    query.clipped = false;
    query.drawing = drawing;
    store->Collect(query);
    return store;
}

void CMapStore::Collect(const TStoreQuery& query)
{
    // A drawing pass tells each database which store it fills while it collects, and that
    // it no longer does afterwards, whether collecting succeeded or not.
    auto announce = [&query](const void* store) {
        // Every non-null database is told, including those skipped below as hidden or out of
        // range, so the call that takes the store back reaches the same set.
        for (CMapDataBase* database : query.databases)
            if (database)
            {
                database->SetDrawingStore(store);
                database->BeginDrawing();
            }
    };
    if (query.drawing)
        announce(this);
    try
    {
        const auto& layers = m_style->layers;
        for (CMapDataBase* database : query.databases)
        {
            if (!database)
                continue;
            if (query.drawParam && !query.drawParam->MapShown(database->MapHandle()))
                continue;
            // An empty rectangle skips this test, so no database is ruled out by its extent.
            if (!query.rect.IsEmpty() && !database->EnlargedExtent().Intersects(query.rect))
                continue;
            // Objects are appended database by database, so within one vector those of an earlier
            // database come before those of a later one.
            for (size_t i = 0; i < layers.size(); i++)
                CollectLayer(*database, query, *layers[i], i);
        }
    }
    catch (...)
    {
        if (query.drawing)
            announce(nullptr);
        // The store pointer has been withdrawn by now, so the databases do not keep it while the
        // exception travels on.
        throw;
    }
    if (query.drawing)
        announce(nullptr);
}

void CMapStore::CollectLayer(CMapDataBase& database, const TStoreQuery& query, const CStyleLayer& layer,
                             size_t layerIndex)
{
    // This shortcut is for drawing only; a plain collection request still gets the objects of
    // layers that show nothing.
    if (query.drawing && DrawsNothing(layer))
        return;
    TLayerQuery layerQuery;
    layerQuery.clipRegion = query.isRectangle ? TClipRegion(query.rect) : TClipRegion(query.outline);
    layerQuery.clipMode = query.clipped ? 1 : 0;
    layerQuery.resolution = query.unitsPerPixel;
    layerQuery.lowResolution = query.lowResolution;
    // A database with its own clip boundary gets a narrower region: the query area, or its extent
    // when the rectangle is empty, cut down to that boundary. Without any overlap the layer is not
    // queried at all.
    if (!database.NoClip())
    {
        COutline region;
        if (!query.rect.IsEmpty())
            region = query.outline;
        else
            region = COutline(layer.name == "map-border" ? database.EnlargedExtent() : database.Extent());
        COutline clipped = region.Intersection(database.ClipBoundary());
        if (clipped.IsEmpty())
            return;
        layerQuery.clipRegion = TClipRegion(clipped);
        // Clipping is switched on here even when the query asked for whole objects, so that the
        // boundary takes effect.
        layerQuery.clipMode = 1;
    }

    // Layers with labels, icons or the like keep the full region, since those can reach into the
    // drawn part from outside it. The pointer refers to the caller's query, which outlives
    // layerQuery.
    if (!query.drawnRect.IsEmpty() && OnlyDrawsShapes(layer))
        layerQuery.searchRect = &query.drawnRect;

    const int32_t roadFlags = layer.roadFlags;
    int32_t currentLevel = 0;
    CMapLayerList* list = nullptr;
    QueryStyleLayer(database, layerQuery, layer, query.drawParam, [&](std::unique_ptr<CMapObject> object) {
        const int32_t level = ObjectLevel(object->IntegerAttribute(), roadFlags);
        // The list is looked up again only when the level changes, and the null test forces the
        // first lookup. Holding the pointer is sound because lists are owned through unique_ptr
        // and stay put when the vectors around them grow. A level gets a list only once an object
        // needs it.
        if (!list || level != currentLevel)
        {
            list = &LayerList(level, layer, layerIndex);
            currentLevel = level;
        }
        list->Add(std::move(object));
        return true;
    });
}

bool QueryStyleLayer(CMapDataBase& database, TLayerQuery& layerQuery, const CStyleLayer& layer,
                     const CMapDrawParam* drawParam, const TFoundObjectCallback& visit)
{
    // The conditions of the layer, evaluated by the database, which gives the index of the
    // matching one in each object's extra value.
    // A layer that was not finished has no gathered tests: they are copied here instead.
    CMapAttributeTestList tests;
    std::vector<CMapAttributeTest> copies;
    const std::vector<CMapAttributeTest>* list = &layer.Tests();
    // The sizes differ when the gathered tests do not cover the conditions one to one.
    if (list->size() != layer.conditionalStyles.size())
    {
        for (size_t i = 0; i < layer.conditionalStyles.size(); i++)
        {
            copies.push_back(layer.conditionalStyles[i]->test);
            // The user value is the condition's index, which comes back as the object's extra
            // value and so selects its sub-style in CMapLayerList::Add.
            copies.back().SetUserValue(i);
        }
        list = &copies;
    }
    layerQuery.tests = tests.Reference(*list) ? &tests : nullptr;

    bool goOn = true;
    database.ForEachLayer([&](const TLayerName& name) {
        const bool any = *name == "*";
        if (!any && !LayerNameMatches(*name, layer.name))
            return true;
        // The database's own layer name is tested, so a "*" layer is tested as "*" and not under
        // the style layer's name.
        if (drawParam && !drawParam->TestLayerName(*name))
            return true;
        layerQuery.layer = any ? &layer.name : name.get();
        std::unique_ptr<CMapDataContext> context = database.NewContext();
        // A context that does not start ends only this database layer; returning true moves on to
        // the next one.
        if (!context->Start(layerQuery))
            return true;
        while (std::unique_ptr<CMapObject> object = context->NextObject())
            if (!visit(std::move(object)))
            {
                // Returning false ends the walk over the layers, and goOn carries the reason out
                // to the caller.
                goOn = false;
                return false;
            }
        return true;
    });
    // Both pointers refer to things that need not outlive this call, the tests being local, so the
    // caller's query must not keep them.
    layerQuery.tests = nullptr;
    layerQuery.layer = nullptr;
    return goOn;
}

TMapStratum& CMapStore::Stratum(int32_t level)
{
    // The strata stay sorted by level, which this binary search depends on. Inserting may move the
    // other strata, so a TMapStratum reference obtained earlier must not be used after a call with
    // a new level.
    auto it = std::lower_bound(m_strata.begin(), m_strata.end(), level,
                               [](const TMapStratum& stratum, int32_t l) { return stratum.level < l; });
    if (it == m_strata.end() || it->level != level)
    {
        it = m_strata.insert(it, TMapStratum());
        it->level = level;
    }
    return *it;
}

CMapLayerList& CMapStore::LayerList(int32_t level, const CStyleLayer& layer, size_t layerIndex)
{
    TMapStratum& stratum = Stratum(level);
    auto it = std::lower_bound(
        stratum.lists.begin(), stratum.lists.end(), uint64_t(layerIndex),
        [](const std::unique_ptr<CMapLayerList>& list, uint64_t index) { return list->LayerIndex() < index; });
    // One sub-style is added for the base style: a layer with 2 conditions gets 3 sub-styles and
    // so 12 object vectors.
    if (it == stratum.lists.end() || (*it)->LayerIndex() != layerIndex)
        it = stratum.lists.insert(
            it, std::make_unique<CMapLayerList>(level, layerIndex, uint64_t(layer.conditionalStyles.size()) + 1));
    return **it;
}

void CMapStore::CombinePoints(const TRect& mapRect, const TMapTransform& transform)
{
    const auto& layers = m_style->layers;
    for (TMapStratum& stratum : m_strata)
        for (auto& list : stratum.lists)
        {
            const CStyleLayer& layer = *layers[size_t(list->LayerIndex())];
            for (size_t s = 0; s < list->SubStyleCount(); s++)
            {
                TStoreObjects& points = list->Objects(s, KMapObjectPoint);
                const TLayerStyle& style = StyleOfSubStyle(layer, s);
                // Only sub-styles with an icon that may be combined are touched; the points of the
                // others stay as they are.
                if (points.empty() || !style.icon || !style.canCombine)
                    continue;
                // Merged points are gathered apart and appended afterwards, so they follow the
                // points that stayed single.
                TStoreObjects combined;
                CombinePointObjects(points, combined, mapRect, transform, 2 * style.icon->Radius());
                // A combined point stays in the sub-style its points came from, so a
                // cluster never vanishes for want of a condition that matches it.
                for (auto& point : combined)
                {
                    point->SetExtraValue(s == 0 ? UINT64_MAX : uint64_t(s - 1));
                    points.push_back(std::move(point));
                }
            }
        }
}

namespace
{

// The running sum of one grid cell. Weight 0 means empty, weight 1 a single point still held in
// the points vector at slot, and 2 or more a cluster whose originals are gone and whose slot is
// -1.
struct TCombineCell
{
    // 1/64 pixel.
    double x = 0;
    double y = 0;
    int64_t weight = 0;
    uint32_t code = 0;
    CString color;
    // Tells a point without the attribute from one whose colour text is empty.
    bool hasColor = false;
    // The index of the object the cell still owns (weight 1), or -1.
    int64_t slot = -1;
};

// Moves the contents of b into a and leaves b empty, so no point is counted twice.
void MergeLabelPoint(TCombineCell& a, TCombineCell& b, TStoreObjects& points)
{
    if (b.weight == 0)
        return;
    // An empty cell takes b over whole, slot included, so a point that never meets another keeps
    // its original object.
    if (a.weight == 0)
    {
        a = b;
        b = TCombineCell();
        return;
    }
    const double total = double(a.weight + b.weight);
    // The mean is weighted by point count: x 100 with weight 2 and x 160 with weight 1 give (200 +
    // 160) / 3 = 120.
    a.x = RoundHalfAway((a.x * double(a.weight) + b.x * double(b.weight)) / total);
    a.y = RoundHalfAway((a.y * double(a.weight) + b.y * double(b.weight)) / total);
    a.weight += b.weight;
    // Once 0, the code stays 0 whatever is merged later.
    if (a.code != b.code)
        a.code = 0;
    // A colour survives only while all points share it. A cell that has lost its colour, or
    // started without one, does not take one from b.
    if (a.hasColor && (!b.hasColor || !(a.color == b.color)))
    {
        a.color = CString();
        a.hasColor = false;
    }
    for (TCombineCell* cell : {&a, &b})
        if (cell->slot >= 0)
        {
            // The originals are freed but their places stay as null, because the slots of other
            // cells are indexes into this vector. CombinePointObjects removes the nulls at the
            // end.
            points[size_t(cell->slot)].reset();
            cell->slot = -1;
        }
    b = TCombineCell();
}

} // namespace

void CombinePointObjects(TStoreObjects& points, TStoreObjects& result, const TRect& mapRect,
                         const TMapTransform& transform, double d)
{
    if (points.empty() || !(transform.PixelsPerUnit() > 0))
        return;
    // The cell side in map units: d = 32 pixels at 0.5 pixels per unit with shift 0 gives 64, and
    // with shift 2 gives 256.
    const double e = d / transform.PixelsPerUnit() * std::ldexp(1.0, transform.Shift());
    if (!(e > 0) || !std::isfinite(e))
        return;
    // The grid reaches outward to whole cells, both ends included. With e = 64, minX = 100 and
    // maxX = 300, the columns run from 1 to 5, which makes 5.
    const double col0 = std::floor(mapRect.minX / e), col1 = std::ceil(mapRect.maxX / e);
    const double row0 = std::floor(mapRect.minY / e), row1 = std::ceil(mapRect.maxY / e);
    const double columnsD = col1 - col0 + 1, rowsD = row1 - row0 + 1;
    // The limit is tested in floating point, before the conversion to integers and the allocation,
    // so an enormous grid cannot overflow them. The negated form also rejects NaN.
    if (!(columnsD >= 1 && rowsD >= 1) || columnsD * rowsD > double(1 << 24))
        return;
    const int64_t columns = int64_t(columnsD), rows = int64_t(rowsD);
    std::vector<TCombineCell> cells(size_t(columns * rows));

    // The layer name is taken now because merging may free the first object.
    TLayerName layer = points.front()->LayerName();
    for (size_t i = 0; i < points.size(); i++)
    {
        CMapObject& object = *points[i];
        if (object.ContourCount() == 0 || object.ContourAt(0).PointCount() == 0)
            continue;
        const TPoint p = object.ContourAt(0).PointAt(0);
        // Cells are chosen in map units, but the positions kept in them stay in display units,
        // which the distance test and the new points use.
        const TPointFP m = transform.DisplayToMap(TPointFP(p.x, p.y), true);
        const double column = std::floor(m.x / e) - col0, row = std::floor(m.y / e) - row0;
        // A point outside the grid is never given a cell, so it stays in the vector unmerged. The
        // range is checked before the indexes are converted to integers.
        if (!(column >= 0 && column < double(columns) && row >= 0 && row < double(rows)))
            continue;
        TCombineCell cell;
        cell.x = p.x;
        cell.y = p.y;
        cell.weight = 1;
        cell.code = object.IntegerAttribute();
        const TAttributePosition position = object.StringAttributes().FindAttribute(TText(u"_color"));
        // Equal positions mean that the attribute was not found.
        if (position.keyStart != position.entryEnd)
        {
            cell.color = object.StringAttributes().Attribute(TText(u"_color"));
            cell.hasColor = true;
        }
        cell.slot = int64_t(i);
        // Points that share a cell merge without a distance test, so two in opposite corners can
        // join although they lie more than d apart.
        MergeLabelPoint(cells[size_t(int64_t(row) * columns + int64_t(column))], cell, points);
    }

    const double limit = d * 64; // positions are in 1/64 pixel
    auto close = [&](const TCombineCell& a, const TCombineCell& b) {
        return std::hypot(a.x - b.x, a.y - b.y) < limit;
    };
    // Each merge moves the cell's mean, so the next neighbour is compared with the new centre. A
    // neighbour that was taken in has weight 0 and is passed over when its own turn comes.
    for (int64_t c = 0; c < columns; c++)
        for (int64_t r = 0; r < rows; r++)
        {
            TCombineCell& cell = cells[size_t(r * columns + c)];
            if (cell.weight == 0)
                continue;
            const bool lastColumn = c + 1 == columns, lastRow = r + 1 == rows;
            if (!lastColumn)
            {
                TCombineCell& right = cells[size_t(r * columns + c + 1)];
                if (right.weight && close(cell, right))
                    MergeLabelPoint(cell, right, points);
            }
            if (!lastColumn && !lastRow)
            {
                TCombineCell& lowerRight = cells[size_t((r + 1) * columns + c + 1)];
                if (lowerRight.weight && close(cell, lowerRight))
                    MergeLabelPoint(cell, lowerRight, points);
            }
            if (!lastRow)
            {
                TCombineCell& lower = cells[size_t((r + 1) * columns + c)];
                if (lower.weight && close(cell, lower))
                    MergeLabelPoint(cell, lower, points);
            }
        }

    for (const TCombineCell& cell : cells)
    {
        // Single points are still in the points vector and need no replacement.
        if (cell.weight <= 1)
            continue;
        auto point = NewOnCurveMapObject(layer, KMapObjectPoint, nullptr);
        // Truncation loses nothing here, since merged positions were already rounded to whole
        // units.
        point->AppendContour().AppendPoint(TOutlinePoint(TruncateToInt32(cell.x), TruncateToInt32(cell.y)));
        point->SetIntegerAttribute(cell.code);
        point->SetStringAttribute(TText(u"_combined"), CString(std::to_string(cell.weight)));
        if (cell.hasColor)
            point->SetStringAttribute(TText(u"_color"), cell.color);
        result.push_back(std::move(point));
    }
    // The nulls left by merging must go before anyone else walks the vector, as the store's other
    // methods dereference each object.
    points.erase(std::remove(points.begin(), points.end(), nullptr), points.end());
}

void CMapStore::GatherLabelEntries(size_t first, size_t last, std::vector<TLabelEntry>& result) const
{
    const auto& layers = m_style->layers;
    // The last index is inclusive but limited to the style's layers, so a larger value is
    // harmless.
    for (size_t index = first; index <= last && index < layers.size(); index++)
        for (const TMapStratum& stratum : m_strata)
            for (const auto& list : stratum.lists)
            {
                if (list->LayerIndex() != index)
                    continue;
                for (size_t s = 0; s < list->SubStyleCount(); s++)
                {
                    TLabelEntry entry;
                    // The entry only borrows the list, so it must not outlive the store. Entries
                    // are made for sub-styles without objects too.
                    entry.list = list.get();
                    entry.subStyle = s;
                    entry.priority = StyleOfSubStyle(*layers[index], s).priority;
                    // Layer 3 with sub-style 2 gives 3 x 65536 + 2 = 196610, so keys sort by layer
                    // and then by sub-style.
                    entry.key = int32_t(index * 65536 + s);
                    result.push_back(entry);
                }
            }
    // The same key can occur at several levels; the stable sort keeps those entries in ascending
    // level order. Anything already in result is sorted along with the new entries.
    std::stable_sort(result.begin(), result.end(), [](const TLabelEntry& a, const TLabelEntry& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.key < b.key;
    });
}

// Changes the objects in place, so a second call would transform them again. The drawing
// constructor has already done this for its store.
void CMapStore::Transform(const TMapTransform& transform)
{
    for (TMapStratum& stratum : m_strata)
        for (auto& list : stratum.lists)
            for (size_t s = 0; s < list->SubStyleCount(); s++)
                for (int32_t t = 0; t < 4; t++)
                    for (auto& object : list->Objects(s, t))
                        object->Transform(transform);
}

void CMapStore::FlattenCurves(double tolerance)
{
    for (TMapStratum& stratum : m_strata)
        for (auto& list : stratum.lists)
            for (size_t s = 0; s < list->SubStyleCount(); s++)
                for (int32_t t : {KMapObjectLine, KMapObjectPolygon})
                    for (auto& object : list->Objects(s, t))
                        if (std::unique_ptr<CBasicMapObject> flat = object->FlattenedCopy(tolerance))
                        {
                            // The extra value has to be carried over by hand so that the copy
                            // still names the sub-style it is stored under.
                            flat->SetExtraValue(object->ExtraValue());
                            object = std::move(flat);
                        }
}

void CMapStore::OrderLinesByRoadFlags()
{
    const auto& layers = m_style->layers;
    for (TMapStratum& stratum : m_strata)
        for (auto& list : stratum.lists)
        {
            // Bits that the layer's road flags leave out do not affect the order. With flags
            // 0x10001 the keys 0, 1 and 0x10000 put plain lines first, then tunnels, then bridges.
            const uint32_t mask = uint32_t(layers[size_t(list->LayerIndex())]->roadFlags) & 0x10031;
            if (!mask)
                continue;
            for (size_t s = 0; s < list->SubStyleCount(); s++)
            {
                TStoreObjects& lines = list->Objects(s, KMapObjectLine);
                std::stable_sort(lines.begin(), lines.end(), [mask](const auto& a, const auto& b) {
                    return (a->IntegerAttribute() & mask) < (b->IntegerAttribute() & mask);
                });
            }
        }
}

void CMapStore::OrderExtrudedPolygons()
{
    const auto& layers = m_style->layers;
    for (TMapStratum& stratum : m_strata)
        for (auto& list : stratum.lists)
            for (size_t s = 0; s < list->SubStyleCount(); s++)
            {
                if (!StyleOfSubStyle(*layers[size_t(list->LayerIndex())], s).height)
                    continue;
                TStoreObjects& polygons = list->Objects(s, KMapObjectPolygon);
                // The predicate is true for polygons without "_t", which therefore move to the
                // front.
                std::stable_partition(polygons.begin(), polygons.end(), [](const auto& object) {
                    const TAttributePosition top = object->StringAttributes().FindAttribute(TText(u"_t"));
                    return top.keyStart == top.entryEnd;
                });
            }
}

// Counts what is held now, so after CombinePoints a cluster counts as one object.
size_t CMapStore::Count() const
{
    size_t count = 0;
    for (const TMapStratum& stratum : m_strata)
        for (const auto& list : stratum.lists)
            for (size_t s = 0; s < list->SubStyleCount(); s++)
                for (int32_t t = 0; t < 4; t++)
                    count += list->Objects(s, t).size();
    return count;
}

} // namespace Galdrimon
