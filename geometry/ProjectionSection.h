// The projection section of compiled map files: its writer (CProjection::Write, declared with
// the projection) and the readers of its typed bodies.
//
// The section starts with a 32-bit type code, then a 32-byte precision header, big-endian:
//   offset 0, 24 bytes: six 32-bit integers 65536, 0, 0, 65536, 0, 0 (skipped when read)
//   offset 24, 4 bytes: the 32-bit integer 111319 (skipped when read)
//   offset 28, 4 bytes: the precision value; only its low byte (the last of the four) counts:
//     bits 5 to 7 the degree shift, bits 2 to 4 the unit shift, bit 0 set when the unit
//     shift is not 0. A value with bit 0 alone (older files) means a unit shift of 6.
//
// Bodies after the header, by type code:
//   2, 3   older kinds, not supported (7)
//   4      equidistant cylindrical: nothing more
//   5      UTM: zone (u8), hemisphere (u8, 0 south), ellipsoid (u8: 0 WGS84, 1 WGS72, else WGS66)
//   6, 7   Mercator, Miller: central longitude as a signed 32-bit integer of 1e-7 degree
//   8, 9   British national grid, plate carree: nothing more
//   10     any PROJ string, zero-terminated in the stream's text encoding
// Any other code: the section holds no usable projection.
#pragma once

#include "geometry/Projection.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Galdrimon
{

class TDataInputStream;

// Type codes of the projection section.
enum : int32_t
{
    KProjectionSectionEquirectangular = 4,
    KProjectionSectionUtm = 5,
    KProjectionSectionMercator = 6,
    KProjectionSectionMiller = 7,
    KProjectionSectionBritishGrid = 8,
    KProjectionSectionPlateCarree = 9,
    KProjectionSectionProjString = 10
};

// The PROJ strings that the typed sections stand for.
inline constexpr char KPlateCarreeParameters[] = "+proj=eqc +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs";
inline constexpr char KMillerParameters[] = "+proj=mill +lon_0=0 +k=1 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs";
inline constexpr char KBritishNationalGridParameters[] =
    "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +a=6377563 +b=6356256.161 "
    "+towgs84=446.448,-125.157,542.060,0.1502,0.2470,0.8421,-20.4894 +units=m +no_defs";

// The precision value of the header: (degree shift & 7) << 5 | (unit shift & 7) << 2, plus
// bit 0 when the unit shift is not 0.
uint32_t ProjectionPrecisionValue(TCoordPrecision precision);

// Reads the 32-byte precision header. Throws the stream's codes (3 when truncated).
TCoordPrecision ReadProjectionPrecision(TDataInputStream& stream);
// The header, then the central longitude of types 6 and 7; the standard parallel stays 0.
TProjectionParam ReadMercatorParameters(TDataInputStream& stream);
// The header, then the zone, hemisphere and ellipsoid bytes of type 5.
TUtmProjectionParam ReadUtmParameters(TDataInputStream& stream);

// A projection read from a whole section (type code first), and the display name that the
// type code gives it; a type 10 string that is none of the typed projections is named by
// its "+proj=" identifier (ProjectionNames.h), "" when that is not listed. A British grid
// section in metres gives the shared grid projection.
// Returns null, leaving the name empty, for an unknown type code. Throws 7 for types 2 and
// 3 and for a string that PROJ rejects, and the stream's codes when the section is cut short.
std::shared_ptr<CProjection> ReadProjectionSection(TDataInputStream& stream, std::string& name);

} // namespace Galdrimon
