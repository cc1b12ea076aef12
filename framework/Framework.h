// CFramework: the application's front door to one map view. It holds the engine, the map
// data set, the map view and the drawing parameters, opens and unloads maps, edits style
// sheets, loads fonts and configuration, and tells its observers of every change.
//
// Every public operation reports failure as a result code: inside, failures are thrown; at
// the edge a thrown TResult gives its code, running out of memory 2 and anything else 1. A
// handle that names no map gives 15 (unloading and loading one object give 6); handle 0
// stands for the default writable map where an operation says so.
//
// Threads: a framework is used by one thread at a time and takes no lock of its own;
// observers are called on that thread. Background work runs on framework copies (Copy),
// each with its own engine, map view and cloned databases.
#pragma once

#include "base/Result.h"
#include "base/String.h"
#include "base/XmlReader.h"
#include "draw/FrameworkObserver.h"
#include "draw/MapDrawParam.h"
#include "draw/NearestRoad.h"
#include "draw/StyleSheetData.h"
#include "draw/TileServer.h"
#include "draw/VariableDictionary.h"
#include "framework/FrameworkEngine.h"
#include "framework/FrameworkMapDataSet.h"
#include "framework/CoordSet.h"
#include "framework/MapObjectEditor.h"
#include "framework/ViewState.h"
#include "geometry/PerspectiveView.h"
#include "graphics/Font.h"
#include "mapdata/Geometry.h"
#include "mapdata/GpxTrack.h"
#include "geometry/Rect.h"
#include "graphics/BlendStyle.h"
#include "mapdata/MapMetaData.h"
#include "mapdata/MapObject.h"
#include "mapdata/MapObjectGroup.h"
#include "mapdata/AddressParts.h"
#include "mapdata/ObjectQuery.h"
#include "routing/RouteProfile.h"
#include "routing/Route.h"
#include "routing/Router.h"
#include "framework/navigator/NavigatorParam.h"
#include "routing/TurnInstruction.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Galdrimon
{

class C32BitColorBitmapGraphicsContext;
class CBitmap;
class CFrameworkNavigator;
class CFrameworkWorker;
class CGraphicsContext;
class CLegend;
class CMapStyle;
class CMapStore;
class CNavigator;
class CRoute;
struct TLocationRef;
struct TNavigationData;
struct TRouteSegment;
class TRouteWaypointSet;
struct TTrafficInfo;
class MInputStream;
class MLabelSink;
struct TNoticePlacement;
class CMap;
class CMapDataBase;
class CMapObject;
class CPerspectiveGraphicsContext;
struct TMapMetaData;

// Kinds of file that maps are loaded from and saved to (LoadMapFile, SaveMapFile): 4
// serialized map data, 5 KML, 6 SQLite; and that routes are written as (WriteRoute,
// WriteRouteToString): 7 route XML, 8 GPX.
enum : int32_t
{
    KFileTypeMapData = 4,
    KFileTypeKml = 5,
    KFileTypeSqlite = 6,
    KFileTypeRouteXml = 7,
    KFileTypeGpx = 8
};

// Kinds of picture WriteMapImage writes: PNG only.
enum : int32_t
{
    KImageTypePng = 0
};

// What a framework is made from. A map file or a data set is needed, and a style sheet
// file or text; the file wins when both are given.
struct TFrameworkParam
{
    CString MapFileName;
    CString StyleSheetFileName;
    std::string StyleSheetText;
    CString FontFileName;
    int32_t ViewWidth = 256;
    int32_t ViewHeight = 256;
    std::string EncryptionKey;
    // Bytes per cached file block and number of blocks (0: 65536 and 32).
    int32_t FileBufferSize = 0;
    int32_t FileBufferCount = 0;
    int32_t MapCacheSize = 0;
    // Shared with other frameworks when given.
    std::shared_ptr<CFrameworkEngine> Engine;
    std::shared_ptr<CFrameworkMapDataSet> MapDataSet;
    // The no-clip flag of every map opened later.
    bool NoClip = true;
};

class CFramework : public MNavigatorObserver
{
public:
    // A framework from the parameters; none, with the code, when a step fails: 15 when
    // there is neither map file nor data set, or no style sheet; the engine's, the map's
    // and the style sheet's codes otherwise.
    static std::unique_ptr<CFramework> Create(TResult& code, const TFrameworkParam& param);
    static std::unique_ptr<CFramework> Create(TResult& code, const MString& mapFileName,
                                              const MString& styleSheetFileName, const MString& fontFileName,
                                              int32_t width, int32_t height, const std::string* key = nullptr);
    // Shares the engine and the data set; opens no map.
    static std::unique_ptr<CFramework> Create(TResult& code, std::shared_ptr<CFrameworkEngine> engine,
                                              std::shared_ptr<CFrameworkMapDataSet> dataSet,
                                              const MString& styleSheetFileName, int32_t width, int32_t height,
                                              const std::string* key = nullptr);
    ~CFramework() override;
    CFramework(const CFramework&) = delete;
    CFramework& operator=(const CFramework&) = delete;

    // A framework showing the same maps with the same settings that shares no engine: new
    // engine from the same fonts, cloned databases (the maps after the main one get handles
    // from 0x10002; a hidden map stays hidden under its new handle), the same style sheets
    // and blend styles, draw parameters, resolution,
    // locale and route profiles; it shares the notice manager and icon list of the view.
    std::unique_ptr<CFramework> Copy(TResult& code, bool cloneFlag) const;
    // A small framework for legend samples: this framework's engine, main style sheet and
    // resolution, over an in-memory map with one polygon in layer "_dummy"; it never
    // touches this framework's maps.
    std::unique_ptr<CFramework> CreateLegendFramework(TResult& code) const;

    // --- Observers ---

    // Adds the observer unless it is already there or gone; expired entries go first.
    void AddObserver(const std::weak_ptr<MFrameworkObserver>& observer);
    // Removes the observer and every expired entry; nothing when it is already gone.
    void RemoveObserver(const std::weak_ptr<MFrameworkObserver>& observer);
    // Calls the notification for each live observer in order, then drops expired entries.
    void NotifyObservers(const std::function<void(MFrameworkObserver&)>& notification);
    void OnRoute(const CRoute* route) override;
    // Stores the turns (a missing one becomes a default turn) and passes all three on.
    void OnTurns(const TTurnInstruction& first, const TTurnInstruction* second,
                 const TTurnInstruction* continuation) override;
    void OnState(TNavigationState state) override;
    // The entries of the observer list, expired ones included until the list is cleaned.
    size_t ObserverCount() const { return m_observers.size(); }
    const TTurnInstruction& FirstTurn() const { return m_firstTurn; }
    const TTurnInstruction& SecondTurn() const { return m_secondTurn; }
    const TTurnInstruction& ContinuationTurn() const { return m_continuationTurn; }
    TNavigationState NavigationState() const { return m_navigationState; }

    // --- Maps and handles ---

    int32_t MapCount() const { return m_dataSet->MapCount(); }
    int32_t MapHandle(int32_t index) const { return m_dataSet->MapHandle(index); }
    int32_t MainMapHandle() const { return m_dataSet->MainMapHandle(); }
    int32_t LastMapHandle() const { return m_dataSet->LastMapHandle(); }
    int32_t DefaultWritableMapHandle() const { return m_dataSet->DefaultWritableMapHandle(); }
    bool MapIsEmpty(int32_t handle) const { return m_dataSet->MapIsEmpty(handle); }
    bool MapIsWritable(int32_t index) const { return m_dataSet->MapIsWritable(index); }
    // 11 no accessor reads the file, 63 not found, 40 another coordinate system, ...
    TResult LoadMap(const MString& fileName, const std::string* key = nullptr);
    // Kind 0 in memory, 1 SQLite (name: its file).
    TResult CreateWritableMap(int32_t kind, const MString& name);
    // 6 when no map has the handle, 15 for the main and the default writable map.
    TResult UnloadMap(int32_t handle);
    TResult ShowAllMaps();
    // The refresh after the set of maps changed: navigation ends, the map extent is
    // recomputed, the picture is to be drawn again; main-data then view change are sent.
    void UpdateForMapChange();
    TResult MapExtent(double& minX, double& minY, double& maxX, double& maxY, int32_t coordType) const;
    TResult MapExtent(TRectFP& extent, int32_t coordType) const;
    std::unique_ptr<TMapMetaData> MapMetaData(int32_t index) const { return m_dataSet->MapMetaData(index); }
    double PointUnitSize() const;
    std::unique_ptr<CMapObject> LoadMapObject(int32_t handle, uint64_t id, TResult& code) const
    {
        return m_dataSet->LoadMapObject(handle, id, code);
    }
    // Into a writable map (0: the default one); a success sends a dynamic-data change. An
    // SQLite file (KFileTypeSqlite) is read into an in-memory map as its objects, as
    // serialized map data would be; an SQLite map takes no file in (7).
    TResult LoadGpx(int32_t handle, const MString& fileName);
    TResult LoadMapData(int32_t handle, const uint8_t* begin, const uint8_t* end);
    TResult LoadMapFile(int32_t handle, const MString& fileName, int32_t fileType);
    // Any map, in memory, compiled or SQLite: every layer, or those the layer list names.
    // The file is written under a short temporary name beside it (".galdrimon-<process
    // id>-<n>", which a later save into the folder removes should the process have been
    // killed) and put in place once complete; a write beyond the process's file-size limit
    // fails with 9 rather than ending the process by SIGXFSZ. An SQLite map saved onto its
    // own file goes on with the file saved. A KML document draws each layer as the style
    // sheet draws a line and an area of it at the view's scale (the route in its colour),
    // and the rest in grey.
    TResult SaveMapFile(int32_t handle, const MString& fileName, int32_t fileType,
                        const MString& layers = CString()) const;
    // The serialized form of the layers and objects that the query selects in the map, its
    // clip and location taken to map units through the view; 15, bytes empty, for no map.
    TResult SaveMapData(int32_t handle, std::vector<uint8_t>& bytes, const TObjectQuery& query) const;
    // Hides or shows one map in drawing and searches.
    void HideMap(int32_t handle) { m_drawParam->HideMap(handle); m_drawn = 0; }
    void ShowMap(int32_t handle) { m_drawParam->ShowMap(handle); m_drawn = 0; }

    // --- Style sheets ---

    TResult AppendStyleSheet(const MString& fileName);
    TResult AppendStyleSheetText(const char* text, size_t length);
    // 15 for index 0 or an index not below the count.
    TResult DeleteStyleSheet(size_t index);
    // 7 for a sheet given as text.
    TResult ReloadStyleSheet(size_t index);
    TResult SetStyleSheet(const MString& fileName, size_t index);
    TResult SetStyleSheetText(const char* text, size_t length, size_t index);
    TResult SetStyleSheetData(const TStyleSheetData& data, size_t index);
    // The whole list, with variables and blend styles (none: an empty set); a failure puts
    // back the previous list, variables and blend styles.
    TResult SetStyleSheetsAndVariables(const std::vector<TStyleSheetData>& sheets, const CVariableDictionary* variables,
                                       const TBlendStyleSet* blendStyles);
    void SetStyleVariable(const MString& name, const MString& value);
    void SetStyleVariable(const MString& name, int32_t value);
    // Returns the previous set; none given means the empty set.
    TBlendStyleSet SetBlendStyleSet(const TBlendStyleSet* set);
    bool NightMode() const;
    const std::vector<TStyleSheetData>& StyleSheets() const;
    // Column (from 0), line (from 1) and byte index of the last style-sheet XML error; all
    // -1 when the last rebuild found none.
    const TXmlErrorLocation& StyleSheetErrorLocation() const { return m_styleSheetErrorLocation; }

    // --- Fonts and configuration ---

    // 11 not a font, 64 missing file; a success drops the compiled style and sends a style
    // change.
    TResult LoadFont(const MString& fileName);
    TResult LoadFont(const void* data, uint64_t length, bool copyData);
    // A success sends main-data then dynamic-data change.
    TResult LoadConfigFile(const MString& fileName);
    void Abbreviate(MString& text) const;

    // --- Parts ---

    const std::shared_ptr<CFrameworkEngine>& Engine() const { return m_engine; }
    const std::shared_ptr<CFrameworkMapDataSet>& MapDataSet() const { return m_dataSet; }
    const std::shared_ptr<CMap>& Map() const { return m_map; }
    const std::shared_ptr<CMapDrawParam>& DrawParam() const { return m_drawParam; }
    const std::shared_ptr<C32BitColorBitmapGraphicsContext>& BitmapContext() const { return m_bitmapContext; }
    // What the bitmap context holds: 0 nothing to hand out again, 1 the map.
    int32_t Drawn() const { return m_drawn; }
    const std::vector<TRouteProfile>& RouteProfiles() const { return m_routeProfiles; }

    // --- Coordinates, measurement, view control and perspective (FrameworkCoords.cpp,
    // FrameworkView.cpp, FrameworkPerspective.cpp) ---
    //
    // Coordinate types are TCoordType values: 0 degrees, 1 display pixels, 2 map units of the
    // main map, 3 its projected metres. Conversions and measures go through the view: the
    // perspective context while perspective is on. Angles are degrees, except the label up
    // angle (radians). Every operation that changes the view ends with ViewChanged.

    // Converts the points in place; a failure stops at the failing point (those before it
    // are converted, it may be left in map units, those after it are untouched).
    TResult ConvertCoords(const TWritableCoordSet& points, int32_t from, int32_t to) const;
    // count doubles x0, y0, x1, y1, ...: count / 2 points; an odd last double is left alone.
    TResult ConvertCoords(double* xy, size_t count, int32_t from, int32_t to) const;
    void ConvertCoordsOrThrow(double* xy, size_t count, int32_t from, int32_t to) const;
    TResult ConvertPoint(double& x, double& y, int32_t from, int32_t to) const;
    void ConvertPointOrThrow(double& x, double& y, int32_t from, int32_t to) const;
    // The display corners (0, 0), (width, 0), (width, height), (0, height) in the type.
    TResult GetViewCorners(std::array<TPointFP, 4>& corners, int32_t coordType) const;
    // The box of the converted corners; the outputs are written only on success.
    TResult GetViewBounds(double& minX, double& minY, double& maxX, double& maxY, int32_t coordType) const;
    TResult GetViewBounds(TRectFP& bounds, int32_t coordType) const;
    // The WGS84 geodesic distance in metres; conversion failures are thrown.
    double Distance(double x1, double y1, double x2, double y2, int32_t coordType) const;
    // Geodesic area (clockwise positive, square metres) and perimeter or length (metres) of
    // the contours, as polygons when the geometry is closed, else as polylines (area 0). A
    // conversion failure returns its code with the sums reached so far.
    TResult GetAreaAndLength(const TGeometry& geometry, double& area, double& length) const;
    // The same for one contour; 15, outputs 0, for an index beyond the contours.
    TResult GetContourAreaAndLength(const TGeometry& geometry, size_t index, double& area, double& length) const;
    // The signed area of the points as a polygon and the length as a polyline; 0 when a
    // point cannot be converted.
    double Area(const TCoordSet& points, int32_t coordType) const;
    double Length(const TCoordSet& points, int32_t coordType) const;
    // The geodesic length of the recorded track in metres: the sum over its segments, each
    // taken as a polyline in degrees.
    double TrackLength() const;
    // Terrain heights in metres, -32768 where none is known; code 6 when none is known at all.
    std::vector<int32_t> GetHeights(TResult& code, const TWritableCoordSet& points, int32_t coordType) const;
    // The true scale denominator at the display centre; failures are thrown.
    double GroundScaleDenominator() const;
    // Web-map zoom levels for square tiles of the size in pixels at the current resolution.
    double ZoomLevelToScaleDenominator(double zoomLevel, int32_t tileSize) const;
    double ScaleDenominatorToZoomLevel(double scaleDenominator, int32_t tileSize) const;

    // Sizes of 0 or less become 1; the same size changes nothing and notifies nothing.
    TResult Resize(int32_t width, int32_t height);
    double ResolutionDpi() const;
    // The map keeps its size in pixels; the scale denominator follows the new pixel size.
    void SetResolutionDpi(double dotsPerInch);
    TResult SetScaleDenominator(double scaleDenominator);
    TResult SetGroundScaleDenominator(double scaleDenominator);
    // The scale limits, and the map extent as the area the view must keep showing; neither
    // moves the view until it next changes.
    TResult SetViewLimits(double minScaleDenominator, double maxScaleDenominator);
    // The scale limits and an area (any coordinate type); a failed conversion keeps the
    // previous area but sets the scale limits.
    TResult SetViewLimits(double minScaleDenominator, double maxScaleDenominator, const TGeometry& area);
    // Absolute rotation about the display centre or a point; 15 for an angle not finite.
    TResult SetRotation(double degrees);
    TResult SetRotationAt(double degrees, double x, double y, int32_t coordType);
    double Rotation() const;
    TResult Rotate(double degrees);
    TResult RotateAt(double degrees, double x, double y, int32_t coordType);
    // A factor above 1 zooms in; the scale stays within the limits.
    TResult Zoom(double factor);
    TResult ZoomAt(double factor, double x, double y, int32_t coordType);
    // Rotates by the angle and zooms by the factor about the point. 13, the view unchanged,
    // when the angle, the factor or the point is not finite, or the old or the new view centre
    // has no degrees.
    TResult ZoomAndRotateAt(double degrees, double factor, double x, double y, int32_t coordType);
    // Moves the view dx pixels to the right and dy down: the content moves the other way.
    TResult Pan(int32_t dx, int32_t dy);
    // The map point shown at the first display point comes to the second.
    TResult Pan(const TPoint& from, const TPoint& to);
    // The map point given by (x1, y1) comes to lie at the place given by (x2, y2).
    TResult Pan(double x1, double y1, int32_t coordType1, double x2, double y2, int32_t coordType2);
    TResult SetViewCenter(double x, double y, int32_t coordType);
    // Shows the area with a margin in pixels, not beyond the minimum scale; an empty area
    // changes nothing.
    TResult SetView(const TGeometry& area, int32_t margin, int32_t minScaleDenominator);
    TResult SetView(double minX, double minY, double maxX, double maxY, int32_t coordType, int32_t margin,
                    int32_t minScaleDenominator);
    // Shows the objects' contours; null objects and objects without points are skipped.
    TResult SetView(const CMapObject* const* objects, size_t count, int32_t margin, int32_t minScaleDenominator);
    TResult SetView(const CMapObject& object, int32_t margin, int32_t minScaleDenominator);
    TResult SetView(const std::vector<std::unique_ptr<CMapObject>>& objects, int32_t margin,
                    int32_t minScaleDenominator);
    TResult ViewWholeMap();
    // Labels stand upright along (sin a, cos a); a vector is stored normalised, (0, 0) as (0, 1).
    void SetLabelUpAngle(double radians);
    void SetLabelUpVector(const TPoint2<double>& vector);
    TPoint2<double> LabelUpVector() const;
    // Map units to display pixels, through the tilted view while perspective is on.
    TTransform3D GetMapTransform3D() const;
    // Size, centre in degrees (NaN when the display centre cannot be converted), scale,
    // rotation and perspective.
    TViewState GetViewState() const;
    TResult SetViewState(const TViewState& state);
    // Clears the drawn flag, keeps the view inside the view limits and notifies a view change.
    void ViewChanged();
    // The same, sending all six framework notifications, the view change first.
    void InvalidateAndNotifyAll();
    // Keeps the view-limit area on the display: fits the view to it when the whole area
    // would fit, else pans to close gaps at the edges. Notifies nothing.
    void ApplyViewLimits();

    // Perspective on or off; the same value changes nothing.
    void SetPerspective(bool on);
    // Perspective on with these settings: the camera is built anew.
    void SetPerspective(const TPerspectiveParam& param);
    bool Perspective() const { return m_perspective; }
    const TPerspectiveParam& PerspectiveParam() const { return m_perspectiveParam; }
    // The camera for a display of that size from the settings; applies an explicit azimuth
    // (rotation) and position (pan) once.
    void BuildPerspectiveView(TPerspectiveView& view, int32_t width, int32_t height);
    // The perspective context while perspective is on, else null.
    const CPerspectiveGraphicsContext* ViewPerspective() const;

private:
    // A new perspective context over the bitmap context from the settings.
    std::unique_ptr<CPerspectiveGraphicsContext> MakePerspectiveContext(C32BitColorBitmapGraphicsContext& target);
    // The point in flat display pixels (no perspective), through the view.
    TPointFP ToFlatDisplay(double x, double y, int32_t coordType) const;

    TPerspectiveParam m_perspectiveParam;
    std::unique_ptr<CPerspectiveGraphicsContext> m_perspectiveContext;
    // Map units, closed; no area limit while the first contour is empty.
    TGeometry m_viewLimitArea;

public:

    // --- Navigator (FrameworkNavigator.cpp) ---

    /*
    Starts making the navigator on a background thread, over a copy of the framework's maps,
    unless the framework has one. A creation already pending is not waited for: it is parked
    in a slot shared by the process (releasing the one parked there before), so neither this
    call nor the destructor waits for it. Returns the copy's code; a navigator that cannot be
    made reports its code from EnsureNavigator.
    */
    TResult CreateNavigatorInBackground();
    // The navigator: the one made in the background (waited for), else one made now for the
    // framework's map, installed with the framework as its observer, its route profiles and
    // locale. Throws the code of a navigator that cannot be made (6 without route data).
    CNavigator& EnsureNavigator();
    // The route profiles stored with the route data the navigator would use.
    const std::vector<TRouteProfile>& StoredRouteProfiles() const { return m_storedRouteProfiles; }
    // The locale (language code) in which the navigator and the framework's legends word
    // instructions; empty for the default. Null sets it empty.
    std::string Locale() const { return m_locale; }
    void SetLocale(const char* locale);

    // --- Routing, route display and route output (FrameworkRouting.cpp,
    // FrameworkRouteDisplay.cpp) ---
    //
    // Points given in a coordinate type are converted through the view to map units and
    // rounded half away from zero. Routes returned are the caller's.

    // Called on the route worker's thread with the code and the route (null unless 0).
    using TRouteCallback = std::function<void(TResult code, std::unique_ptr<CRoute> route)>;
    // Time (whole seconds) and distance (metres) for start i and end j at 2 (i x ends + j);
    // 4294967295 in both when the end cannot be reached.
    struct TTimeAndDistanceMatrix
    {
        uint64_t StartCount = 0;
        uint64_t EndCount = 0;
        std::vector<uint32_t> Values;
    };

    // Makes the navigator the framework's: its map, observer, parameters, route profiles
    // (route i for profile i) and locale.
    void InstallNavigator(std::unique_ptr<CNavigator> navigator);
    // Stores the type; drops the navigator unless its router is of this type (type 0 always
    // drops it) and gives up a pending creation. With no navigator and type 0 nothing more.
    void SetRouterType(int32_t type);
    void SetUseStoredRouteData(bool use);
    // The type of the navigator's router (1 to 4), or 0 without a navigator.
    int32_t ActiveRouterType() const;
    // 7 when the route data stores profiles.
    TResult SetMainProfile(const TRouteProfile& profile);
    TResult AddProfile(const TRouteProfile& profile);
    // 15 for an index not below the number of stored profiles.
    TResult SelectStoredProfile(uint64_t index);
    // 28 without a navigator, 6 for an index out of range or an empty route.
    TResult SelectRoute(uint64_t index);
    void ClearTurnInstructions();
    // The waypoints as route points: a match value of 0 takes the framework's default
    // (normalised); a heading vector (x east, y north) becomes a map vector of length 1024.
    std::vector<TRoutePoint> ConvertWaypoints(const TRouteWaypointSet& waypoints) const;
    std::unique_ptr<CRoute> CreateRoute(TResult& code, const TRouteProfile& profile, const TCoordSet& points,
                                        int32_t coordType);
    std::unique_ptr<CRoute> CreateRoute(TResult& code, const TRouteProfile& profile,
                                        const TRouteWaypointSet& waypoints);
    std::unique_ptr<CRoute> CreateBestRoute(TResult& code, const TRouteProfile& profile, const TCoordSet& points,
                                            int32_t coordType, bool startFixed, bool endFixed, uint64_t iterations);
    std::unique_ptr<CRoute> CreateBestRoute(TResult& code, const TRouteProfile& profile,
                                            const TRouteWaypointSet& waypoints, bool startFixed, bool endFixed,
                                            uint64_t iterations);
    std::unique_ptr<CRoute> CreateRouteFromWaypoints(TResult& code, bool bestOrder, const TRouteProfile& profile,
                                                     const TRouteWaypointSet& waypoints, bool startFixed,
                                                     bool endFixed, uint64_t iterations);
    std::unique_ptr<CRoute> CreateRouteFromRoutePoints(TResult& code, bool bestOrder, const TRouteProfile& profile,
                                                       const std::vector<TRoutePoint>& points, bool startFixed,
                                                       bool endFixed, uint64_t iterations);
    /*
    A route read from a file (text not beginning with "<") or from the XML text itself: GPX
    made into a route with the profile, else route XML (which carries its own profile). The
    navigator's routes do not change. 15 for an empty text, the readers' codes otherwise;
    null on a failure.
    */
    std::unique_ptr<CRoute> CreateRouteFromXml(TResult& code, const TRouteProfile& profile, const MString& text);
    // Queue a route on the route worker (made at the first request); the callback is always
    // called with the outcome, on the worker's thread, in the order of the requests. With
    // discard the requests still waiting go first, unanswered.
    TResult CreateRouteAsync(TRouteCallback callback, const TRouteProfile& profile,
                             const TRouteWaypointSet& waypoints, bool discard);
    TResult CreateBestRouteAsync(TRouteCallback callback, const TRouteProfile& profile,
                                 const TRouteWaypointSet& waypoints, bool startFixed, bool endFixed,
                                 uint64_t iterations, bool discard);
    // Queries of the navigator; null, 0 or (0, 0) without one.
    const CRoute* CurrentRoute() const;
    const CRoute* Route(uint64_t index) const;
    uint64_t RouteCount() const;
    TPoint RouteStart() const;
    TPoint RouteEnd() const;
    TRouteCreationStatistics RouteCreationStatistics() const { return m_routeCreationStatistics; }
    // The area reachable within range (seconds when time, else metres); the result is a
    // closed geometry in map units, one empty contour on failure; 15 for range <= 0.
    TGeometry Range(TResult& code, const TRouteProfile* profile, double x, double y, int32_t coordType,
                    double range, bool time);
    void TimeAndDistanceMatrix(TTimeAndDistanceMatrix& result, TResult& code, const std::vector<TPointFP>& starts,
                               const std::vector<TPointFP>& ends, int32_t coordType);
    // The router's connectivity class of the point (1 large network, 2 small, 3 no road);
    // 0 on failure.
    int32_t ProbeConnectivity(TResult& code, const TPointFP& point, int32_t coordType);

    // Replaces the objects showing the navigator's routes in the default writable map:
    // start, end, one line per route (at most 16) and the intermediate waypoints. 28 when
    // showing without a current route.
    TResult DisplayRoute(bool show);
    // Puts the position and direction objects at the point (map units); a zero vector keeps
    // the last direction shown. Throws.
    void ShowRoutePosition(const TPoint& point, const TPoint& vector);
    TResult DeleteRoutes();
    TResult ViewRoute(uint64_t index, int32_t margin, int32_t minScaleDenominator);
    // File type KFileTypeRouteXml or KFileTypeGpx; 7 for any other type.
    TResult WriteRoute(const CRoute& route, const MString& fileName, int32_t fileType);
    TResult WriteRouteToString(const CRoute& route, std::string& text, int32_t fileType);
    CString InstructionsAsText(const CRoute& route);
    // True unless the locale is exactly "en", "en_GB" or "en_US".
    bool LocaleIsMetric() const;
    void AppendDistanceText(CString& text, double metres, bool metric, bool abbreviate) const;
    void AppendTimeText(CString& text, double seconds) const;
    CString DistanceToString(double metres, bool metric, bool abbreviate) const;
    CString TimeToString(double seconds) const;

private:
    // Hands the navigator parameters to the navigator, when there is one.
    void PushNavigatorParam();
    TLocationMatchParam m_defaultLocationMatch;
    TNavigatorParam m_navigatorParam;
    TResult CreateBestRouteAsync(TRouteCallback callback, const TRouteProfile& profile,
                                 const TRouteWaypointSet& waypoints, bool startFixed, bool endFixed,
                                 uint64_t iterations, bool discard, bool bestOrder);
    TRouteCreationStatistics m_routeCreationStatistics;
    std::vector<uint64_t> m_routeDisplayIds;
    uint64_t m_routePositionId = 0;
    uint64_t m_routeVectorId = 0;

public:

    // --- Traffic messages (FrameworkTrafficMessages.cpp) ---
    //
    // Each writes a "GaldrimonTrafficMessage" document (framework/exchange/TrafficMessage.h),
    // the location as OpenLR XML, and returns the code of a failure, notifying no observer.

    TResult WriteTrafficMessageAsXml(MOutputStream& output, const TTrafficInfo& info, const TLocationRef& location);
    TResult WriteLineTrafficMessageAsXml(MOutputStream& output, const TTrafficInfo& info, const MString& id,
                                         const CRoute& route);
    TResult WriteClosedLineTrafficMessageAsXml(MOutputStream& output, const TTrafficInfo& info, const MString& id,
                                               const CRoute& route);

    // --- Navigation (FrameworkNavigation.cpp) ---
    //
    // Starting a trip turns navigation on and clears the turns; each fix goes to the
    // navigator, and the view then follows the vehicle as the follow mode asks (1 position,
    // 2 heading, 4 speed). Queries without a navigator give 51 (LastFix, CurrentPosition),
    // null or 0.

    // A trip through the waypoints (converted to map units; a heading vector is taken as the
    // direction from the point to the point plus the vector); the navigator's routing codes
    // (59, 60, 61, 28 ...).
    TResult StartNavigation(const TRouteWaypointSet& waypoints);
    // Through the points in the coordinate type, without headings.
    TResult StartNavigation(const TCoordSet& points, int32_t coordType);
    // Between two points, each in its own coordinate type.
    TResult StartNavigation(double startX, double startY, int32_t startType, double endX, double endY,
                            int32_t endType);
    // Installs a copy of the route: with replace the only route, its waypoints taken from it;
    // else an alternative with the trip's start and end.
    TResult UseRoute(const CRoute& route, bool replace);
    // The same for a route read from a GPX or route XML file name or document text.
    TResult ReadRoute(const MString& text, bool replace);
    // 28 without a navigator; else the waypoints reversed and every route remade.
    TResult ReverseRoutes();
    // Turns navigation off and clears the turns and the state; the routes stay.
    void EndNavigation();
    // Uses a fix; a fix the navigator does not accept changes nothing.
    TResult Navigate(const TNavigationData& fix);
    TResult SetFollowMode(uint32_t mode);
    uint32_t FollowMode() const { return m_followMode; }
    // The road nearest the fix's position (its course as heading when it has one), shown as
    // FindNearestRoad shows it; 15 for a fix without a position. The road goes into the
    // record when one is given.
    TResult FindNearestRoadToFix(const TNavigationData& fix, TNearestRoadInfo* info);
    // The last fix and its heading in degrees on the map (0 without a course).
    TResult LastFix(TNavigationData& fix, double& heading) const;
    // The last fix's position in the coordinate type; 6 before any fix.
    TResult CurrentPosition(double& x, double& y, int32_t coordType) const;
    const TRouteSegment* CurrentSegment() const;
    const TRouteSegment* NextSegment() const;
    double TimeToDestination() const;
    // The text of the turn-instruction notice, while its legend exists.
    void SetInstructionNoticeText(const MString& text);
    CString InstructionNoticeText() const;
    // Recording of the accepted fixes into the track: a new segment is started when the
    // last one holds points.
    void StartTracking();
    void EndTracking() { m_tracking = false; }
    bool Tracking() const { return m_tracking; }

private:
    void ClearTurns();
    // Clears the turns, installs a route with the navigator, takes the routes' profiles as the
    // framework's and turns navigation on.
    TResult InstallRouteWith(const std::function<void(CNavigator&)>& install);
    // Drops the navigator when the set of maps changes.
    void DropNavigator();
    bool m_tracking = false;

public:
    // --- Traffic information and nearby-object warnings (FrameworkTraffic.cpp) ---
    //
    // Each piece of traffic information is shown as an object in layer "traffic" of the
    // default writable map; the identifier (in and out, 0 for a new one) names the object
    // and the information at once. Geometries may be in any coordinate type. Codes: 15 for a
    // geometry that does not fit, 7 for what cannot be represented (a speed from 255 on, an
    // orientation against or along both directions, point locations, a type outside 0..7,
    // a router without dynamic routing), 6 with no road near a line's first point, and the
    // path search's codes. When the router refuses the information the object is deleted.

    TResult AddTrafficInfo(uint64_t& id, const TTrafficInfo& info, const TLocationRef& location);
    // The roads along the line (one contour, at least two points); integer attribute 0x200
    // (first road one-way both ways) or 0x100, ORed with the speed held within 0..255.
    TResult AddLineTrafficInfo(uint64_t& id, const TGeometry& line, double speed, uint32_t vehicleTypes);
    // The area bounded by the roads along the ring (one contour, at least three points).
    TResult AddClosedLineTrafficInfo(uint64_t& id, const TGeometry& ring, double speed, uint32_t vehicleTypes);
    // The roads inside the closed polygon.
    TResult AddPolygonTrafficInfo(uint64_t& id, const TGeometry& polygon, double speed, uint32_t vehicleTypes);
    // Closed to every vehicle.
    TResult AddForbiddenArea(uint64_t& id, const TGeometry& polygon);
    // Deletes the objects and the information of the identifier.
    TResult DeleteTrafficInfo(uint64_t id);
    // Forgets all the navigator's information; the "traffic" objects stay.
    void ClearTrafficInfo();
    // Whether routes take the information into account; returns the previous setting.
    // Throws when no navigator can be made.
    bool EnableTrafficInfo(bool enable);
    // (speed limit km/h, restriction) traffic puts on the road at the point for the vehicle
    // types: (255, 0) without a navigator or on a failure.
    std::pair<double, double> DynamicInfoNearPoint(double x, double y, int32_t coordType, uint32_t vehicleTypes);

    // Warning queries of the navigator; the objects found are shown as copies in layer
    // "nearby" of the default writable map ("_warning=1" for a vehicle restriction).
    int32_t AddNearbyObjectWarning(TResult& code, int32_t key, const MString& layers, const MString& condition,
                                   double distance, uint64_t maxCount);
    int32_t AddVehicleRestrictionWarning(TResult& code, double distance, uint64_t maxCount);
    bool DeleteNearbyObjectWarning(int32_t key);
    bool ClearNearbyObjectWarnings();
    // Replaces the "nearby" objects by copies of the navigator's found objects.
    void UpdateWarningObjects();
    const std::vector<uint64_t>& WarningObjectIds() const { return m_warningObjectIds; }

private:
    // The navigator when one exists, else null.
    CNavigator* ExistingNavigator() const;
    std::vector<uint64_t> m_warningObjectIds;

public:
    // --- Drawing, notices, tiles and images, inserted objects, the track, editing ---
    //
    // The drawn flag (Drawn) says what the bitmap context holds: 0 nothing to hand out again,
    // 1 the map (DrawMap), 2 the labels of the default writable map (DrawWritableMapLabelBitmap),
    // 3 the labels (DrawLabelBitmap). Each of these draws only when the flag is not its own;
    // the bitmap they return is the context's, owned by the framework.
    CBitmap* DrawMap(TResult& code, bool* redrawn = nullptr);
    CBitmap* DrawLabelBitmap(TResult& code, bool* redrawn = nullptr);
    CBitmap* DrawWritableMapLabelBitmap(TResult& code, bool* redrawn = nullptr);
    // Draws the labels, handing them to the sink when one is given (the picture keeps its
    // pixels), else into the cleared context; the style is compiled for styleScale (0: the
    // view's own scale). Not cached: the drawn flag is cleared.
    TResult DrawLabels(MLabelSink* sink, double styleScale);
    // The style compiled for the scale denominator; the view is left as it was. Throws.
    std::shared_ptr<CMapStyle> StyleForScale(double scale);
    // The background flag; returns the previous value.
    bool SetDrawFlag(bool on);
    void SetDefaultWritableMapShown(bool shown);
    TResult SetMapShown(int32_t handle, bool shown);
    void SetLayerShown(const MString& layer, bool shown);
    bool LayerShown(const MString& layer) const;

    // Notices over the map. None of them clears the drawn flag.
    void EnableLegend(bool on);
    void EnableScaleBar(bool on);
    void EnableTurnInstructions(bool on);
    void SetLegend(const CLegend& legend, double width, const std::string& widthUnit,
                   const TNoticePlacement& placement);
    // A null legend removes the legend notice.
    void SetLegend(std::unique_ptr<CLegend> legend, double width, const std::string& widthUnit,
                   const TNoticePlacement& placement);
    void SetScaleBar(bool metric, double width, const std::string& widthUnit, const TNoticePlacement& placement);
    // The turn-instruction legend made by SetTurnInstructions, while it is shown.
    std::shared_ptr<CLegend> TurnInstructionLegend() const { return m_turnInstructionLegend.lock(); }
    TResult SetTurnInstructions(bool metric, bool picture, double width, const std::string& widthUnit,
                                const TNoticePlacement& placement, double textSize, const std::string& textSizeUnit);
    // An empty text removes the copyright notice.
    void SetCopyright(const MString& text);
    void SetDefaultCopyright();
    void SetNoticesDrawnWithMap(bool on);
    // True while any notice is held, enabled or not.
    bool HasNotices() const;
    // The enabled notices drawn apart from the map (they are no longer drawn with it):
    // into the context at their display position less the offset, or into one new bitmap
    // with its display rectangle (null when nothing shows).
    void DrawNotices(CGraphicsContext& context, const TPoint& offset);
    std::unique_ptr<CBitmap> NoticeBitmap(TRect& rect);

    // Night mode; both return the previous state or colour.
    bool SetNightMode(bool on);
    TColor SetNightModeColor(TColor color);
    TColor NightModeColor() const;
    TColor OutlineColor();
    TFont Font(const TFontSpec& fontSpec) const;

    // Tiles and pictures of areas, drawn by a tile server kept while the tile size (the
    // larger of width and height) and magnification stay; the bitmaps are the caller's.
    void EnsureTileServer(int32_t width, int32_t height);
    const std::shared_ptr<CTileServer>& TileServer() const { return m_tileServer; }
    // The magnification of tile servers made from now on, 0, 1 or 2; a larger value is
    // ignored. Returns the previous value.
    uint32_t SetTileMagnification(uint32_t magnification);
    int32_t TileMagnification() const { return m_tileMagnification; }
    std::unique_ptr<CBitmap> DrawTile(TResult& code, int32_t tileSize, int32_t zoom, int32_t x, int32_t y,
                                      const TTileDrawOptions* options = nullptr);
    // The tile drawn into a bitmap of the caller's, whose pixel memory is used again when it
    // already is a 32-bit bitmap of the tile size (CTileServer::DrawTile into a bitmap): a
    // caller that passes the same bitmap for tile after tile makes no new pixel memory.
    // Returns 0 or the code DrawTile gives; after a failure the bitmap's pixels are undefined.
    TResult DrawTile(CBitmap& tile, int32_t tileSize, int32_t zoom, int32_t x, int32_t y,
                     const TTileDrawOptions* options = nullptr);
    std::unique_ptr<CBitmap> DrawTileByQuadKey(TResult& code, int32_t tileSize, const std::string& quadKey,
                                               const TTileDrawOptions* options = nullptr);
    // The area between two opposite corners of the coordinate type.
    std::unique_ptr<CBitmap> DrawArea(TResult& code, int32_t width, int32_t height, double minX, double minY,
                                      double maxX, double maxY, int32_t coordType,
                                      const TTileDrawOptions* options = nullptr);
    // The map as DrawMap gives it, as a PNG file (KImageTypePng; other types give 7).
    TResult WriteMapImage(const MString& fileName, int32_t imageType, bool palette);
    // A PNG or JPEG image as the icon of that id (11 for other data).
    TResult LoadIcon(const MString& fileName, const MString& id, const TPoint& hotSpot, const TPoint& secondPoint);
    void UnloadIcon(const MString& id);
    // Throws; a parse failure fills the location when given.
    std::unique_ptr<CBitmap> CreateBitmapFromSvg(MInputStream& stream, TXmlErrorLocation* errorLocation,
                                                 int32_t size) const;
    std::unique_ptr<C32BitColorBitmapGraphicsContext> CreateBitmapContext(int32_t width, int32_t height) const;

    // Objects of writable maps (handle 0: the default writable map). Identifiers 0 ask for
    // a new one, written back. Coordinates are converted to map units and rounded. A
    // success clears the drawn flag and sends a dynamic-data change.
    TResult InsertMapObject(int32_t handle, const MString& layer, const TGeometry& geometry,
                            const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id, bool replace);
    void InsertMapObjectOrThrow(int32_t handle, const MString& layer, const MPath& path,
                                const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id,
                                bool replace);
    TResult InsertPointObject(int32_t handle, const MString& layer, double x, double y, int32_t coordType,
                              const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id, bool replace);
    // A point in layer "pushpin" of the default writable map, with "_color" (when the
    // colour is not empty) and "_iconText" (when the character is not 0).
    TResult InsertPushPin(double x, double y, int32_t coordType, const MString& stringAttributes,
                          const MString& color, uint32_t iconCharacter, uint64_t& id);
    TResult InsertCircle(int32_t handle, const MString& layer, double x, double y, int32_t centreType, double radius,
                         int32_t radiusType, const MString& stringAttributes, uint32_t integerAttribute,
                         uint64_t& id, bool replace);
    TResult InsertEnvelope(int32_t handle, const MString& layer, const TGeometry& geometry, double radius,
                           int32_t radiusType, const MString& stringAttributes, uint32_t integerAttribute,
                           uint64_t& id, bool replace);
    // A copy with "_copied_from_layer" set to the object's layer and the further
    // attributes (NUL-separated key=value entries) appended; with a radius above 0 the
    // polygon round it at that distance.
    TResult CopyMapObject(int32_t handle, const MString& layer, const CMapObject& object, double radius,
                          int32_t radiusType, uint64_t& id, bool replace, const MString& furtherAttributes,
                          const uint32_t* integerAttribute = nullptr);
    // Notifies only when something went.
    TResult DeleteObjectRange(int32_t handle, uint64_t first, uint64_t last, uint64_t& deleted,
                              const MString& condition);
    void NotifyDynamicDataChange();
    // The integer outline in map units that an insertion stores: closed geometries stay
    // closed, and rings given in display pixels are reversed to keep their turning sense.
    COutline OutlineFromGeometry(const TGeometry& geometry) const;
    COutline OutlineFromTrack() const;

    // The recorded track (degrees, open) and the line showing it in layer "track".
    TTrackSegments& Track() { return m_track; }
    void UpdateTrackObject();
    TResult DisplayTrack(bool display);
    void ClearTrack();
    uint64_t TrackObjectId() const { return m_trackObjectId; }
    TResult WriteTrackAsGpx(const MString& fileName) const;
    TResult GetTrackAsGpx(std::string& text) const;

    // Editing a line or polygon of the default writable map (see CMapObjectEditor); points
    // are display pixels. A framework copy has no editor: its edits give 6.
    TResult EditNewLineObject(double x, double y);
    TResult EditNewPolygonObject(double x, double y);
    TResult EditAddPoint();
    TResult EditMoveCurrentPoint(double x, double y);
    TResult EditDeleteCurrentPoint();
    TResult EditSetIntAttribute(uint32_t value);
    TResult EditSetStringAttribute(const MString& key, const MString& value);
    TResult EditInsertObject(const MString& layer, uint64_t& id, bool replace);
    TResult EditDeleteObject();
    TResult EditSelectNearestObject(double x, double y, double radiusMillimetres);
    TResult EditObjectAreaAndLength(double& area, double& length);
    TResult EditSetWritableMap(int32_t handle);
    const CMapObjectEditor* Editor() const { return m_editor.get(); }

    // --- Finding objects and addresses (FrameworkFind.cpp, FrameworkAddress.cpp) ---
    //
    // Every operation empties its result first; a failure leaves it empty and gives the
    // code (a condition that does not compile 10, ...). Geometries in display pixels are
    // taken through the view.

    using TFoundObjects = std::vector<std::unique_ptr<CMapObject>>;
    // Called on the find worker's thread with the objects found, owned by the callback;
    // a search that failed answers with an empty vector.
    using TFindCallback = std::function<void(std::unique_ptr<TFoundObjects> objects)>;
    using TFindGroupsCallback = std::function<void(std::unique_ptr<std::vector<TMapObjectGroup>> groups)>;

    TResult Find(TFoundObjects& objects, const TObjectQuery& query);
    TResult FindGroups(std::vector<TMapObjectGroup>& groups, const TObjectQuery& query);
    // The closed rectangle with corners (x0, y0), (x0, y1), (x1, y1), (x1, y0) as clip area.
    TResult FindInRect(TFoundObjects& objects, uint64_t maxCount, const MString& layers, double x0, double y0,
                       double x1, double y1, int32_t coordType);
    TResult FindText(TFoundObjects& objects, uint64_t maxCount, const MString& text, TStringMatchMethod method,
                     const MString& layers, const MString& attributes);
    // The objects drawn at the display point (rounded half away from zero) within the
    // radius (rounded up), in pixels.
    TResult FindAtDisplayPoint(TFoundObjects& objects, uint64_t maxCount, double x, double y, double radius);
    TResult FindPointObjectsNear(TFoundObjects& objects, const TGeometry& geometry,
                                 const TObjectQuery* queryTemplate = nullptr);
    TResult FindPolygonsContaining(TFoundObjects& objects, const TGeometry& geometry,
                                   const TObjectQuery* queryTemplate = nullptr);
    // The road nearest the point (in the coordinate type) that the first route profile may
    // use, within the default location-match parameters' road distance, a road along the
    // heading (degrees; negative for none) preferred; 6 when no road is near. With show the
    // view moves the road's point to the follow offset at 1:10000 with the road's direction
    // up, and the route-position objects are put there (OnViewChange).
    TResult FindNearestRoad(TNearestRoadInfo& info, double x, double y, int32_t coordType, double heading,
                            bool show);
    // The objects of the maps in the rectangle (map units) as a drawing pass would take
    // them. Throws.
    std::shared_ptr<CMapStore> CollectDrawnObjects(std::shared_ptr<const CMapStyle> style, const TRect& mapRect,
                                                   bool drawing);
    // Queue a search on the find worker (made on first use) and return at once; the code
    // covers only the queueing. With discardWaiting the requests still waiting are dropped
    // unanswered; one already running is answered.
    TResult FindAsync(TFindCallback callback, const TObjectQuery& query, bool discardWaiting);
    // The grouping is done on the worker, with the worker's own framework.
    TResult FindGroupsAsync(TFindGroupsCallback callback, const TObjectQuery& query, bool discardWaiting);
    TResult FindAddressAsync(TFindCallback callback, int64_t maxCount, const CAddressParts& address, bool fuzzy,
                             bool discardWaiting);
    TResult QueueAddressRequest(TFindCallback callback, int64_t maxCount, const CAddressParts& address, bool fuzzy,
                                bool discardWaiting);

    // Addresses in the framework's locale.
    TResult GetAddress(CAddressParts& address, const CMapObject& object) const;
    // 6 when the address found is not useful; the parts are filled all the same.
    TResult GetAddressIfUseful(CAddressParts& address, const CMapObject& object) const;
    // With full also the places and administrative areas round the point.
    TResult GetAddressAtPoint(CAddressParts& address, double x, double y, int32_t coordType, bool full) const;
    // The full address on one line.
    TResult GetAddressText(CString& text, const CMapObject& object) const;
    // The full address on one line after the point in degrees, "(7.424600E,43.738400N)".
    TResult GetAddressTextAtPoint(CString& text, double x, double y, int32_t coordType) const;
    TResult FindAddress(TFoundObjects& objects, int64_t maxCount, const CAddressParts& address, bool fuzzy) const;
    /*
    The objects that may stand for one part of an address (TAddressPart: a street, a
    locality, a postcode ...) named by the text, at most maxCount; fuzzy allows small
    spelling differences, prefix lets the text match the start of a name. Touching stretches
    of one street come as one object.
    */
    TResult FindAddressPart(TFoundObjects& objects, int64_t maxCount, const MString& text, int32_t part,
                            bool fuzzy, bool prefix) const;
    // The step-wise search inside the area (none: everywhere).
    TResult FindAddressInArea(TFoundObjects& objects, uint64_t maxCount, const CAddressParts& address,
                              const TGeometry* area) const;
    // The buildings, amenities and address objects near a line, by house number; 15 for
    // any other object.
    TResult FindBuildingsNearStreet(TFoundObjects& objects, const CMapObject& street) const;
    // Moves each object into a group under its display text (a useful address, the text
    // match, the label or "{description}"), joins the groups of equal text and orders them
    // by the ranking key of their first object. Throws only when memory runs out.
    void GroupFoundObjects(std::vector<TMapObjectGroup>& groups, TFoundObjects& objects,
                           const TObjectQuery& query) const;

    // --- Accessors and settings (FrameworkAccessors.cpp) ---
    //
    // Small reads and settings of the framework's state. A setter that changes what the map
    // shows clears the drawn flag; the notifications each sends are said beside it.

    // Maps: the layers of all maps (each once, sorted), and the main map's copyright,
    // data-set name, PROJ parameters (empty without a projection) and whether its route
    // table was written with terrain heights (false for any map but a compiled one).
    std::vector<CString> LayerNames() const { return m_dataSet->LayerNames(); }
    CString Copyright() const;
    CString DataSetName() const;
    CString Proj4Param() const;
    bool MainMapHasRouteGradients() const;
    // The date of the program file, "yyyy-mm-dd".
    std::string BuildDate() const;

    // Style and drawing. The style-sheet entry or its text at the index, empty when out of
    // range.
    TStyleSheetData StyleSheetData(size_t index) const;
    std::string StyleSheetText(size_t index) const;
    const CVariableDictionary& StyleVariables() const;
    TBlendStyleSet BlendStyleSet() const;
    // The letter case applied with the engine's word list for title case.
    void SetCase(MString& text, TLetterCase letterCase) const;
    // The layers not drawn (an empty set hides none); sends a layer change.
    void SetHiddenLayers(const CMapDrawParam::TLayerNameSet& layers);
    // Draws a sample of an object of that kind as the style sheet draws it into the context
    // (within its clip), or with no context only tells whether a style applies; false, with
    // the code of a failure, when none does or map objects are switched off.
    bool DrawLegendSample(TResult& code, CGraphicsContext* context, int32_t type, const MString& layer,
                          uint32_t integerAttribute, const MString& stringAttributes);
    // Option bytes 2 (background only inside the map's extent), 5 (polygons extruded by their
    // heights) and 6 (set by the framework during a navigation update). Each setter returns
    // the previous value; 2 and 5 clear the drawn flag on a change, and 5 then sends a layer
    // change; 6 leaves the picture as it is.
    bool SetDrawOption2(bool on);
    bool DrawOption5() const { return m_drawParam->options[KDrawOptionExtruded] != 0; }
    bool SetDrawOption5(bool on);
    bool DrawOption6() const { return m_drawParam->options[KDrawOptionFramework] != 0; }
    bool SetDrawOption6(bool on);

    // View values: the scale denominator, the transform from map units to display 1/64
    // pixels, lengths between display pixels and projected metres, and the perspective
    // context's complete 3D transform.
    double ScaleDenominator() const;
    TTransform MapTransform() const;
    double PixelsToMeters(double pixels) const;
    double MetersToPixels(double metres) const;
    TTransform3D PerspectiveTransform() const;
    // A length in the unit ("pt", "pc", "cm", "mm", "in"; case matters; anything else is
    // pixels) as display pixels at the view's resolution.
    double DisplayPixels(double length, const char* unit) const;

    // Navigation settings. Each setter of the navigator parameters hands the whole set to the
    // navigator when there is one.
    const TNavigatorParam& NavigatorParam() const { return m_navigatorParam; }
    void SetNavigatorParam(const TNavigatorParam& param);
    void SetMinimumFixDistance(int32_t metres);
    void SetRouteDistanceTolerance(int32_t metres);
    void SetRouteTimeTolerance(int32_t seconds);
    void SetAutoReRoute(bool on);
    // Returns the previous value; turning navigation off sets the navigation state to 0 and
    // tells no observer.
    bool EnableNavigation(bool enable);
    bool NavigationEnabled() const { return m_navigatorParam.NavigationEnabled; }
    // A navigator with a current route, and navigation on.
    bool Navigating() const;
    // The matching of route points given without one of their own.
    const TLocationMatchParam& LocationMatchParam() const { return m_defaultLocationMatch; }
    void SetLocationMatchParam(const TLocationMatchParam& param) { m_defaultLocationMatch = param; }
    // The router type navigators are made with (SetRouterType); ActiveRouterType is the
    // current navigator's.
    int32_t RouterType() const { return m_routerType; }
    // Where the followed position stands, as fractions of the display size from its centre;
    // taken only when both lie in -0.5 .. 0.5.
    void SetFollowOffset(double x, double y);
    const TPointFP& FollowOffset() const { return m_followOffset; }
    // The route profile in use, or stored with the route data, at the index; null when out
    // of range.
    const TRouteProfile* RouteProfile(size_t index) const;
    size_t StoredRouteProfileCount() const { return m_storedRouteProfiles.size(); }
    const TRouteProfile* StoredRouteProfile(size_t index) const;
    // Copies of the navigator's nearby objects; none without a navigator.
    TFoundObjects NearbyObjects() const;
    // Metres from the last matched position to the end of the current route; 0 without one.
    double RemainingRouteDistance() const;
    // What the last path search of the navigator's router returned (for the turn-expanded
    // routers the number of search steps); 0 without a navigator or before its first search.
    int64_t LastPathSearchResult() const;
    bool TrackIsDisplayed() const { return m_trackDisplayed; }

    // The framework's own settings: the no-clip flag that maps opened later take (returns the
    // previous value), and the conversion of a geometry's contours in place from its
    // coordinate type to another, stopping at the first contour that fails (its code). The
    // geometry's coordinate-type field is left for the caller to set.
    bool NoClip() const { return m_noClip; }
    bool SetNoClip(bool noClip);
    TResult ConvertGeometry(TGeometry& geometry, int32_t coordType) const;

private:
    // Draws the view into the bitmap context with the draw parameters.
    void DrawView(double styleScale);
    CBitmap* DrawCached(TResult& code, bool* redrawn, int32_t flag, const std::function<void()>& draw);
    // The locale of the legends the framework makes: this framework's while it exists.
    std::function<std::string()> LegendLocaleSource() const;
    TPoint DisplayToMapPoint(double x, double y) const;
    CMapObjectEditor& RequireEditor();
    TResult Edit(const std::function<void(CMapObjectEditor&)>& operation, bool notify = true);
    void ObjectsChanged();

    std::shared_ptr<CTileServer> m_tileServer;
    int32_t m_tileMagnification = 2;
    std::weak_ptr<CLegend> m_turnInstructionLegend;
    TTrackSegments m_track = TTrackSegments(1);
    bool m_trackDisplayed = false;
    uint64_t m_trackObjectId = 0;
    std::unique_ptr<CMapObjectEditor> m_editor;

private:
    CFramework() = default;
    void Construct(const TFrameworkParam& param);
    void RemoveExpiredObservers();
    // Rebuilds the style from the list (and variables and blend styles when given); a
    // failure restores the previous inputs and is thrown.
    void ReplaceStyle(const std::vector<TStyleSheetData>& sheets, const CVariableDictionary* variables,
                      const TBlendStyleSet* blendStyles);

    // Members in the order they were made; destroyed in reverse.
    std::shared_ptr<CFrameworkEngine> m_engine;
    std::shared_ptr<CFrameworkMapDataSet> m_dataSet;
    std::shared_ptr<CMap> m_map;
    std::shared_ptr<CMapDrawParam> m_drawParam;
    std::shared_ptr<C32BitColorBitmapGraphicsContext> m_bitmapContext;
    int32_t m_drawn = 0;
    bool m_perspective = false;
    bool m_useStoredRouteData = true;
    int32_t m_routerType = 0;
    std::vector<std::weak_ptr<MFrameworkObserver>> m_observers;
    std::vector<TRouteProfile> m_storedRouteProfiles;
    TTurnInstruction m_firstTurn;
    TTurnInstruction m_secondTurn;
    TTurnInstruction m_continuationTurn;
    TNavigationState m_navigationState{};
    std::vector<TRouteProfile> m_routeProfiles;
    TPointFP m_followOffset{0, 0};
    std::string m_locale;
    // The locale as the legends the framework makes read it when they draw; shared with them
    // weakly, so a legend that outlives the framework falls back to the default.
    std::shared_ptr<std::string> m_legendLocale = std::make_shared<std::string>();
    uint32_t m_followMode = 7;
    bool m_noClip = true;
    std::unique_ptr<CFrameworkWorker> m_findWorker;
    std::unique_ptr<CFrameworkWorker> m_routeWorker;
    TXmlErrorLocation m_styleSheetErrorLocation;
    // Reads the stored route profiles of the map's route data (FrameworkNavigator.cpp).
    void ReadStoredRouteProfiles();
    // The navigator and its pending creation; shared so that this header needs neither.
    std::shared_ptr<CFrameworkNavigator> m_navigator;
};

} // namespace Galdrimon
