// Urban areas: built-up land found from the density of the road network, as raster objects
// of the layer "urban-area".
//
// For every one-degree cell of the map's extent that counted roads reach, a grid of 200
// rows (1/200 degree each) and cos(latitude of the cell's middle) x 200 columns, rounded,
// is drawn: every segment of every counted road that meets the cell adds 48 to each grid
// cell it passes (Bresenham's line; the shared end cell of two consecutive segments of a
// contour counts once), saturating at 255. Cells of 192 or less (four passes or fewer)
// become 0; a cell with anything left becomes a 1-byte array object in degrees, which the
// projection pass later resamples like any array.
//
// Counted roads: the objects listed in the root of layers matching "road/" or named
// "major-road", "mid-road" or "minor-road", whose road type (integer attribute AND 0xFC0)
// lies from 257 to 1279: 320 to 1216, so neither motorways (256) nor tracks (1280) nor
// service roads count.
#pragma once

#include "geometry/Rect.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CArrayMapObject;
class CLayerBuilder;
class CMapObject;

// The grid columns of a one-degree cell whose south edge lies at the latitude in degrees.
int32_t UrbanGridWidth(int32_t southLatitude);

// The urban raster of the cell (west longitude, south latitude in whole degrees) from the
// roads given (in 2^-21 degree), or null when no grid cell reaches the threshold. Logs
// "creating urban area for %gE, %gN, %d x %d, total bytes %d" for one that is made.
std::unique_ptr<CArrayMapObject> MakeUrbanRaster(int32_t west, int32_t south, const std::vector<const CMapObject*>& roads);

// Whether an object of the layer is a counted road.
bool IsUrbanRoadLayer(const class MString& layerName);
bool IsUrbanRoadType(uint32_t integerAttribute);

// Adds the urban-area objects of the builder's extent to the layer "urban-area" (created
// when missing), then drops the layers that are empty.
void MakeUrbanAreas(CLayerBuilder& builder);

} // namespace Galdrimon
