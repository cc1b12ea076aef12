#include "compiler/ContractionHierarchyTable.h"

#include "base/BackgroundTask.h"
#include "base/Logger.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "base/ThreadPool.h"
#include "compiler/ArcRecordsEncodedAhead.h"
#include "compiler/LayerTreeNode.h"
#include "compiler/LayerTreeWriter.h"
#include "compiler/ObjectRecord.h"
#include "compiler/OutputFile.h"
#include "compiler/RouteObjectRecords.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/ContractionHierarchyBuilder.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace Galdrimon
{

namespace
{

void WriteArcHeader(COutputFile& file, const CArc& arc, bool coded)
{
    WriteRouteReference(file, uint64_t(arc.start_node->order), coded);
    WriteRouteReference(file, uint64_t(arc.end_node->order), coded);
    file.WriteVarint(arc.distance);
    file.WriteVarint(arc.restriction_list);
    file.WriteVarint(arc.route_flags);
}

// The bytes of a number as WriteVarint and WriteSignedVarint write it.
size_t VarintSize(uint64_t v)
{
    size_t n = 1;
    for (; v >= 128; v >>= 7)
        n++;
    return n;
}
size_t SignedVarintSize(int64_t v)
{
    const uint64_t u = uint64_t(v);
    return VarintSize(v >= 0 ? u << 1 : ~(u << 1));
}

// The rectangle of the arc layer's tree: the extent, its east and north edges included.
TRect LayerRect(const TRect& extent)
{
    TRect rect = extent;
    rect.maxX = rect.maxX == INT32_MAX ? rect.maxX : rect.maxX + 1;
    rect.maxY = rect.maxY == INT32_MAX ? rect.maxY : rect.maxY + 1;
    return rect;
}

// The point count of the arc layer's tree divisions, by the map's point format.
int LayerPointLimit(const CContractionHierarchyBuilder& builder)
{
    const bool finePoints = !builder.DataBases().empty() &&
                            builder.DataBases().front()->PointFormat() == KPointFormat32ndMapUnits;
    return finePoints ? 3200000 : 100000;
}

// Logs the arc i without an object in the layer, which ends the run.
void ArcOutsideTheLayer(const CContractionHierarchyBuilder& builder, const CArcMapObject& object, size_t i)
{
    const TPoint start = object.ContourAt(0).XY(0);
    Logger.Error("route arc %d of layer '%s' from (%d, %d) lies outside the map's extent: it has no object "
                 "in the route layer",
                 int(i), builder.LayerName()->ToUtf8().c_str(), int(start.x), int(start.y));
}

// The arc's object tells its record's offset from the start of the table.
void SetPositionAttributes(CArcMapObject& object, uint64_t offset, uint64_t filePosition)
{
    // Made once: converting the key's text was two thirds of the call (some 230 instructions
    // for each arc).
    static const CString positionKey("_p");
    if (offset <= UINT32_MAX)
    {
        object.SetIntegerAttribute(uint32_t(offset));
        object.SetStringAttribute(positionKey, CString());
    }
    else
    {
        object.SetIntegerAttribute(0);
        object.SetStringAttribute(positionKey, CString(std::to_string(filePosition)));
    }
}

/*
The records of the nodes, standard arcs and shortcuts of an untiled table, second pass: the
first pass placed every record, so that runs of them are encoded into memory on the pool, a
few runs at a time, and copied into the file in order. Each record is checked against its
place (a node's order, an arc's position), as the record written in place would be. Returns
whether an arc was written.
*/
bool WriteGraphRecordsOnThePool(const CContractionHierarchyBuilder& builder, COutputFile& file, int64_t t,
                                const std::vector<CArcMapObject*>& objects,
                                const std::vector<CShortCutArc*>& shortcuts)
{
    struct TRun
    {
        int kind;
        size_t begin;
        size_t end;
    };
    constexpr size_t KRecordsPerRun = 2048;
    const auto& nodes = builder.Nodes();
    std::vector<TRun> runs;
    const auto addRuns = [&](int kind, size_t count) {
        for (size_t begin = 0; begin < count; begin += KRecordsPerRun)
            runs.push_back({kind, begin, std::min(count, begin + KRecordsPerRun)});
    };
    addRuns(0, nodes.size());
    addRuns(1, objects.size());
    addRuns(2, shortcuts.size());
    const auto runStart = [&](const TRun& run) -> uint64_t {
        if (run.kind == 0)
            return uint64_t(nodes[run.begin]->order);
        return run.kind == 1 ? objects[run.begin]->arc.file_position : shortcuts[run.begin]->file_position;
    };
    // The runs of a group are in memory at once: a few per thread.
    const size_t perGroup = 2 * size_t(std::max<uint32_t>(1, CThreadPool::Shared().Size()));
    std::vector<std::unique_ptr<COutputFile>> encoded(std::min(perGroup, runs.size()));
    for (size_t group = 0; group < runs.size(); group += perGroup)
    {
        const size_t count = std::min(perGroup, runs.size() - group);
        ForEachInRuns(count, 1, [&](size_t k) {
            const TRun& run = runs[group + k];
            encoded[k] = std::make_unique<COutputFile>(file.PositionWidth(), false, nullptr);
            COutputFile& out = *encoded[k];
            const uint64_t start = runStart(run);
            for (size_t i = run.begin; i < run.end; i++)
            {
                const uint64_t offset = start + uint64_t(out.Position());
                if (run.kind == 0)
                {
                    const CGraphNode& node = *nodes[i];
                    if (uint64_t(node.order) != offset)
                        throw TResult(KErrorCorrupt);
                    out.WriteSignedVarint(node.x);
                    out.WriteSignedVarint(node.y);
                    out.WriteVarint(node.arcs.size());
                    for (const CArc* arc : node.arcs)
                        out.WritePosition(arc->file_position);
                }
                else if (run.kind == 1)
                {
                    const CStandardArc& arc = objects[i]->arc;
                    if (arc.file_position != offset)
                        throw TResult(KErrorCorrupt);
                    WriteArcHeader(out, arc, false);
                    out.WriteVarint(arc.object_reference);
                    out.WriteVarint(arc.first_point);
                    out.WriteVarint(arc.point_count);
                    out.WriteUint8(arc.junction_flags);
                }
                else
                {
                    const CShortCutArc& shortcut = *shortcuts[i];
                    if (shortcut.file_position != offset)
                        throw TResult(KErrorCorrupt);
                    WriteArcHeader(out, shortcut, false);
                    out.WriteVarint(0);
                    out.WritePosition(shortcut.first_arc->file_position);
                    out.WritePosition(shortcut.second_arc->file_position);
                    out.WriteVarint(shortcut.cost);
                }
            }
            if (out.Failed())
                throw TResult(KErrorIo);
        });
        for (size_t k = 0; k < count; k++)
        {
            if (uint64_t(file.Position() - t) != runStart(runs[group + k]))
                throw TResult(KErrorCorrupt);
            const std::string_view bytes = encoded[k]->Bytes();
            file.WriteBlock(bytes.data(), bytes.size());
            encoded[k].reset();
        }
    }
    return !objects.empty() || !shortcuts.empty();
}

} // namespace

// An arc layer divided ahead: the objects as the table's writing lists them, those the layer
// holds, and its tree.
struct TDividedArcLayer
{
    TRect rect;
    std::vector<CArcMapObject*> objects;
    std::vector<TObjectIndex> layerObjects;
    std::unique_ptr<TRouteObjectRecords<CArcMapObject>> records;
    std::unique_ptr<CLayerTreeNode> root;
    // The layer's records encoded ahead, but for their integer attributes.
    std::unique_ptr<CArcRecordsEncodedAhead> encoded;
    // Last, so that it goes first: the division is waited for before its tree goes.
    TBackgroundTask division;
};

std::shared_ptr<TDividedArcLayer> DivideArcLayerAhead(CContractionHierarchyBuilder& builder, const TRect& extent)
{
    if (builder.RouteTableKind() != KSectionRouteContractionHierarchy || builder.Tiled())
        return nullptr;
    auto divided = std::make_shared<TDividedArcLayer>();
    divided->rect = LayerRect(extent);
    divided->objects.reserve(builder.ArcObjects().size());
    for (const auto& object : builder.ArcObjects())
        divided->objects.push_back(object.get());
    const int pointLimit = LayerPointLimit(builder);
    const bool byShape = builder.FormatVersion() > 4;
    // All of it on the worker: the attributes too, which the contraction does not read.
    divided->division.Start([divided = divided.get(), pointLimit, byShape] {
        for (size_t i = 0; i < divided->objects.size(); i++)
        {
            CArcMapObject& object = *divided->objects[i];
            // Any offset from 1 to 2^32 - 1 gives a record of the same size.
            SetPositionAttributes(object, 1, 0);
            if (object.BoundsIntersectRect(divided->rect))
                divided->layerObjects.push_back(TObjectIndex(i));
        }
        divided->records = std::make_unique<TRouteObjectRecords<CArcMapObject>>(divided->objects, "route arc ");
        divided->root = std::make_unique<CLayerTreeNode>(nullptr, *divided->records);
        divided->root->SetRect(divided->rect);
        divided->root->Objects() = divided->layerObjects;
        TLayerCounts counts = {0, int32_t(divided->layerObjects.size()), 0, 0};
        divided->root->Subdivide(counts, 4096, pointLimit, byShape, 0);
        // Sorted by their attributes, which are all alike here: by index, as the offsets sort
        // them where none passes 2^31 (the sort reads them as signed).
        divided->root->SortObjects();
        // The records too, which were most of the table's writing (the main thread waiting
        // for them): their positions, which the contraction decides, are put in as they are
        // written. Not for a layer so large that they would add much to the peak of memory.
        constexpr size_t KMostBytesAhead = size_t(16) << 20;
        divided->encoded =
            std::make_unique<CArcRecordsEncodedAhead>(divided->objects, divided->layerObjects, KMostBytesAhead);
    });
    return divided;
}

bool WriteContractionHierarchyTable(CContractionHierarchyBuilder& builder, COutputFile& file, bool firstPass,
                                    const TRect& extent, TContractionHierarchyTableState& state,
                                    int64_t& nextTableField, uint16_t tileCode)
{
    const bool ownGeometry = builder.RouteTableKind() != KSectionRouteContractionHierarchy;
    const bool coded = tileCode != 0;
    const int shift = file.PositionWidth() > 4 ? 40 : 32;
    const uint64_t tileBits = coded ? uint64_t(tileCode) << shift : 0;
    const auto inTile = [&](const CArc& arc) { return !coded || arc.start_node->tile == tileCode; };

    // The arcs written: all of them, or those starting in the tile.
    std::vector<CArcMapObject*> objects;
    for (const auto& object : builder.ArcObjects())
        if (inTile(object->arc))
            objects.push_back(object.get());
    std::vector<CShortCutArc*> shortcuts;
    for (const auto& shortcut : builder.ShortCuts())
        if (inTile(*shortcut))
            shortcuts.push_back(shortcut.get());

    // A tile's own restriction lists, in the order its standard arcs, then its shortcuts, first
    // use them.
    if (coded && firstPass)
    {
        state.tileRestrictionLists.clear();
        std::map<uint32_t, uint32_t> renumbered;
        const auto& lists = builder.RestrictionLists();
        const auto renumber = [&](CArc& arc) {
            if (arc.restriction_list == 0 || arc.restriction_list > lists.size())
                return;
            auto [found, added] = renumbered.emplace(arc.restriction_list, 0);
            if (added)
            {
                state.tileRestrictionLists.push_back(lists[arc.restriction_list - 1]);
                found->second = uint32_t(state.tileRestrictionLists.size());
            }
            arc.restriction_list = found->second;
        };
        for (CArcMapObject* object : objects)
            renumber(object->arc);
        for (CShortCutArc* shortcut : shortcuts)
            renumber(*shortcut);
    }

    const int64_t t = file.Position();
    file.WriteUint32(firstPass ? 0 : state.restrictionOffset);
    file.WritePosition(firstPass ? 0 : state.layerOffset);
    file.WriteVarint(coded && file.PositionWidth() > 4 ? 3 : 2);
    file.WriteCString(std::string_view(StoredProfileXml(builder.Profile())));
    // The standard arcs on small islands, by their offsets (placed by the first pass).
    size_t islandArcs = 0;
    for (const CArcMapObject* object : objects)
        islandArcs += object->arc.small_island ? 1 : 0;
    file.WriteVarint(islandArcs);
    for (const CArcMapObject* object : objects)
        if (object->arc.small_island)
            file.WritePosition(firstPass ? 0 : object->arc.file_position & ~tileBits);
    nextTableField = file.Position();
    file.WritePosition(0);

    const int64_t restrictionOffset = file.Position() - t;
    if (restrictionOffset > int64_t(UINT32_MAX))
        throw TResult(KErrorInvalidArgument);
    const auto& lists = coded ? state.tileRestrictionLists : builder.RestrictionLists();
    file.WriteVarint(lists.size());
    for (const auto& list : lists)
    {
        file.WriteVarint(list.size());
        for (uint32_t entry : list)
            file.WriteVarint(entry);
    }

    /*
    Where the arcs refer to their roads, the first pass only places the records: every record
    has the same length in both passes (references have a fixed width), so that their
    positions are added up here without writing them, and the second pass writes them with
    the positions of records that come later.
    */
    if (firstPass && !ownGeometry)
    {
        // The division ahead reads the attributes this pass gives.
        if (state.dividedLayer)
            state.dividedLayer->division.Wait();
        const size_t reference = coded ? (file.PositionWidth() > 4 ? 7 : 6) : (file.PositionWidth() > 4 ? 5 : 4);
        uint64_t position = uint64_t(file.Position() - t);
        for (const auto& node : builder.Nodes())
        {
            if (coded && node->tile != tileCode)
                continue;
            node->order = int64_t(tileBits | position);
            position += SignedVarintSize(node->x) + SignedVarintSize(node->y) + VarintSize(node->arcs.size()) +
                        node->arcs.size() * reference;
        }
        const auto headerSize = [&](const CArc& arc) {
            return 2 * reference + VarintSize(arc.distance) + VarintSize(arc.restriction_list) +
                   VarintSize(arc.route_flags);
        };
        // Where the layer was divided ahead, the objects hold the attributes of an offset of
        // 32 bits already, but for its value.
        const bool attributesGiven = state.dividedLayer != nullptr;
        for (CArcMapObject* object : objects)
        {
            CStandardArc& arc = object->arc;
            arc.file_position = tileBits | position;
            if (attributesGiven && position <= UINT32_MAX)
                object->SetIntegerAttribute(uint32_t(position));
            else
                SetPositionAttributes(*object, position, arc.file_position);
            object->SetId(0);
            position += headerSize(arc) + VarintSize(arc.object_reference) + VarintSize(arc.first_point) +
                        VarintSize(arc.point_count) + 1;
        }
        for (CShortCutArc* shortcut : shortcuts)
        {
            shortcut->file_position = tileBits | position;
            position += headerSize(*shortcut) + 1 + 2 * reference + VarintSize(shortcut->cost);
        }
        state.restrictionOffset = uint32_t(restrictionOffset);
        state.layerOffset = position;
        const TRect rect = LayerRect(extent);
        // The objects the layer will hold are marked (the second pass tells of any arc without
        // one). A tile whose own arcs are none still gets its table when another tile's arc
        // crosses it: the copies in its layer are how a route point there finds that road.
        bool copies = false;
        // The division ahead has found them where it covered the same objects and rectangle.
        const TDividedArcLayer* const divided = state.dividedLayer.get();
        if (divided && divided->rect == rect && divided->objects == objects)
            for (const TObjectIndex index : divided->layerObjects)
                objects[index]->SetId(1);
        else
            for (CArcMapObject* object : objects)
                if (object->BoundsIntersectRect(rect))
                    object->SetId(1);
        if (coded)
            for (const auto& other : builder.ArcObjects())
                if (!inTile(other->arc) && other->ContourCount() > 0 && other->BoundsIntersectRect(rect))
                {
                    copies = true;
                    break;
                }
        state.end = t + int64_t(position);
        return !objects.empty() || !shortcuts.empty() || copies;
    }

    /*
    An untiled table whose arcs refer to their roads has its arc layer written on a worker
    into memory while this thread writes the records: the first pass gave every object its
    attributes and placed the layer, and the records no longer change the objects.
    */
    const bool layerApart = !firstPass && !ownGeometry && !coded;
    COutputFile layerBytes(file.PositionWidth(), false, nullptr);
    TBackgroundTask layerTask;
    std::vector<TObjectIndex> layerObjects;
    if (layerApart)
    {
        for (size_t i = 0; i < objects.size(); i++)
        {
            // The first pass marked the objects the layer holds.
            if (objects[i]->Id() == 0)
                ArcOutsideTheLayer(builder, *objects[i], i);
            else
                layerObjects.push_back(TObjectIndex(i));
        }
        // The tree divided ahead is this one where it holds the same objects and every record
        // is as long as it was sized there (offsets of at most 32 bits).
        TDividedArcLayer* const divided =
            state.dividedLayer && state.dividedLayer->rect == LayerRect(extent) &&
                    state.dividedLayer->objects == objects && state.dividedLayer->layerObjects == layerObjects &&
                    state.layerOffset <= UINT32_MAX
                ? state.dividedLayer.get()
                : nullptr;
        const uint64_t layerStart = uint64_t(t) + state.layerOffset;
        layerTask.Start([&, layerStart, divided] {
            std::unique_ptr<TRouteObjectRecords<CArcMapObject>> ownRecords;
            std::unique_ptr<CLayerTreeNode> ownRoot;
            if (!divided)
            {
                ownRecords = std::make_unique<TRouteObjectRecords<CArcMapObject>>(objects, "route arc ");
                ownRoot = std::make_unique<CLayerTreeNode>(nullptr, *ownRecords);
                ownRoot->SetRect(LayerRect(extent));
                ownRoot->Objects() = layerObjects;
                TLayerCounts counts = {0, int32_t(ownRoot->Objects().size()), 0, 0};
                ownRoot->Subdivide(counts, 4096, LayerPointLimit(builder), builder.FormatVersion() > 4, 0);
            }
            TRouteObjectRecords<CArcMapObject>& records = divided ? *divided->records : *ownRecords;
            CLayerTreeNode& root = divided ? *divided->root : *ownRoot;
            // The offsets grow with the index: below 2^31 they sort as the division ahead did.
            if (!divided || state.layerOffset > uint64_t(INT32_MAX))
                root.SortObjects();
            // Offsets from the table's start: the layer begins layerOffset bytes into it.
            int64_t written = 0;
            MLayerObjectRecords& writer =
                divided && divided->encoded ? static_cast<MLayerObjectRecords&>(*divided->encoded) : records;
            WriteLayerTree(layerBytes, root, -int64_t(state.layerOffset), written, writer);
            // Each object's identifier is its record's position in the file.
            for (TObjectIndex index : layerObjects)
                objects[index]->SetId(objects[index]->Id() + layerStart);
        });
    }

    if (layerApart)
    {
        const bool arcWritten = WriteGraphRecordsOnThePool(builder, file, t, objects, shortcuts);
        if (uint64_t(file.Position() - t) != state.layerOffset)
            throw TResult(KErrorCorrupt);
        layerTask.Wait();
        const std::string_view bytes = layerBytes.Bytes();
        file.WriteBlock(bytes.data(), bytes.size());
        state.end = file.Position();
        return arcWritten;
    }

    for (const auto& node : builder.Nodes())
    {
        if (coded && node->tile != tileCode)
            continue;
        node->order = int64_t(tileBits | uint64_t(file.Position() - t));
        file.WriteSignedVarint(node->x);
        file.WriteSignedVarint(node->y);
        file.WriteVarint(node->arcs.size());
        for (const CArc* arc : node->arcs)
            WriteRouteReference(file, arc->file_position, coded);
    }

    bool arcWritten = false;
    const CString positionKey("_p");
    for (size_t i = 0; i < objects.size(); i++)
    {
        CArcMapObject& object = *objects[i];
        CStandardArc& arc = object.arc;
        const uint64_t offset = uint64_t(file.Position() - t);
        // The nodes refer to the arcs where the first pass placed them.
        if (!firstPass && arc.file_position != (tileBits | offset))
            throw TResult(KErrorCorrupt);
        arc.file_position = tileBits | offset;
        SetPositionAttributes(object, offset, arc.file_position);
        if (firstPass)
            object.SetId(0);
        else if (object.Id() == 0)
            ArcOutsideTheLayer(builder, object, i);
        if (ownGeometry && !firstPass)
            arc.object_reference = object.Id() - uint64_t(t);
        WriteArcHeader(file, arc, coded);
        if (ownGeometry)
            file.WritePosition(arc.object_reference);
        else
        {
            file.WriteVarint(arc.object_reference);
            file.WriteVarint(arc.first_point);
            file.WriteVarint(arc.point_count);
        }
        file.WriteUint8(arc.junction_flags);
        arcWritten = true;
    }

    for (CShortCutArc* shortcut : shortcuts)
    {
        const uint64_t position = tileBits | uint64_t(file.Position() - t);
        if (!firstPass && shortcut->file_position != position)
            throw TResult(KErrorCorrupt);
        shortcut->file_position = position;
        WriteArcHeader(file, *shortcut, coded);
        if (ownGeometry)
            file.WritePosition(0);
        else
            file.WriteVarint(0);
        WriteRouteReference(file, shortcut->first_arc->file_position, coded);
        WriteRouteReference(file, shortcut->second_arc->file_position, coded);
        file.WriteVarint(shortcut->cost);
        arcWritten = true;
    }

    // The arc layer: the objects touching the extent, in a tree over it.
    const int64_t layerOffset = file.Position() - t;
    const TRect rect = LayerRect(extent);
    state.restrictionOffset = uint32_t(restrictionOffset);
    state.layerOffset = uint64_t(layerOffset);
    /*
    A tile's layer also holds a copy of every other tile's arc that meets its extent, under the
    arc's full coded reference: a layer search finds nothing beyond its map's extent, so that a
    route point in this tile near a road whose arc starts in the next tile would find no road.
    The reference has a fixed number of digits, so that the copy's record is as long in both
    passes (another tile's positions are all known only in the second).
    */
    std::vector<std::unique_ptr<CArcMapObject>> copies;
    if (coded)
        for (const auto& other : builder.ArcObjects())
            if (!inTile(other->arc) && other->ContourCount() > 0 && other->BoundsIntersectRect(rect))
            {
                auto copy = std::make_unique<CArcMapObject>(other->LayerName());
                copy->AppendContour(other->ContourAt(0));
                copy->SetIntegerAttribute(0);
                char text[24];
                std::snprintf(text, sizeof text, "%020llu", static_cast<unsigned long long>(other->arc.file_position));
                copy->SetStringAttribute(positionKey, CString(text));
                objects.push_back(copy.get());
                copies.push_back(std::move(copy));
            }
    TRouteObjectRecords<CArcMapObject> records(objects, "route arc ");
    CLayerTreeNode root(nullptr, records);
    root.SetRect(rect);
    for (size_t i = 0; i < objects.size(); i++)
        if (objects[i]->BoundsIntersectRect(rect))
            root.Objects().push_back(TObjectIndex(i));
    TLayerCounts counts = {0, int32_t(root.Objects().size()), 0, 0};
    root.Subdivide(counts, 4096, LayerPointLimit(builder), builder.FormatVersion() > 4, 0);
    root.SortObjects();
    int64_t written = 0;
    WriteLayerTree(file, root, t, written, records);
    state.end = file.Position();
    return arcWritten || !copies.empty();
}

void WriteContractionHierarchyTables(std::vector<std::unique_ptr<CContractionHierarchyBuilder>>& builders,
                                     COutputFile& file, const TRect& extent,
                                     const std::vector<std::shared_ptr<TDividedArcLayer>>& divided)
{
    int64_t previousStart = -1;
    int64_t previousNext = 0;
    for (size_t i = 0; i < builders.size(); i++)
    {
        CContractionHierarchyBuilder* const builder = builders[i].get();
        const int64_t start = file.Position();
        if (previousStart >= 0)
        {
            file.Seek(previousNext);
            file.WritePosition(uint64_t(start - previousStart));
            file.Seek(start);
        }
        TContractionHierarchyTableState state;
        if (i < divided.size())
            state.dividedLayer = divided[i];
        int64_t next = 0;
        WriteContractionHierarchyTable(*builder, file, true, extent, state, next);
        file.Seek(start);
        WriteContractionHierarchyTable(*builder, file, false, extent, state, next);
        previousStart = start;
        previousNext = next;
        if (file.Failed())
            throw TResult(KErrorIo);
    }
    file.Flush();
    if (file.Failed())
        throw TResult(KErrorIo);
}

void WriteContractionHierarchyTables(std::vector<std::unique_ptr<CContractionHierarchyBuilder>>& builders,
                                     COutputFile& file, const std::vector<std::shared_ptr<TDividedArcLayer>>& divided)
{
    TRect extent;
    if (!builders.empty() && !builders.front()->DataBases().empty())
        extent = builders.front()->DataBases().front()->Extent();
    WriteContractionHierarchyTables(builders, file, extent, divided);
}

} // namespace Galdrimon
