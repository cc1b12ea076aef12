// .prj files: the Well-Known Text (WKT) description of a coordinate system that comes
// beside shapefiles and georeferenced images, parsed into a tree and translated into PROJ
// parameters from which a CProjection is built.
//
// The text is a tree of lists: a keyword, then in brackets (or parentheses) a comma-
// separated list of quoted texts, numbers, the bare words NORTH, SOUTH, EAST, WEST, UP,
// DOWN and OTHER, and nested lists, as in
//
//   PROJCS["NAD_1983_StatePlane_New_York_Long_Island_FIPS_3104_Feet",
//     GEOGCS["GCS_North_American_1983", DATUM["D_North_American_1983",
//       SPHEROID["GRS_1980",6378137.0,298.257222101]], PRIMEM["Greenwich",0.0],
//       UNIT["Degree",0.0174532925199433]],
//     PROJECTION["Lambert_Conformal_Conic"], PARAMETER["False_Easting",984250.0], ...,
//     UNIT["Foot_US",0.3048006096012192]]
//
// Both the OGC and the ESRI forms are read. The translation knows sixty projection names,
// eighteen ellipsoids, the common datums and the thirteen standard prime meridians; other
// systems are reported as unimplemented (7), and callers fall back to a default projection.
//
// A CPrjFile is immutable once built and may be read from several threads.
#pragma once

#include "base/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CPrjListNode;

// A node of the tree: a list, a text or a number.
class CPrjNode
{
public:
    virtual ~CPrjNode() = default;
    // The node as a list, or null.
    virtual const CPrjListNode* AsList() const { return nullptr; }
    // The text of a text node, or null.
    virtual const CString* AsString() const { return nullptr; }
    // The value of a number node, or null.
    virtual const double* AsNumber() const { return nullptr; }
};

// A keyword with its children in the order of the text.
class CPrjListNode : public CPrjNode
{
public:
    explicit CPrjListNode(const MString& keyword) : m_keyword(keyword) {}

    const CPrjListNode* AsList() const override { return this; }

    const CString& Keyword() const { return m_keyword; }
    const std::vector<std::unique_ptr<CPrjNode>>& Children() const { return m_children; }
    void Append(std::unique_ptr<CPrjNode> child) { m_children.push_back(std::move(child)); }

    // The value of child i when it exists and is of that kind; null otherwise.
    const double* NumberAt(size_t i) const;
    const CString* StringAt(size_t i) const;
    // The first list whose keyword equals `keyword` ignoring ASCII case: this node, else
    // its direct children in order, else, child by child, each child's subtree by the same
    // rule. Null when none matches.
    const CPrjListNode* FindChild(const char* keyword) const;

private:
    CString m_keyword;
    std::vector<std::unique_ptr<CPrjNode>> m_children;
};

class CPrjStringNode : public CPrjNode
{
public:
    explicit CPrjStringNode(const MString& text) : m_text(text) {}
    const CString* AsString() const override { return &m_text; }

private:
    CString m_text;
};

class CPrjNumberNode : public CPrjNode
{
public:
    explicit CPrjNumberNode(double value) : m_value(value) {}
    const double* AsNumber() const override { return &m_value; }

private:
    double m_value;
};

// An authority reference such as AUTHORITY["EPSG","4326"]: empty name and code -1 when
// there is none.
struct TPrjAuthority
{
    CString name;
    int32_t code = -1;
};

class CPrjFile
{
public:
    // Lists nested deeper than this make the text corrupt (10).
    static constexpr int KMaxDepth = 64;

    // Reads the file named by a UTF-8 path whole (its bytes as UTF-8) and parses it. Throws
    // 9 (i/o error) when the file cannot be opened or read, 10 (corrupt) for malformed text.
    explicit CPrjFile(const std::string& path);
    explicit CPrjFile(const MString& path);
    // Parses UTF-8 text of the given length. Throws 10 for malformed text.
    CPrjFile(const char* text, size_t length);

    bool IsEmpty() const { return !m_root; }
    const CPrjListNode* Root() const { return m_root.get(); }

    // The node reached from the root by a path of keywords separated by '|' (for example
    // "PROJCS|GEOGCS"), each looked up with FindChild in the node found so far; null at the
    // first miss.
    const CPrjListNode* FindNode(const char* path) const;
    // Among the direct children of the node of `nodeKeyword` (the root when null), the
    // first list with keyword exactly "EXTENSION", at least two children and a first text
    // equal to `name` ignoring case: its second text. Null otherwise.
    const CString* Extension(const char* nodeKeyword, const char* name) const;
    // The first AUTHORITY list with at least two children below the node of `nodeKeyword`
    // (the root when null): its first text and its second child (text or number) as an
    // integer.
    TPrjAuthority Authority(const char* nodeKeyword) const;

    // Longitude of the first PRIMEM (second child), else 0.
    double PrimeMeridian() const;
    // Metres per linear unit: the UNIT directly in the first PROJCS, LOCAL_CS, GEOCCS or
    // VERT_CS found; 1 without one. name, when given, receives the unit's name.
    double LinearUnit(CString* name = nullptr) const;
    // Radians per angular unit: the UNIT directly in the first GEOGCS; degrees
    // (0.0174532925199433) without a GEOGCS or without such a UNIT.
    double AngularUnit() const;
    // The number of the first PARAMETER directly in the first PROJCS whose name equals
    // `name` ignoring case, retrying latitude_of_origin as latitude_of_center and
    // central_meridian as longitude_of_center and longitude_of_origin; null when none.
    const double* FindParameter(const char* name) const;
    // FindParameter in degrees and metres (angular parameters times the angular unit,
    // linear ones times the linear unit), or defaultValue when the parameter is absent.
    double Parameter(const char* name, double defaultValue) const;
    // The first SPHEROID's semi-major axis and inverse flattening; WGS84's without one.
    double SemiMajorAxis() const;
    double InverseFlattening() const;
    // The zone of a Universal Transverse Mercator system and whether it is the northern
    // one; zone 0 (north true) when the system is not one.
    void GetUtmZone(int32_t& zone, bool& north) const;

    // Replaces `proj` by the PROJ parameter string of the system ("+proj=... +no_defs").
    // Throws 7 (unimplemented) for a system it cannot translate, leaving `proj` empty.
    void GetProj4(MString& proj) const;
    std::string GetProj4() const;

    // Angular unit in degrees per unit, linear unit in metres per unit, as parsed.
    double AngularUnitDegrees() const { return m_angularUnit; }
    double LinearUnitMetres() const { return m_linearUnit; }

private:
    void Parse(const char* text, size_t length);

    std::unique_ptr<CPrjListNode> m_root;
    double m_primeMeridian = 0;
    double m_linearUnit = 1;
    double m_angularUnit = 1;
};

// Whether a parameter name is an angle (long..., lati..., central_meridian,
// standard_parallel..., azimuth, rectified_grid_angle) or a length (false_...,
// satellite_height), ignoring case.
bool IsAngularPrjParameter(const char* name);
bool IsLinearPrjParameter(const char* name);

// The PROJ identifier of a unit of f metres, given its name when known ("m", "ft",
// "us-ft", ...), or null when PROJ has none for it.
const char* ProjUnitName(double f, const MString* name);

} // namespace Galdrimon
