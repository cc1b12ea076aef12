// Object records: the self-delimiting form in which every map object is stored in the layer
// trees of a compiled map file.
//
// Record layout (big-endian; u32 fields hold the two's-complement bits of signed values):
//
//   record length   u32        the whole record, these 4 bytes included
//   flags           byte       KRecord... flags (mapdata/Type1MapFormat.h): type in bits 0-1,
//                              0x04 deltas, 0x08 integer attribute, 0x10 attribute text,
//                              0x20 count field, 0x40 over 255 points, 0x80 over 65,535
//   minimum corner  2 x u32    the point itself for a single point
//   maximum corner  2 x u32    unless the object is a single point (type 0 without 0x20)
//   integer attr.   u32        flag 0x08 (only when not 0)
//   attribute text  string     flag 0x10: coded text when the file's string table is coded
//   count field     width      flag 0x20: a point object's point count, or a line's or
//                              polygon's contour count
//   contour ends    width each lines and polygons: running point totals
//   coordinates                the first point in full, then 16-bit differences (0x04) or
//                              every point in full; none for a single point
//   array body                 arrays
//
// The count width is 4 when the points or the contours exceed 65,535, else 2 when either
// exceeds 255, else 1. A polygon contour of more than three points whose last point equals
// its first drops the last point. Polygons of a file that stores centres get a "_c=x,y"
// attribute in front of the run of codes (or at the end of the text).
#pragma once

#include "base/String.h"
#include "mapdata/StringTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Galdrimon
{

class CArrayMapObject;
class CMapObject;
class COutputFile;
class MPath;

// What a record is written from: the object's type, integer attribute, geometry and string
// attributes, and for an array the writer of its body.
struct TObjectRecordInput
{
    int32_t type = 0;
    uint32_t integerAttribute = 0;
    // Coordinates in integer map units; an array's outline.
    const MPath* path = nullptr;
    // Set when the object keeps its string attributes as a code list of the shared string
    // table; codeList is then that list (null when the object has none).
    bool hasCodeList = false;
    const TCodeList* codeList = nullptr;
    // The attribute text of an object without a code list (label, then NUL key=value ...).
    TText attributeText;
    // Arrays: writes the body at the file's position; its stored size for the estimate.
    std::function<void(COutputFile&)> writeArrayBody;
    size_t arrayDataBytes = 0;
};

// Appends one record at the file's current position.
// An unknown type logs "attempt to write a map object of an unknown type (not point, line,
// polygon or array)" at error level with code 1, ending the program. A point object
// without any point cannot be read back (its corners would not match its flags): it throws
// 15 (invalid argument) before anything is written. A contour without points is written
// with a warning. A failed stream logs "failed to write map object" at error level.
// A code list is written through the file's string table: coded once the table has been
// coded, else as plain text; an object with a code list and a file without a table throws
// 15 before anything is written.
void WriteObjectRecord(COutputFile& file, const TObjectRecordInput& object);

// Where WriteObjectRecord puts the integer attribute (when not 0) in the record of `object`:
// the bytes from the record's start, after its size, flags and point or corners. A record
// encoded once can so take another attribute of the same kind without being encoded again.
size_t IntegerAttributeOffset(const TObjectRecordInput& object);

// Whether WriteObjectRecord writes the record of `object` to `file` without logging a
// message or failing: a point, line or polygon whose contours all hold points and whose
// code list, if any, has the file's string table to go through.
bool RecordWritesQuietly(const TObjectRecordInput& object, const COutputFile& file);

// Whether the record carries attribute text (flag 0x10).
bool HasAttributeText(const TObjectRecordInput& object);
// The attribute text the record stores (when HasAttributeText): the code list through the
// file's string table (which must exist when there is a code list), else the plain text;
// with the centre attribute of polygons when the file stores centres.
CString RecordAttributeText(const COutputFile& file, const TObjectRecordInput& object);

// The estimated size of the record in bytes, which the subdivision of layers adds up.
size_t EstimateObjectRecordSize(const TObjectRecordInput& object);

// The record input of a map object: its type, integer attribute, contours, and its code
// list when it keeps one (else its attribute text); for an array made by this compiler
// (CArrayMapObject) the writer of its current level's body. Any other array has no body
// writer and throws 7 (unimplemented) from WriteObjectRecord below.
TObjectRecordInput ObjectRecordInput(const CMapObject& object);

// The array body of a record, for the array's current level (big-endian u32 each): format
// 0 to 3; length, the data bytes plus 4 for the palette formats 2 and 3; cell size (bytes
// per sample times samples per cell); width; height; the palette number (formats 2 and 3
// only); then the level's bytes.
void WriteArrayBody(COutputFile& file, const CArrayMapObject& array);
// Writes the record of a map object (see WriteObjectRecord above).
void WriteObjectRecord(COutputFile& file, const CMapObject& object);
size_t EstimateObjectRecordSize(const CMapObject& object);

// The width of the counts of a record: 4, 2 or 1.
int RecordCountWidth(size_t totalPoints, size_t contourCount);

} // namespace Galdrimon
