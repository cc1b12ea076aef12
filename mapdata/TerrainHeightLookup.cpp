#include "mapdata/TerrainHeightLookup.h"

#include "graphics/Bitmap.h"
#include "base/StringMatch.h"
#include "mapdata/HeightSampling.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "mapdata/WritableMapDataBase.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

bool TerrainHeightAt(const CMapObject& object, const TPoint& point, bool sixteenBit, const TTransform* mapToPixel,
                     int32_t& height)
{
    height = KUnknownHeight;
    const CBitmap* bitmap = object.ArrayData();
    if (!bitmap || !bitmap->Pixels() || bitmap->Width() <= 0 || bitmap->Height() <= 0 ||
        bitmap->BitsPerPixel() != (sixteenBit ? 16 : 8))
        return false;
    TTransform inverse;
    if (!mapToPixel)
    {
        const TTransform* transform = object.ArrayTransform();
        if (!transform)
            return false;
        inverse = *transform;
        inverse.Invert();
        mapToPixel = &inverse;
    }
    const TTransform& t = *mapToPixel;
    const double x = point.x, y = point.y;
    const double px = std::clamp(t.a * x + t.c * y + t.tx, 0.0, double(bitmap->Width() - 1));
    const double py = std::clamp(t.b * x + t.d * y + t.ty, 0.0, double(bitmap->Height() - 1));
    if (std::isnan(px) || std::isnan(py))
        return false;
    const int32_t column = int32_t(px);
    const int32_t row = int32_t(py);
    const uint8_t* samples = bitmap->Pixels();
    if (sixteenBit)
    {
        const uint8_t* nearest = bitmap->Row(row) + size_t(column) * 2;
        if (int16_t(uint16_t(nearest[0] << 8 | nearest[1])) == KUnknownHeight)
            return false;
        const double value = SampleHeightBilinear(samples, bitmap->Width(), bitmap->Height(),
                                                  size_t(bitmap->RowBytes()) / 2, 1, px, py, 0, KUnknownHeight);
        if (value == KUnknownHeight)
            return false;
        height = RoundToInt32(value);
    }
    else
    {
        const int32_t u = bitmap->Row(row)[column];
        if (u == 0)
            return false;
        const int32_t feet = u < 196 ? (u - 15) * 100 : (u - 105) * 200;
        height = RoundToInt32(feet * 0.3048);
    }
    return height != KUnknownHeight;
}

CTerrainHeightLookup::CTerrainHeightLookup(const std::vector<CMapDataBase*>& databases)
{
    for (CMapDataBase* database : databases)
    {
        const bool noClip = database->NoClip();
        database->SetNoClip(true);
        if (MWritableMapDataBase* writable = database->Writable())
            writable->RefreshExtent();
        const TRect extent = database->Extent();
        const auto collect = [&](std::unique_ptr<CMapObject> object) {
            const TTransform* transform = object->ArrayTransform();
            if (object->ArrayData() && transform)
            {
                TEntry entry;
                entry.sixteenBit = object->ArrayData()->BitsPerPixel() == 16;
                entry.mapToPixel = *transform;
                entry.mapToPixel.Invert();
                entry.bounds = object->Bounds();
                entry.object = std::move(object);
                m_entries.push_back(std::move(entry));
            }
            return true;
        };
        try
        {
            const size_t before = m_entries.size();
            // The pattern names the layer itself and every layer under it.
            const auto search = [&](const char* pattern) {
                database->ForEachLayer([&](const TLayerName& layer) {
                    if (LayerNameMatch(*layer, pattern))
                        database->FindInLayer(*layer, extent, collect);
                    return true;
                });
            };
            search("terrain-height-metres/");
            if (m_entries.size() == before)
                search("terrain-height-feet/");
        }
        catch (...)
        {
            database->SetNoClip(noClip);
            throw;
        }
        database->SetNoClip(noClip);
    }
}

CTerrainHeightLookup::~CTerrainHeightLookup() = default;

int32_t CTerrainHeightLookup::HeightAt(const TPoint& point)
{
    for (const TEntry& entry : m_entries)
    {
        const TRect& b = entry.bounds;
        if (point.x < b.minX || point.y < b.minY || point.x >= b.maxX || point.y >= b.maxY)
            continue;
        int32_t height = KUnknownHeight;
        if (TerrainHeightAt(*entry.object, point, entry.sixteenBit, &entry.mapToPixel, height))
            return height;
    }
    return KUnknownHeight;
}

} // namespace Galdrimon
