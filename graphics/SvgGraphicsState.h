// The working state of the SVG interpreter (graphics/SvgInterpreter.h): the inherited
// drawing settings at one level of the element tree (TSvgGraphicsState), the data of one
// open "svg" element (TSvgViewport), and the positioning lists of one "text" element
// (CTextParam). Presentation attributes, paints, shapes and text are applied and drawn
// here.
//
// Units: user units are those of the document; the element transform followed by the
// viewport transform takes them to pixels of the context. Outlines are in 64ths of a user
// unit.
#pragma once

#include "base/SaxHandler.h"
#include "base/String.h"
#include "geometry/Rect.h"
#include "geometry/Transform.h"
#include "graphics/Paint.h"
#include "graphics/SvgGradient.h"
#include "graphics/SvgLength.h"
#include "graphics/Typeface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class C32BitColorBitmapGraphicsContext;
class CGraphicsContext;
class COutline;
class CPaintServer;
struct TSvgViewport;

// The opacity layers alive at once in one document may take this many bytes: a document
// asking for more (nested groups each over a large area) is refused with 2, so that an
// untrusted icon cannot take the process's memory. 128 MiB holds one layer over the largest
// picture of 2^25 pixels, or 32 layers over 1000 x 1000 pixels.
inline constexpr size_t KSvgLayerBudget = size_t(128) << 20;

// What one document has taken of its budget; shared by all the states of an interpreter.
struct TSvgBudget
{
    size_t layerBytes = 0;
    size_t maxLayerBytes = KSvgLayerBudget;
};

// The positioning attributes of one "text" element.
struct CTextParam
{
    // Where the next characters start, in user units.
    double positionX = 0;
    double positionY = 0;
    // Indexed by the UTF-16 units of the element's text, counted over all its pieces.
    std::vector<double> x, y, dx, dy, rotate;
    size_t charactersDone = 0;
    // Read and checked, but they do not change the drawing.
    double textLength = 0;
    bool spacingAndGlyphs = false;
};

class TSvgGraphicsState
{
public:
    // Defaults: opaque black fill, no stroke, line width 1, butt caps, miter joins, miter
    // limit 4, opacity 255, identity transforms, the default font. The budget (not owned)
    // is charged with the state's opacity layer; none means no limit.
    TSvgGraphicsState(TSvgViewport* viewport, CGraphicsContext* context, const Svg::TLengthParser& parser,
                      TSvgBudget* budget = nullptr);
    // Composites and releases an opacity layer the state owns onto the surface below it.
    ~TSvgGraphicsState();
    TSvgGraphicsState(const TSvgGraphicsState&) = delete;
    TSvgGraphicsState& operator=(const TSvgGraphicsState&) = delete;

    // The state of an element inside this one: everything is inherited but the layer, the
    // opacity (255), the font (the default) and the paint servers (none). The child draws
    // through this state, which must outlive it.
    std::unique_ptr<TSvgGraphicsState> MakeChild();

    /*
    Applies the presentation attributes of an element, in document order, with the
    declarations of "style" where that attribute stands: fill, stroke, stroke-width,
    opacity, transform, fill-opacity, stroke-opacity, stroke-linecap, stroke-linejoin,
    stroke-miterlimit, stroke-dasharray; then the font attributes. box is the element's
    box in user units (the centre of a "rotate" without centre, the box of gradients in
    box units). An opacity below 255 makes everything drawn through the state go to a
    layer of its own when its context has a bitmap. Malformed values throw 10.
    */
    void ApplyPresentationAttributes(const Sax::MAttributes& attributes, const TSvgBox& box);
    // One presentation declaration; fill and stroke texts and opacities are collected in
    // the out parameters (opacities -1 when not given) and resolved by the caller.
    void ApplyDeclaration(const MString& name, const MString& value, CString& fillText, CString& strokeText,
                          int32_t& fillOpacity, int32_t& strokeOpacity, bool& fillGiven, bool& strokeGiven);
    // The paint of the first gradient of the viewport with the id, made for this state's
    // box and transforms; opaque black when there is none (a gradient defined later in the
    // document is not found).
    TPaint FindGradientPaint(const MString& id);

