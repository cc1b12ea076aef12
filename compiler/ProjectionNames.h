// The projection names that the project option accepts: short PROJ-style names, each with a
// long descriptive name and the kind of parameters that the compiler infers from the map
// extent when the name is used.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Galdrimon
{

// Inference kinds: which PROJ parameters are inferred from the map extent.
enum : int32_t
{
    KInferNothing = 0,
    KInferCentralMeridian = 1,      // +lon_0
    KInferCentralPointLat1 = 2,     // +lon_0 and +lat_1
    KInferCentralPointLat0 = 3,     // +lon_0 and +lat_0
    KInferStandardParallels = 4,    // +lon_0, +lat_1 and +lat_2
    KInferLatitudeOfTrueScale = 5,  // +lon_0 and +lat_ts
    KInferUtmZone = 6               // +zone and +south
};

struct TProjectionNameEntry
{
    std::string longName;
    int32_t kind = KInferNothing;
};

// Short name to entry, ordered by the bytes of the short name.
using TProjectionNameTable = std::map<std::string, TProjectionNameEntry>;

// Fills an empty table with the built-in names.
void BuildProjectionTable(TProjectionNameTable& table);
// Inserts a name, replacing the long name and kind of one already present.
void AddProjectionName(TProjectionNameTable& table, const std::string& name, const std::string& longName,
                       int32_t kind);
// The entry of a short name (exact, case-sensitive), or null.
const TProjectionNameEntry* FindProjectionName(const TProjectionNameTable& table, const std::string& name);

// The listing of the writeprojections option: a header, then one line per entry in key
// order, "short - long" followed by the text of the entry's inference kind.
std::string ProjectionListText(const TProjectionNameTable& table);
// Writes the listing to standard output.
void WriteProjectionList(const TProjectionNameTable& table);

} // namespace Galdrimon
