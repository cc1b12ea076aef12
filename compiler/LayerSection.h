// Section 1 (the layer directory and the layers' object trees) and section 6 (the layers
// generalised to low resolutions) of a compiled map file.
//
// Section 1, starting at S (w = the position width):
//   u16 layer count; per layer: name (string), tree position relative to S (w bytes),
//   index count (byte, 1), index name (string, empty), index kind (byte, 1), reserved u32 0;
//   then each layer's tree (LayerTreeNode.h) in layer order.
//
// Section 6, starting at S, for L layers and R resolutions:
//   per layer: minimum resolution (u32), object-type flags (u32);
//   R (byte); then per resolution: the resolution in metres (u32) and per layer the
//   object-type flags (u32) and the tree position relative to S (w bytes), both 0 when the
//   layer is not written at that resolution; then the trees, resolution by resolution.
#pragma once

#include "base/String.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Galdrimon
{

class CLayerBuilder;
class CLayerTreeNode;
class COutputFile;
class MLayerObjectRecords;

// A layer as the section writers see it.
struct TWriterLayer
{
    CString name;
    CLayerTreeNode* root = nullptr;
    // KLayerHas... flags of the object types the layer holds.
    uint32_t typeFlags = 0;
    // The resolution in metres its objects have been simplified to (1 when never).
    int32_t resolution = 1;
};

// The layers of the layer builder, in order: names, trees, type flags from their counts
// and current resolutions.
std::vector<TWriterLayer> WriterLayers(CLayerBuilder& builder);

// Writes section 1 at the file's current position, logging one line per layer; throws 9
// when the stream fails.
void WriteLayerSection(COutputFile& file, std::vector<TWriterLayer>& layers, MLayerObjectRecords& records);

// Whether a layer is written in section 6 at resolution r: it holds objects but no points,
// its name is not excluded (starting "minor-", ending "/minor", "path", "building" or
// "terrain-height-metres"; "boundary/minor" is never excluded) and its resolution is at
// most r.
bool LowResolutionEligible(const TWriterLayer& layer, int32_t r);

// Writes section 6 for a non-empty list of ascending resolutions (nothing for an empty
// list). Before the trees of each resolution r, generalise(r) brings the eligible layers
// to it (updating their trees, flags and resolutions). Throws 15 for more than 255
// resolutions, which the count byte cannot describe, and 9 when the stream fails.
void WriteLowResolutionSection(COutputFile& file, std::vector<TWriterLayer>& layers,
                               MLayerObjectRecords& records, const std::vector<int32_t>& resolutions,
                               const std::function<void(int32_t r)>& generalise);

// The resolution that the per-layer resolution text (for example "10,building,path,5")
// gives a layer: a number starts a group; a layer matching a pattern of a group gets the
// group's number; a layer matching none gets the last group's number when the text ends
// with a number, else 1. Numbers are limited to 1 to 4096.
int32_t LayerResolution(const MString& text, const MString& layerName);

} // namespace Galdrimon
