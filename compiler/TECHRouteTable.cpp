/*
 * Writes contraction hierarchies as chained profile blocks, either into one untiled section or
 * into a file of its own for a tile map. Records in a block refer to one another before their
 * positions are known, so WriteTECHTable does one pass at a time and leaves the positions it finds
 * in the builder's arcs, nodes and tables for the next pass. Within a pass, nodes come before the
 * road-object layer because that layer stores node offsets, while the nodes take object positions
 * from the pass before. WriteTECHTables makes both passes of a block in turn; WriteTECHTile makes
 * a single pass over every profile.
 */
#include "compiler/TECHRouteTable.h"

#include "base/Logger.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "compiler/LayerTreeNode.h"
#include "compiler/KillPoint.h"
#include "compiler/LayerTreeWriter.h"
#include "compiler/CompileParameters.h"
#include "compiler/ObjectRecord.h"
#include "compiler/OutputFile.h"
#include "compiler/RouteObjectRecords.h"
#include "compiler/TiledRouteData.h"
#include "base/FileInputStream.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/TECHBuilder.h"

#include <string>
#include <string_view>
#include <vector>

namespace Galdrimon
{

namespace
{

// The tile of a road object: that of its forward node, else of its backward node.
uint32_t ObjectTile(const CTECHRoadMapObject& object)
{
    // The forward node decides, so a road whose two nodes lie in different tiles goes to one tile
    // only. An object with neither node gets 0, which no tiled table uses: it appears in the
    // untiled layer alone.
    if (object.forward_node)
        return object.forward_node->tile_code;
    return object.backward_node ? object.backward_node->tile_code : 0;
}

void LogProgress(int pass, uint64_t count, const char* what)
{
    // Callers increment before the call, so count starts at 1 and the first message comes at
    // 1000000.
    if (count % 1000000 == 0)
        Logger.Info("    pass %d, %lld %s written", pass + 1, static_cast<long long>(count), what);
}

} // namespace

void WriteTECHArc(COutputFile& file, const TTECHArc& arc, bool coded)
{
    WriteRouteReference(file, arc.from->key, coded);
    WriteRouteReference(file, arc.to->key, coded);
    // The node record carries its own cost, so only the rest is stored here: an arc cost of 130
    // into a node of cost 30 gives 100.
    file.WriteVarint(arc.cost - arc.to->cost);
    file.WriteUint8(arc.flags & TTECHArc::KShortcut);
}

void WriteTECHNode(COutputFile& file, const TTECHNode& node, int64_t blockStart, bool coded, uint64_t labelPosition)
{
    const uint64_t object = node.road_object ? node.road_object->Id() : 0;
    // Identifier 0 means the object has no place yet, as in the first pass, and is written as 0.
    // Otherwise the offset counts from the block: identifier 1500 in a block at 1000 gives 500.
    file.WritePosition(object == 0 ? 0 : object - uint64_t(blockStart));
    file.WriteVarint(node.cost);
    file.WriteUint8(node.flags & 15);
    file.WriteVarint(node.out_arcs.size());
    for (const TTECHArc* arc : node.out_arcs)
        WriteRouteReference(file, arc->position, coded);
    file.WriteVarint(node.in_arcs.size());
    for (const TTECHArc* arc : node.in_arcs)
        WriteRouteReference(file, arc->position, coded);
    // Here 0 means that there is no label field at all, so a caller with labels must pass some
    // other value even before the position is known, or the record would grow in the next pass.
    if (labelPosition != 0)
        file.WritePosition(labelPosition);
}

std::pair<bool, bool> WriteTECHTable(CTECHBuilder& builder, COutputFile& file, int pass, uint16_t tileCode,
                                     const TRect& rect, int64_t& nextBlockField)
{
    const int64_t s = file.Position();
    const bool coded = tileCode != 0;
    auto& positions = builder.TablePositions();
    const uint64_t layerDataOffset = pass == 0 ? 0 : positions[tileCode].first;
    Logger.Info("writing layer data offset %lld", static_cast<long long>(layerDataOffset));
    file.WritePosition(layerDataOffset);
    nextBlockField = file.Position();
    file.WritePosition(0);
    file.WriteCString(std::string_view(StoredProfileXml(builder.Profile())));

    const unsigned width = file.PositionWidth();
    // The tile code sits above the bits of an offset: with 5-byte positions, tile 3 and offset 200
    // give 3 << 40 | 200. For the untiled table h is 0 and positions are plain offsets.
    const uint64_t h = uint64_t(tileCode) << (width > 4 ? 40 : 32);
    const auto inTile = [&](const TTECHNode* node) { return !coded || node->tile_code == tileCode; };

    uint64_t count = 0;
    for (TTECHArc* arc : builder.Arcs())
    {
        if (!inTile(arc->from))
            continue;
        // Set before the record is written, and again on every pass; node records and shortcuts
        // refer to the arc by this value.
        arc->position = h | uint64_t(file.Position() - s);
        WriteTECHArc(file, *arc, coded);
        LogProgress(pass, ++count, "arcs");
    }
    count = 0;
    for (TTECHArc* shortcut : builder.Shortcuts())
    {
        if (!inTile(shortcut->from))
            continue;
        shortcut->position = h | uint64_t(file.Position() - s);
        WriteTECHArc(file, *shortcut, coded);
        WriteRouteReference(file, shortcut->first->position, coded);
        WriteRouteReference(file, shortcut->second->position, coded);
        LogProgress(pass, ++count, "shortcuts");
    }

    // Objects are not placed before the first layer is written.
    if (pass == 0)
        for (const auto& object : builder.RoadObjects())
            if (object && inTile(object->forward_node ? object->forward_node : object->backward_node))
                object->SetId(0);

    const bool labels = builder.HubLabels() && builder.Labels().size() == builder.Nodes().size();
    auto& labelPositions = builder.LabelPositions();
    // The placeholder 1 makes WriteTECHNode write the label field in the first pass too, so nodes
    // have the same size in every pass. The table covers the nodes of all tiles, so it is filled
    // only once and later calls keep the positions found.
    if (labels && labelPositions.size() != builder.Nodes().size())
        labelPositions.assign(builder.Nodes().size(), 1);
    count = 0;
    for (TTECHNode* node : builder.Nodes())
    {
        if (!inTile(node))
            continue;
        // The arcs above were written with the key of the pass before; the next pass writes them
        // with this one.
        node->key = h | uint64_t(file.Position() - s);
        WriteTECHNode(file, *node, s, coded, labels ? labelPositions[node->index] : 0);
        LogProgress(pass, ++count, "nodes");
    }
    if (labels)
        for (TTECHNode* node : builder.Nodes())
        {
            if (!inTile(node))
                continue;
            // The node records of this pass are already out, so this position reaches the file in
            // the next pass.
            labelPositions[node->index] = uint64_t(file.Position() - s);
            for (const THubLabel* label : {&builder.Labels()[node->index].first, &builder.Labels()[node->index].second})
            {
                file.WriteVarint(label->size());
                for (const THubLabelEntry& entry : *label)
                {
                    file.WriteVarint(entry.hub);
                    file.WriteVarint(entry.cost);
                    file.WriteVarint(entry.time);
                    file.WriteVarint(entry.length);
                }
            }
        }

    // The road-object layer.
    const uint64_t mask = width > 4 ? 0xFFFFFFFFFFull : 0xFFFFFFFFull;
    const CString positionKey("_p");
    std::vector<CTECHRoadMapObject*> objects;
    for (const auto& object : builder.RoadObjects())
    {
        if (!object || (coded && ObjectTile(*object) != tileCode))
            continue;
        // The mask takes the tile code off the key, leaving the offset in the block: 3 << 40 | 500
        // becomes 500. A missing node gives 0, which no node has, since the block's header comes
        // first.
        const uint64_t forward = object->forward_node ? object->forward_node->key & mask : 0;
        const uint64_t backward = object->backward_node ? object->backward_node->key & mask : 0;
        // The numbers are decimal text, so their length follows their digits. A backward node in
        // another tile gets its key when that tile is written, so this record can change size
        // after the first pass.
        object->SetStringAttribute(positionKey,
                                   CString(std::to_string(forward) + "," + std::to_string(backward)));
        objects.push_back(object.get());
    }
    TRect extent = rect;
    if (!coded)
        extent = builder.DataBases().empty() ? TRect() : builder.DataBases().front()->Extent();
    TRouteObjectRecords<CTECHRoadMapObject> records(objects, "route road ");
    CLayerTreeNode root(nullptr, records);
    root.SetRect(extent);
    // The tree holds indexes into objects, which records was made from, so the vector must keep
    // its order until the layer is written.
    for (size_t i = 0; i < objects.size(); i++)
        root.Objects().push_back(TObjectIndex(i));
    TLayerCounts counts = {0, int32_t(root.Objects().size()), 0, 0};
    const bool finePoints = !builder.DataBases().empty() &&
                            builder.DataBases().front()->PointFormat() == KPointFormat32ndMapUnits;
    // 3200000 is 32 times 100000, to match the finer point format of the first database.
    root.Subdivide(counts, 4096, finePoints ? 3200000 : 100000, builder.FormatVersion() > 4, 0);
    root.SortObjects();
    const int64_t layerStart = file.Position();
    Logger.Info("layer data offset=%lld, table start=%lld, file pos=%lld", static_cast<long long>(layerStart - s),
                static_cast<long long>(s), static_cast<long long>(layerStart));
    int64_t written = 0;
    bool moved = false;
    // The first pass has no earlier positions to compare with, so movement is asked for only from
    // the second. It is an error here only from the third; the untiled writer is stricter and
    // checks its second pass itself.
    WriteLayerTree(file, root, s, written, records, pass > 0 ? &moved : nullptr);
    if (moved && pass >= 2)
        Logger.Error("object position changed on pass %d when writing TECH data", 3);
    // Kept by tile code in the builder, because the offset belongs at the head of the block and is
    // written there by the next pass.
    positions[tileCode] = {uint64_t(layerStart - s), uint64_t(file.Position())};
    if (file.Failed())
        throw TResult(KErrorIo);
    return {!objects.empty(), moved};
}

void WriteTECHTables(CTECHBuilderList& list, COutputFile& file)
{
    const bool labels = list.hub_labels;
    file.WriteVarint(labels ? 3 : 2);
    if (labels)
    {
        // The 8 covers this field's own 4 bytes and the two 16-bit fields after it.
        file.WriteUint32(8);
        file.WriteUint16(uint16_t(list.builders.size()));
        file.WriteUint16(1);
    }
    else
        file.WriteVarint(list.builders.size());
    int64_t previousStart = -1;
    int64_t previousNext = 0;
    for (auto& builder : list.builders)
    {
        const int64_t start = file.Position();
        if (previousStart >= 0)
        {
            // Each pass over a block writes 0 in this field, so it is patched only after the last
            // pass of the previous block. The offset counts from that block: starts at 100 and 350
            // give 250. The last block keeps its 0.
            file.Seek(previousNext);
            file.WritePosition(uint64_t(start - previousStart));
            file.Seek(start);
        }
        int64_t next = 0;
        WriteTECHTable(*builder, file, 0, 0, TRect(), next);
        file.Seek(start);
        // Every record keeps its size between passes, so no object may move in the second.
        if (WriteTECHTable(*builder, file, 1, 0, TRect(), next).second)
            Logger.Error("object position changed on pass %d when writing TECH data", 2);
        previousStart = start;
        previousNext = next;
        if (file.Failed())
            throw TResult(KErrorIo);
    }
    file.Flush();
    if (file.Failed())
        throw TResult(KErrorIo);
}

// A call sets the keys and arc positions of its own tile only, while references may lead into
// other tiles. A pass must therefore be finished for all tiles, with the same builders, before the
// next one starts.
std::pair<bool, bool> WriteTECHTile(CTECHBuilderList& list, const TTileMapFile& tileMap, int pass,
                                    uint32_t mapSetId, int32_t tileSize, unsigned positionWidth)
{
    Logger.Info("writing tiled route data for file '%s', pass %d", tileMap.name.ToUtf8().c_str(), pass + 1);
    const std::string name = tileMap.file.ToUtf8();
    const TRect extent = TileMapSearchExtent(name);

    const uint16_t code = TileMapCode(tileMap.extent);
    COutputFile file(CString(name + ".route"), positionWidth, false, false, nullptr);
    file.WriteVarint(positionWidth > 4 ? 2 : 1);
    file.WriteVarint(list.builders.size());
    WriteTileTableHeader(file, mapSetId, code, tileSize);
    std::pair<bool, bool> result{false, false};
    int64_t previousStart = -1;
    int64_t previousNext = 0;
    for (auto& builder : list.builders)
    {
        const int64_t start = file.Position();
        if (previousStart >= 0)
        {
            file.Seek(previousNext);
            file.WritePosition(uint64_t(start - previousStart));
            file.Seek(start);
        }
        int64_t next = 0;
        const auto [objects, moved] = WriteTECHTable(*builder, file, pass, code, extent, next);
        // The results are joined over all profiles, so one block that moved is enough to report
        // the whole tile as moved.
        result.first = result.first || objects;
        result.second = result.second || moved;
        previousStart = start;
        previousNext = next;
    }
    file.Flush();
    if (file.Failed())
        throw TResult(KErrorIo);
    KillPoint("tile route data written");
    return result;
}

} // namespace Galdrimon
