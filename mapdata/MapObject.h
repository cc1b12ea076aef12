// CMapObject: one feature of a map - a point, a line, a polygon or a raster array - in one
// named layer, with an identifier, a packed integer attribute (IntegerAttribute.h), string
// attributes and geometry.
//
// The object is an MPath: its contours are its geometry. The string attributes are one
// UTF-16 text in the layout of AttributeString.h: the label, then for each attribute a
// NUL, the key, '=' and the value.
//
// Ownership: a found or created map object has one owner and travels as a
// std::unique_ptr; the layer name and the projection are shared. The layer name is never
// changed through the object.
#pragma once

#include "base/Result.h"
#include "base/CaseConversion.h"
#include "base/String.h"
#include "geometry/Contour.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include <string>

namespace Galdrimon
{

class CBasicMapObject;
class COnCurveMapObject;
class TClipRegion;
class TMapTransform;
class CBitmap;
class CProjection;
class TTransform;
class TDataOutputStream;
class TGeometry;
class TStringMatchMethod;

// What CMapObject::GetFeatureSummary gives: the feature category, the name (with house name
// and number, or road number, where the category asks for them) and the postcode.
struct TFeatureSummary
{
    int32_t category = 0;
    CString name;
    CString postcode;
};

// Where CMapObject::FindTextMatch found the text: the attribute's key (empty for the label),
// its whole value, and the units [start, end) of the value that matched.
struct TTextMatch
{
    CString key;
    CString value;
    size_t start = 0;
    size_t end = 0;
};

// Keys in unit order (the map of CMapObject::StringAttributeMap).
using TStringAttributeMap = std::map<CString, CString, TUnitOrder>;

// A layer name shared by all objects of a layer.
using TLayerName = std::shared_ptr<const CString>;

// A new shared layer name.
TLayerName MakeLayerName(const MString& name);
TLayerName MakeLayerName(const char* utf8Name);

// Object types.
enum TMapObjectType : int32_t
{
    KMapObjectPoint = 0,
    KMapObjectLine = 1,
    KMapObjectPolygon = 2,
    KMapObjectArray = 3
};

// A code list of the shared string table (StringTable.h): element 0 is the count n,
// elements 1 to n the entry indices. Objects of the compiler keep their string attributes
// this way; see CMapObject::CodeList.
using TCodeList = uint32_t;

class CMapObject : public MPath
{
public:
    ~CMapObject() override = default;

    // --- Virtual operations ---

    // A new object with the same layer, type, identifier, extra value, integer attribute,
    // string attributes and projection; result receives 0. An object with off-curve
    // points becomes a CBasicMapObject, any other a COnCurveMapObject. An array object
    // cannot be copied this way: result receives 7 (unimplemented) and the result is null.
    virtual std::unique_ptr<CMapObject> Copy(TResult& result) const;
    // The whole attribute text. The view is valid while the object is unchanged.
    virtual TText StringAttributes() const = 0;
    // The label: the attribute text up to its first NUL.
    virtual TText Label() const = 0;
    // A writable handle on contour `index` (not checked).
    virtual TWritableContour WritableContour(size_t index) = 0;
    // The attribute text for editing, or null when it cannot be edited.
    virtual CString* WritableStringAttributes() { return nullptr; }
    // The samples of an array object, or null.
    virtual CBitmap* ArrayData() { return nullptr; }
    // The transform from pixel to map coordinates of an array object, or null.
    virtual TTransform* ArrayTransform() { return nullptr; }
    // Removes the contours with fewer points than the type needs (1 for a point, 2 for a
    // line, 3 for anything else), keeping the order of the others. Arrays are left alone.
    virtual void Normalize() {}
    // Simplifies each contour with the tolerance resolution squared and removes the
    // contours left with fewer than 2 points (open) or 3 points (closed).
    virtual void Simplify(int32_t resolution) { (void)resolution; }
    // The address of the object's code-list pointer, or null when the object keeps its
    // string attributes as text. The pointer stored there (which may be null) stands for
    // the string attributes: callers that copy or compare attributes use it in place of
    // StringAttributes.
    virtual TCodeList** CodeList() { return nullptr; }
    // The projection in which the coordinates are map units; empty when the object does
    // not know it (the database's projection then applies).
    virtual std::shared_ptr<CProjection> Projection() const { return nullptr; }

    // --- Geometry operations (MapObjectGeometry.cpp) ---

