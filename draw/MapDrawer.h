// CMapDrawer: one drawing pass of a map view. Made for one call of CMap::Draw (or, with
// drawing off, for finding drawn objects), it collects the visible objects of every map
// database into a CMapStore, draws the background and then the objects layer by layer in
// style order, run by run (runs end at stratum layers), and is destroyed when the pass ends
// or fails.
//
// Drawing order within a run: every stratum (level) completely before the next; within a
// stratum the layers of one layer group together: polygons and raster arrays of each layer
// and sub-style, then the lines of the whole group - bridge marks and sides, all borders,
// all fills, then highlight strokes. A run that holds the style's first road layer is drawn
// in two parts split there.
//
// Coordinates inside the pass are display coordinates in 1/64 pixel; widths come from the
// compiled style in pixels. Errors of the databases, the contexts and the rasteriser are
// thrown TResults that end the pass; the target keeps what was drawn.
//
// Threads: the pass runs on the caller's thread and takes no locks; the map must not change
// while it runs.
#pragma once

#include "geometry/FastPath.h"
#include "geometry/Flatten.h"
#include "geometry/Outline.h"
#include "geometry/Rect.h"
#include "graphics/Paint.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Galdrimon
{

class CEngine;
class CGraphicsContext;
class CIcon;
class CLabelState;
class CLabelGraphicsContext;
class MContour;
class MString;
class TFont;
class C32BitColorBitmapGraphicsContext;
class CMap;
class CMapDataBase;
class CMapDrawParam;
class CPerspectiveGraphicsContext;
class CMapLayerList;
class CMapObject;
class CMapStore;
class CMapStyle;
class CStyleLayer;
class TTestLabelGraphicsContext;
class TTestZGraphicsContext;
struct TLabelEntry;
struct TLayerStyle;
struct TLineStyle;
struct TMapStratum;

// The line style an object is drawn with: flags (its integer attribute AND the layer's road
// flags) bit 0x10000 picks the bridge, else 0x40 the ramp, else 1 the tunnel, else the
// style's own line.
const TLineStyle& LineVariant(const TLayerStyle& style, uint32_t flags);

// Draws the start symbol at the first point of the contour (1/64 pixel), turned along the
// first segment, and the end symbol mirrored in x at the last point, turned along the last
// segment. Either symbol may be null. The icons are drawn through CIcon::DrawTransformed
// with the context's bounds as clip rectangle, not tested against the label buffer, and
// with unclipped set when flag is not 0. Returns the first non-zero result (the end symbol
// is not drawn after a failed start symbol); 0 for a contour of fewer than two points.
// Leaves the context's paint and stroke as the icons set them.
int32_t DrawEndSymbols(CGraphicsContext& context, CLabelGraphicsContext* labelContext, const MContour& contour,
                       CIcon* start, CIcon* end, int32_t flag);

// A label the drawing pass placed, as tests and tools see it: the kind of its object, the
// name of its style layer, its text as the label format built it (markup removed, before
// letter case and abbreviation) and the rectangle (pixels, half-open) of every glyph bitmap
// drawn for it. An icon drawn in the label stage is reported as kind EIcon with no text and
// its box as the one rectangle.
struct TPlacedLabel
{
    enum TKind : int32_t
    {
        EPoint,
        ELine,
        EArea,
        EIcon
    };
    TKind kind = EPoint;
    std::u16string layer;
    std::u16string text;
    std::vector<TRect> glyphs;
};
using TPlacedLabelHook = std::function<void(const TPlacedLabel&)>;

// Sets the function that hears of every label placed by drawing passes on the calling thread
// (an empty function for none, the default); returns the previous one. For tests and tools.
TPlacedLabelHook SetPlacedLabelHook(TPlacedLabelHook hook);

class CMapDrawer
{
public:
    // A pass over the map into the target (null when the drawer only tests). Ensures the
    // map's compiled style (throws what compiling throws). The draw parameters may be null.
    CMapDrawer(CMap& map, CGraphicsContext* target, const CMapDrawParam* drawParam, bool drawing);
    ~CMapDrawer();
    CMapDrawer(const CMapDrawer&) = delete;
    CMapDrawer& operator=(const CMapDrawer&) = delete;

    // The whole pass; nothing (not even a store) for a view of width or height 0 or a target
    // whose clip is empty.
    void Run();
    // Collects the objects (once) and draws the background.
    void Prepare();
    // Draws the objects of the style layers first..end-1 (nothing before Prepare or without a
    // target).
    void DrawObjectRuns(size_t first, size_t end);
    // Places the labels of the style layers first..end-1 and copies them to the target.
    void DrawLabels(size_t first, size_t end);
    // Draws the enabled notices of drawing class 1 over the target at their positions, or
    // hands them to the label context's sink when it has one.
    void DrawNotices();
    // Hands one layer's objects of one sub-style to label placement.
    void DrawObjectLabels(const TLabelEntry& entry);

    // Null until Prepare.
    const std::shared_ptr<CMapStore>& Store() const { return m_store; }
    // The display rectangle of the pass in 1/64 pixel: the view, or the visible region of a
    // perspective target, saturated at the 32-bit limits.
    const TRect& DisplayRect() const { return m_displayRect; }

    // Icons of labels (point in pixels). Unless mode is 2 the icon is first tested against the
    // label buffer (clipped at its edge when mode is 1) and a non-zero result returned;
    // PlaceIcon then draws it with DrawIconToLabels and returns 0.
    int32_t PlaceIcon(CIcon& icon, const TPoint& point, TColor tint, int32_t mode);
    int32_t TestIcon(CIcon& icon, const TPoint& point, int32_t mode);
    // Draws the icon on the label context in its tint; with a label sink on the context the
    // sink first receives it as a bitmap of the icon's bounds at the point.
    int32_t DrawIconToLabels(CIcon& icon, const TPoint& point, TColor tint);
    // Copies the labels placed so far to the target and clears the label context (when
    // labels are drawn at all).
    void BlitLabels();
    // A text at a point (pixels) over the map: with a label sink, placed as the label of a
    // point (so that it goes to the sink); otherwise drawn on the target in white and again
    // one pixel right and down in the colour.
    void DrawTextAtPoint(TFont& font, const MString& text, TColor color, const TPoint& point);

    // Finding what is drawn (MapFindDrawn.cpp). The shapes of the objects, stroked or
    // filled as the compiled style draws them, are tested through the map's label-test
    // context against what the caller marked on its label context: an object is found
    // when its shape touches a marked pixel.
    //
    // The objects found in every style layer not hidden by the draw parameters (may be
    // null), database by database, until `maximum` are found. With a perspective (may be
    // null) shapes are projected through it first; an object it cannot project is not
    // found. Throws what the databases and the rasteriser throw.
    static std::vector<std::unique_ptr<CMapObject>> FindDrawnObjects(CMap& map,
                                                                     const CPerspectiveGraphicsContext* perspective,
                                                                     const CMapDrawParam* drawParam, size_t maximum);
    // Appends to result, while it holds fewer than `maximum`, the objects of the style layer
    // in the database that are found, searching the view grown by the layer's maximum
    // extent.
    void HitTestLayer(const CStyleLayer& layer, std::vector<std::unique_ptr<CMapObject>>& result, size_t maximum,
                      CMapDataBase& database);
    // The same for one layer over every database of the map (nothing when the draw
    // parameters hide the layer).
    void FindDrawnObjectsInLayer(const CStyleLayer& layer, std::vector<std::unique_ptr<CMapObject>>& result,
                                 size_t maximum);

    // One attempt to place the label at a position (pixels; ignored for a label along a path,
    // whose text parameters carry the path and the start), with the icon at iconPoint when
    // given. The text is test-drawn against the label buffer (its glyphs going into the
    // engine's ring), then duplicates, the band of a spaced or fitted text, the icon and the
    // pointer are tested, and the label is drawn into the label context. Returns 0 when
    // placed, or when the text has a character no font shows (the label is dropped);
    // non-zero (1 for overlap) when not placed there. Throws what the contexts and text
    // layout throw.
    int32_t TryLabel(CLabelState& state, const TPointFP& position, const TPoint* iconPoint);

    // Placement of one object's label (MapDrawerLabels.cpp). Results: 0 placed or nothing to
    // place, otherwise the last attempt's result; the drawing pass goes on either way.
    //
    // The search along a flattened path (pixels): the copy-fit variants in turn, each at the
    // offsets of TPathLabelSearch, at most ten attempts in all; a label longer than three
    // times the path is not tried. Text runs along the path (turned to read left to right)
    // except for the positions horizontal and icon. placed tells whether a label was drawn.
    int32_t PlaceLabelOnPath(CLabelState& state, const CFlattenedPath& path, bool& placed);
    // The same along the first contour of a path (1/64 pixel) when it has two points or more.
    int32_t PlaceLabelOnContour(CLabelState& state, const MPath& path, bool& placed);
    // The label beside a rectangle (pixels; empty for a bare point), anchor in 1/64 pixel:
    // the places of LabelPlacesBesideRect for each copy-fit variant, with pointers when the
    // style asks for them.
    int32_t PlaceLabelBesideRect(CLabelState& state, const TRect& rect, const TPoint& anchor);
    // A point object's icon and label (point in 1/64 pixel); with iconClip icons may be cut
    // at the view's edge, else they are moved into the view.
    int32_t PlacePointLabel(CLabelState& state, const TPoint& point, bool iconClip);
    // A line object's label along the line (shortened by the line style's truncations); a
    // placed label that allows no other labels keeps later labels off the whole line.
    int32_t PlaceLineLabel(CLabelState& state, const CMapObject& object, uint32_t roadFlags);
    // A polygon's label; a polygon that allows no other labels is marked whole, placed or not.
    void PlacePolygonLabel(CLabelState& state, const CMapObject& object, const TPoint* centre);
    // The search inside a polygon (path and bounds in 1/64 pixel): on its interior lines or
    // its central path.
    int32_t PlaceLabelInPolygon(CLabelState& state, const MPath& path, const TRect& bounds, const TPoint* centre);

    // Public for the tests: extrusion of one polygon (display coordinates) between the
    // heights top and bottom (metres) into the face list; false when it is drawn flat.
    bool ExtrudePolygon(const MPath& polygon, double top, double bottom);
    bool ExtrudePolygonPerspective(const MPath& polygon, double top, double bottom);

    // One wall or roof of an extruded polygon.
    struct TFace
    {
        int32_t key = 0;
        // The polygon's own "_color", used instead of the style's fill when set.
        bool hasColor = false;
        TColor color{0};
        // 0..255.
        int32_t shade = 0;
        COutline outline;
    };
    const std::vector<TFace>& Faces() const { return m_faces; }

private:
    // 1 when the object, drawn in the style, touches a marked pixel of the label context.
    int32_t HitTestObject(const CMapObject& object, const TLayerStyle& style, const TRect& mapRect);
    // Projects a contour (1/64 pixel) through the perspective of a find, if any: 0 or its code.
    int32_t ProjectContour(MWritableContour& contour) const;
    const CPerspectiveGraphicsContext* m_findPerspective = nullptr;

    void DrawLayerGroup(const TMapStratum& stratum, size_t firstEntry, size_t endEntry);
    void DrawLines(const TMapStratum& stratum, size_t firstEntry, size_t endEntry);
    void DrawHighlights(const TMapStratum& stratum, size_t firstEntry, size_t endEntry, bool borders, bool fills,
                        bool symbols);
    void DrawLineStrokes(const TLayerStyle& style, const TLineStyle& line, const CMapObject& object, uint32_t flags,
                         bool borders, bool fills, bool symbols);
    void DrawBridgeSides(const CMapObject& object, uint32_t flags, const TLayerStyle& style, int32_t level);
    void DrawExtrudedFaces(const TLayerStyle& style);
    void DrawBackground();
    // Composites the label buffer onto the target (which must be set) at full strength.
    void CompositeLabelBuffer();
    // The part of the collected rectangle (map units) that the target's clip shows, or an
    // empty rectangle when the whole view is drawn (see TStoreQuery::drawnRect).
    TRect DrawnMapRect() const;
    // False when the shape of a path (1/64 pixel) cannot change a pixel of the target: the
    // target is clipped to less than the view (a tile inside its label margin) and the
    // path's box lies away from the clip by more than the style's largest extent and two
    // pixels. Such objects are there for their labels; their strokes and fills are left out.
    bool ShapeReachesTarget(const MPath& path) const;
    const CStyleLayer& Layer(const CMapLayerList& list) const;
    // Sets the target's stroke unless it is the one set last.
    void SetStroke(double width, int32_t cap, const std::shared_ptr<const CDashArray>& dashes);

    CMap& m_map;
    std::shared_ptr<const CMapStyle> m_style;
    std::shared_ptr<CEngine> m_engine;
    std::shared_ptr<CMapStore> m_store;
    CGraphicsContext* m_target;
    C32BitColorBitmapGraphicsContext& m_labelContext;
    TTestLabelGraphicsContext& m_labelTestContext;
    TTestZGraphicsContext& m_zTestContext;
    TRect m_pixelRect;
    TRect m_displayRect;
    TRect m_clipRect;
    TRect m_targetClip;
    // The target's clip grown by the style's largest extent and two pixels, in 1/64 pixel,
    // when it is less than the view and flat; empty when every shape is drawn.
    TRect m_shapeReach;
    const CMapDrawParam* m_drawParam;
    double m_scaleDenominator = 0;
    bool m_drawObjects = true;
    bool m_drawLabels = true;
    bool m_drawing;
    // Set when labels or icons were placed on the label context since it was cleared.
    bool m_labelsPlaced = false;
    // The main label and the extra label of each object.
    std::unique_ptr<CLabelState> m_labelState;
    std::unique_ptr<CLabelState> m_extraLabelState;
    // What the placed-label hook is told about the object being labelled.
    TPlacedLabel::TKind m_labelKind = TPlacedLabel::EPoint;
    const CStyleLayer* m_labelLayer = nullptr;
    // The keys of the labels placed in this pass with a duplicate distance: the text and its
    // grid cell.
    std::set<std::u16string> m_placedLabels;
    // Scratch path of label searches, and the point that a path of length 0 stands for.
    CFlattenedPath m_labelPath;
    TPointFP m_labelPathPoint;

    // The point at a distance along a label path.
    TPointFP LabelPathPoint(const CFlattenedPath& path, double distance) const;
    // Flattens the first contour of the path into the scratch path.
    void SetLabelPath(const MContour& contour);
    int32_t TryLabelOnPath(CLabelState& state, const CFlattenedPath& path, double offset);
    // The main and extra label of one object drawn with the sub-style.
    void LabelObject(const TLayerStyle& style, uint32_t roadFlagMask, const CMapObject& object);
    // Tells the placed-label hook of the label drawn from the glyphs start..end of the ring.
    void ReportPlacedLabel(const CLabelState& state, uint32_t glyphStart, uint32_t glyphEnd);
    std::vector<TFace> m_faces;
    // The two sides of a bridge, and the offset side of a highlight.
    CEnvelope m_sides;
};

} // namespace Galdrimon
