// CMap: a map view over a set of open map databases, drawn with a shared engine. So far it
// gives routers what they use of a map: its databases, object searches, the engine's
// abbreviations and the address at a point.
#pragma once

#include "draw/Engine.h"
#include "draw/GeodesicAreaCache.h"
#include "draw/NearestRoad.h"
#include "draw/TrackSection.h"
#include "mapdata/AddressParts.h"
#include "mapdata/Geometry.h"
#include "mapdata/MapDataBaseArray.h"
#include "geometry/MapTransform.h"
#include "geometry/Outline.h"
#include "mapdata/ObjectQuery.h"
#include "routing/RoutingMap.h"

#include <memory>
#include <vector>

// View, style inputs and compiled style.
#include "base/SaxHandler.h"
#include "base/XmlReader.h"
#include "draw/IconList.h"
#include "draw/MapDrawParam.h"
#include "draw/MapStyle.h"
#include "draw/NoticeManager.h"
#include "draw/StyleSheetData.h"
#include "draw/LabelTestContexts.h"
#include "draw/VariableDictionary.h"
#include "geometry/MapTransform.h"
#include "graphics/BlendStyle.h"
#include "graphics/ColorGraphicsContext.h"
#include "mapdata/Geometry.h"

#include <array>
#include <functional>
#include <mutex>

namespace Galdrimon
{

class CLegend;
class TRouteProfile;
class CRoute;
struct TLocationMatchParam;
class CMap;
class CPerspectiveGraphicsContext;
struct TNoticePlacement;

// The layers that night mode tints lightly, as the roads: roads, paths, the legend, and the
// layers in which the framework shows the route, its markers, the position, the recorded
// track and push pins.
inline constexpr char KLightlyTintedAtNight[] =
    "road/ path/ [legend] route route-start route-end waypoint route-position route-vector track pushpin";

// Points converted in place: x of point i at (char*)x + i x stride, likewise y.
using TCoordArray = TWritableCoordSet;

// What the handler of one style sheet works on during a compilation (CMap::CompileStyle).
// Everything is alive while the sheet is parsed.
struct TStyleSheetHandlerContext
{
    CMap& map;
    // The map's icon list; null when it is empty.
    CThreadSafeIconList* iconList;
    // The style being built.
    CMapStyle& style;
    Sax::CXmlReader& reader;
    MInputStream& stream;
    CVariableDictionary& variables;
    // The style-scale override (0: the scale denominator).
    double styleScale;
    // A validation compile: false if, scale and zoom branches are read, not skipped.
    bool validation;
    // The sheet and its index in the map's list.
    const TStyleSheetData& sheet;
    size_t sheetIndex;
};

// Makes the content handler of one style sheet; it is kept alive for that sheet's parse.
using TStyleSheetHandlerFactory =
    std::function<std::unique_ptr<Sax::MContentHandler>(const TStyleSheetHandlerContext& context)>;
struct TObjectQuery;

class CMap : public Router::MRoutingMap
{
public:
    // A map over the databases (the first decides units and driving side); a null engine
    // gets a new one.
    CMap(std::vector<std::shared_ptr<CMapDataBase>> databases, std::shared_ptr<CEngine> engine = nullptr);
    virtual ~CMap();
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;

