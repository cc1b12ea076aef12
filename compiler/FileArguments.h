// File arguments of the command line: the file-name views, extents written after a file
// name or given to the extent option, and the filing of file and directory arguments.
#pragma once

#include "base/String.h"
#include "geometry/Rect.h"

#include <cstdint>

namespace Galdrimon
{

class CRuleSetList;
class TCompileParameters;

// Units of 2^-21 degree per degree, the unit of extents.
inline constexpr double KExtentUnitsPerDegree = 2097152.0;

// The extension of a file name: from its last '.' to the end, the '.' included, when that
// '.' follows the last path separator ('/', ':' or '\') and is not the name's first unit;
// otherwise empty. A view into the name.
TText FileExtension(const MString& name);
// The part of a file name after its last path separator; the whole name when it has none.
TText FileNamePart(const MString& name);

// Reads an extent: "W,S,E,N" in degrees or "zoom,x,y" of a web tile. West and east are
// folded once into -180...180, and an east below the west is moved 360 degrees east (with a
// notice that the extent crosses the antimeridian). Any other number of values gives an
// empty extent. A malformed or empty extent is logged at error level and ends the program;
// a web tile outside its zoom level's range with KBadTileMessage.
TRect ParseExtent(const MString& text);
inline constexpr const char* KBadTileMessage = "incorrect tile spec; the correct format is zoom,x,y";

// Files a file or directory argument (optionName empty, "input" or "usgs"): separates an
// extent after the first comma, expands a name with '*' or '?', or ending in '/', into a walk
// of its directory (recursive for a trailing '/'), and files each name with
// TCompileParameters::AddInputFile. An empty value does nothing.
void AddInputArgument(TCompileParameters& parameters, const MString& optionName, const MString& value,
                      CRuleSetList& ruleSets, CString& firstInputName, const MString& layer, int32_t terrainKind);

// Converts degrees to extent units, truncating toward zero.
int32_t DegreesToExtentUnits(double degrees);

} // namespace Galdrimon
