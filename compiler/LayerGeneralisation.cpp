#include "compiler/LayerGeneralisation.h"

#include "base/Result.h"
#include "base/ThreadPool.h"
#include "compiler/MapObjectTable.h"
#include "mapdata/Type1MapFormat.h"

#include <climits>
#include <exception>

namespace Galdrimon
{

CLayerGeneraliser::CLayerGeneraliser(CMapObjectTable& table, const TRect& bounds, int32_t unitShift,
                                     int32_t regionObjects, bool byShape)
    : m_table(table), m_bounds(bounds), m_unitShift(unitShift), m_regionObjects(regionObjects), m_byShape(byShape)
{
}

void CLayerGeneraliser::GeneraliseLayer(TWriterLayer& layer, int32_t r)
{
    if (layer.resolution >= r || (layer.typeFlags & KLayerHasPoints))
        return;
    std::vector<TObjectIndex> indexes;
    layer.root->Walk([&](const CLayerTreeNode& node) {
        indexes.insert(indexes.end(), node.Objects().begin(), node.Objects().end());
    });

    // Objects spilled to the table's file are read back for this layer, and written back
    // as simplified once the layer's new tree is made: the next resolution goes on from them.
    // Blocks outside the heaps (kept for the next layers until the map's objects go): in a
    // worker's heap they would lie between the new tree's lists and leave it larger.
    CMemoryArena loaded;
    struct TDropOnFailure
    {
        CMapObjectTable& table;
        std::vector<TObjectIndex> indexes;
        ~TDropOnFailure() { table.DropObjects(indexes); }
    } dropOnFailure{m_table, {}};
    if (m_table.Spilled())
    {
        dropOnFailure.indexes = indexes;
        m_table.LoadObjects(indexes, loaded);
    }

    int64_t unit = m_unitShift > 0 ? int64_t(r) << m_unitShift : r;
    if (unit <= 0)
        unit = r;
    if (unit > INT32_MAX)
        unit = INT32_MAX;
    for (TObjectIndex index : indexes)
    {
        CMapObjectTable::TEntry& entry = m_table.Entry(index);
        if (!entry)
            continue;
        CMapObjectTable::Simplify(entry, int32_t(unit));
        if (entry)
            CMapObjectTable::ApplySmallObjectRule(entry, int32_t(unit));
    }
    layer.resolution = r;

    auto root = std::make_unique<CLayerTreeNode>(nullptr, m_table);
    root->Objects() = std::move(indexes);
    root->SetRect(m_bounds);
    TLayerCounts counts = {0, 0, 0, 0};
    root->Recount(counts);
    root->Subdivide(counts, m_regionObjects, INT32_MAX, m_byShape, 0);
    root->Recount(counts);
    root->SortObjects();
    // Those deleted by the small-object rule go from the file too.
    m_table.StoreObjects(dropOnFailure.indexes);
    // Stored: nothing is left to drop.
    dropOnFailure.indexes.clear();
    static constexpr uint32_t KFlags[4] = {KLayerHasPoints, KLayerHasLines, KLayerHasPolygons, KLayerHasArrays};
    layer.typeFlags = 0;
    for (size_t i = 0; i < 4; i++)
        if (counts[i] > 0)
            layer.typeFlags |= KFlags[i];
    layer.root = root.get();
    m_trees.push_back(std::move(root));
}

void CLayerGeneraliser::RunPerLayer(std::vector<TWriterLayer>& layers, const std::vector<int32_t>& resolutions)
{
    // One task per layer on the shared pool. Each task changes one layer and the table
    // entries of that layer's objects only; the new trees are collected afterwards, on this
    // thread, in layer order.
    std::vector<size_t> chosen;
    for (size_t i = 0; i < layers.size(); i++)
        if (resolutions[i] > 0)
            chosen.push_back(i);
    std::vector<std::unique_ptr<CLayerGeneraliser>> workers;
    for (size_t k = 0; k < chosen.size(); k++)
        workers.push_back(
            std::make_unique<CLayerGeneraliser>(m_table, m_bounds, m_unitShift, m_regionObjects, m_byShape));
    std::exception_ptr failure;
    try
    {
        CThreadPool::Shared().Run(chosen.size(), [&](size_t k) {
            workers[k]->GeneraliseLayer(layers[chosen[k]], resolutions[chosen[k]]);
        });
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    for (auto& worker : workers)
        for (auto& tree : worker->m_trees)
            m_trees.push_back(std::move(tree));
    if (failure)
        std::rethrow_exception(failure);
}

void CLayerGeneraliser::MakeLowResolutionLayers(std::vector<TWriterLayer>& layers, int32_t r)
{
    std::vector<int32_t> resolutions(layers.size(), 0);
    for (size_t i = 0; i < layers.size(); i++)
        if (LowResolutionEligible(layers[i], r) && layers[i].resolution <= r / 2)
            resolutions[i] = r;
    RunPerLayer(layers, resolutions);
}

void CLayerGeneraliser::ApplyLayerResolutions(std::vector<TWriterLayer>& layers, const MString& text)
{
    std::vector<int32_t> resolutions(layers.size(), 0);
    for (size_t i = 0; i < layers.size(); i++)
        resolutions[i] = LayerResolution(text, layers[i].name);
    RunPerLayer(layers, resolutions);
}

} // namespace Galdrimon
