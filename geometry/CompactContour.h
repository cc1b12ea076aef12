// The compact contour encoding: the byte form of contours and paths inside the system's
// binary formats (the serialized memory database, the SQLite map database).
//
// One contour (varints: 7 bits a byte, lowest group first, high bit set when another byte
// follows; signed values zigzag-coded, so 0, -1, 1, -2 are 0, 1, 2, 3):
//
//   field            form             present when     meaning
//   count            unsigned varint  always           number of points n
//   flags            unsigned varint  n > 0            bit 0 closed, bit 1 types follow;
//                                                      other bits written 0, ignored
//   type 0           unsigned varint  flags bit 1      type of the first point
//   x 0, y 0         signed varints   n > 0            the first point, absolute
//   for i = 1 .. n-1:
//     type i         unsigned varint  flags bit 1      type of point i
//     dx, dy         signed varints   always           point i minus point i-1
//
// A path is an unsigned varint contour count followed by the contours; nothing else.
// Types are stored only when some point has a non-zero type. An empty contour is the byte
// 00 and reads back open. A closed contour does not repeat its first point. Example: the
// closed triangle (0,0), (10,0), (0,10) is 03 01 00 00 14 00 13 14.
//
// Reading checks every count against the data actually present: points are added as they
// are read, so a huge count costs nothing until data backs it. Running out of data gives
// 3 (end of data), a varint longer than 5 bytes 10 (corrupt). Writing rejects, with 15 and
// before writing anything, a contour whose consecutive points differ by 2^31 or more in a
// coordinate: such a difference cannot be read back as a 32-bit value.
#pragma once

#include "base/Result.h"
#include "geometry/Outline.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

// Flag bits of a contour.
constexpr uint32_t KCompactContourClosed = 1;
constexpr uint32_t KCompactContourHasTypes = 2;

// Reads varints from a byte buffer in memory (not owned).
class TCompactReader
{
public:
    TCompactReader(const uint8_t* data, size_t size) : m_data(data), m_end(data + size) {}

    size_t Remaining() const { return size_t(m_end - m_data); }
    // At most 5 bytes; bits above 32 in the fifth byte are dropped. Throws 3 when the data
    // ends, 10 when the fifth byte says more follow.
    uint32_t ReadUint32Varint();
    // Zigzag-coded.
    int32_t ReadInt32Varint()
    {
        const uint32_t v = ReadUint32Varint();
        return int32_t((v >> 1) ^ (0u - (v & 1)));
    }

private:
    const uint8_t* m_data;
    const uint8_t* m_end;
};

// Appends varints to a byte vector.
class TCompactWriter
{
public:
    explicit TCompactWriter(std::vector<uint8_t>& output) : m_output(output) {}
    void WriteUint64Varint(uint64_t value);
    void WriteInt64Varint(int64_t value)
    {
        WriteUint64Varint(value < 0 ? 2 * (0 - uint64_t(value)) - 1 : 2 * uint64_t(value));
    }

private:
    std::vector<uint8_t>& m_output;
};

// Reads one contour into `contour`, replacing its points and closed flag. TReader provides
// ReadUint32Varint and ReadInt32Varint.
template <class TReader>
void ReadCompactContour(TReader& reader, CContour& contour)
{
    std::vector<TOutlinePoint>& points = contour.Points();
    points.clear();
    contour.SetClosed(false);
    const uint32_t count = reader.ReadUint32Varint();
    if (count == 0)
        return;
    const uint32_t flags = reader.ReadUint32Varint();
    contour.SetClosed(flags & KCompactContourClosed);
    const bool hasTypes = flags & KCompactContourHasTypes;
    // The count is untrusted: reserve a little and let the data decide the rest.
    points.reserve(std::min<uint32_t>(count, 1024));
    uint32_t x = 0;
    uint32_t y = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t type = hasTypes ? int32_t(reader.ReadUint32Varint()) : KOnCurvePoint;
        // The first point is absolute; later ones add differences, wrapping at 32 bits.
        x += uint32_t(reader.ReadInt32Varint());
        y += uint32_t(reader.ReadInt32Varint());
        points.emplace_back(int32_t(x), int32_t(y), type);
    }
}

// Reads a path: the contour count, then the contours, each appended to `outline` as read.
template <class TReader>
void ReadCompactOutline(TReader& reader, COutline& outline)
{
    outline.Clear();
    const uint32_t count = reader.ReadUint32Varint();
    for (uint32_t i = 0; i < count; ++i)
        ReadCompactContour(reader, outline.AppendContour());
}

// Throws 15 when consecutive points of the contour differ by 2^31 or more in x or y.
void CheckCompactDifferences(const TContour& contour);

namespace CompactDetail
{

// Writes a contour already checked by CheckCompactDifferences.
template <class TWriter>
void WriteCheckedContour(TWriter& writer, const TContour& contour)
{
    const size_t count = contour.PointCount();
    writer.WriteUint64Varint(count);
    if (count == 0)
        return;
    bool hasTypes = false;
    for (size_t i = 0; i < count && !hasTypes; ++i)
        hasTypes = contour.PointAt(i).type != KOnCurvePoint;
    writer.WriteUint64Varint((contour.IsClosed() ? KCompactContourClosed : 0) | (hasTypes ? KCompactContourHasTypes : 0));
    TOutlinePoint previous(0, 0);
    for (size_t i = 0; i < count; ++i)
    {
        const TOutlinePoint point = contour.PointAt(i);
        if (hasTypes)
            writer.WriteUint64Varint(uint32_t(point.type));
        writer.WriteInt64Varint(int64_t(point.x) - previous.x);
        writer.WriteInt64Varint(int64_t(point.y) - previous.y);
        previous = point;
    }
}

} // namespace CompactDetail

// Writes one contour. TWriter provides WriteUint64Varint and WriteInt64Varint.
template <class TWriter>
void WriteCompactContour(TWriter& writer, const MContour& contour)
{
    const TContour view = contour.ContourAt(0);
    CheckCompactDifferences(view);
    CompactDetail::WriteCheckedContour(writer, view);
}

// Writes a path: the contour count, then each contour view. Every contour is checked
// before anything is written.
template <class TWriter>
void WriteCompactPath(TWriter& writer, const MPath& path)
{
    const size_t count = path.ContourCount();
    for (size_t i = 0; i < count; ++i)
        CheckCompactDifferences(path.ContourAt(i));
    writer.WriteUint64Varint(count);
    for (size_t i = 0; i < count; ++i)
        CompactDetail::WriteCheckedContour(writer, path.ContourAt(i));
}

// The path in the compact encoding, as bytes.
std::vector<uint8_t> EncodeCompactPath(const MPath& path);
// An outline from bytes in the compact encoding. Bytes after the path are ignored.
COutline DecodeCompactOutline(const uint8_t* data, size_t size);

} // namespace Galdrimon
