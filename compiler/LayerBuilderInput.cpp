/*
 * Translates the compile parameters into the input of a layer builder. The result holds plain
 * pointers to the string table, the place names and the driving-side fields inside the parameters,
 * so the parameters must outlive it.
 */
#include "compiler/CompileParameters.h"
#include "compiler/LayerBuilder.h"

#include <algorithm>

namespace Galdrimon
{

TLayerBuilderInput MakeLayerBuilderInput(TCompileParameters& parameters, const CProjection* projection,
                                         std::vector<CMapDataBase*> dataBases, bool zLevels)
{
    TLayerBuilderInput input;
    input.strings = parameters.stringTable.get();
    input.dataBases = std::move(dataBases);
    input.projection = projection;
    input.clip = parameters.clip;
    input.locationRect = parameters.locationRect;
    // Clamped before the cast, so that a limit above INT32_MAX does not turn negative.
    input.maxRegionObjects = int32_t(std::min<uint32_t>(parameters.maxRegionObjects, INT32_MAX));
    // Zero selects a default that doubles with each step of output resolution: 100000 at 0, 400000
    // at 2. The shift stops at 14, which gives 1638400000; at 15 the value would no longer fit
    // int32_t.
    input.maxRegionExtent = parameters.maxRegionExtent
                                ? int32_t(std::min<uint32_t>(parameters.maxRegionExtent, INT32_MAX))
                                : int32_t(100000) << std::min<uint32_t>(parameters.outputResolution, 14);
    input.compression = parameters.compression;
    input.routeKind = parameters.routeTableKind;
    input.tiledRouteKind = parameters.tiledRouteKind;
    input.tileSize = int32_t(std::min<uint32_t>(parameters.tileSize, INT32_MAX));
    input.formatMajorVersion = parameters.majorVersion;
    input.zLevels = zLevels;
    input.urbanAreas = parameters.urbanAreas;
    input.transliterate = parameters.transliterate;
    input.locale = parameters.locale;
    input.japanesePlaceNames = &parameters.japanesePlaceNames;
    input.drivingSide = &parameters.drivingSide;
    input.drivingSideKnown = &parameters.drivingSideKnown;
    input.split = parameters.split;
    input.tileListZoom = parameters.tileListZoom;
    input.tileListLayer = parameters.tileListLayer;
    input.tileListLabel = parameters.tileListLabel;
    input.graticuleIntervals = parameters.graticuleIntervals;
    input.gridIntervals = parameters.gridIntervals;
    input.addressLayers = parameters.addressLayers;
    return input;
}

} // namespace Galdrimon