    std::vector<CMapDataBase*> MapDataBases() const override;
    void Find(const Router::TMapQuery& query, std::vector<std::unique_ptr<CMapObject>>& objects) const override;
    const TAbbreviationDictionary* Abbreviations(const std::string& language) const override;
    // The street of the address at the point (map units); false when there is none or only
    // the description of an unnamed road.
    bool GetAddressAtPoint(const TPoint& point, CString& streetName) const override;
    /*
    The road nearest a point (map units) that the profile (null: any road of the standard
    filter) may use, within the match parameters' road distance (normalised; defaults for 0;
    distances in metres on the ground):
    a road running along the heading (degrees; negative for none) within the heading-match
    distance is preferred. Name and reference are taken in the locale's language. Throws 6
    when no road qualifies (MapNearestRoad.cpp).
    */
    TNearestRoadInfo FindNearestRoad(const std::string& locale, const TRouteProfile* profile, const TPointFP& point,
                                     double heading, const TLocationMatchParam& match) const;
    /*
    Appends the section of the line (map units) to the output when the route made for it keeps
    within 35 m (on the ground) of the line's points, marked done; otherwise its pieces, split at the middle
    of each run of points off the route and snapped to the nearest road there (within 100 m),
    none done. The section's end point itself is never read from the line. Throws 15 for an
    end index beyond the line and 6 when no road is near a split point (MapTrackSection.cpp).
    */
    void MatchTrackSection(const std::string& locale, const CRoute& route, const TRouteProfile& profile,
                           const std::vector<TPoint>& line, const TTrackSection& section,
                           std::vector<TTrackSection>& output) const;

    const std::shared_ptr<CEngine>& Engine() const { return m_engine; }

    // --- View, style inputs and compiled style (MapView.cpp, MapViewStyle.cpp) ---
    //
    // The view transform maps map units of the main map (the first database) to display
    // coordinates in 64ths of a pixel. Coordinate types (TCoordType): 0 degrees, 1 display
    // pixels, 2 map units, 3 map metres. Angles given are radians; Rotation gives degrees.
    // A perspective context may be passed wherever display points are taken: while its
    // projection is on, display points are points of the tilted view (map surface pixels
    // through its projection). A map point it cannot project throws 13; the perspective
    // scale throws 35 when the display's middle line cannot be projected.
    //
    // Threads: only SetStyleSheetsAndVariables takes the map mutex (Mutex()); every other
    // operation must be called from one thread at a time.

    // A view width x height pixels (negative sizes become 0) over the databases; the first
    // is the main map. A null engine gets a new one. Throws 15 when there is no database,
    // and what the databases throw. The view is fitted to the map extent when both sizes
    // are above 0. The constructor taking only databases makes a view of size 0 x 0.
    CMap(std::shared_ptr<CEngine> engine, std::vector<std::shared_ptr<CMapDataBase>> databases, int32_t width,
         int32_t height);
    // The same over a shared array: databases added to or removed from it later are drawn
    // and searched by this map (a map data set and its map views share one array). Throws
    // 15 for a null or empty array.
    CMap(std::shared_ptr<CEngine> engine, std::shared_ptr<CMapDataBaseArray> databases, int32_t width,
         int32_t height);
    const std::shared_ptr<CMapDataBaseArray>& MapDataBaseArray() const { return m_databases; }

    // Scale and zoom.
    void UpdateScale();
    void ZoomAndRotate(double angle, double factor, double x, double y);
    // Zooms about the display centre to the scale, held within the scale limits (a change
    // stopped at a limit is a success). A negative or NaN scale changes nothing; 0 zooms in to
    // the minimum. Unlike a zoom by a factor, a step of any size reaches its target: a zoom
    // out from 1:100 to the largest scale is a factor of 1e-7.
    void SetScaleDenominator(double scale);
    void SetPerspectiveScaleDenominator(const CPerspectiveGraphicsContext* perspective, double scale);
    void SetGroundScaleDenominator(double scale, const CPerspectiveGraphicsContext* perspective = nullptr);
    double GroundScaleDenominator(const CPerspectiveGraphicsContext* perspective = nullptr) const;
    void SetScaleLimits(double minScale, double maxScale);
    void SetPointsPerPixel(double pointsPerPixel);
    double ZoomLevelToScale(double zoom, int32_t tileSize) const;
    double ScaleToZoomLevel(double scale, int32_t tileSize) const;
    void SnapToZoomLevel(int32_t tileSize);
    double ScaleDenominator() const { return m_scale; }
    double MinScaleDenominator() const { return m_minScale; }
    double MaxScaleDenominator() const { return m_maxScale; }
    double PointsPerPixel() const { return m_pointsPerPixel; }