    // Maps the source rectangle onto the destination rectangle, each axis on its own, in
    // front of the viewport transform. A source of zero width or height throws 10.
    void MapViewport(double dx, double dy, double dw, double dh, double sx, double sy, double sw, double sh);

    // Draws an outline (64ths of a user unit): filled with the fill and stroked with the
    // stroke when the fill is visible, else only stroked.
    void DrawOutline(const COutline& outline);

    // Reads the positioning attributes of a "text" element into new text parameters.
    void SetTextAttributes(const Sax::MAttributes& attributes);
    // Draws one piece of character data of the text element (see CTextParam); throws 12
    // when the transforms cannot be inverted.
    void DrawCharacters(const MString& characters);

    // The transform from user units to pixels: element transform then viewport transform.
    TTransform UserToPixels() const;

    TSvgViewport* viewport;
    // The picture's context: what is drawn outside opacity layers goes there.
    CGraphicsContext* context;
    Svg::TLengthParser lengthParser;
    double viewportWidth = 0;
    double viewportHeight = 0;
    TPaint fill{TColor(0xFF000000)};
    TPaint stroke{TColor(0)};
    TStrokeStyle strokeStyle;
    int32_t opacity = 255;
    TTransform elementTransform;
    TTransform viewportTransform;
    TFontSpec font;
    std::shared_ptr<CTextParam> textParam;
    TSvgBox box;
    std::vector<std::shared_ptr<CPaintServer>> paintServers;

private:
    // The surface that drawing over the area (pixels of the picture) goes to, with its
    // origin in the picture: the layer of the nearest state at or below this one that has
    // an opacity below 255, grown to take in the area, else the picture's context. Null when
    // the area is empty and would go to a layer. Throws 2 when the layer would exceed the
    // budget.
    CGraphicsContext* Surface(TRect area, TPoint& origin);
    // The part of the picture that can be drawn on: the context's bitmap cut to its clip.
    TRect DrawableArea() const;
    bool HasLayer() const;
    // True when this state or one below it has a layer.
    bool DrawsToLayer() const;
    // The pixels of the picture that the outline may touch when drawn through the
    // transform, cut to the drawable area.
    TRect PixelArea(const COutline& outline, const TTransform& toPixels) const;
    void CoverWithLayer(const TRect& area);

    // The state this one draws through when it has no layer; none for a viewport's base.
    TSvgGraphicsState* m_below = nullptr;
    TSvgBudget* m_budget = nullptr;
    // The layer, made when something is first drawn through the state and grown to take in
    // what follows, and the rectangle of the picture it covers.
    std::unique_ptr<C32BitColorBitmapGraphicsContext> m_layer;
    TRect m_layerRect;
};

// One open "svg" element.
struct TSvgViewport
{
    // The size of the user space: the reference of percentages inside it.
    double width = 0;
    double height = 0;
    // The state the element's own attributes made: it holds the element's opacity layer,
    // if any, and is released after every state above it.
    std::unique_ptr<TSvgGraphicsState> base;
    // At least one state while the viewport is open; the top one is last.
    std::vector<std::unique_ptr<TSvgGraphicsState>> states;
    bool textMode = false;
    std::vector<TSvgGradient> gradients;
    bool inGradient = false;

    TSvgViewport() = default;
    TSvgViewport(const TSvgViewport&) = delete;
    TSvgViewport& operator=(const TSvgViewport&) = delete;
    // Releases the states innermost first, so that layers are composited in order.
    ~TSvgViewport();
};

// The paint of a text: "url(#id)" of a server among the named ones (by name, the first
// that matches), else, with a state, its gradient of that id; otherwise the colour read
// from the text.
TPaint ParsePaint(const MString& text, const std::vector<std::shared_ptr<CPaintServer>>* namedServers,
                  TSvgGraphicsState* state);

} // namespace Galdrimon
