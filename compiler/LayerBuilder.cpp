#include "compiler/LayerBuilder.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "compiler/BudgetedTasks.h"
#include "compiler/LayerRank.h"
#include "compiler/ParallelSlices.h"
#include "compiler/UrbanAreas.h"
#include "import/DriveSide.h"
#include "import/OsmDataBase.h"
#include "mapdata/WritableMapDataBase.h"

#include <algorithm>

namespace Galdrimon
{

namespace
{

constexpr uint32_t KCompressStringsFlag = 0x20000;
// The layers divided at once, when their objects are read back from the object table's file,
// have records adding up to at most this fraction of the file's (or are one layer alone).
constexpr uint64_t KDivisionFileShare = 4;

bool IsValidRect(const TRect& rect) { return rect.minX < rect.maxX && rect.minY < rect.maxY; }

// Runs f(layer) for every layer, one task per layer on the shared pool (see
// RunTasksInParallel).
template <class F>
void ForEachLayerInParallel(std::vector<std::unique_ptr<CBuilderLayer>>& layers, F f)
{
    RunTasksInParallel(layers.size(), [&layers, &f](size_t i) { f(*layers[i]); });
}

} // namespace

bool CBuilderLayer::IsEmpty() const
{
    return std::all_of(m_counts.begin(), m_counts.end(), [](int32_t count) { return count <= 0; });
}

CLayerBuilder::CLayerBuilder(const TLayerBuilderInput& input, const TRect& extent) :
    m_input(input), m_strings(*input.strings), m_objectTable(input.strings), m_extent(extent)
{
    m_objectTable.SetRecordSizeEstimate(input.recordSizeEstimate);
    const bool locationValid = IsValidRect(input.locationRect);

    // 1, 2: the layers in order of first appearance, and their objects. The objects an
    // OpenStreetMap database holds are counted beforehand, so that neither the table nor a
    // layer's list is copied again and again as it grows.
    MakeLayerList();
    std::vector<size_t> expected(m_layers.size(), 0);
    for (CMapDataBase* dataBase : input.dataBases)
        if (const auto* osm = dynamic_cast<const COsmDataBase*>(dataBase))
            for (const auto& record : osm->LayerRecords())
                for (size_t i = 0; i < m_layers.size(); i++)
                    if (record->name && m_layers[i]->Name()->View() == record->name->View())
                    {
                        expected[i] += size_t(record->count);
                        break;
                    }
    size_t total = 0;
    for (size_t count : expected)
        total += count;
    // Room too for the pieces of clipped objects and for the objects the builder makes
    // itself (extent, border, graticule, grid).
    m_objectTable.Reserve(total + total / 16 + 1024);
    for (size_t i = 0; i < m_layers.size(); i++)
    {
        m_layers[i]->Root().Objects().reserve(expected[i]);
        GatherLayer(*m_layers[i]);
    }
    // An extent that misses the data makes a map of nothing but what is made for it.
    if (m_objectTable.Size() == 0)
        Logger.Warning("no object of the inputs lies within the map's extent: the map holds none of their data");
    // 3
    JoinIslands();
    // 4, 5
    RecountAllLayers();
    if (!IsValidRect(extent))
        m_extent = m_objectTable.DataExtent();
    // 6
    if (input.drivingSide && *input.drivingSide == 0)
    {
        MarkDrivingSide();
        int32_t side = FindDrivingSideOfRect(m_extent);
        bool known = side == 1 || side == 2;
        *input.drivingSide = known ? side : 0;
        if (input.drivingSideKnown)
            *input.drivingSideKnown = known;
    }
    // 7
    if (input.split > 2)
        SplitLines(input.split);
    // 8
    if (!locationValid)
        MakeMapExtent(m_extent, true);
    // 9
    MakeGraticule();
    // 10
    if (input.urbanAreas)
        MakeUrbanAreas(*this);
    // 11
    if (!input.addressLayers.IsEmpty())
        SetAddresses(input.addressLayers);
    // 12
    if (input.tileListZoom != -1)
        WriteTileList(input.tileListZoom, input.tileListLayer, input.tileListLabel);
    // 13
    if (input.projection)
        m_objectTable.ProjectionPass(*input.projection, uint16_t(input.compression & 0xFFFF));
    // 14, 15
    if (locationValid)
    {
        MakeMapExtent(input.locationRect, false);
        if (input.clip)
            m_objectTable.ClipPass(input.locationRect, m_strings);
    }
    // 16
    MakeMapBorder();
    // 17
    m_objectTable.ArrayCompressionPass(input.compression);
    // 18
    m_bounds = m_extentObject->Bounds();
    if (input.zLevels)
    {
        m_bounds.minX = m_bounds.minX == INT32_MIN ? INT32_MIN : int32_t(std::max<int64_t>(INT32_MIN, int64_t(m_bounds.minX) - 10));
        m_bounds.maxX = int32_t(std::min<int64_t>(INT32_MAX, int64_t(m_bounds.maxX) + 10));
    }
    // 19
    MakeGrid();
    // 20
    if (input.compression & KCompressStringsFlag)
        m_strings.Compress();
    // 21 to 25
    RecountAllLayers();
    DropEmptyLayers();
    SpillObjects();
    SubdivideAllLayers();
    DropEmptyLayers();
    OrderLayers();
}

void CLayerBuilder::MakeLayerList()
{
    for (CMapDataBase* dataBase : m_input.dataBases)
    {
        if (MWritableMapDataBase* writable = dataBase->Writable())
            writable->RefreshLayers();
        for (size_t i = 0; i < dataBase->LayerCount(); i++)
            FindOrCreateLayer(dataBase->LayerName(i));
    }
}

CBuilderLayer& CLayerBuilder::FindOrCreateLayer(const TLayerName& name)
{
    std::u16string_view view = name ? name->View() : std::u16string_view();
    for (auto& layer : m_layers)
        if (layer->Name()->View() == view)
            return *layer;
    TLayerName layerName = name ? name : MakeLayerName("");
    m_layers.push_back(std::make_unique<CBuilderLayer>(layerName, this, m_objectTable));
    return *m_layers.back();
}

CBuilderLayer& CLayerBuilder::FindOrCreateLayer(std::string_view utf8Name)
{
    CString name(utf8Name.data(), utf8Name.size());
    for (auto& layer : m_layers)
        if (layer->Name()->View() == name.View())
            return *layer;
    m_layers.push_back(std::make_unique<CBuilderLayer>(MakeLayerName(name), this, m_objectTable));
    return *m_layers.back();
}

void CLayerBuilder::AddObject(CBuilderLayer& layer, std::unique_ptr<CMapObject> object)
{
    const int32_t type = object->Type();
    AddObject(layer, std::move(object), type);
}

void CLayerBuilder::AddObject(CBuilderLayer& layer, std::unique_ptr<CMapObject> object, int32_t type)
{
    TObjectIndex index = m_objectTable.Append(std::move(object));
    if (type >= 0 && type < int32_t(layer.Counts().size()))
        layer.Counts()[size_t(type)]++;
    layer.Root().Objects().push_back(index);
}

void CLayerBuilder::RecountLayer(CBuilderLayer& layer) { layer.Root().Recount(layer.Counts()); }

void CLayerBuilder::SortNodeLists(CBuilderLayer& layer) { layer.Root().SortObjects(); }

void CLayerBuilder::RecountAllLayers()
{
    ForEachLayerInParallel(m_layers, [this](CBuilderLayer& layer) { RecountLayer(layer); });
}

void CLayerBuilder::DropEmptyLayers()
{
    std::erase_if(m_layers, [](const std::unique_ptr<CBuilderLayer>& layer) { return layer->IsEmpty(); });
}

void CLayerBuilder::SpillObjects()
{
    std::vector<const CLayerTreeNode*> roots;
    for (const auto& layer : m_layers)
        roots.push_back(&layer->Root());
    if (!m_objectTable.SpillObjects(roots, m_input.spillBytes))
        return;
    Logger.Debug("objects written to a temporary file (%llu bytes)", (unsigned long long)m_objectTable.SpilledBytes());
    if (m_input.objectsSpilled && !m_objectTable.HoldsArenaObjects())
        m_input.objectsSpilled();
}

void CLayerBuilder::SubdivideAllLayers()
{
    TRect root = m_bounds;
    root.maxX = root.maxX == INT32_MAX ? root.maxX : root.maxX + 1;
    root.maxY = root.maxY == INT32_MAX ? root.maxY : root.maxY + 1;
    const bool byShape = m_input.formatMajorVersion >= 5;
    // Each layer's tree is made and its lists sorted in one task, with the layer's objects
    // read back from the table's file for it when they went there.
    const auto divide = [&](CBuilderLayer& layer) {
        std::vector<TObjectIndex> indexes;
        // Blocks outside the heaps, kept for the next layers and given back after the last:
        // in a worker's heap they would lie between the trees' lists made beside them and
        // leave it larger.
        std::vector<CMemoryArena> loaded;
        struct TDrop
        {
            CMapObjectTable& table;
            std::vector<TObjectIndex>& indexes;
            ~TDrop() { table.DropObjects(indexes); }
        } drop{m_objectTable, indexes};
        if (m_objectTable.Spilled())
        {
            indexes = layer.Root().Objects();
            m_objectTable.LoadObjectsInParts(indexes, loaded, 0);
        }
        layer.Root().SetRect(root);
        layer.Root().Subdivide(layer.Counts(), m_input.maxRegionObjects, m_input.maxRegionExtent, byShape, 0);
        SortNodeLists(layer);
    };
    if (!m_objectTable.Spilled())
    {
        ForEachLayerInParallel(m_layers, divide);
        LogDividedLayers();
        return;
    }
    // Layers read back at once, one a thread, had brought most of the file back together
    // (the 385 MB input's division stood 57 MiB above the layers' start): the layers divided
    // at once are those whose records add up to a share of the file's, or one alone.
    std::vector<uint64_t> needs;
    uint64_t total = 0;
    for (const auto& layer : m_layers)
    {
        needs.push_back(m_objectTable.SpilledBytes(layer->Root().Objects()));
        total += needs.back();
    }
    RunTasksWithinBudget(needs, total / KDivisionFileShare, [&](size_t i) { divide(*m_layers[i]); });
    CMemoryArena::ReleaseSpareBlocks();
    LogDividedLayers();
}

void CLayerBuilder::LogDividedLayers() const
{
    // Logged afterwards, in layer order, so that the messages do not depend on timing.
    for (const auto& layer : m_layers)
        Logger.Info("divided layer %s", layer->Name()->ToUtf8().c_str());
}

void CLayerBuilder::OrderLayers()
{
    std::stable_sort(m_layers.begin(), m_layers.end(),
                     [](const std::unique_ptr<CBuilderLayer>& a, const std::unique_ptr<CBuilderLayer>& b) {
                         return LayerOrderLess(a->Name()->View(), b->Name()->View());
                     });
}

} // namespace Galdrimon
