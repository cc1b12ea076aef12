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

#include "geometry/Outline.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

class TDataInputStream;
class TDataOutputStream;

// Flag bits of a contour.
constexpr uint32_t KCompactContourClosed = 1;
constexpr uint32_t KCompactContourHasTypes = 2;

// Reads one contour into `contour`, replacing its points and closed flag. On failure the
// contour holds what was read so far.
void ReadCompactContour(TDataInputStream& stream, CContour& contour);
// Reads a path: the contour count, then the contours, each appended to `outline` (emptied
// first) as it is read.
void ReadCompactOutline(TDataInputStream& stream, COutline& outline);

// Throws 15 when consecutive points of the contour differ by 2^31 or more in x or y.
void CheckCompactDifferences(const TContour& contour);
// Writes one contour, after checking it.
void WriteCompactContour(TDataOutputStream& stream, const MContour& contour);
// Writes a path: the contour count, then each contour view. Every contour is checked
// before anything is written.
void WriteCompactPath(TDataOutputStream& stream, const MPath& path);

// The path in the compact encoding, as bytes.
std::vector<uint8_t> EncodeCompactPath(const MPath& path);
// An outline from bytes in the compact encoding. Bytes after the path are ignored.
COutline DecodeCompactOutline(const uint8_t* data, size_t size);

} // namespace Galdrimon