    // Rotation.
    void SetRotation(double angle);
    void SetRotationAt(double angle, double x, double y);
    double Rotation() const;

    // Position.
    void Pan(double x1, double y1, int32_t type1, double x2, double y2, int32_t type2,
             const CPerspectiveGraphicsContext* perspective = nullptr);
    void SetViewPosition(const TPointFP& point, int32_t type, const TPointFP& position, bool confine,
                         const CPerspectiveGraphicsContext* perspective = nullptr);
    void ViewGeometry(const TGeometry& geometry, double margin, double minScale, bool confine,
                      const CPerspectiveGraphicsContext* perspective = nullptr);
    void ViewWholeMap(const CPerspectiveGraphicsContext* perspective = nullptr);
    // Fits the view to the geometry as ViewGeometry does with margin 0, smallest scale
    // denominator 1 and no confinement, but without the scale limits of interactive zooming,
    // so that the geometry fills the display at any scale: a tile or area of the tile server
    // always shows exactly its rectangle. The limits stay as they were for later zooms.
    void ViewGeometryWithoutLimits(const TGeometry& geometry);
    void Resize(int32_t width, int32_t height, const CPerspectiveGraphicsContext* oldPerspective = nullptr,
                const CPerspectiveGraphicsContext* newPerspective = nullptr);
    void SetMapExtent(const TRectFP& extent) { m_mapExtent = extent; }
    const TRectFP& MapExtent() const { return m_mapExtent; }
    void SetLabelUpVector(const TPointFP& vector);
    const TPointFP& LabelUpVector() const { return m_labelUpVector; }

    // Queries and conversions.
    TRectFP DisplayBoundsInMapUnits(const CPerspectiveGraphicsContext* perspective = nullptr) const;
    TPointFP DisplayCentreInMapUnits(const CPerspectiveGraphicsContext* perspective = nullptr) const;
    double Distance(double x1, double y1, double x2, double y2, int32_t type,
                    const CPerspectiveGraphicsContext* perspective = nullptr) const;
    void ConvertCoords(const TCoordArray& points, int32_t from, int32_t to,
                       const CPerspectiveGraphicsContext* perspective = nullptr) const;
    // count is the number of doubles: count / 2 (x, y) pairs. The conversions throw 13 for a
    // coordinate that is NaN or infinite, given (also when from equals to) or made by the
    // conversion.
    void ConvertPoints(double* xy, size_t count, int32_t from, int32_t to,
                       const CPerspectiveGraphicsContext* perspective = nullptr) const;
    void ConvertPoint(double& x, double& y, int32_t from, int32_t to,
                      const CPerspectiveGraphicsContext* perspective = nullptr) const;
    void ConvertGeometry(TGeometry& geometry, int32_t to, const CPerspectiveGraphicsContext* perspective = nullptr) const;
    // Heights in metres at points in map units; KUnknownHeight where none is known.
    std::vector<int32_t> GetHeights(const TCoordArray& points) const;

