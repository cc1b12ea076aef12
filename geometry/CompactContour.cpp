/*
 * Reads and writes contours as variable-length integers: a point count, flags, then for each point
 * an optional type and its difference from the point before. An outline is a contour count
 * followed by its contours. Writing checks all differences before the first byte goes out, and
 * reading adds them up again. The constructors, members and memory helpers all lead to these same
 * routines.
 */
#include "geometry/CompactContour.h"

#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/MemoryStream.h"

#include <algorithm>

namespace Galdrimon
{

void ReadCompactContour(TDataInputStream& stream, CContour& contour)
{
    std::vector<TOutlinePoint>& points = contour.Points();
    points.clear();
    // An empty contour has no flags in the stream, so it ends up open.
    contour.SetClosed(false);
    const uint32_t count = stream.ReadUint32Varint();
    if (count == 0)
        return;
    const uint32_t flags = stream.ReadUint32Varint();
    contour.SetClosed(flags & KCompactContourClosed);
    const bool hasTypes = flags & KCompactContourHasTypes;
    // The count is untrusted: reserve a little and let the data decide the rest.
    points.reserve(std::min<uint32_t>(count, 1024));
    // Unsigned, so that sums beyond 32 bits wrap in a defined way.
    uint32_t x = 0;
    uint32_t y = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Without the flag no type is stored, and reading one would take the x difference instead.
        const int32_t type = hasTypes ? int32_t(stream.ReadUint32Varint()) : KOnCurvePoint;
        // The first point is absolute; later ones add differences, wrapping at 32 bits.
        x += uint32_t(stream.ReadInt32Varint());
        y += uint32_t(stream.ReadInt32Varint());
        points.emplace_back(int32_t(x), int32_t(y), type);
    }
}

void ReadCompactOutline(TDataInputStream& stream, COutline& outline)
{
    outline.Clear();
    const uint32_t count = stream.ReadUint32Varint();
    for (uint32_t i = 0; i < count; ++i)
        ReadCompactContour(stream, outline.AppendContour());
}

CContour::CContour(TDataInputStream& stream)
{
    ReadCompactContour(stream, *this);
}

COutline::COutline(TDataInputStream& stream)
{
    ReadCompactOutline(stream, *this);
}

void CheckCompactDifferences(const TContour& contour)
{
    const size_t count = contour.PointCount();
    // The first point needs no check: it is stored as its own coordinates, which fit in 32 bits. A
    // step from -2000000000 to 2000000000 is 4000000000 and throws.
    for (size_t i = 1; i < count; ++i)
    {
        const TPoint a = contour.XY(i - 1);
        const TPoint b = contour.XY(i);
        const int64_t dx = int64_t(b.x) - a.x;
        const int64_t dy = int64_t(b.y) - a.y;
        if (dx <= INT32_MIN || dx > INT32_MAX || dy <= INT32_MIN || dy > INT32_MAX)
            throw TResult(KErrorInvalidArgument);
    }
}

namespace
{

// Writes a contour already checked by CheckCompactDifferences.
void WriteCheckedContour(TDataOutputStream& stream, const TContour& contour)
{
    const size_t count = contour.PointCount();
    stream.WriteUint64Varint(count);
    if (count == 0)
        return;
    bool hasTypes = false;
    // A single off-curve point makes every point of the contour carry its type.
    for (size_t i = 0; i < count && !hasTypes; ++i)
        hasTypes = contour.PointAt(i).type != KOnCurvePoint;
    stream.WriteUint64Varint((contour.IsClosed() ? KCompactContourClosed : 0) | (hasTypes ? KCompactContourHasTypes : 0));
    // Starting from the origin makes the first point absolute. The points (10, 10) and (15, 10)
    // are written as 10, 10 and 5, 0.
    TOutlinePoint previous(0, 0);
    for (size_t i = 0; i < count; ++i)
    {
        const TOutlinePoint point = contour.PointAt(i);
        if (hasTypes)
            stream.WriteUint64Varint(uint32_t(point.type));
        stream.WriteInt64Varint(int64_t(point.x) - previous.x);
        stream.WriteInt64Varint(int64_t(point.y) - previous.y);
        previous = point;
    }
}

} // namespace

void WriteCompactContour(TDataOutputStream& stream, const MContour& contour)
{
    // No contour count is written here, so the result is read with ReadCompactContour, not as an
    // outline.
    const TContour view = contour.ContourAt(0);
    CheckCompactDifferences(view);
    WriteCheckedContour(stream, view);
}

void WriteCompactPath(TDataOutputStream& stream, const MPath& path)
{
    const size_t count = path.ContourCount();
    // Checked in a loop of its own, so a path that is refused leaves nothing in the stream, not
    // even its count.
    for (size_t i = 0; i < count; ++i)
        CheckCompactDifferences(path.ContourAt(i));
    stream.WriteUint64Varint(count);
    for (size_t i = 0; i < count; ++i)
        WriteCheckedContour(stream, path.ContourAt(i));
}

void MContour::WriteCompact(TDataOutputStream& stream) const
{
    WriteCompactContour(stream, *this);
}

void MPath::WriteCompact(TDataOutputStream& stream) const
{
    WriteCompactPath(stream, *this);
}

std::vector<uint8_t> EncodeCompactPath(const MPath& path)
{
    CMemoryOutputStream output;
    TDataOutputStream stream(output);
    WriteCompactPath(stream, path);
    return std::move(output.Data());
}

COutline DecodeCompactOutline(const uint8_t* data, size_t size)
{
    TMemoryInputStream input(data, int64_t(size));
    TDataInputStream stream(input);
    // Reading stops after the last contour; bytes that follow it are not looked at.
    return COutline(stream);
}

} // namespace Galdrimon
