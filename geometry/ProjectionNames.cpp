/*
 * Gives readable names for PROJ identifiers and hands out one British grid projection for the
 * whole process. A constant array of pairs is copied into an ordered map during static
 * initialisation; the lookups only read that map, so they take no lock. A full parameter text is
 * first cut down to its identifier and then goes through the same lookup as a bare one. The grid
 * projection is the only state that changes after start-up, and a mutex guards its creation.
 * Initialisers of globals in other source files must not call in here, as the map may not be built
 * yet.
 */
#include "geometry/ProjectionNames.h"

#include "geometry/ProjectionSection.h"

#include <iterator>
#include <mutex>
#include <utility>

namespace Galdrimon
{

namespace
{

// The pairs in the order they are entered; a repeated identifier keeps its first name.
constexpr std::pair<const char*, const char*> KProjectionNames[] = {
    {"merc", "Mercator"},
    {"cea", "Equal Area Cylindrical"},
    {"eqc", "Equidistant Cylindrical (Plate Carree)"},
    {"eqearth", "Equal Earth"},
    {"mill", "Miller Cylindrical"},
    {"bipc", "Bipolar Conic of Western Hemisphere"},
    {"calcofi", "California Cooperative Oceanic Fisheries Investigations Lines/Stations"},
    {"cc", "Central Cylindrical"},
    {"comill", "Compact Miller"},
    {"fouc_s", "Foucaut Sinusoidal"},
    {"gall", "Gall Stereographic"},
    {"gs48", "Mod. Stereographics of 48 U.S."},
    {"gs50", "Mod. Stereographics of 50 U.S."},
    {"healpix", "HEALPix"},
    {"rhealpix", "rHEALPix"},
    {"igh", "Interrupted Goode Homolosine"},
    {"isea", "Icosahedral Snyder Equal Area"},
    {"krovak", "Krovak"},
    {"lee_os", "Lee Oblated Stereographic"},
    {"mil_os", "Miller Oblated Stereographic"},
    {"patterson", "Patterson"},
    {"somerc", "Swiss Oblique Mercator"},
    {"wag7", "Wagner VII"},
    {"tmerc", "Transverse Mercator"},
    {"tcc", "Transverse Central Cylindrical"},
    {"tcea", "Transverse Cylindrical Equal Area"},
    {"cass", "Cassini (Cassini-Soldner)"},
    {"sinu", "Sinusoidal (Sanson-Flamsteed)"},
    {"moll", "Mollweide"},
    {"robin", "Robinson"},
    {"eck1", "Eckert I"},
    {"eck2", "Eckert II"},
    {"eck3", "Eckert III"},
    {"eck4", "Eckert IV"},
    {"eck5", "Eckert V"},
    {"eck6", "Eckert VI"},
    {"goode", "Goode Homolosine"},
    {"hatano", "Hatano Asymmetrical Equal Area"},
    {"mbtfpp", "McBride-Thomas Flat-Polar Parabolic"},
    {"mbtfpq", "McBryde-Thomas Flat-Polar Quartic"},
    {"mbtfps", "McBryde-Thomas Flat-Polar Sinusoidal"},
    {"putp1", "Putnins P1"},
    {"putp2", "Putnins P2"},
    {"putp3", "Putnins P3"},
    {"putp3p", "Putnins P3'"},
    {"putp4p", "Putnins P4'"},
    {"putp5", "Putnins P5"},
    {"putp5p", "Putnins P5'"},
    {"putp6", "Putnins P6"},
    {"putp6p", "Putnins P6'"},
    {"qua_aut", "Quartic Authalic"},
    {"boggs", "Boggs Eumorphic"},
    {"collg", "Collignon"},
    {"denoy", "Denoyer Semi-Elliptical"},
    {"crast", "Craster Parabolic (Putnins P4)"},
    {"poly", "Polyconic (American)"},
    {"hammer", "Hammer & Eckert-Greifendorff"},
    {"wag7", "Wagner VII"},
    {"aitoff", "Aitoff"},
    {"wintri", "Winkel Tripel"},
    {"rouss", "Roussilhe Stereographic"},
    {"times", "Times"},
    {"ups", "Universal Polar Stereographic"},
    {"ups_south", "Universal Polar Stereographic (South Polar Aspect)"},
    {"vandg", "Van der Grinten I"},
    {"vandg2", "Van der Grinten II"},
    {"vandg3", "Van der Grinten III"},
    {"vandg4", "Van der Grinten IV"},
    {"kav5", "Kavraisky V"},
    {"kav6", "Wagner I (Kavraisky VI)"},
    {"kav7", "Kavraisky VII"},
    {"wag1", "Wagner I (Kavraisky VI)"},
    {"wag2", "Wagner II"},
    {"wag4", "Wagner IV"},
    {"wag5", "Wagner V"},
    {"wag6", "Wagner VI"},
    {"mbt_s", "McBryde-Thomas Flat-Polar Sine (No. 1)"},
    {"mbt_fps", "McBryde-Thomas Flat-Polar Sine (No. 2)"},
    {"weren", "Werenskiold I"},
    {"august", "August Epicycloidal"},
    {"bacon", "Bacon Globular"},
    {"fahey", "Fahey"},
    {"fouc", "Foucaut"},
    {"gins", "Ginsburg VIII (TsNIIGAiK)"},
    {"larr", "Larrivee"},
    {"lask", "Laskowski"},
    {"natearth", "Natural Earth"},
    {"natearth2", "Natural Earth II"},
    {"nell", "Nell"},
    {"nell_h", "Nell-Hammer"},
    {"nicol", "Nicolosi Globular"},
    {"ortel", "Ortelius Oval"},
    {"loxim", "Loximuthal"},
    {"bonne", "Bonne"},
    {"ccon", "Central Conic"},
    {"stere", "Stereographic"},
    {"sterea", "Oblique Stereographic Alternative"},
    {"gnom", "Gnomonic"},
    {"ortho", "Orthographic"},
    {"airy", "Airy"},
    {"laea", "Lambert Azimuthal Equal Area"},
    {"aeqd", "Azimuthal Equidistant"},
    {"labrd", "Laborde"},
    {"lcca", "Lambert Conformal Conic Alternative"},
    {"qsc", "Quadrilateralized Spherical Cube"},
    {"gstmerc", "Gauss-Schreiber Transverse Mercator (Gauss-Laborde Reunion)"},
    {"apian", "Apian Globular I"},
    {"lcc", "Lambert Conformal Conic"},
    {"eqdc", "Equidistant Conic"},
    {"pconic", "Perspective Conic"},
    {"aea", "Albers Equal Area"},
    {"imw_p", "International Map of the World Polyconic"},
    {"leac", "Lambert Equal Area Conic"},
    {"euler", "Euler"},
    {"murd1", "Murdoch I"},
    {"murd2", "Murdoch II"},
    {"murd3", "Murdoch III"},
    {"tissot", "Tissot"},
    {"vitk1", "Vitkovsky I"},
    {"rpoly", "Rectangular Polyconic"},
    {"wag3", "Wagner III"},
    {"wink1", "Winkel I"},
    {"wink2", "Winkel II"},
    {"utm", "Universal Transverse Mercator"}};

std::map<std::string, std::string, std::less<>> BuildProjectionNameTable()
{
    std::map<std::string, std::string, std::less<>> table;
    // emplace leaves an existing key alone, so the array order decides between duplicates. wag7
    // stands twice in the array, and its second insertion does nothing: 124 pairs give 123
    // entries.
    for (const auto& [identifier, name] : KProjectionNames)
        table.emplace(identifier, name);
    return table;
}

// Must stay const: concurrent searches and the pointers handed out by ProjectionDisplayName both
// rely on the entries not changing. The comparator std::less<> lets find take a string_view
// without building a std::string.
const std::map<std::string, std::string, std::less<>> KProjectionNameTable = BuildProjectionNameTable();

// Covers both the test of the pointer and its assignment, so two threads cannot each create a grid
// projection.
std::mutex BritishGridMutex;
// Never destroyed: at exit PROJ's own state may already be gone, and a projection torn
// down after it would crash the program's end.
std::shared_ptr<CProjection>* BritishGrid = new std::shared_ptr<CProjection>();

} // namespace

const std::map<std::string, std::string, std::less<>>& ProjectionNameTable()
{
    return KProjectionNameTable;
}

// The returned text belongs to the table: callers must not free it, and it stays valid while the
// program runs.
const char* ProjectionDisplayName(std::string_view identifier)
{
    const auto found = KProjectionNameTable.find(identifier);
    return found == KProjectionNameTable.end() ? nullptr : found->second.c_str();
}

// Only the first accepted key is used. In "+lat_0=0 +proj=merc +k=1" the key is found at 9, the
// identifier starts at 15 and the next space is at 19, so "merc" is looked up.
const char* ProjectionDisplayNameOfString(std::string_view parameters)
{
    constexpr std::string_view KProjKey = "+proj=";
    // A match counts only at the start of the text or right after a space, so the same characters
    // inside another word are passed over. Testing at > 0 first keeps the index at - 1 in range,
    // and searching on from at + 1 makes sure the loop advances.
    size_t at = parameters.find(KProjKey);
    while (at != std::string_view::npos && at > 0 && parameters[at - 1] != ' ')
        at = parameters.find(KProjKey, at + 1);
    if (at == std::string_view::npos)
        return nullptr;
    const size_t start = at + KProjKey.size();
    // When no space follows, find gives npos, the largest size_t, and the minimum becomes the end
    // of the text. A key with nothing after it yields an empty identifier, which is not in the
    // table, so the result is null.
    const size_t end = std::min(parameters.find(' ', start), parameters.size());
    return ProjectionDisplayName(parameters.substr(start, end - start));
}

std::shared_ptr<CProjection> CreateBritishGridProjection()
{
    std::lock_guard<std::mutex> lock(BritishGridMutex);
    // The lock is held while the projection is built, so other first callers wait for it instead
    // of building their own. If construction throws, the pointer stays empty and the next call
    // tries again.
    if (!*BritishGrid)
        *BritishGrid = std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KBritishNationalGridParameters));
    // The copy is made before the lock is released. The static pointer keeps its own reference, so
    // the projection survives when every caller has dropped theirs.
    return *BritishGrid;
}

} // namespace Galdrimon
