// Generalising layers to a coarser resolution: for the low-resolution section, and for the
// per-layer resolution option before the layers are written.
//
// A layer is generalised into a tree of its own: its objects (in tree order, each node
// before its children) are simplified to the resolution in map units, objects too small
// to show at it are deleted, and the rest are cut again over the map bounds and sorted, as
// the layer builder cuts. The builder's full-detail tree is left as it is; the objects are
// changed in place, so generalising goes from fine to coarse and after section 1.
#pragma once

#include "compiler/LayerSection.h"
#include "compiler/LayerTreeNode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMapObjectTable;

class CLayerGeneraliser
{
public:
    // bounds: the map bounds in map units; unitShift: fractional bits of map units per
    // metre (the output resolution); regionObjects: the most objects a node may hold;
    // byShape: cut nodes across their longer side (format 5 and later).
    CLayerGeneraliser(CMapObjectTable& table, const TRect& bounds, int32_t unitShift, int32_t regionObjects,
                      bool byShape);

    // Generalises one layer to r metres, unless it is at r or coarser already or holds
    // points; the layer then refers to the new tree and carries the new flags and r.
    void GeneraliseLayer(TWriterLayer& layer, int32_t r);
    // Generalises, one pool task per layer, every layer eligible for r whose resolution is at
    // most r / 2. Throws the failure of the first failing layer after all have ended.
    void MakeLowResolutionLayers(std::vector<TWriterLayer>& layers, int32_t r);
    // Generalises, one pool task per layer, every layer to the resolution the per-layer
    // resolution text gives it.
    void ApplyLayerResolutions(std::vector<TWriterLayer>& layers, const MString& text);

private:
    void RunPerLayer(std::vector<TWriterLayer>& layers, const std::vector<int32_t>& resolutions);

    CMapObjectTable& m_table;
    TRect m_bounds;
    int32_t m_unitShift;
    int32_t m_regionObjects;
    bool m_byShape;
    // The trees made here, kept while layers refer to them.
    std::vector<std::unique_ptr<CLayerTreeNode>> m_trees;
};

} // namespace Galdrimon