    // The view.
    const TMapTransform& Transform() const { return m_transform; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    const std::array<double, 3>& LightVector() const { return m_lightVector; }
    const std::array<double, 3>& ExtrusionVector() const { return m_extrusionVector; }
    // The label buffer of the display size and the two test contexts over it.
    C32BitColorBitmapGraphicsContext& BitmapContext() const { return *m_bitmapContext; }
    TTestLabelGraphicsContext& LabelTestContext() const { return *m_labelTestContext; }
    TTestZGraphicsContext& ZTestContext() const { return *m_zTestContext; }
    std::mutex& Mutex() const { return m_mutex; }
    // True when the main map has a layer named "map-extent".
    bool HasMapExtentLayer() const { return m_hasMapExtentLayer; }
    // True when the main map has an object of the layer "outline" with Type=0 in the extent.
    bool HasOutlineObject() const { return m_hasOutlineObject; }

    // Shared resources.
    const std::shared_ptr<CThreadSafeIconList>& IconList() const { return m_iconList; }
    const std::shared_ptr<CNoticeManager>& NoticeManager() const { return m_noticeManager; }
    void ShareIconList(const CMap& other) { m_iconList = other.m_iconList; }
    void ShareNoticeManager(const CMap& other) { m_noticeManager = other.m_noticeManager; }

    // Icons the application gives the map by name (MapIcons.cpp), for style sheets and map
    // objects to refer to. They go to the icon list, which maps sharing it see too.
    //
    // Takes over the icon, replacing a loaded icon of the same name; nothing for null.
    void LoadIcon(std::unique_ptr<CIcon> icon);
    // Removes the loaded icon of that name; nothing when there is none.
    void UnloadIcon(const MString& name);
    // The icon standing for an object drawn in a style of the compiled style (compiled first
    // if needed; its codes are thrown): with an icon attribute, the loaded icon, else the
    // compiled style's icon, named by the object's value of it; failing that, the style's
    // own icon. Null, and color untouched, when there is none. Otherwise color is the
    // style's icon colour or the object's colour attribute ("_color" unless the style names
    // another) when that is not empty, and the icon's text is set to the object's text
    // attribute (empty without one) - on the shared icon, so later users see it.
    std::shared_ptr<CIcon> FindIconForObject(const TLayerStyle& style, const CMapObject& object, TColor& color);

    // Style inputs. SetStyleSheetsAndVariables replaces the inputs given (null: kept),
    // compiles once with every branch read to validate them, and builds the compiled style;
    // a failure is thrown (XML codes carry line and column, also written to where) and the
    // map keeps the new inputs and its previous compiled style.
    void SetStyleSheetsAndVariables(const std::vector<TStyleSheetData>* sheets, const CVariableDictionary* variables,
                                    const TBlendStyleSet* blendStyles, TXmlErrorLocation* where = nullptr);
    const std::vector<TStyleSheetData>& StyleSheets() const { return m_styleSheets; }
    const CVariableDictionary& Variables() const { return m_variables; }
    // False when the variable already has that value; otherwise sets it (an empty value
    // removes it) and drops the compiled style. Throws 15 for a name that is not an XML name.
    bool SetStyleVariable(const MString& name, const MString& value);
    bool SetStyleVariableInt(const MString& name, int32_t value);
    void SetBlendStyleSet(const TBlendStyleSet& set);
    const TBlendStyleSet& BlendStyleSet() const { return m_blendStyles; }
    const TBlendStyleSet& NightBlendStyleSet() const { return m_nightBlendStyles; }
    bool IsNightMode() const { return m_blendStyles == m_nightBlendStyles; }
    // Returns the previous state.
    bool SetNightMode(bool on);
    // Night mode: the layers KLightlyTintedAtNight names are tinted with the colour half
    // lightened and half as opaque, every other layer with the colour itself (alpha 0xBF when
    // it is opaque).
    void SetNightModeColor(TColor color);
    TColor NightModeColor() const;
    void SetStyleScale(double scale);
    double StyleScale() const { return m_styleScale; }
    /*
    A legend sample (MapLegendSample.cpp): the style that the compiled style (compiled when
    needed) gives an object described by its kind, layer and attributes (null for none), and
    with a context a picture of it in that style within the context's bounds and clip: a line
    across the middle, a filled and bordered box, or a point's icon at the centre. False, the
    style null, when param turns map objects off or no style applies; the style, when asked
    for, stays valid until the compiled style is dropped. Throws what compiling throws.
    */
    bool DrawLegendSample(const CMapDrawParam& param, CGraphicsContext* context, int32_t type, const MString& layer,
                          uint32_t integerAttribute, const CString* stringAttributes,
                          const TLayerStyle** style = nullptr);

    // The compiled style. The handler factory reads each style sheet into the style being
    // compiled; without one each sheet is read by a CStyleSheetHandler
    // (draw/StyleSheetHandler.h).
    void SetStyleSheetHandlerFactory(TStyleSheetHandlerFactory factory) { m_handlerFactory = std::move(factory); }
    const TStyleSheetHandlerFactory& StyleSheetHandlerFactory() const { return m_handlerFactory; }
    // Compiles when there is no compiled style; then takes the outline colour from a layer
    // named "outline".
    void EnsureStyle(TXmlErrorLocation* where = nullptr);
    // A new style from the sheets and variables (writing "scale", "zoom" and "night" into
    // the variables first). Throws the handlers' and the reader's codes.
    std::shared_ptr<CMapStyle> CompileStyle(TXmlErrorLocation* where, bool validation);
    // EnsureStyle, then the style (not shared, or shared).
    const CMapStyle& Style();
    std::shared_ptr<CMapStyle> SharedStyle();
    TColor OutlineColor();
    // Forgets the compiled style, and the one kept from another view; the next EnsureStyle
    // builds it again.
    void DropStyle()
    {
        m_style.reset();
        m_otherViewStyle.reset();
    }
    // The compiled style if one is kept, else null; compiles nothing.
    const std::shared_ptr<CMapStyle>& CurrentStyle() const { return m_style; }
    // Addresses of points and objects (MapAddress.cpp, AddressBuilder.h). Languages are
    // UTF-8 texts choosing the names ("" for the default names). Search and conversion
    // errors are thrown as result codes.
    //
    // The address at a point in map units: the building or address point, the street and
    // the feature that best describe the place from the objects within 250 m; with `places`
    // also the containing areas, nearby places and the postcode.
    CAddressParts GetAddressAtPoint(const TPointFP& mapPoint, const std::string& language, bool places) const;
    // The same for a point of any coordinate type: degrees, display pixels (through the view
    // transform), map units or the database's projected metres.
    CAddressParts GetAddressAtPoint(double x, double y, TCoordType coordType, const std::string& language,
                                    bool places) const;
    // The full address of an object, with the places around it.
    CAddressParts GetObjectAddress(const CMapObject& object, const std::string& language) const;
    // A quick address from the object's own attributes; `useful` tells whether it says
    // enough (TAddressBuilder::IsUseful).
    CAddressParts GetObjectAddressIfUseful(const CMapObject& object, const std::string& language, bool& useful) const;
    // The polygons that meet the geometry (condition "@=2"), and the point objects inside it
    // (condition "@=0"), searched with the template's layers (every layer without one).
    std::vector<std::unique_ptr<CMapObject>> FindPolygonsContaining(const TGeometry& geometry,
                                                                    const TObjectQuery* queryTemplate = nullptr) const;
    std::vector<std::unique_ptr<CMapObject>> FindPointObjectsNear(const TGeometry& geometry,
                                                                  const TObjectQuery* queryTemplate = nullptr) const;
    // Finding objects and addresses (MapFind.cpp). A view transform converts geometries given
    // in display pixels; without one such a geometry throws 7.
    //
    // Appends the objects that the query selects in every database of the map (owned copies;
    // FindInMapDataBaseArray), its clip and location geometries taken to map units, leaving
    // out the maps that the draw parameters hide. Throws the databases' result codes.
    void Find(std::vector<std::unique_ptr<CMapObject>>& objects, const TObjectQuery& query,
              const TMapTransform* view = nullptr, const CMapDrawParam* drawParam = nullptr) const;
    // The objects drawn at a display point (pixels): a disc of the radius (below 1 pixel
    // taken as 1, above 32767 as 32767) is marked on the label context, where it stays until
    // the next drawing pass or find, and every object of the compiled style's layers whose
    // stroke, fill or point touches it is found (CMapDrawer::FindDrawnObjects), at most
    // `maximum`, in layer order; road pieces among them are then joined. Nothing for a view
    // without size. drawParam may be null; with a perspective the objects are projected
    // through it before the test. Must not run while the
    // map draws.
    void FindAtDisplayPoint(std::vector<std::unique_ptr<CMapObject>>& objects, int32_t x, int32_t y, int32_t radius,
                            size_t maximum, const CMapDrawParam* drawParam = nullptr,
                            const CPerspectiveGraphicsContext* perspective = nullptr);
    // Ranks the objects from `start` on for the text and, with a path, their distance from it,
    // and sorts them by that key (FoundObjectOrder.h), with the point unit of the first database.
    void SortFoundObjects(std::vector<std::unique_ptr<CMapObject>>& objects, const MString& text, size_t start,
                          const MPath* path = nullptr) const;
    // Joins the pieces of roads among the objects from `start` on (MergeRoadObjects).
    void MergeRoads(std::vector<std::unique_ptr<CMapObject>>& objects, size_t start = 0) const;
    // The size in metres of one coordinate unit of the map's objects: the point unit of the
    // first database (1 without databases).
    double PointUnitSize() const;
    // A geometry as an outline in map units: map units as they stand, degrees through the
    // first database's projection, display pixels through the given view (the map's own
    // when null). With widen, an outline with no width or no height becomes the square one
    // unit wide at its minimum corner. Throws when it cannot be converted.
    COutline GeometryToMapOutline(const TGeometry& geometry, const TMapTransform* view, bool widen) const;

    // --- Notices (MapNotices.cpp) ---
    //
    // Each operation holds the notice manager's mutex for its whole duration.
    //
    // The copyright line (an empty text removes it); the default one is the copyright text
    // of the first database.
    void SetCopyright(const MString& text);
    void SetDefaultCopyright();
    // The notice of a legend (NoticeManager.h: kind 0 legend, 1 scale bar, 2 turn
    // instructions; a null legend removes it).
    void SetNotice(std::shared_ptr<CLegend> legend, double width, const std::string& unit,
                   const TNoticePlacement& placement, int32_t kind);
    // Enables or disables the legend, scale-bar or turn-instruction notice, if there is one.
    void EnableLegend(bool on);
    void EnableScaleBar(bool on);
    void EnableTurnInstructions(bool on);
    void EnableAllNotices(bool on);
    // Notices drawn by the drawing pass (true) or left to DrawNotices and NoticeBitmap.
    void SetNoticesDrawnWithMap(bool on);
    // Draws every enabled notice not drawn with the map into the context, at its position
    // less the offset. Throws what drawing the notices throws.
    void DrawNotices(CGraphicsContext& context, const TPoint& offset);
    // Those notices composed into one new bitmap, with the display position of its top left;
    // no bitmap and (0, 0) when none of them shows on the display.
    std::pair<std::unique_ptr<CBitmap>, TPoint> NoticeBitmap();
    // True when the notice manager holds more than one notice (read without its mutex).
    bool HasSeveralNotices() const;

    // --- Drawing (MapDraw.cpp, with CMapDrawer) ---

    // Draws the whole view into the target: background, objects and (once placement exists)
    // labels. The first form sets the style scale first (0: the scale denominator; a change
    // drops the compiled style). param may be null (every option at its default). Throws
    // what collecting, compiling and drawing throw (13 for a background corner that cannot
    // be placed); the target keeps what was drawn. Takes no lock: the map must not change
    // during the call.
    void Draw(CGraphicsContext& target, const CMapDrawParam* param, double styleScale);
    void Draw(CGraphicsContext& target, const CMapDrawParam* param);
    // Compiles the style as it would be at another scale denominator and style scale, under
    // the map mutex, and leaves the view, the scales and the compiled style as they were,
    // also when compiling fails (its code is thrown on). With a perspective context the scale
    // is the perspective scale (SetPerspectiveScaleDenominator; 35 when it fails).
    void StyleAtScale(std::shared_ptr<CMapStyle>& result, const CPerspectiveGraphicsContext* perspective,
                      double scale, double styleScale, TXmlErrorLocation* where = nullptr);

private:
    // The address at a point from the objects of a square of twice searchMetres; with
    // streetCertain, whether its street is the one the standard square gives.
    CAddressParts AddressAtPoint(const TPointFP& mapPoint, const std::string& language, bool places,
                                 double searchMetres, bool* streetCertain) const;

    std::shared_ptr<CMapDataBaseArray> m_databases;
    std::shared_ptr<CEngine> m_engine;
    // The areas of the objects address searches measured (a bounded number).
    CGeodesicAreaCache m_areaCache;

    // View, style inputs and compiled style.
    CMapDataBase& MainMap() const { return *m_databases->front(); }
    void Construct(int32_t width, int32_t height);
    void MakeGraphicsContexts();
    TPointFP ToMapUnits(const TPointFP& point, int32_t type, const CPerspectiveGraphicsContext* perspective) const;
    static const TPointFP& RequireFinite(const TPointFP& point);
    TPointFP FromMapUnits(const TPointFP& point, int32_t type, const CPerspectiveGraphicsContext* perspective) const;
    void TranslateMap(const TPointFP& offset);
    TPointFP ClampToExtent(const TPointFP& point) const;

    std::shared_ptr<CThreadSafeIconList> m_iconList;
    std::shared_ptr<CNoticeManager> m_noticeManager;
    // What a compiled style depends on beside the sheets, variables and blend styles, all of
    // which drop it when they change: the same views compile to the same styles.
    struct TStyleView
    {
        double scale = 0;
        double styleScale = 0;
        double pointsPerPixel = 0;
        double pixelsPerUnit = 0;
        double pixelInMapUnits = 0;
        int32_t shift = 0;
        size_t iconCount = 0;
        bool SameAs(const TStyleView& other) const;
    };
    TStyleView CurrentStyleView() const;
    // A change of scale sets the compiled style aside rather than dropping it, so that a
    // view coming back to the same scale and transform (a tile server zooming every tile
    // through a fixed scale and back) uses it again without compiling the sheets.
    void SetStyleAside();

    std::shared_ptr<CMapStyle> m_style;
    TStyleView m_styleView;
    std::shared_ptr<CMapStyle> m_otherViewStyle;
    TStyleView m_otherStyleView;
    std::vector<TStyleSheetData> m_styleSheets;
    double m_scale = 0;
    double m_styleScale = 0;
    CVariableDictionary m_variables;
    TBlendStyleSet m_blendStyles;
    TBlendStyleSet m_nightBlendStyles;
    TMapTransform m_transform{0};
    int32_t m_width = 0;
    int32_t m_height = 0;
    TRectFP m_mapExtent;
    std::unique_ptr<C32BitColorBitmapGraphicsContext> m_bitmapContext;
    std::unique_ptr<TTestLabelGraphicsContext> m_labelTestContext;
    std::unique_ptr<TTestZGraphicsContext> m_zTestContext;
    double m_pointsPerPixel = 0.5;
    double m_minScale = 100;
    double m_maxScale = 1000000000;
    TColor m_outlineColor{0xFFFFFFFF};
    bool m_hasMapExtentLayer = false;
    bool m_hasOutlineObject = false;
    TPointFP m_labelUpVector{0, 1};
    std::array<double, 3> m_lightVector{-0.5773502691896258, 0.5773502691896258, 0.5773502691896258};
    std::array<double, 3> m_extrusionVector{0, 0.24253562503633297, 0.9701425001453319};
    mutable std::mutex m_mutex;
    TStyleSheetHandlerFactory m_handlerFactory;
};

} // namespace Galdrimon
