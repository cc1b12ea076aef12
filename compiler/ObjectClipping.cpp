/*
 * Cuts map objects at region borders and carries their attributes over to the pieces. A clip that
 * cuts ends in BuildClipResult, which makes new objects from the clipped outline; arrays, and
 * points in a region that is not rectangular, are kept or dropped whole. Splitting at degree tiles
 * runs the same clip for each tile the bounds reach and gathers the pieces. The new objects' code
 * lists live in the caller's string table, which must therefore outlive them.
 */
#include "compiler/ObjectClipping.h"

#include "base/Logger.h"
#include "geometry/Outline.h"
#include "mapdata/ContourMapObject.h"

#include <algorithm>

namespace Galdrimon
{

namespace
{

// The piece starts without contours. Callers pass a code list made for this piece, so that no two
// pieces share one.
std::unique_ptr<COnCurveMapObjectWithAttribSet> NewPiece(CMapObject& source, TCodeList* codeList)
{
    auto piece = std::make_unique<COnCurveMapObjectWithAttribSet>(source.LayerName(), source.Type(), 0,
                                                                  source.ExtraValue(), codeList);
    piece->SetIntegerAttribute(source.IntegerAttribute());
    return piece;
}

// Builds the result of a clip from the clipped contours.
bool BuildClipResult(CStringTable& strings, CMapObject& object, const COutline& clipped,
                     std::unique_ptr<CMapObject>& result, TMapObjectList* extra, bool keepUnsplit)
{
    size_t count = clipped.ContourCount();
    // Only a line that had a single contour is broken into separate objects. A polygon, or a line
    // that already had several contours, stays one object however many contours the clip leaves.
    if (object.Type() == KMapObjectLine && object.ContourCount() == 1 && count > 1)
    {
        if (extra)
        {
            for (size_t i = 0; i < count; i++)
            {
                TContour contour = clipped.ContourAt(i);
                if (contour.PointCount() == 0)
                    continue;
                auto piece = NewPiece(object, CodeListForCopy(strings, object));
                piece->AppendContour(contour);
                if (!result)
                    result = std::move(piece);
                else
                    extra->push_back(std::move(piece));
            }
            return true;
        }
        if (keepUnsplit)
            return false;
    }
    // Nothing is left inside the region: the result stays null, which tells the caller to drop the
    // object.
    if (clipped.IsEmpty())
        return true;
    auto piece = NewPiece(object, CodeListForCopy(strings, object));
    for (size_t i = 0; i < count; i++)
        piece->AppendContour(clipped.ContourAt(i));
    result = std::move(piece);
    return true;
}

} // namespace

TCodeList* CopyCodeList(CStringTable& strings, const TCodeList* codeList)
{
    if (!codeList)
        return nullptr;
    // Element 0 holds the number of codes and the codes follow it.
    return strings.NewCodeList(codeList + 1, codeList[0]);
}

TCodeList* CodeListForCopy(CStringTable& strings, CMapObject& object)
{
    // A non-null accessor result means that the object keeps its attributes as codes, even if the
    // list it points to is null; the copy is then null too.
    if (TCodeList** codeList = object.CodeList())
        return CopyCodeList(strings, *codeList);
    return strings.MakeCodeList(object.StringAttributes());
}

bool ClipMapObject(CStringTable& strings, CMapObject& object, const TClipRegion& region,
                   std::unique_ptr<CMapObject>& result, TMapObjectList* extra, bool keepUnsplit)
{
    // Cleared first, because the paths below that drop the object return true without touching the
    // result.
    result.reset();
    const MPath& path = object;
    if (object.Type() == KMapObjectArray)
    {
        // Arrays are cut by their own data levels when cropped after projection; here an
        // array either overlaps the region and stays whole, or goes.
        return !path.Bounds().Intersects(region.Rect());
    }
    if (region.IsRectangular())
    {
        if (!path.NeedsClipping(region))
            return false;
        return BuildClipResult(strings, object, path.ClipToRegion(region), result, extra, keepUnsplit);
    }
    if (object.Type() == KMapObjectPoint)
    {
        // Only the first point of the first contour is tested; a point object without one is
        // dropped.
        if (object.ContourCount() > 0 && object.ContourAt(0).PointCount() > 0 &&
            region.Outline().Contains(TPointFP(object.ContourAt(0).XY(0))))
            return false;
        return true;
    }
    // The bounds test spares objects that lie clear of the region the full intersection with its
    // outline.
    if (!path.Bounds().Intersects(region.Rect()))
        return true;
    return BuildClipResult(strings, object, path.Intersection(region.Outline()), result, extra, keepUnsplit);
}

bool SplitObjectAtDegreeTiles(int32_t tileSize, CStringTable& strings, CMapObject& object,
                              std::unique_ptr<CMapObject>& result, TMapObjectList& extra)
{
    int shift = 0;
    switch (tileSize)
    {
    // One degree is 2^21 units, so the shift is 21 plus the base-2 logarithm of the tile size: a
    // 4-degree tile is 2^23 units wide.
    case 1: shift = 21; break;
    case 2: shift = 22; break;
    case 4: shift = 23; break;
    case 8: shift = 24; break;
    case 16: shift = 25; break;
    default: Logger.Error("unsupported tile size %d", tileSize);
    }
    result.reset();
    if (object.Type() == KMapObjectPoint)
        return false;
    TRect bounds = object.Bounds();
    // Inverted bounds mean that there is nothing to split.
    if (bounds.minX > bounds.maxX || bounds.minY > bounds.maxY)
        return false;
    const int64_t tile = int64_t(1) << shift;
    // The grid of the tile maps is anchored at 180 degrees west and 90 degrees south: squares
    // of 4 degrees and more counted from the equator and the prime meridian have other lines
    // (those of 4 degrees lie 2 degrees off in latitude), and roads were cut where no tile map
    // ends and left whole across a line where one does.
    const int64_t west = int64_t(180) << 21, south = int64_t(90) << 21;
    // The offsets make the shift count tiles from the grid's corner. With 4-degree tiles, latitude
    // 1 becomes 91 and falls in row 22, which runs from -2 to 2 degrees.
    const int64_t c0 = (bounds.minX + west) >> shift, c1 = (bounds.maxX + west) >> shift;
    const int64_t r0 = (bounds.minY + south) >> shift, r1 = (bounds.maxY + south) >> shift;
    // An object that only touches the far edge of its first tile stays whole. With 1-degree tiles,
    // longitudes 0.5 to 1 give columns 180 and 181, yet column 180 ends at exactly 1.
    if ((c0 + 1) * tile - west >= bounds.maxX && (r0 + 1) * tile - south >= bounds.maxY)
        return false;
    // Tile edges are worked out in 64 bits and may pass the 32-bit range of the coordinates, so
    // they are clamped rather than wrapped.
    auto limit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    for (int64_t c = c0; c <= c1; c++)
        for (int64_t r = r0; r <= r1; r++)
        {
            TClipRegion region(TRect(limit(c * tile - west), limit(r * tile - south), limit((c + 1) * tile - west),
                                     limit((r + 1) * tile - south)));
            std::unique_ptr<CMapObject> piece;
            TMapObjectList pieces;
            // False means that this tile takes the object as it is, as for an array that overlaps
            // it. The caller will replace the original, so a copy stands in for it.
            if (!ClipMapObject(strings, object, region, piece, &pieces, true))
            {
                TResult copyResult;
                piece = object.Copy(copyResult);
            }
            // The clip returns its first piece apart from the others; putting it in front keeps
            // their order.
            if (piece)
                pieces.insert(pieces.begin(), std::move(piece));
            for (auto& p : pieces)
            {
                if (!result)
                    result = std::move(p);
                else
                    extra.push_back(std::move(p));
            }
        }
    return true;
}

CString GetStringAttribute(const CStringTable& strings, CMapObject& object, std::string_view key)
{
    if (TCodeList** codeList = object.CodeList())
    {
        const char* value = strings.FindValue(*codeList, key);
        return value ? CString(value) : CString();
    }
    // The view need not end in a NUL, which the C string lookup relies on.
    std::string utf8Key(key);
    return CString(object.StringAttributes().Attribute(utf8Key.c_str()));
}

} // namespace Galdrimon
