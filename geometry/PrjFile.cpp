/*
 * Reads the bracketed text of a coordinate system, as found in .prj files, and translates it into
 * a PROJ.4 parameter string. The constructors lead to Parse, where TPrjParser builds a tree of
 * lists, strings and numbers, and the unit factors are then taken from the tree and stored.
 * Queries search the tree by keyword, and Parameter applies the stored factors. GetProj4 combines
 * the queries with the tables of projections, ellipsoids, datums and prime meridians, appending
 * one group of parameters after another. Text that can't be read or translated is reported by
 * throwing a TResult.
 */
#include "geometry/PrjFile.h"

#include "base/StringMatch.h"
#include "base/Tokenizer.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace Galdrimon
{

namespace
{

constexpr double KRadiansPerDegree = 0.0174532925199433;

// A null text matches nothing, which lets callers pass the result of StringAt straight in, whether
// or not the item exists.
bool Is(const CString* text, const char* name) { return text && EqualsIgnoringCase(*text, name); }

bool IsAnyOf(const CString* text, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (Is(text, name))
            return true;
    return false;
}

bool StartsWithIgnoringCase(const char* text, const char* prefix)
{
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// ---- Parsing ----

bool IsToken(const TText& token, char16_t c) { return token.Length() == 1 && token[0] == c; }

// Axis directions stand without quotes, as in AXIS["Easting",EAST]. ParseList asks here before it
// looks at the first letter, since the capital would otherwise make EAST the keyword of a nested
// list, and the missing bracket after it would be an error.
bool IsBareWord(const TText& token)
{
    for (const char* word : {"NORTH", "SOUTH", "EAST", "WEST", "UP", "DOWN", "OTHER"})
        if (token == word)
            return true;
    return false;
}

// A recursive reader over one stream of tokens: nested ParseList calls share m_tokens, so the
// outer call continues where the inner one stopped. The quoted flag describes the latest token, so
// it has to be consulted before Next is called again.
class TPrjParser
{
public:
    explicit TPrjParser(const CString& text) : m_tokens(text, u" \r\n\t", u"[](),", true) {}

    // A token, or false at the end of the text (an empty quoted text is a token).
    bool Next(TText& token)
    {
        token = m_tokens.Next();
        m_quoted = m_tokens.LastTokenQuoted();
        return !token.IsEmpty() || m_quoted;
    }

    // Reads KEYWORD[item, item, ...] into a node. The outermost call passes no keyword and reads
    // it here; a nested call passes the one already taken from the stream. Square and round
    // brackets are interchangeable and needn't match in kind. In the outermost list, text that
    // ends just after the opening bracket or a comma still gives the items read so far, while an
    // end just after an item is an error.
    std::unique_ptr<CPrjListNode> ParseList(const TText* keyword, int depth)
    {
        // The outermost list has depth 0, so KMaxDepth + 1 levels pass; the limit keeps the
        // recursion from using up the stack on deeply nested text.
        if (depth > CPrjFile::KMaxDepth)
            throw TResult(KErrorCorrupt);
        TText token;
        if (!keyword)
        {
            if (!Next(token))
                throw TResult(KErrorCorrupt);
            m_keyword = token;
            keyword = &m_keyword;
        }
        auto list = std::make_unique<CPrjListNode>(*keyword);
        if (!Next(token) || m_quoted || !(IsToken(token, '[') || IsToken(token, '(')))
            throw TResult(KErrorCorrupt);
        for (;;)
        {
            if (!Next(token))
                return list;
            if (!m_quoted)
            {
                if (IsToken(token, ',') || IsToken(token, '[') || IsToken(token, '('))
                    throw TResult(KErrorCorrupt);
                if (IsToken(token, ']') || IsToken(token, ')'))
                    return list;
            }
            // The order of the tests decides the kind: a quoted "4326" stays a text despite its
            // digits, and EAST is caught before the capital-letter test. An empty quoted text has
            // no first character, hence the 0. An unquoted lower-case word or a plus sign is an
            // error.
            const char16_t first = token.IsEmpty() ? 0 : token[0];
            if (m_quoted || IsBareWord(token))
                list->Append(std::make_unique<CPrjStringNode>(token));
            else if ((first >= '0' && first <= '9') || first == '-' || first == '.')
                list->Append(std::make_unique<CPrjNumberNode>(token.ToDouble()));
            else if (first >= 'A' && first <= 'Z')
            {
                const CString nested(token);
                const TText nestedKeyword(nested);
                list->Append(ParseList(&nestedKeyword, depth + 1));
            }
            else
                throw TResult(KErrorCorrupt);
            if (!Next(token))
                throw TResult(KErrorCorrupt);
            if (m_quoted || !IsToken(token, ','))
                return list; // normally the closing bracket
        }
    }

private:
    TTextTokenizer m_tokens;
    TText m_keyword;
    bool m_quoted = false;
};

// ---- Translation tables ----

struct TPrjParameter
{
    const char* name;
    // In degrees or metres: Parameter returns a default as it stands, without the unit factors it
    // applies to values from the file.
    double defaultValue;
};

// A template whose "%.16g" fields take the parameters in order.
struct TProjectionRow
{
    std::initializer_list<const char*> names;
    // Holds as many fields as there are parameters; FillTemplate would write 0 for a field too
    // many and drop a value too many. The closing blank lets GetProj4 append the next parameter
    // directly.
    const char* format;
    std::initializer_list<TPrjParameter> parameters;
};

constexpr const char* FE = "false_easting";
constexpr const char* FN = "false_northing";

// GetProj4 takes the first row with a matching name, without regard to case. A parameter may feed
// two fields, as latitude_of_origin does for both lat_1 and lat_0 of Lambert_Conformal_Conic_1SP.
// Some names missing from a file are tried under other spellings by FindParameter before the
// default applies.
const TProjectionRow KProjections[] = {
    {{"Cylindrical_Equal_Area"}, "+proj=cea +lon_0=%.16g +lat_ts=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"central_meridian", 0}, {"standard_parallel_1", 0}, {FE, 0}, {FN, 0}}},
    {{"Bonne"}, "+proj=bonne +lon_0=%.16g +lat_1=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"central_meridian", 0}, {"standard_parallel_1", 0}, {FE, 0}, {FN, 0}}},
    {{"Cassini_Soldner"}, "+proj=cass +lat_0=%.16g +lon_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 0}, {"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"New_Zealand_Map_Grid"}, "+proj=nzmg +lat_0=%.16g +lon_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 0}, {"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    // Universal Transverse Mercator is recognised before this row is used (see below).
    {{"Transverse_Mercator", "Transverse_Mercator_MapInfo_21", "Transverse_Mercator_MapInfo_22",
      "Transverse_Mercator_MapInfo_23", "Transverse_Mercator_MapInfo_24", "Transverse_Mercator_MapInfo_25"},
     "+proj=tmerc +lat_0=%.16g +lon_0=%.16g +k=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 0}, {"central_meridian", 0}, {"scale_factor", 1}, {FE, 0}, {FN, 0}}},
    {{"Transverse_Mercator_South_Orientated"},
     "+proj=tmerc +lat_0=%.16g +lon_0=%.16g +k=%.16g +x_0=%.16g +y_0=%.16g +axis=wsu ",
     {{"latitude_of_origin", 0}, {"central_meridian", 0}, {"scale_factor", 1}, {FE, 0}, {FN, 0}}},
    // Mercator with a latitude of origin other than 0 is handled below.
    {{"Mercator_1SP", "Mercator"}, "+proj=merc +lon_0=%.16g +k=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"central_meridian", 0}, {"scale_factor", 1}, {FE, 0}, {FN, 0}}},
    {{"Mercator_2SP"}, "+proj=merc +lon_0=%.16g +lat_1=%.16g +lat_2=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"central_meridian", 0}, {"standard_parallel_1", 0}, {"standard_parallel_2", 0}, {FE, 0}, {FN, 0}}},
    {{"Oblique_Stereographic", "Stereographic_North_Pole"},
     "+proj=sterea +lat_0=%.16g +lon_0=%.16g +k=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 0}, {"central_meridian", 0}, {"scale_factor", 1}, {FE, 0}, {FN, 0}}},
    {{"Stereographic"}, "+proj=stere +lat_0=%.16g +lon_0=%.16g +k=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 0}, {"central_meridian", 0}, {"scale_factor", 1}, {FE, 0}, {FN, 0}}},
    // The south-polar form is chosen below.
    {{"Polar_Stereographic"}, "+proj=stere +lat_0=90 +lat_ts=%.16g +lon_0=%.16g +k=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 90}, {"central_meridian", 0}, {"scale_factor", 1}, {FE, 0}, {FN, 0}}},
    {{"Equirectangular"}, "+proj=eqc +lat_ts=%.16g +lat_0=%.16g +lon_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"standard_parallel_1", 0}, {"latitude_of_origin", 0}, {"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Gauss_Schreiber_Transverse_Mercator"},
     "+proj=gstmerc +lat_0=%.16g +lon_0=%.16g +k_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", -21.116666667},
      {"central_meridian", 55.53333333309},
      {"scale_factor", 1},
      {FE, 160000},
      {FN, 50000}}},
    {{"Gnomonic"}, "+proj=gnom +lat_0=%.16g +lon_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 0}, {"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Orthographic"}, "+proj=ortho +lat_0=%.16g +lon_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 0}, {"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Lambert_Azimuthal_Equal_Area"}, "+proj=laea +lat_0=%.16g +lon_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 0}, {"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Azimuthal_Equidistant"}, "+proj=aeqd +lat_0=%.16g +lon_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 0}, {"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Equidistant_Conic"}, "+proj=eqdc +lat_0=%.16g +lon_0=%.16g +lat_1=%.16g +lat_2=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_center", 0},
      {"longitude_of_center", 0},
      {"standard_parallel_1", 0},
      {"standard_parallel_2", 0},
      {FE, 0},
      {FN, 0}}},
    {{"Miller_Cylindrical"}, "+proj=mill +lat_0=%.16g +lon_0=%.16g +x_0=%.16g +y_0=%.16g +R_A ",
     {{"latitude_of_origin", 0}, {"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Mollweide"}, "+proj=moll +lon_0=%.16g +x_0=%.16g +y_0=%.16g ", {{"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Eckert_I"}, "+proj=eck1 +lon_0=%.16g +x_0=%.16g +y_0=%.16g ", {{"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Eckert_II"}, "+proj=eck2 +lon_0=%.16g +x_0=%.16g +y_0=%.16g ", {{"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Eckert_III"}, "+proj=eck3 +lon_0=%.16g +x_0=%.16g +y_0=%.16g ", {{"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Eckert_IV"}, "+proj=eck4 +lon_0=%.16g +x_0=%.16g +y_0=%.16g ", {{"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Eckert_V"}, "+proj=eck5 +lon_0=%.16g +x_0=%.16g +y_0=%.16g ", {{"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Eckert_VI"}, "+proj=eck6 +lon_0=%.16g +x_0=%.16g +y_0=%.16g ", {{"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Polyconic"}, "+proj=poly +lat_0=%.16g +lon_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 0}, {"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Albers_Conic_Equal_Area", "albers"},
     "+proj=aea +lat_1=%.16g +lat_2=%.16g +lat_0=%.16g +lon_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"standard_parallel_1", 0},
      {"standard_parallel_2", 0},
      {"latitude_of_origin", 0},
      {"central_meridian", 0},
      {FE, 0},
      {FN, 0}}},
    {{"Robinson"}, "+proj=robin +lon_0=%.16g +x_0=%.16g +y_0=%.16g ", {{"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"VanDerGrinten"}, "+proj=vandg +lon_0=%.16g +x_0=%.16g +y_0=%.16g +R_A ",
     {{"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Sinusoidal"}, "+proj=sinu +lon_0=%.16g +x_0=%.16g +y_0=%.16g ", {{"longitude_of_center", 0}, {FE, 0}, {FN, 0}}},
    {{"Gall_Stereographic"}, "+proj=gall +lon_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Goode_Homolosine"}, "+proj=goode +lon_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Interrupted_Goode_Homolosine"}, "+proj=igh ", {}},
    {{"Geostationary_Satellite"}, "+proj=geos +lon_0=%.16g +h=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"central_meridian", 0}, {"satellite_height", 35785831}, {FE, 0}, {FN, 0}}},
    {{"Lambert_Conformal_Conic_2SP", "Lambert_Conformal_Conic_2SP_Belgium", "Lambert_Conformal_Conic"},
     "+proj=lcc +lat_1=%.16g +lat_2=%.16g +lat_0=%.16g +lon_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"standard_parallel_1", 0},
      {"standard_parallel_2", 0},
      {"latitude_of_origin", 0},
      {"central_meridian", 0},
      {FE, 0},
      {FN, 0}}},
    {{"Lambert_Conformal_Conic_1SP"},
     "+proj=lcc +lat_1=%.16g +lat_0=%.16g +lon_0=%.16g +k_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 0},
      {"latitude_of_origin", 0},
      {"central_meridian", 0},
      {"scale_factor", 1},
      {FE, 0},
      {FN, 0}}},
    // The oblique form is chosen below.
    {{"Hotine_Oblique_Mercator"}, "+proj=somerc +lat_0=%.16g +lon_0=%.16g +k_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 0}, {"central_meridian", 0}, {"scale_factor", 1}, {FE, 0}, {FN, 0}}},
    {{"Hotine_Oblique_Mercator_Two_Point_Natural_Origin"},
     "+proj=omerc +lat_0=%.16g +lon_1=%.16g +lat_1=%.16g +lon_2=%.16g +lat_2=%.16g +k=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 0},
      {"longitude_of_point_1", 0},
      {"latitude_of_point_1", 0},
      {"longitude_of_point_2", 0},
      {"latitude_of_point_2", 0},
      {"scale_factor", 1},
      {FE, 0},
      {FN, 0}}},
    {{"Krovak"}, "+proj=krovak +lat_0=%.16g +lon_0=%.16g +alpha=%.16g +k=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_center", 0},
      {"longitude_of_center", 0},
      {"azimuth", 0},
      {"scale_factor", 1},
      {FE, 0},
      {FN, 0}}},
    {{"Two_Point_Equidistant"}, "+proj=tpeqd +lat_1=%.16g +lon_1=%.16g +lat_2=%.16g +lon_2=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"Latitude_Of_1st_Point", 0},
      {"Longitude_Of_1st_Point", 0},
      {"Latitude_Of_2nd_Point", 0},
      {"Longitude_Of_2nd_Point", 0},
      {FE, 0},
      {FN, 0}}},
    {{"International_Map_of_the_World_Polyconic"},
     "+proj=iwm_p +lat_1=%.16g +lat_2=%.16g +lon_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"Latitude_Of_1st_Point", 0}, {"Latitude_Of_2nd_Point", 0}, {"central_meridian", 0}, {FE, 0}, {FN, 0}}},
    {{"Wagner_I"}, "+proj=wag1 +x_0=%.16g +y_0=%.16g ", {{FE, 0}, {FN, 0}}},
    {{"Wagner_II"}, "+proj=wag2 +x_0=%.16g +y_0=%.16g ", {{FE, 0}, {FN, 0}}},
    {{"Wagner_IV"}, "+proj=wag4 +x_0=%.16g +y_0=%.16g ", {{FE, 0}, {FN, 0}}},
    {{"Wagner_V"}, "+proj=wag5 +x_0=%.16g +y_0=%.16g ", {{FE, 0}, {FN, 0}}},
    {{"Wagner_VI"}, "+proj=wag6 +x_0=%.16g +y_0=%.16g ", {{FE, 0}, {FN, 0}}},
    {{"Wagner_VII"}, "+proj=wag7 +x_0=%.16g +y_0=%.16g ", {{FE, 0}, {FN, 0}}},
    {{"Wagner_III"}, "+proj=wag3 +lat_ts=%.16g +x_0=%.16g +y_0=%.16g ", {{"latitude_of_origin", 0}, {FE, 0}, {FN, 0}}},
    {{"Swiss_Oblique_Cylindrical"}, "+proj=somerc +lat_0=%.16g +lon_0=%.16g +x_0=%.16g +y_0=%.16g ",
     {{"latitude_of_origin", 0}, {"central_meridian", 0}, {FE, 0}, {FN, 0}}},
};

struct TEllipsoidRow
{
    const char* name;
    double a;
    double inverseFlattening;
};

const TEllipsoidRow KEllipsoids[] = {
    {"clrk80", 6378249.145, 293.465},     {"krass", 6378245.0, 298.3},           {"intl", 6378388.0, 297.0},
    {"aust_SA", 6378160.0, 298.25},       {"bessel", 6377397.155, 299.1528128},  {"bess_nam", 6377483.865, 299.1528128},
    {"GRS67", 6378160.0, 298.247167427},  {"GRS80", 6378137.0, 298.257222101},   {"clrk66", 6378206.4, 294.9786982},
    {"mod_airy", 6377340.189, 299.3249646}, {"airy", 6377563.396, 299.3249646}, {"helmert", 6378200.0, 298.3},
    {"fschr60m", 6378155.0, 298.3},       {"evrstSS", 6377298.556, 300.8017},    {"WGS60", 6378165.0, 298.3},
    {"WGS66", 6378145.0, 298.25},         {"WGS72", 6378135.0, 298.26},          {"WGS84", 6378137.0, 298.257223563},
};

struct TDatumRow
{
    const char* projName;
    const char* wktName;
    int32_t datumCode;
    int32_t geographicCode;
};

const TDatumRow KDatums[] = {
    {"GGRS87", "Greek_Geodetic_Reference_System_1987", 6121, 4121},
    {"potsdam", "Deutsches_Hauptdreiecksnetz", 6314, 4314},
    {"carthage", "Carthage", 6223, 4223},
    {"hermannskogel", "Militar_Geographische_Institut", 6312, 4312},
    {"ire65", "TM65", 6299, 4299},
    {"nzgd49", "New_Zealand_Geodetic_Datum_1949", 6272, 4272},
    {"OSGB36", "OSGB_1936", 6277, 4277},
};

struct TPrimeMeridianRow
{
    const char* projName;
    double longitude;
    int32_t code;
};

const TPrimeMeridianRow KPrimeMeridians[] = {
    {"greenwich", 0, 8901},
    {"lisbon", -9.131906111111112, 8902},
    {"paris", 2.337229166666667, 8903},
    {"bogota", -74.08091666666667, 8904},
    {"madrid", -3.687938888888889, 8905},
    {"rome", 12.452333333333332, 8906},
    {"bern", 7.439583333333333, 8907},
    {"jakarta", 106.80771944444444, 8908},
    {"ferro", -17.666666666666668, 8909},
    {"brussels", 4.3679749999999995, 8910},
    {"stockholm", 18.05827777777778, 8911},
    {"athens", 23.716337499999998, 8912},
    {"oslo", 10.722916666666666, 8913},
};

// Sixteen significant digits without trailing zeros: 500000 gives "500000" and 0.9996 gives
// "0.9996". The format writes a decimal point whatever the locale, which PROJ parameters need.
std::string Number(double value) { return fmt::format("{:.16g}", value); }

// Fills the "%.16g" fields of a template in order.
std::string FillTemplate(const char* format, const std::vector<double>& values)
{
    std::string out;
    size_t next = 0;
    for (const char* p = format; *p;)
    {
        if (std::strncmp(p, "%.16g", 5) == 0)
        {
            // A field without a value becomes 0. The template "+lon_0=%.16g +x_0=%.16g " with the
            // values 9 and 500000 becomes "+lon_0=9 +x_0=500000 ".
            out += Number(next < values.size() ? values[next] : 0);
            next++;
            p += 5;
        }
        else
            out += *p++;
    }
    return out;
}

} // namespace

// ---- Tree access ----

const double* CPrjListNode::NumberAt(size_t i) const
{
    // Gives null past the end, as StringAt does, so callers can ask for an item without checking
    // the count first; they have to check the pointer instead.
    return i < m_children.size() ? m_children[i]->AsNumber() : nullptr;
}

const CString* CPrjListNode::StringAt(size_t i) const
{
    return i < m_children.size() ? m_children[i]->AsString() : nullptr;
}

// Looks at the node itself, then at its direct children, and then goes down into each child list
// in turn. A direct child wins over an earlier, deeper one: in a PROJCS whose GEOGCS comes first
// and has its own AUTHORITY, the AUTHORITY directly under PROJCS is returned. Because the node
// itself counts, FindNode("PROJCS") also works when PROJCS is the root.
const CPrjListNode* CPrjListNode::FindChild(const char* keyword) const
{
    if (EqualsIgnoringCase(m_keyword, keyword))
        return this;
    for (const auto& child : m_children)
        if (const CPrjListNode* list = child->AsList(); list && EqualsIgnoringCase(list->Keyword(), keyword))
            return list;
    for (const auto& child : m_children)
        if (const CPrjListNode* list = child->AsList())
            if (const CPrjListNode* found = list->FindChild(keyword))
                return found;
    return nullptr;
}

// ---- Construction ----

CPrjFile::CPrjFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw TResult(KErrorIo);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    // A count of 0 from fread means either the end of the file or an error, so the stream is asked
    // which it was, and before fclose, after which it may not be used.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw TResult(KErrorIo);
    Parse(text.data(), text.size());
}

CPrjFile::CPrjFile(const MString& path) : CPrjFile(path.ToUtf8()) {}

CPrjFile::CPrjFile(const char* text, size_t length)
{
    Parse(text, length);
}

// The text is taken as UTF-8. The tree has to stand before the three values are read from it, and
// Parameter relies on the two factors stored here. Text behind the closing bracket of the root
// isn't looked at.
void CPrjFile::Parse(const char* text, size_t length)
{
    CString units;
    units.SetUtf8(text, length);
    TPrjParser parser(units);
    m_root = parser.ParseList(nullptr, 0);

    m_primeMeridian = PrimeMeridian();
    m_linearUnit = LinearUnit();
    // Turns radians per unit into degrees per unit: a file in grads, with a UNIT of
    // 0.015707963267949, gets a factor of 0.9.
    m_angularUnit = AngularUnit() / KRadiansPerDegree;
    // Files write the degree with differing numbers of digits; snapping the quotient to 1 lets
    // Parameter leave such angles exactly as they were written.
    if (std::fabs(m_angularUnit - 1) < 1e-9)
        m_angularUnit = 1;
}

// ---- Queries ----

const CPrjListNode* CPrjFile::FindNode(const char* path) const
{
    const CPrjListNode* node = m_root.get();
    std::string keyword;
    for (const char* p = path;; p++)
    {
        // The terminating zero counts as a separator too, so the last keyword is looked up before
        // the result is returned. With "PROJCS|GEOGCS", GEOGCS is searched for from the PROJCS
        // node down; a keyword that isn't found makes the whole path null.
        if (*p && *p != '|')
        {
            keyword += *p;
            continue;
        }
        if (!node)
            return nullptr;
        node = node->FindChild(keyword.c_str());
        keyword.clear();
        if (!*p)
            return node;
    }
}

// Searches the direct children for EXTENSION["name","value"] and returns the value of the first
// match. A null nodeKeyword means the root.
const CString* CPrjFile::Extension(const char* nodeKeyword, const char* name) const
{
    const CPrjListNode* node = nodeKeyword ? FindNode(nodeKeyword) : m_root.get();
    if (!node)
        return nullptr;
    for (const auto& child : node->Children())
    {
        const CPrjListNode* list = child->AsList();
        if (list && list->Keyword() == "EXTENSION" && list->Children().size() >= 2 && Is(list->StringAt(0), name))
            return list->StringAt(1);
    }
    return nullptr;
}

TPrjAuthority CPrjFile::Authority(const char* nodeKeyword) const
{
    TPrjAuthority authority;
    const CPrjListNode* node = nodeKeyword ? FindNode(nodeKeyword) : m_root.get();
    const CPrjListNode* found = node ? node->FindChild("AUTHORITY") : nullptr;
    if (!found || found->Children().size() < 2)
        return authority;
    if (const CString* name = found->StringAt(0))
        authority.name = *name;
    double code = -1;
    if (const CString* text = found->StringAt(1))
        code = text->ToDouble();
    else if (const double* number = found->NumberAt(1))
        code = *number;
    // A double outside the 32-bit range, or NaN, has no defined conversion to int32_t, so it
    // becomes -1, the same as a missing code.
    authority.code = std::isfinite(code) && code >= INT32_MIN && code <= INT32_MAX ? int32_t(code) : -1;
    return authority;
}

double CPrjFile::PrimeMeridian() const
{
    const CPrjListNode* node = FindNode("PRIMEM");
    const double* longitude = node ? node->NumberAt(1) : nullptr;
    return longitude ? *longitude : 0;
}

// Metres per unit, taken from the first of the four systems the file contains. UNIT is looked for
// among direct children alone: FindChild would go down into a GEOGCS inside a PROJCS and could
// return the angular unit, such as 0.0174532925199433. Without a usable UNIT the result is 1 and
// name is left untouched.
double CPrjFile::LinearUnit(CString* name) const
{
    for (const char* keyword : {"PROJCS", "LOCAL_CS", "GEOCCS", "VERT_CS"})
    {
        const CPrjListNode* node = FindNode(keyword);
        if (!node)
            continue;
        for (const auto& child : node->Children())
        {
            const CPrjListNode* list = child->AsList();
            if (list && list->Keyword() == "UNIT" && list->NumberAt(1))
            {
                if (name)
                    *name = list->StringAt(0) ? *list->StringAt(0) : CString();
                return *list->NumberAt(1);
            }
        }
        // A PROJCS without a UNIT counts as metres; going on to VERT_CS would apply the unit of
        // heights to the map coordinates.
        break;
    }
    return 1;
}

double CPrjFile::AngularUnit() const
{
    // A GEOGCS without a UNIT is taken in degrees, the unit of nearly every .prj file; a
    // factor of 1 would read its angles as radians.
    const CPrjListNode* node = FindNode("GEOGCS");
    if (!node)
        return KRadiansPerDegree;
    for (const auto& child : node->Children())
    {
        const CPrjListNode* list = child->AsList();
        if (list && list->Keyword() == "UNIT" && list->NumberAt(1))
            return *list->NumberAt(1);
    }
    return KRadiansPerDegree;
}

// Tries the name among the PARAMETER items of PROJCS and, when none matches, goes on to the next
// spelling: latitude_of_origin to latitude_of_center, and central_meridian to longitude_of_center
// to longitude_of_origin. The chain has no way back, so the loop ends. A parameter that matches
// but has no number gives null at once, and the caller's default then applies.
const double* CPrjFile::FindParameter(const char* name) const
{
    const CPrjListNode* projcs = FindNode("PROJCS");
    if (!projcs)
        return nullptr;
    for (;;)
    {
        for (const auto& child : projcs->Children())
        {
            const CPrjListNode* list = child->AsList();
            if (list && EqualsIgnoringCase(list->Keyword(), "PARAMETER") && Is(list->StringAt(0), name))
                return list->NumberAt(1);
        }
        if (strcasecmp(name, "latitude_of_origin") == 0)
            name = "latitude_of_center";
        else if (strcasecmp(name, "central_meridian") == 0)
            name = "longitude_of_center";
        else if (strcasecmp(name, "longitude_of_center") == 0)
            name = "longitude_of_origin";
        else
            return nullptr;
    }
}

// Results are in degrees and metres. The kind is judged by the name asked for, not by the spelling
// found. A false_easting of 1640416.667 with a linear unit of 0.3048006096012192 gives about
// 500000, which is what GetUtmZone compares with. A scale_factor is neither angular nor linear and
// stays as written.
double CPrjFile::Parameter(const char* name, double defaultValue) const
{
    const double* found = FindParameter(name);
    if (!found)
        return defaultValue;
    double value = *found;
    if (m_angularUnit != 1 && IsAngularPrjParameter(name))
        value *= m_angularUnit;
    if (m_linearUnit != 1 && IsLinearPrjParameter(name))
        value *= m_linearUnit;
    return value;
}

double CPrjFile::SemiMajorAxis() const
{
    const CPrjListNode* node = FindNode("SPHEROID");
    const double* a = node && node->Children().size() >= 3 ? node->NumberAt(1) : nullptr;
    return a ? *a : 6378137;
}

double CPrjFile::InverseFlattening() const
{
    const CPrjListNode* node = FindNode("SPHEROID");
    const double* f = node && node->Children().size() >= 3 ? node->NumberAt(2) : nullptr;
    return f ? *f : 298.257223563;
}

// Recognises UTM by its parameters, since a file can state it as a plain Transverse_Mercator. Zone
// 0 and north are set first, so each early return means that the system isn't UTM. The MapInfo
// variants of the name don't qualify.
void CPrjFile::GetUtmZone(int32_t& zone, bool& north) const
{
    zone = 0;
    north = true;
    const CPrjListNode* projection = FindNode("PROJECTION");
    if (!projection || !Is(projection->StringAt(0), "Transverse_Mercator"))
        return;
    if (Parameter("latitude_of_origin", 0) != 0 || Parameter("scale_factor", 1) != 0.9996 ||
        std::fabs(Parameter("false_easting", 0) - 500000) > 0.001)
        return;
    const double falseNorthing = Parameter("false_northing", 0);
    bool isNorth;
    if (falseNorthing == 0)
        isNorth = true;
    else if (std::fabs(falseNorthing - 10000000) <= 0.001)
        isNorth = false;
    else
        return;
    const double c = Parameter("central_meridian", 0);
    if (!(c >= -177.00001 && c <= 177.000001))
        return;
    // Zone n is centred on 6n - 183 degrees, so e comes to n + 0.5 and its whole part is the zone:
    // a meridian of 9 gives 195 / 6 = 32.5 and zone 32. A meridian of 10 gives 32.67, too far from
    // a half, and isn't a UTM meridian. The limits above keep the zone within 1 to 60.
    const double e = (c + 186) / 6;
    if (std::fabs(e - std::floor(e) - 0.5) > 1e-5)
        return;
    zone = int32_t(e);
    north = isNorth;
}

bool IsAngularPrjParameter(const char* name)
{
    return StartsWithIgnoringCase(name, "long") || StartsWithIgnoringCase(name, "lati") ||
           strcasecmp(name, "central_meridian") == 0 || StartsWithIgnoringCase(name, "standard_parallel") ||
           strcasecmp(name, "azimuth") == 0 || strcasecmp(name, "rectified_grid_angle") == 0;
}

bool IsLinearPrjParameter(const char* name)
{
    return StartsWithIgnoringCase(name, "false_") || strcasecmp(name, "satellite_height") == 0;
}

// Exact factors are tried first and settle the unit whatever it is called; the later tests need a
// name, even where the factor then decides. Null tells the caller to write the factor itself
// instead of a unit name.
const char* ProjUnitName(double f, const MString* name)
{
    if (f == 1)
        return "m";
    if (f == 1000)
        return "km";
    if (f == 0.0254)
        return "in";
    if (f == 0.914401828803658)
        return "us-yd";
    if (f == 0.001)
        return "mm";
    if (f == 0.01)
        return "cm";
    if (!name)
        return nullptr;
    if (EqualsIgnoringCase(*name, "Foot (International)") || std::fabs(f - 0.3048) < 1e-9)
        return "ft";
    if (EqualsIgnoringCase(*name, "IYARD") || f == 0.9144)
        return "yd";
    // The two feet differ by about 6.1e-7, so the tolerances of 1e-9 and 1e-8 keep their factors
    // apart.
    if (EqualsIgnoringCase(*name, "Foot_US") || std::fabs(f - 0.3048006096012192) < 1e-8)
        return "us-ft";
    if (EqualsIgnoringCase(*name, "Nautical Mile"))
        return "kmi";
    if (EqualsIgnoringCase(*name, "Mile") || EqualsIgnoringCase(*name, "IMILE"))
        return "mi";
    return nullptr;
}

// ---- Translation ----

std::string CPrjFile::GetProj4() const
{
    if (!m_root)
        throw TResult(KErrorUnimplemented);

    // A PROJ4 extension holds a finished parameter string, which is returned as it stands in place
    // of a translation. FindNode gives the first EXTENSION it reaches; if that has another name,
    // such as PROJ4_GRIDS, the translation goes ahead.
    if (const CPrjListNode* extension = FindNode("EXTENSION"))
        if (Is(extension->StringAt(0), "PROJ4") && extension->StringAt(1) && !extension->StringAt(1)->IsEmpty())
            return extension->StringAt(1)->ToUtf8();

    const CPrjListNode* projectionNode = FindNode("PROJECTION");
    const CString* projectionName = projectionNode ? projectionNode->StringAt(0) : nullptr;
    // A Mercator computed on a sphere, whatever ellipsoid the file names: +a and +b are equal, and
    // +nadgrids=@null keeps PROJ from shifting the datum. The file's own parameters aren't used.
    if (Is(projectionName, "Mercator_Auxiliary_Sphere"))
        return "+proj=merc +a=6378137 +b=6378137 +lat_ts=0.0 +lon_0=0.0 +x_0=0.0 +y_0=0.0 +k=1.0 +units=m "
               "+nadgrids=@null +no_defs";
    if (Is(m_root->StringAt(0), "Amersfoort / RD New"))
        return "+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 "
               "+y_0=463000 +ellps=bessel +towgs84=565.04,49.91,465.84,-0.409394,0.35971,-1.868491,4.0772 "
               "+units=m +no_defs";

    const CString& rootKeyword = m_root->Keyword();
    // A GEOGCS also stands inside a PROJCS, so a compound system counts as geographic just when it
    // contains no PROJCS.
    const bool geographic = rootKeyword == "GEOGCS" ||
                            (rootKeyword == "COMPD_CS" && FindNode("GEOGCS") && !FindNode("PROJCS"));
    const bool geocentric = rootKeyword == "GEOCCS";

    // Projection.
    std::string out;
    if (!projectionName && geographic)
        out = "+proj=longlat ";
    else if (geocentric)
        out = "+proj=geocent ";
    else if (!projectionName)
        throw TResult(KErrorUnimplemented);
    else
    {
        const TProjectionRow* row = nullptr;
        for (const TProjectionRow& candidate : KProjections)
        {
            if (IsAnyOf(projectionName, candidate.names))
            {
                row = &candidate;
                break;
            }
        }
        if (!row)
            throw TResult(KErrorUnimplemented);
        // Filled in the order of the row's parameters, which the special cases below rely on:
        // values[0] is the central meridian for Mercator_1SP but the latitude of origin for
        // Polar_Stereographic and Hotine_Oblique_Mercator.
        std::vector<double> values;
        for (const TPrjParameter& parameter : row->parameters)
            values.push_back(Parameter(parameter.name, parameter.defaultValue));
        const char* format = row->format;
        int32_t zone;
        bool north;
        GetUtmZone(zone, north);
        if (Is(projectionName, "Transverse_Mercator") && zone != 0)
            out = fmt::format("+proj=utm +zone={} {}", zone, north ? "" : "+south ");
        else if (IsAnyOf(projectionName, {"Mercator_1SP", "Mercator"}) && Parameter("latitude_of_origin", 0) != 0)
        {
            // The form with lat_ts written below has no field for a scale factor, so a file with
            // both is refused rather than translated with the factor lost.
            if (Parameter("scale_factor", 1) != 1)
                throw TResult(KErrorUnimplemented);
            out = FillTemplate("+proj=merc +lon_0=%.16g +lat_ts=%.16g +x_0=%.16g +y_0=%.16g ",
                               {values[0], Parameter("latitude_of_origin", 0), values[2], values[3]});
        }
        else if (Is(projectionName, "Polar_Stereographic") && values[0] < 0)
            out = FillTemplate("+proj=stere +lat_0=-90 +lat_ts=%.16g +lon_0=%.16g +k=%.16g +x_0=%.16g +y_0=%.16g ",
                               values);
        else if (Is(projectionName, "Hotine_Oblique_Mercator") &&
                 !(std::fabs(Parameter("azimuth", 0) - 90) < 0.0001 &&
                   std::fabs(Parameter("rectified_grid_angle", 1000) - 90) < 0.0001))
        {
            out = FillTemplate("+proj=omerc +lat_0=%.16g +lonc=%.16g +alpha=%.16g +k=%.16g +x_0=%.16g +y_0=%.16g ",
                               {values[0], values[1], Parameter("azimuth", 0), values[2], values[3], values[4]});
            // The value 1000 stands for a missing angle. It is far from 90, so the test above
            // chooses the oblique form, and Parameter returns defaults unscaled, so it can be
            // compared exactly.
            const double gamma = Parameter("rectified_grid_angle", 1000);
            if (gamma != 1000)
                out += "+gamma=" + Number(gamma) + " ";
        }
        else
            out = FillTemplate(format, values);
    }

    // Ellipsoid.
    const double a = SemiMajorAxis();
    const double f = InverseFlattening();
    // An inverse flattening of 0 denotes a sphere and would divide by zero, so b is then a. For
    // WGS 84, (1 - 1 / 298.257223563) * 6378137 gives about 6356752.314.
    const double b = std::fabs(f) < 1e-12 ? a : (1 - 1 / f) * a;
    std::string ellipsoid;
    for (const TEllipsoidRow& row : KEllipsoids)
    {
        // GRS80 and WGS84 have the same axis and differ in inverse flattening by about 1.5e-6;
        // with the usual tolerance of 0.0001 a WGS84 file would match the GRS80 row, which comes
        // first.
        const bool exact = std::strcmp(row.name, "GRS80") == 0 || std::strcmp(row.name, "WGS84") == 0;
        if (std::fabs(a - row.a) < 0.01 && std::fabs(f - row.inverseFlattening) < (exact ? 1e-6 : 0.0001))
        {
            ellipsoid = fmt::format("+ellps={} ", row.name);
            break;
        }
    }
    const CPrjListNode* datumNode = FindNode("DATUM");
    const CString* datumName = datumNode ? datumNode->StringAt(0) : nullptr;
    const bool nad27 = IsAnyOf(datumName, {"North_American_Datum_1927", "NAD27", "D_North_American_1927"});
    if (ellipsoid.empty())
    {
        if (nad27)
            ellipsoid = "+ellps=clrk66 ";
        else if (IsAnyOf(datumName, {"North_American_Datum_1983", "NAD83", "D_North_American_1983"}))
            ellipsoid = "+ellps=GRS80 ";
        else
            ellipsoid = "+a=" + Number(a) + " +b=" + Number(b) + " ";
    }

    // Datum.
    const TPrjAuthority datumAuthority = Authority("DATUM");
    // A code from another authority would mean something else, so it becomes -1, which matches
    // neither the codes below nor a row of KDatums.
    const int32_t datumCode = datumAuthority.name == "EPSG" ? datumAuthority.code : -1;
    out += ellipsoid;
    if (nad27 || datumCode == 6267)
        out += "+datum=NAD27 ";
    else if (IsAnyOf(datumName, {"North_American_Datum_1983", "NAD83", "D_North_American_1983",
                                 "D_North_American_1983_HARN"}) ||
             datumCode == 6269)
        out += "+datum=NAD83 ";
    else if (IsAnyOf(datumName, {"WGS_1984", "WGS84", "CRS84", "CRS:84", "D_WGS84", "D_WGS_1984"}) ||
             datumCode == 6326)
        out += "+datum=WGS84 ";
    else
    {
        // A named datum goes before TOWGS84, so the shift values are written just when neither the
        // name nor the code of the datum is known here.
        const TDatumRow* datum = nullptr;
        for (const TDatumRow& row : KDatums)
            if (row.datumCode == datumCode || Is(datumName, row.wktName))
            {
                datum = &row;
                break;
            }
        if (datum)
            out += fmt::format("+datum={} ", datum->projName);
        else if (const CPrjListNode* towgs84 = FindNode("TOWGS84"); towgs84 && towgs84->Children().size() >= 3)
        {
            // The values are joined by commas without blanks: a blank would end the PROJ
            // parameter after the first value.
            size_t count = 3;
            // With seven items, one number among the last four is enough to write all seven; zeros
            // count as numbers. Fewer items, such as five, give the first three.
            if (towgs84->Children().size() >= 7)
                for (size_t i = 3; i < 7; i++)
                    if (towgs84->NumberAt(i))
                        count = 7;
            out += "+towgs84=";
            for (size_t i = 0; i < count; i++)
            {
                if (i)
                    out += ',';
                const double* value = towgs84->NumberAt(i);
                out += value ? fmt::format("{:g}", *value) : "0";
            }
            out += ' ';
        }
    }

    // Prime meridian, in degrees.
    const CPrjListNode* primeMeridian = FindNode("PRIMEM");
    if (const double* longitudeValue = primeMeridian ? primeMeridian->NumberAt(1) : nullptr)
    {
        const double longitude = *longitudeValue * m_angularUnit;
        const TPrjAuthority authority = Authority("PRIMEM");
        const TPrimeMeridianRow* found = nullptr;
        // The code goes before the longitude, which a file may give with too few digits: Paris as
        // 2.33722917 is 3.3e-9 away from its row, outside the tolerance of 1e-10, but code 8903
        // still finds it. Without the code the result is "+pm=2.33722917 ".
        if (authority.name == "EPSG" && authority.code >= 1)
            for (const TPrimeMeridianRow& row : KPrimeMeridians)
                if (row.code == authority.code)
                    found = &row;
        if (!found)
            for (const TPrimeMeridianRow& row : KPrimeMeridians)
                if (std::fabs(row.longitude - longitude) < 1e-10)
                {
                    found = &row;
                    break;
                }
        out += found ? fmt::format("+pm={} ", found->projName) : "+pm=" + Number(longitude) + " ";
    }

    // Units.
    if (out.find("longlat") == std::string::npos)
    {
        // Projected and geocentric systems get a linear unit; longitude and latitude don't.
        // LinearUnit is asked again instead of using m_linearUnit because the name is needed too.
        // A file without a UNIT gives 1 and so "+units=m ".
        CString unitName;
        const double unit = LinearUnit(&unitName);
        const char* projUnit = ProjUnitName(unit, &unitName);
        out += projUnit ? fmt::format("+units={} ", projUnit) : "+to_meter=" + Number(unit) + " ";
    }

    // Geoid grids and the vertical unit.
    if (const CString* grids = Extension("VERT_DATUM", "PROJ4_GRIDS"))
    {
        std::string utf8 = grids->ToUtf8();
        if (utf8.size() > 64)
        {
            // The limit is 64 bytes, moved back so that a UTF-8 character isn't split. Bytes of
            // the form 10xxxxxx continue a character: with one that occupies bytes 63 and 64, byte
            // 64 is a continuation, cut goes back to 63, and the whole character is dropped.
            size_t cut = 64;
            while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
                cut--;
            utf8.resize(cut);
        }
        out += "+geoidgrids=" + utf8 + " ";
    }
    if (const CPrjListNode* vertical = m_root->FindChild("VERT_CS"))
        if (const CPrjListNode* unit = vertical->FindChild("UNIT"); unit && unit->Children().size() >= 2)
            if (const double* v = unit->NumberAt(1))
            {
                // The unit may have no name; ProjUnitName then goes by the exact factors alone, so
                // a nameless foot of 0.3048 gives "+vto_meter=0.3048 ".
                const char* projUnit = ProjUnitName(*v, unit->StringAt(0));
                out += projUnit ? fmt::format("+vunits={} ", projUnit) : "+vto_meter=" + Number(*v) + " ";
            }

    // The parts before this end with a blank, so it closes the string directly. A file for UTM
    // zone 32 on WGS 84, with Greenwich as its prime meridian and metres as its unit, gives
    // "+proj=utm +zone=32 +ellps=WGS84 +datum=WGS84 +pm=greenwich +units=m +no_defs".
    out += "+no_defs";
    return out;
}

void CPrjFile::GetProj4(MString& proj) const
{
    // Cleared before the translation, so that proj doesn't keep its former text when GetProj4
    // throws.
    proj.Clear();
    const std::string text = GetProj4();
    proj.SetUtf8(text);
}

} // namespace Galdrimon
