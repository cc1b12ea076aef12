// The tile list: the web-map tiles at one zoom level that the objects of one layer with
// one label touch, logged as "tile-z%d-x%d-y%d" lines in order of x, then y.
#include "base/Logger.h"
#include "base/Result.h"
#include "base/StringMatch.h"
#include "compiler/LayerBuilder.h"
#include "geometry/WebTiles.h"

#include <cmath>
#include <set>
#include <utility>

namespace Galdrimon
{

namespace
{

constexpr double KUnitsPerDegree = 2097152.0;

void Check(uint32_t result)
{
    if (result)
        throw TResult(result);
}

int32_t Units(double degrees) { return int32_t(std::lround(degrees * KUnitsPerDegree)); }

} // namespace

void CLayerBuilder::WriteTileList(int32_t zoom, const CString& layerName, const CString& label)
{
    if (zoom < 0 || zoom > int32_t(KMaxTileZoom))
        throw TResult(KErrorInvalidArgument);
    const uint32_t z = uint32_t(zoom);
    std::set<std::pair<int32_t, int32_t>> tiles;
    for (auto& layer : m_layers)
    {
        if (layer->Name()->View() != layerName.View())
            continue;
        for (TObjectIndex index : layer->Root().Objects())
        {
            CMapObject* object = m_objectTable.Object(index);
            if (!object)
                continue;
            CString objectLabel(LabelUtf8(*object).c_str());
            if (Compare(objectLabel, label, KStringMatchFoldCase) != 0)
                continue;
            const TRect box = object->Bounds();
            if (box.minX > box.maxX || box.minY > box.maxY)
                continue;
            // The east and north bounds one unit inside: an edge lying on a tile's edge does
            // not bring in the tile beyond it.
            const double west = box.minX / KUnitsPerDegree;
            const double south = box.minY / KUnitsPerDegree;
            const double east = (double(box.maxX) - 1) / KUnitsPerDegree;
            const double north = (double(box.maxY) - 1) / KUnitsPerDegree;
            int32_t x0, y0, x1, y1;
            Check(DegreesToTile(west, north, z, x0, y0));
            Check(DegreesToTile(east, south, z, x1, y1));
            for (int32_t x = x0; x <= x1; x++)
                for (int32_t y = y0; y <= y1; y++)
                {
                    double left, top, right, bottom;
                    Check(TileToDegrees(z, x, y, left, top));
                    Check(TileToDegrees(z, x + 1, y + 1, right, bottom));
                    const TRect tile(Units(left), Units(bottom), Units(right), Units(top));
                    if (object->IntersectsRect(tile))
                        tiles.emplace(x, y);
                }
        }
    }
    for (const auto& [x, y] : tiles)
        Logger.Info("tile-z%d-x%d-y%d", zoom, x, y);
}

} // namespace Galdrimon