    // Clips the object to a rectangle. Returns 0 when the object lies wholly inside (no
    // result is made; the caller goes on with the object itself) and 1 when `result` holds
    // the clipped object, or is empty when nothing of the object is inside. A point is
    // inside when it lies within the rectangle, the maximum edges being outside. A line of
    // one contour cut into several pieces gives its first piece as the result and the others
    // appended to `pieces` when given; without `pieces` and with keepWhole set it gives 0
    // (the caller keeps the line whole). Array objects are clipped through their bitmap.
    int32_t ClipToRect(const TRect& rect, std::unique_ptr<CMapObject>& result,
                       std::vector<std::unique_ptr<CMapObject>>* pieces = nullptr, bool keepWhole = false) const;
    // Clips the object to a region, with the codes of ClipToRect. Rectangular regions clip
    // as ClipToRect; for other regions lines are clipped to the region's rectangle, points
    // are tested against its outline and polygons are intersected with it.
    int32_t ClipToRegion(const TClipRegion& region, std::unique_ptr<CMapObject>& result,
                         std::vector<std::unique_ptr<CMapObject>>* pieces = nullptr, bool keepWhole = false) const;
    // Converts the contours in place from fixed-point degrees to map units; a point equal to
    // the one kept before it is dropped.
    void ProjectFromDegrees(const CProjection& projection);
    // Transforms the contours in place to display coordinates.
    void Transform(const TMapTransform& transform);
    // A copy (identifier 0, extra value all ones) with points added along every edge at the
    // multiples of the interval on the edge's longer axis, the closing edge of a polygon
    // first. Contours of fewer than 2 points are left out.
    std::unique_ptr<COnCurveMapObject> Densify(int32_t interval) const;
    // Cuts every contour of a line of more than maxPoints points into pieces of nearly equal
    // length, each starting at the last point of the one before; the object keeps the first
    // piece and the others are appended to `pieces`. Does nothing for maxPoints below 2.
    void SplitLongLine(size_t maxPoints, std::vector<std::unique_ptr<CMapObject>>& pieces);
    // Cleans up the contours of a line or polygon in place (MPath::CleanedUpOutline);
    // contours left without points are emptied, not removed.
    void CleanUpInPlace();
    // A copy of a line or polygon with its curves flattened, or null when it has none.
    std::unique_ptr<CBasicMapObject> FlattenedCopy(double tolerance) const;
    // The first point of a point object, the middle of a line, the centroid of an area.
    TPointFP CenterPoint() const;
    // Iterates the string attributes from position 0: the label under the empty key, then
    // each key and value; false at the end.
    bool NextStringAttribute(size_t& position, TText& key, TText& value) const;

    // The height in metres of an array object at a map point (TerrainHeightLookup.cpp);
    // false (height = -32768) when the object has no samples of the kind asked for (16-bit
    // heights in metres with sixteenBit, else 8-bit coded heights in hundreds of feet) or no
    // height there. mapToPixel is the inverse of the array transform (computed when null).
    // The pixel position is held within the array. 16-bit samples: no height when the
    // nearest sample is -32768, else the bilinear mix of the known samples around, rounded.
    // 8-bit samples u: 0 is no data; feet (u - 15) x 100 below 196, else (u - 105) x 200;
    // converted to metres and rounded.
    bool TerrainHeightAt(const TPoint& point, bool sixteenBit, const TTransform* mapToPixel, int32_t& height) const;

    const CBitmap* ArrayData() const { return const_cast<CMapObject*>(this)->ArrayData(); }
    const TTransform* ArrayTransform() const { return const_cast<CMapObject*>(this)->ArrayTransform(); }

    // --- Fields ---

    const TLayerName& LayerName() const { return m_layer; }
    // The layer name as text (empty when the object has none).
    TText Layer() const { return m_layer ? TText(*m_layer) : TText(); }
    // Moves the object to another layer (importers name the layer once the rules ran).
    void SetLayerName(TLayerName layer) { m_layer = std::move(layer); }
    uint64_t Id() const { return m_id; }
    void SetId(uint64_t id) { m_id = id; }
    int32_t Type() const { return m_type; }
    void SetType(int32_t type) { m_type = type; }
    uint32_t IntegerAttribute() const { return m_integerAttribute; }
    void SetIntegerAttribute(uint32_t attribute) { m_integerAttribute = attribute; }
    // A value the owner attaches (an index, a tag, or all ones for none); never
    // interpreted by the object itself.
    uint64_t ExtraValue() const { return m_extraValue; }
    void SetExtraValue(uint64_t value) { m_extraValue = value; }

    // --- Reading the integer attribute ---

    // True when the layer makes the integer attribute a road word.
    bool IsRoad() const;
    // The three-letter type code; empty for roads and for objects without a type.
    std::string OsmType() const;

    // --- Reading string attributes (MapObjectSpeedLimit.cpp) ---

    // The speed limit in kilometres per hour from the attribute "_s": a number with no
    // unit, "kph" or "km/h" as it is, "mph" times 1.609344, "knots" times 1.852 (spaces
    // allowed before the unit); a value without a number is looked up among the national
    // limits such as "DE:urban". 0 when absent, in another unit or unknown.
    double SpeedLimitKph() const;
    // The attribute's value read as lengths with units and summed in metres (MString::ToMetres).
    double AttributeNumber(const MString& key) const;
    // The heights in metres of the bottom ("_b") and top ("_t") of an extruded object.
    double BottomHeight() const;
    double TopHeight() const;

    // --- Descriptions (MapObjectDescription.cpp) ---

