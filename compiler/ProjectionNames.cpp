#include "compiler/ProjectionNames.h"

#include <cstdio>

namespace Galdrimon
{

namespace
{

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
    table[name] = TProjectionNameEntry{longName, kind};
}

const TProjectionNameEntry* FindProjectionName(const TProjectionNameTable& table, const std::string& name)
{
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

void BuildProjectionTable(TProjectionNameTable& table)
{
    AddAll(table,
           {{"merc", "Mercator"},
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
            {"m", "Web Mercator"},
            {"miller", "Miller Cylindrical"},
            {"osgb", "Ordnance Survey of Great Britain"},
            {"pc", "Plate Carree"},
            // Listed with the names without inference first; the central meridian of
            // Wagner VII is inferred, as the second entry below sets.
            {"wag7", "Wagner VII"}},
           KInferNothing);
    AddAll(table,
           {{"tmerc", "Transverse Mercator"},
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
            {"ortel", "Ortelius Oval"}},
           KInferCentralMeridian);
    AddAll(table, {{"loxim", "Loximuthal"}, {"bonne", "Bonne"}, {"ccon", "Central Conic"}}, KInferCentralPointLat1);
    AddAll(table,
           {{"stere", "Stereographic"},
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
            {"apian", "Apian Globular I"}},
           KInferCentralPointLat0);
    AddAll(table,
           {{"lcc", "Lambert Conformal Conic"},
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
            {"vitk1", "Vitkovsky I"}},
           KInferStandardParallels);
    AddAll(table,
           {{"rpoly", "Rectangular Polyconic"},
            {"wag3", "Wagner III"},
            {"wink1", "Winkel I"},
            {"wink2", "Winkel II"},
            {"ced", "Cylindrical Equidistant"}},
           KInferLatitudeOfTrueScale);
    AddAll(table, {{"utm", "Universal Transverse Mercator"}, {"utme", "Universal Transverse Mercator"}},
           KInferUtmZone);
}

std::string ProjectionListText(const TProjectionNameTable& table)
{
    std::string text =
        "\nProjections supported by Skelbor\n\n"
        "Use Proj parameters starting with '+' (see https://proj.org/en/stable/operations/projections/), "
        "or /project=<EPSG code>, or /project=<name> using one of these names:\n\n";
    for (const auto& [name, entry] : table)
    {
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
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace Galdrimon
