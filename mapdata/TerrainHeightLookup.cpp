/*
 * Finds the ground height at a map point in height arrays kept as cache entries. The constructor
 * either loads the arrays up front or makes a fixed number of empty entries. HeightAt tries the
 * entries and, in the second case, goes on to Search, which puts the array it finds into an entry
 * through Fill. CMapObject::TerrainHeightAt does the sampling, with the inverse transform that
 * Fill stored. The use counter orders the entries for replacement.
 */
#include "mapdata/TerrainHeightLookup.h"

#include "graphics/Bitmap.h"
#include "base/StringMatch.h"
#include "mapdata/FindInMapDataBases.h"
#include "mapdata/HeightSampling.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "mapdata/WritableMapDataBase.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

// Leaves height at KUnknownHeight whenever it returns false, so Search can hand in its result for
// one object after another.
bool CMapObject::TerrainHeightAt(const TPoint& point, bool sixteenBit, const TTransform* mapToPixel,
                                 int32_t& height) const
{
    height = KUnknownHeight;
    const CBitmap* bitmap = ArrayData();
    if (!bitmap || !bitmap->Pixels() || bitmap->Width() <= 0 || bitmap->Height() <= 0 ||
        bitmap->BitsPerPixel() != (sixteenBit ? 16 : 8))
        return false;
    TTransform inverse;
    if (!mapToPixel)
    {
        const TTransform* transform = ArrayTransform();
        if (!transform)
            return false;
        inverse = *transform;
        inverse.Invert();
        mapToPixel = &inverse;
    }
    const TTransform& t = *mapToPixel;
    const double x = point.x, y = point.y;
    // A point outside the raster takes the nearest edge sample. A NaN passes through std::clamp,
    // whose comparisons are then false, and must be refused before the conversion to an integer.
    const double px = std::clamp(t.a * x + t.c * y + t.tx, 0.0, double(bitmap->Width() - 1));
    const double py = std::clamp(t.b * x + t.d * y + t.ty, 0.0, double(bitmap->Height() - 1));
    if (std::isnan(px) || std::isnan(py))
        return false;
    const int32_t column = int32_t(px);
    const int32_t row = int32_t(py);
    const uint8_t* samples = bitmap->Pixels();
    if (sixteenBit)
    {
        // Samples are stored high byte first: 0x01 0x2C is 300. An unknown sample under the point
        // means no height, even where its neighbours have one.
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
        // Codes up to 195 step by 100 feet and higher ones by 200: 15 is 0 feet, 195 is 18000, 196
        // is 18200 and 255 is 30000 feet, or 9144 metres.
        const int32_t feet = u < 196 ? (u - 15) * 100 : (u - 105) * 200;
        height = RoundToInt32(feet * 0.3048);
    }
    return height != KUnknownHeight;
}

namespace
{

// Runs the layer search over the databases for every layer that the pattern names, until
// the callback returns false.
void FindInLayers(const std::vector<CMapDataBase*>& databases, const char* pattern, const TRect& clip,
                  const TFoundObjectCallback& callback)
{
    FindInMapDataBaseList(databases, CString(pattern), clip, callback);
}

} // namespace

CTerrainHeightLookup::CTerrainHeightLookup(const std::vector<CMapDataBase*>& databases, int32_t cacheSize)
    : m_databases(&databases)
{
    if (cacheSize >= 0)
    {
        // The number of entries is fixed from here on and is at least one, so Search can take the
        // front entry unchecked.
        m_entries.resize(size_t(std::max(cacheSize, 1)));
        return;
    }
    for (CMapDataBase* database : databases)
    {
        const bool noClip = database->NoClip();
        database->SetNoClip(true);
        try
        {
            if (MWritableMapDataBase* writable = database->Writable())
                writable->RefreshExtent();
            const TRect extent = database->Extent();
            // Only arrays that Fill accepts are counted, so a database whose metres layers hold
            // nothing usable falls back to its feet layers.
            const size_t before = m_entries.size();
            const auto collect = [&](std::unique_ptr<CMapObject> object) {
                TEntry entry;
                if (Fill(entry, object))
                    m_entries.push_back(std::move(entry));
                return true;
            };
            FindInLayers({database}, KTerrainHeightMetresLayer, extent, collect);
            if (m_entries.size() == before)
                FindInLayers({database}, KTerrainHeightFeetLayer, extent, collect);
        }
        catch (...)
        {
            database->SetNoClip(noClip);
            throw;
        }
        database->SetNoClip(noClip);
    }
    m_complete = true;
}

CTerrainHeightLookup::~CTerrainHeightLookup() = default;

bool CTerrainHeightLookup::Fill(TEntry& entry, std::unique_ptr<CMapObject>& object)
{
    const TTransform* transform = object->ArrayTransform();
    if (!object->ArrayData() || !transform)
        return false;
    entry.sixteenBit = object->ArrayData()->BitsPerPixel() == 16;
    entry.mapToPixel = *transform;
    entry.mapToPixel.Invert();
    entry.bounds = object->Bounds();
    // The move comes after the last use of object, which is null from here on. It also frees the
    // array that the entry held before.
    entry.object = std::move(object);
    entry.stamp = ++m_useCounter;
    return true;
}

int32_t CTerrainHeightLookup::HeightAt(const TPoint& point)
{
    for (TEntry& entry : m_entries)
    {
        // The bounds are half open: a point at maxX or maxY counts as outside.
        const TRect& b = entry.bounds;
        if (!entry.object || point.x < b.minX || point.y < b.minY || point.x >= b.maxX || point.y >= b.maxY)
            continue;
        int32_t height = KUnknownHeight;
        if (entry.object->TerrainHeightAt(point, entry.sixteenBit, &entry.mapToPixel, height))
        {
            entry.stamp = ++m_useCounter;
            return height;
        }
    }
    if (m_complete)
        return KUnknownHeight;
    // Here the metres layers of all the databases come before any feet layer, while the
    // constructor makes that choice for each database by itself.
    const int32_t height = Search(point, KTerrainHeightMetresLayer);
    return height != KUnknownHeight ? height : Search(point, KTerrainHeightFeetLayer);
}

int32_t CTerrainHeightLookup::Search(const TPoint& point, const char* pattern)
{
    int32_t result = KUnknownHeight;
    // The search area is one unit square at the point. At INT32_MAX adding 1 would overflow, so
    // that side stays where it is.
    const TRect clip(point.x, point.y, point.x == INT32_MAX ? INT32_MAX : point.x + 1,
                     point.y == INT32_MAX ? INT32_MAX : point.y + 1);
    FindInLayers(*m_databases, pattern, clip, [&](std::unique_ptr<CMapObject> object) {
        const CBitmap* bitmap = object->ArrayData();
        if (!bitmap || !object->ArrayTransform() ||
            !object->TerrainHeightAt(point, bitmap->BitsPerPixel() == 16, nullptr, result))
            return true;
        // The first entry never filled, else the least recently used one (the first of equals).
        TEntry* chosen = &m_entries.front();
        for (TEntry& entry : m_entries)
        {
            if (entry.stamp == 0)
            {
                chosen = &entry;
                break;
            }
            if (entry.stamp < chosen->stamp)
                chosen = &entry;
        }
        // Fill cannot refuse here, as the array and its transform were checked above.
        Fill(*chosen, object);
        return false;
    });
    return result;
}

} // namespace Galdrimon
