#include "compiler/MapObjectTable.h"

#include "compiler/ParallelSlices.h"
#include "geometry/Projection.h"
#include "import/ArrayMapObject.h"

#include <algorithm>

namespace Galdrimon
{

namespace
{

// The rectangle of an object's points as the data extent counts it, or false when it has
// no points.
bool ExtentOfObject(const CMapObject& object, TRect& rect)
{
    if (object.IsEmpty())
        return false;
    // A point or an axis-parallel line still covers one unit.
    rect = object.Bounds().Thickened();
    return true;
}

} // namespace

TObjectIndex CMapObjectTable::Append(std::unique_ptr<CMapObject> object)
{
    if (m_entries.size() >= UINT32_MAX)
        throw TResult(KErrorOverflow);
    m_entries.push_back(std::move(object));
    return TObjectIndex(m_entries.size() - 1);
}

void CMapObjectTable::RunInParallel(const std::function<void(TEntry&)>& job, const char* label)
{
    RunInParallelSlices(m_entries.size(), [this, job](size_t index) { job(m_entries[index]); }, label);
}

TRect CMapObjectTable::DataExtent() const
{
    TRect objects, arrays;
    for (const TEntry& entry : m_entries)
    {
        TRect rect;
        if (!entry || !ExtentOfObject(*entry, rect))
            continue;
        (entry->Type() == KMapObjectArray ? arrays : objects).Combine(rect);
    }
    return objects.IsEmpty() ? arrays : objects;
}

void CMapObjectTable::ProjectionPass(const CProjection& projection, uint16_t arraySampleInterval)
{
    RunInParallel(
        [&projection, arraySampleInterval](TEntry& entry) {
            if (!entry)
                return;
            // Array objects are resampled by their own projection; an array of another
            // kind has no data levels to resample and passes unchanged.
            if (entry->Type() == KMapObjectArray)
            {
                if (CArrayMapObject* array = dynamic_cast<CArrayMapObject*>(entry.get()))
                    array->Project(projection, arraySampleInterval);
                return;
            }
            for (size_t i = 0; i < entry->ContourCount(); i++)
            {
                TWritableContour contour = entry->WritableContour(i);
                projection.ProjectContour(contour);
            }
        },
        "projected");
}

void CMapObjectTable::ClipPass(const TRect& rect, CStringTable& strings)
{
    TClipRegion region(rect);
    for (TEntry& entry : m_entries)
    {
        if (!entry)
            continue;
        if (entry->Type() == KMapObjectArray)
        {
            // Arrays whose current level overlaps the rectangle stay, every level cropped
            // to it; the others go.
            const TRect bounds = entry->Bounds();
            const bool overlaps = bounds.minX < rect.maxX && rect.minX < bounds.maxX && bounds.minY < rect.maxY &&
                                  rect.minY < bounds.maxY;
            if (!overlaps)
                entry.reset();
            else if (CArrayMapObject* array = dynamic_cast<CArrayMapObject*>(entry.get()))
                array->Crop(rect);
            continue;
        }
        std::unique_ptr<CMapObject> result;
        if (ClipMapObject(strings, *entry, region, result, nullptr, false))
            entry = std::move(result);
    }
}

void CMapObjectTable::ArrayCompressionPass(uint32_t compressionFlags)
{
    if (!(compressionFlags & 0x10000))
        return;
    RunInParallel(
        [compressionFlags](TEntry& entry) {
            if (entry && entry->Type() == KMapObjectArray)
                if (CArrayMapObject* array = dynamic_cast<CArrayMapObject*>(entry.get()))
                    array->Compress(compressionFlags);
        },
        "compressed");
}

void CMapObjectTable::ApplySmallObjectRule(TEntry& entry, int32_t resolution)
{
    if (!entry)
        return;
    int32_t type = entry->Type();
    if (type != KMapObjectLine && type != KMapObjectPolygon)
        return;
    size_t minimumPoints = type == KMapObjectLine ? 2 : 3;
    int64_t minimumSize = type == KMapObjectLine ? resolution / 2 : int64_t(resolution) * 3;
    for (size_t i = 0; i < entry->ContourCount(); i++)
    {
        TContour contour = entry->ContourAt(i);
        if (contour.PointCount() < minimumPoints)
            continue;
        TRect bounds = contour.Bounds();
        if (bounds.Width() >= minimumSize || bounds.Height() >= minimumSize)
            return;
    }
    entry.reset();
}

void CMapObjectTable::Simplify(TEntry& entry, int32_t resolution)
{
    if (entry)
        entry->Simplify(resolution);
}

size_t CMapObjectTable::EstimatedRecordSize(TObjectIndex index) const
{
    return m_recordSizeEstimate ? m_recordSizeEstimate(*m_entries[index]) : 0;
}

std::string CMapObjectTable::TreeObjectLabel(TObjectIndex index) const
{
    CMapObject& object = *m_entries[index];
    if (TCodeList** codeList = object.CodeList())
    {
        const char* label = m_strings && *codeList ? m_strings->Label(*codeList) : nullptr;
        return label ? std::string(label) : std::string();
    }
    return object.Label().ToUtf8();
}

} // namespace Galdrimon
