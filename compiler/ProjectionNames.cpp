/*
 * Fills a table of projection names and turns it into a text listing. BuildProjectionTable sends
 * groups of names, one inference kind per group, through AddAll or AddListed, and both end in
 * AddProjectionName, where a later entry for a name overwrites an earlier one. FindProjectionName
 * looks up one entry, while ProjectionListText walks the whole table and WriteProjectionList
 * prints the result. The functions keep no state of their own: everything lives in the table the
 * caller passes, which must be filled before it is searched or listed.
 */
#include "compiler/ProjectionNames.h"

#include "geometry/ProjectionNames.h"

#include <cstdio>

namespace Galdrimon
{

namespace
{

// A name with its long name given on the spot. Both point to string literals and are copied into
// the table's strings, so nothing here needs freeing.
struct TBuiltInName
{
    const char* name;
    const char* longName;
};

void AddAll(TProjectionNameTable& table, std::initializer_list<TBuiltInName> names, int32_t kind)
{
    for (const TBuiltInName& n : names)
        AddProjectionName(table, n.name, n.longName, kind);
}

// Adds identifiers under the display names of the geometry's projection name table; an
// identifier that table lacks stands as its own long name.
void AddListed(TProjectionNameTable& table, std::initializer_list<const char*> identifiers, int32_t kind)
{
    for (const char* identifier : identifiers)
    {
        const char* longName = ProjectionDisplayName(identifier);
        // The fallback also keeps a null pointer from reaching the std::string parameter, which
        // cannot be built from one.
        AddProjectionName(table, identifier, longName ? longName : identifier, kind);
    }
}

// The text starts with its own "; " so that it can be appended straight after the long name.
// KInferNothing and any value outside the enumeration give an empty string, never null.
const char* KindText(int32_t kind)
{
    switch (kind)
    {
        case KInferCentralMeridian:
            return "; central meridian (+lon_0) is inferred";
        case KInferCentralPointLat1:
            return "; central point (+lon_0 and +lat_1) is inferred";
        case KInferCentralPointLat0:
            return "; central point (+lon_0 and +lat_0) is inferred";
        case KInferStandardParallels:
            return "; central meridian (+lon_0) and standard parallels (+lat_1 and +lat_2) are inferred";
        case KInferLatitudeOfTrueScale:
            return "; central meridian (+lon_0) and latitude of true scale (+lat_ts) are inferred";
        case KInferUtmZone:
            return "; UTM zone (+zone and +south) is inferred";
        default:
            return "";
    }
}

} // namespace

void AddProjectionName(TProjectionNameTable& table, const std::string& name, const std::string& longName,
                       int32_t kind)
{
    // The whole entry is assigned, so no kind from an earlier entry survives under a new long
    // name.
    table[name] = TProjectionNameEntry{longName, kind};
}

const TProjectionNameEntry* FindProjectionName(const TProjectionNameTable& table, const std::string& name)
{
    auto it = table.find(name);
    // The pointer leads into the map: it stays valid while other names are added, sees a later
    // overwrite of this name, and dangles once the entry or the table is gone.
    return it == table.end() ? nullptr : &it->second;
}

void BuildProjectionTable(TProjectionNameTable& table)
{
    // Listed with the names without inference first; the central meridian of Wagner VII is
    // inferred, as its second entry below sets. The names the geometry's table lacks are
    // given here.
    AddListed(table, {"merc", "cea", "eqc", "eqearth", "mill", "bipc", "calcofi", "cc", "comill", "fouc_s",
                      "gall", "gs48", "gs50", "healpix", "rhealpix", "igh", "isea", "krovak", "lee_os",
                      "mil_os", "patterson", "somerc", "wag7"}, KInferNothing);
    AddAll(table, {{"m", "Web Mercator"}, {"miller", "Miller Cylindrical"},
                   {"osgb", "Ordnance Survey of Great Britain"}, {"pc", "Plate Carree"}}, KInferNothing);
    // Must stay after the first list: wag7 is in both, and its kind goes from 0 to 1 here. In the
    // opposite order it would end as 0 and lose its inference text in the listing.
    AddListed(table, {"tmerc", "tcc", "tcea", "cass", "sinu", "moll", "robin", "eck1", "eck2", "eck3", "eck4",
                      "eck5", "eck6", "goode", "hatano", "mbtfpp", "mbtfpq", "mbtfps", "putp1", "putp2",
                      "putp3", "putp3p", "putp4p", "putp5", "putp5p", "putp6", "putp6p", "qua_aut", "boggs",
                      "collg", "denoy", "crast", "poly", "hammer", "wag7", "aitoff", "wintri", "rouss",
                      "times", "ups", "ups_south", "vandg", "vandg2", "vandg3", "vandg4", "kav5", "kav6",
                      "kav7", "wag1", "wag2", "wag4", "wag5", "wag6", "mbt_s", "mbt_fps", "weren", "august",
                      "bacon", "fahey", "fouc", "gins", "larr", "lask", "natearth", "natearth2", "nell",
                      "nell_h", "nicol", "ortel"}, KInferCentralMeridian);
    AddListed(table, {"loxim", "bonne", "ccon"}, KInferCentralPointLat1);
    AddListed(table, {"stere", "sterea", "gnom", "ortho", "airy", "laea", "aeqd", "labrd", "lcca", "qsc",
                      "gstmerc", "apian"}, KInferCentralPointLat0);
    AddListed(table, {"lcc", "eqdc", "pconic", "aea", "imw_p", "leac", "euler", "murd1", "murd2", "murd3",
                      "tissot", "vitk1"}, KInferStandardParallels);
    AddListed(table, {"rpoly", "wag3", "wink1", "wink2"}, KInferLatitudeOfTrueScale);
    AddAll(table, {{"ced", "Cylindrical Equidistant"}}, KInferLatitudeOfTrueScale);
    AddListed(table, {"utm"}, KInferUtmZone);
    AddAll(table, {{"utme", "Universal Transverse Mercator"}}, KInferUtmZone);
}

std::string ProjectionListText(const TProjectionNameTable& table)
{
    std::string text =
        "\nProjections supported by Skelbor\n\n"
        "Use Proj parameters starting with '+' (see https://proj.org/en/stable/operations/projections/), "
        "or /project=<EPSG code>, or /project=<name> using one of these names:\n\n";
    for (const auto& [name, entry] : table)
    {
        // For example, utme gives "utme - Universal Transverse Mercator; UTM zone (+zone and
        // +south) is inferred", and pc just "pc - Plate Carree".
        text += name;
        text += " - ";
        text += entry.longName;
        text += KindText(entry.kind);
        text += '\n';
    }
    return text;
}

void WriteProjectionList(const TProjectionNameTable& table)
{
    std::string text = ProjectionListText(table);
    // Written by length rather than as a format string, so a percent sign in a name comes out
    // unchanged.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace Galdrimon