    // A small number saying what kind of feature this is (0 for none), from its layer and
    // integer attribute; address search and geocoding rank by it. See the table in the
    // source.
    int32_t FeatureCategory() const;
    // An English description of the kind of feature ("trunk road", "cash dispenser"); the
    // layer name when there is none.
    CString FeatureDescription() const;
    // Everything the object carries as one UTF-8 text, for diagnostics: label, road type
    // and flags or type code, the integer attribute, the string attributes (turn
    // restrictions decoded), the layer and the type.
    std::string VerboseDescription() const;
    // Category, name and postcode; `language` (UTF-8, may be null) chooses the name.
    void GetFeatureSummary(TFeatureSummary& summary, const char* language) const;
    // The value of key (the name when empty) in the language: key:language, then
    // key:xx for the first two units of a longer language, then key itself. Without a
    // language the value of key itself.
    TText StringAttributeInLanguage(const MString& key, const char* language) const;
    // The value of the first key of the ';'-separated list whose value is not empty; an
    // empty item (or list) stands for the default key. Returns whether that key is a name
    // key ("name", "name:..."; an empty default key counts as one).
    bool FindLabelAttribute(const MString& keys, const MString& defaultKey, TText& value) const;
    // Finds the text in the attributes (the label first), limited to the keys of the list
    // when given ("$" the label, '*' and '?' wildcards). Without wholeWords a hit counts
    // only at the start of a value and, without the prefix flag, only when it reaches the
    // value's end; with wholeWords it must start (and, without the prefix flag, end) at a
    // word boundary. Returns 0, or 6 when nothing matched.
    TResult FindTextMatch(TTextMatch& match, const MString& text, TStringMatchMethod method, const CString* keys,
                          bool wholeWords) const;
    // How well the text matched the object's names, from 0 (not at all) to 4 (a whole name);
    // see NameMatch.h. An empty text gives 0.
    int32_t NameMatchQuality(const MString& text) const;
    // True for objects of the same type, layer and type key (MapObjectTypeKey) whose labels
    // are equal and not empty, or whose "ref" values are equal and not empty.
    bool IsSameFeature(const CMapObject& other) const;
    // The contours converted to degrees through the object's projection. Without one the
    // code is 24 and the geometry stays in map units.
    TGeometry GeometryInDegrees(TResult& result) const;
    // The attribute text, then "[layer,attribute in hex,type code,kind]" as UTF-8, each NUL
    // written as '|'.
    std::string CompactDescription() const;
    // The label under the empty key and every key=value entry; a later entry of a key
    // replaces an earlier one.
    TStringAttributeMap StringAttributeMap() const;

    // --- Measures through the object's projection (MapObjectDescription.cpp) ---
    // These never throw: result receives 0, 24 without a projection, a thrown code, 2 when
    // memory runs out, 1 for anything else; the value is then 0.

    // Square metres on the WGS84 ellipsoid.
    double GeodesicArea(TResult& result) const;
    // Metres (perimeter for areas).
    double GeodesicLength(TResult& result) const;
    // Minimum longitude, minimum latitude, maximum longitude, maximum latitude.
    std::array<double, 4> BoundsInDegrees(TResult& result) const;
    // Longitude and latitude of CenterPoint's kind of centre.
    TPointFP CenterInDegrees(TResult& result) const;
    // Moves every point.
    void Translate(int32_t dx, int32_t dy);

    // --- Serialized form (SerializedMapDataBase.cpp) ---

    // Writes one object record of the serialized memory-database format, the geometry in
    // degrees through the object's projection or else `fallback`. Returns 24 (nothing
    // written) without either, a thrown code, 2 when memory runs out, 1 for anything else.
    TResult WriteSerialized(TDataOutputStream& stream, const CProjection* fallback) const;

protected:
    CMapObject(TLayerName layer, int32_t type, uint64_t id = 0, uint64_t extraValue = 0) :
        m_layer(std::move(layer)), m_id(id), m_type(type), m_extraValue(extraValue)
    {
    }
    CMapObject(const CMapObject&) = default;
    CMapObject& operator=(const CMapObject&) = default;

private:
    TLayerName m_layer;
    uint64_t m_id = 0;
    int32_t m_type = KMapObjectPoint;
    uint32_t m_integerAttribute = 0;
    uint64_t m_extraValue = 0;
};

// The fewest points a contour of an object of this type needs: 1 for a point, 2 for a line,
// 3 for any other type.
constexpr size_t MinimumContourPoints(int32_t type) { return type == KMapObjectPoint ? 1 : type == KMapObjectLine ? 2 : 3; }

// What kind of feature the object is, for joining pieces of one feature: the integer
// attribute, reduced to the road type (& 0xFC0) in layers matching "road/", where the other
// bits (one-way, bridge, toll ...) change along one road.
uint32_t MapObjectTypeKey(const CMapObject& object);

// A copy of the object (CMapObject::Copy) whose failure is thrown as its result code.
std::unique_ptr<CMapObject> CopyOrThrow(const CMapObject& object);

// Hands out the object in a database's slot: a copy when the database keeps its objects to be
// read again (a failed copy throws its code), else the object itself, leaving the slot empty.
std::unique_ptr<CMapObject> HandOutObject(std::unique_ptr<CMapObject>& slot, bool copy);

} // namespace Galdrimon
