// CMapDataBase: the common base of every source of map objects - the in-memory database,
// the reader of compiled map files, the SQLite database and the database of each source
// importer of the compiler.
//
// It holds what every kind shares (the layer table, the coordinate format, the extent, the
// projection, the names), declares the virtual operations through which objects are
// searched, loaded and written, and carries the unit conversions and extents.
//
// Map points are TPoint in map units; degree points are (longitude, latitude) doubles;
// fixed-point degree points have 65536 << degree shift units per degree (the projection's
// precision). A database is owned uniquely by whoever opened or created it.
#pragma once

#include "base/String.h"
#include "base/StringMatch.h"
#include "geometry/Outline.h"
#include "geometry/Rect.h"
#include "mapdata/MapObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Galdrimon
{

class CFileInputStream;
class CMapDataContext;
class CMemoryArena;
class CProjection;
class MInputStream;
class MWritableMapDataBase;
class TDataInputStream;
class TDataOutputStream;
struct TMapMetaData;
struct TXmlErrorLocation;

// Stored coordinate units of a database.
enum : uint32_t
{
    // Whole map units.
    KPointFormatMapUnits = 2,
    // Accepted on creation; behaves as whole map units once the projection is built.
    KPointFormatMapUnitsAlt = 7,
    // 1/32 map unit.
    KPointFormat32ndMapUnits = 8
};

// Where a section of a compiled map lies.
struct TSectionPosition
{
    uint64_t position = 0;
    uint64_t length = 0;
    bool operator==(const TSectionPosition&) const = default;
};

// Receives each object a search finds (the object is then the callback's); returns true to
// go on, false to stop.
using TFoundObjectCallback = std::function<bool(std::unique_ptr<CMapObject> object)>;

class CMapDataBase
{
public:
    // Fields at their defaults: no clipping, point format 0, both axis flags set, empty
    // extent, no projection, no layers.
    CMapDataBase();
    virtual ~CMapDataBase();
    CMapDataBase(const CMapDataBase&) = delete;
    CMapDataBase& operator=(const CMapDataBase&) = delete;

    // --- Virtual operations ---

    // A new search context over this database.
    virtual std::unique_ptr<CMapDataContext> NewContext() = 0;
    // A second database object over the same data. The base throws 7 (unimplemented).
    virtual std::unique_ptr<CMapDataBase> Clone();
    // True only when the database knows that it holds no objects.
    virtual bool IsEmpty() { return false; }
    // The writable interface, or null when the database cannot be written.
    virtual MWritableMapDataBase* Writable() { return nullptr; }
    // The descriptive record of a compiled map, or null.
    virtual std::unique_ptr<TMapMetaData> MetaData();
    // The object with that identifier; throws 6 (not found) when there is none. The base
    // throws 7.
    virtual std::unique_ptr<CMapObject> LoadObject(uint64_t id);
    // Empties the object cache, where there is one.
    virtual void ClearCache() {}
    // Limits the object cache (negative means 0), where there is one.
    virtual int32_t SetCacheSize(int32_t size) { (void)size; return 0; }
    // Text search in every layer: FindLayer for each layer of the layer table, each with a
    // copy of the callback.
    virtual void FindAllLayers(const MString& text, const TFoundObjectCallback& callback, TStringMatchMethod method,
                               const std::vector<CString>& keys, const TRect* clip, int64_t deadline);
    // Text search in one layer: hands to the callback each object within the clip rectangle
    // (null for the whole coordinate range) one of whose values matches the text under the
    // method: the values of the given keys (the empty key is the label; others may hold
    // wildcards, as "name:*"), or with no keys the label and every value.
    // With the prefix flag a value matches when it begins with the text, otherwise when it
    // holds it anywhere. Stops when the callback returns false or when the deadline (in
    // nanoseconds of PerformanceCounterNanoseconds) has passed.
    virtual void FindLayer(const MString& text, const TFoundObjectCallback& callback, TStringMatchMethod method,
                           const MString& layer, const std::vector<CString>& keys, const TRect* clip,
                           int64_t deadline);
    // A reader positioned at the route table of that kind, or null.
    virtual TDataInputStream* RouteTableReader(int32_t kind) { (void)kind; return nullptr; }
    // The profile XML of each route table stored with the data, in file order; none in the
    // base. The texts are kept as stored: routing parses them (ReadStoredRouteProfiles).
    virtual std::vector<std::string> StoredRouteProfileTexts() const { return {}; }
    virtual bool DrivingSideKnown() { return false; }
    virtual bool HasTerrainHeightLayer() { return false; }
    // Announces that the object arena was set or cleared.
    virtual void ArenaChanged() {}
    // Whether further output maps will read this input after the current one.
    virtual void SetMultiplePasses(bool multiplePasses) { (void)multiplePasses; }
    virtual bool MultiplePasses() { return false; }
    // The objects of a layer, for databases that keep their objects per layer; else null.
    virtual std::vector<std::unique_ptr<CMapObject>>* LayerObjects(int32_t layerIndex)
    {
        (void)layerIndex;
        return nullptr;
    }
    // Where a section of a compiled map lies; (0, 0) when absent.
    virtual TSectionPosition SectionLookup(uint32_t sectionCode) { (void)sectionCode; return {}; }
    // The set of files one compiler run wrote together that the database's file belongs to
    // (a map with its route side file or tile maps): its id and the file name of its map.
    // False for a database of no known set (none in the base).
    virtual bool MapSet(uint32_t& id, std::string& mapName) const
    {
        (void)id;
        (void)mapName;
        return false;
    }
    // Called by a drawing pass once it has set the drawing store, before it collects, and
    // again once it has cleared it, also when collecting failed. Does nothing here.
    virtual void BeginDrawing() {}

    // --- Drawing pass and tile ---

    // The object store of the drawing pass collecting from this database (opaque at this
    // level), null outside a pass.
    const void* DrawingStore() const { return m_drawingStore; }
    void SetDrawingStore(const void* store) { m_drawingStore = store; }
    // The tile being drawn, written by a tile server before it draws each block (all 0
    // until then).
    void SetCurrentTile(int32_t zoom, int32_t column, int32_t row)
    {
        m_tileZoom = zoom;
        m_tileColumn = column;
        m_tileRow = row;
    }
    int32_t CurrentTileZoom() const { return m_tileZoom; }
    int32_t CurrentTileColumn() const { return m_tileColumn; }
    int32_t CurrentTileRow() const { return m_tileRow; }

    // --- Searches (MapDataBaseFind.cpp) ---

    // Calls visit for each layer of the layer table in order, letting the writable interface
    // (if any) refresh the table before each step, until visit returns false. Returns false
    // when visit stopped it.
    bool ForEachLayer(const std::function<bool(const TLayerName& layer)>& visit);
    // Hands each object of the layer within the clip rectangle that meets the condition (an
    // expression; null or empty for none) to the callback until it returns false. With
    // clipping on (NoClip false) the rectangle is first cut to the clip boundary; when
    // nothing is left the callback is not called. Throws 10 for a condition that does not
    // compile and the codes of the database's context. With exact set and a clip rectangle of
    // positive size, only objects that meet the rectangle itself (MPath::MeetsRect), not only
    // by their boxes, are handed out.
    void FindInLayer(const MString& layer, const TRect& clip, const TFoundObjectCallback& callback,
                     const MString* condition = nullptr, bool exact = false);
    // The same, appending every object found to `objects`.
    void FindInLayer(const MString& layer, const TRect& clip, std::vector<std::unique_ptr<CMapObject>>& objects,
                     const MString* condition = nullptr);
    // FindInLayer for every layer, each with a copy of the callback: a false from the
    // callback ends only the layer in which it was returned.
    void FindInAllLayers(const TRect& clip, const TFoundObjectCallback& callback, const MString* condition = nullptr,
                         bool exact = false);
    // FindInLayer and FindInAllLayers with the square of side 2 x radius round the point.
    void FindInLayerNearPoint(const MString& layer, const TPoint& point, int32_t radius,
                              const TFoundObjectCallback& callback, const MString* condition = nullptr);
    void FindNearPoint(const TPoint& point, int32_t radius, const TFoundObjectCallback& callback,
                       const MString* condition = nullptr);

    // --- Extent, layers and projection ---

    // The extent in map units, after the writable interface (if any) refreshed it.
    const TRect& Extent();
    void SetExtent(const TRect& extent) { m_extent = extent; }
    // The extent a compiler run restricts this input to, in 2^-21 degree: the extent written
    // after the input's name on the command line; empty when none was given.
    const TRect& OutputExtent() const { return m_outputExtent; }
    void SetOutputExtent(const TRect& extent) { m_outputExtent = extent; }
    // The degree extent as 16.16 fixed point (65536 units per degree); valid only when both
    // minima are below their maxima.
    void SetDegreeExtent(const TRect& fixedDegrees) { m_degreeExtent = fixedDegrees; }
    const TRect& DegreeExtent() const { return m_degreeExtent; }

    // Makes the projection shared; an empty pointer clears it.
    void SetProjection(std::unique_ptr<CProjection> projection);
    void SetProjection(std::shared_ptr<CProjection> projection) { m_projection = std::move(projection); }
    const std::shared_ptr<CProjection>& Projection() const { return m_projection; }

    // Appends a new shared copy of the name to the layer table (duplicates are kept).
    void AddLayer(const MString& name);
    // The index of the first layer of exactly that name (UTF-16 units compared), after the
    // writable interface (if any) refreshed the table; -1 when absent.
    int32_t LayerIndex(const MString& name);
    // The layer at a valid index.
    const TLayerName& LayerName(size_t index) const { return m_layers[index]; }
    size_t LayerCount() const { return m_layers.size(); }
    std::vector<TLayerName>& Layers() { return m_layers; }

    // --- Point format and unit conversion ---

    uint32_t PointFormat() const { return m_pointFormat; }
    void SetPointFormat(uint32_t format) { m_pointFormat = format; }
    bool XAxisRight() const { return m_xAxisRight; }
    bool YAxisUp() const { return m_yAxisUp; }
    void SetAxisFlags(bool xAxisRight, bool yAxisUp)
    {
        m_xAxisRight = xAxisRight;
        m_yAxisUp = yAxisUp;
    }
    // Map units per stored coordinate unit: 0.03125 for point format 8, otherwise 1.
    double PointUnitSize() const { return m_pointFormat == KPointFormat32ndMapUnits ? 0.03125 : 1; }
    // Stored units to map units and back, in place. Throws 7 for a point format other than
    // 2 and 8.
    void MapUnitsFromPointUnits(double& x, double& y) const;
    void MapUnitsToPointUnits(double& x, double& y) const;

    // The conversions through the projection throw 24 (no projection available) when the
    // database has none, and pass on the projection's codes (13 for points it cannot
    // represent).
    TPointFP DegreesToMapPoint(double longitude, double latitude) const;
    // As DegreesToMapPoint, rounded half away from zero; 13 when a coordinate leaves the
    // 32-bit range.
    TPoint DegreesToMapPointInt(double longitude, double latitude) const;
    TPoint FixedDegreesToMapPoint(const TPoint& fixedDegrees) const;
    TPointFP MapPointToDegrees(const TPoint& point) const;
    TPoint MapPointToFixedDegrees(const TPoint& point) const;
    // The geodesic distance in metres between two map points.
    double DistanceInMetres(const TPoint& a, const TPoint& b) const;
    // The distance in metres from a map point to an object on a sphere of radius 6378137
    // metres: 0 inside a polygon or array or on a line. Throws 10 (corrupt) for an object
    // type outside 0 to 3.
    double DistanceToObject(const TPoint& point, const CMapObject& object) const;

    // The extent in degrees: the degree extent when valid, else the bounds of the four
    // converted corners of the map extent.
    TRectFP ExtentInDegrees();
    // The extent grown on every side by the larger of its width and height, saturating at
    // the 32-bit limits.
    TRect EnlargedExtent();
    // The outline of the map: the contours of the first object of the layer "map-extent",
    // or the extent's rectangle when there is none. Cached until the extent changes.
    const MPath& BoundaryPath();
    // True when both databases store the same coordinates: the same non-zero point format,
    // the same axis flags, and either no projection on both sides or projections with
    // equal PROJ parameter strings.
    bool SameCoordinateSystem(const CMapDataBase& other) const;

    // The point format and the axis flags as two bytes: the format's low 8 bits, then bit 0
    // for the x axis pointing right and bit 1 for the y axis pointing up.
    void WritePointFormat(TDataOutputStream& stream) const;
    // Reads those two bytes back; throws 3 (end of data) when fewer than 2 are left.
    void ReadPointFormat(TDataInputStream& stream);

    // --- Further shared values ---

    // The number a map data set knows the database by: 0 until one sets it.
    int32_t MapHandle() const { return m_handle; }
    void SetMapHandle(int32_t handle) { m_handle = handle; }
    // When false, searches are limited to the clip boundary.
    bool NoClip() const { return m_noClip; }
    void SetNoClip(bool noClip) { m_noClip = noClip; }
    COutline& ClipBoundary() { return m_clipBoundary; }
    // The arena in which readers that honour it build the objects they hand out; not
    // owned. Callers announce changes through ArenaChanged.
    CMemoryArena* ObjectArena() const { return m_objectArena; }
    void SetObjectArena(CMemoryArena* arena) { m_objectArena = arena; }
    // The stream from which the database reads, handed over by its accessor.
    void SetFileStream(std::unique_ptr<CFileInputStream> stream);
    CFileInputStream* FileStream() const { return m_fileStream.get(); }
    uint16_t HeaderValue1() const { return m_headerValue1; }
    uint16_t HeaderValue2() const { return m_headerValue2; }
    void SetHeaderValues(uint16_t value1, uint16_t value2)
    {
        m_headerValue1 = value1;
        m_headerValue2 = value2;
    }
    CString& DataSetName() { return m_dataSetName; }
    const CString& DataSetName() const { return m_dataSetName; }
    CString& Copyright() { return m_copyright; }
    const CString& Copyright() const { return m_copyright; }

    // Puts the waypoints, tracks and routes of a GPX document into the database's writable
    // interface (Gpx.h): points in "gpx/wpt", tracks in "gpx/trk", routes in "gpx/rte", each
    // with integer attribute 0x4000 and its name as the label, each under a new identifier.
    // Tracks and routes without points are skipped. Throws 56 for a database that cannot be
    // written, 24 without a projection and ReadGpx's codes (nothing is inserted then); the
    // error location, when given, receives ReadGpx's location of a document that is not
    // well formed.
    void LoadGpx(MInputStream& stream, TXmlErrorLocation* errorLocation = nullptr);

private:
    void RefreshExtent();
    const CProjection& RequireProjection() const;

    int32_t m_handle = 0;
    bool m_noClip = true;
    COutline m_clipBoundary;
    CMemoryArena* m_objectArena = nullptr;
    std::shared_ptr<CProjection> m_projection;
    uint32_t m_pointFormat = 0;
    bool m_xAxisRight = true;
    bool m_yAxisUp = true;
    TRect m_extent;
    TRect m_outputExtent;
    COutline m_boundaryPath;
    TRect m_boundaryExtent;
    TRect m_degreeExtent;
    std::vector<TLayerName> m_layers;
    std::unique_ptr<CFileInputStream> m_fileStream;
    uint16_t m_headerValue1 = 0;
    uint16_t m_headerValue2 = 0;
    CString m_dataSetName;
    CString m_copyright;
    const void* m_drawingStore = nullptr;
    int32_t m_tileZoom = 0;
    int32_t m_tileColumn = 0;
    int32_t m_tileRow = 0;
};

} // namespace Galdrimon
