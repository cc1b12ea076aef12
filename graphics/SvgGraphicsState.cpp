/*
 * Turns the attributes of one SVG element into paints, stroke style, font and transforms, and
 * draws outlines and text with them. States form a chain through m_below: MakeChild hands the
 * drawing properties to a new state, attributes then change that state, and drawing asks Surface
 * for the nearest layer in the chain or, without one, the shared context. A layer collects the
 * pixels of a partly transparent element until the destructor blends them into the surface below,
 * so a child must be destroyed before its parent. Layers are charged to one budget, when there is
 * one.
 */
#include "graphics/SvgGraphicsState.h"

#include "base/Result.h"
#include "base/StringMatch.h"
#include "geometry/Flatten.h"
#include "geometry/Outline.h"
#include "geometry/Point.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/GraphicsContext.h"
#include "graphics/PaintServer.h"
#include "graphics/SvgDeclarations.h"
#include "graphics/SvgNumberList.h"
#include "graphics/SvgTransform.h"
#include "graphics/TextDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Galdrimon
{

namespace
{

// The qualified name goes first, so that a prefixed attribute such as "a:fill" is not taken for
// "fill"; the local name serves only when the qualified one is empty.
TText NameOf(const Sax::MAttributes& attributes, int index)
{
    const TText name = attributes.QualifiedName(index);
    return name.IsEmpty() ? attributes.LocalName(index) : name;
}

// The id of a "url(#id)" text, or false when the text is not one.
bool UrlId(const MString& text, TText& id)
{
    // The frame "url(#" and ")" takes 6 units, so a length of 6 would leave an empty id. "url(#a)"
    // has 7 and gives the one unit at offset 5. The id is a view into text and lasts no longer
    // than it.
    const size_t n = text.Length();
    if (n <= 6 || !(text.First(5) == "url(#") || text[n - 1] != u')')
        return false;
    id = TText(text.Text() + 5, n - 6);
    return true;
}

// A negative opacity means that none was given and keeps the colour's own alpha. Otherwise it
// replaces the top byte: 128 turns 0xFF102030 into 0x80102030.
void ReplaceAlpha(TColor& color, int32_t opacity)
{
    if (opacity >= 0)
        color.value = (color.value & 0x00FFFFFF) | (uint32_t(opacity) << 24);
}

TTransform LinearPart(TTransform transform)
{
    transform.tx = 0;
    transform.ty = 0;
    return transform;
}

// Four bytes a pixel, so 100 by 50 pixels take 20000. The sides are widened before they are
// multiplied, so that the product is formed in size_t.
size_t LayerBytes(const TRect& rect)
{
    return size_t(rect.Width()) * size_t(rect.Height()) * 4;
}

// A paint server seen from a layer whose top left lies at origin in the picture: it gives
// the colours of the picture's pixels, so that gradients do not move with the layer.
class CShiftedPaintServer : public CPaintServer
{
public:
    CShiftedPaintServer(std::shared_ptr<CPaintServer> server, TPoint origin) :
        m_server(std::move(server)), m_origin(origin)
    {
        name = m_server->name;
    }
    void GetColor(TColor& color, int32_t x, int32_t y) const override
    {
        // With the origin at (100, 50), pixel (3, 4) of the layer asks for the colour of picture
        // pixel (103, 54).
        m_server->GetColor(color, x + m_origin.x, y + m_origin.y);
    }
    std::shared_ptr<const CBitmap> Bitmap() override { return m_server->Bitmap(); }
    std::shared_ptr<CPaintServer> CreateBlended(TColor color) const override
    {
        // The blended server is wrapped again; returned bare, it would lose the origin and its
        // colours would move with the layer.
        return std::make_shared<CShiftedPaintServer>(m_server->CreateBlended(color), m_origin);
    }
    const TColor* GradientColors() const override { return m_server->GradientColors(); }
    const THachureParam* Hachure() const override { return m_server->Hachure(); }

private:
    std::shared_ptr<CPaintServer> m_server;
    TPoint m_origin;
};

TPaint Shifted(const TPaint& paint, const TPoint& origin)
{
    // A plain colour is the same at every pixel and a zero origin shifts nothing, so the paint is
    // used as it is, without a wrapper.
    if (!paint.paintServer || (origin.x == 0 && origin.y == 0))
        return paint;
    return TPaint(paint.color, std::make_shared<CShiftedPaintServer>(paint.paintServer, origin));
}

} // namespace

TSvgGraphicsState::TSvgGraphicsState(TSvgViewport* viewport, CGraphicsContext* context, const Svg::TLengthParser& parser,
                                     TSvgBudget* budget) :
    viewport(viewport), context(context), lengthParser(parser), m_budget(budget)
{
    // The initial values of the SVG stroke properties; MakeChild overwrites them with those of the
    // parent.
    strokeStyle.lineWidth = 1.0;
    strokeStyle.cap = KStrokeCapButt;
    strokeStyle.join = KStrokeJoinMiter;
    strokeStyle.miterLimit = 4.0;
}

TSvgGraphicsState::~TSvgGraphicsState()
{
    if (!m_layer)
        return;
    // Surface may throw, for instance when the budget has no room to grow the layer below, and an
    // exception that leaves a destructor ends the program.
    try
    {
        // The state below may itself draw to a layer, which then grows to take this one in. The
        // bitmap is placed relative to that layer's corner: a layer at (100, 50) over one at (80,
        // 40) is drawn at (20, 10).
        TPoint origin;
        CGraphicsContext* below = m_below ? m_below->Surface(m_layerRect, origin) : context;
        if (below)
        {
            const TColor saved = below->Color();
            // Opacity acts on the finished layer as a whole, so a fill does not show through the
            // stroke drawn over it. The old alpha is put back afterwards because other states draw
            // with the same context.
            below->SetAlpha(uint32_t(opacity));
            below->DrawBitmap(*m_layer->Bitmap(), TPoint(m_layerRect.minX - origin.x, m_layerRect.minY - origin.y));
            below->SetAlpha(saved.Alpha());
        }
    }
    catch (...)
    {
        // A layer that cannot be composited is dropped; the document has failed already
        // or fails on its next drawing call.
    }
    // Gives back what CoverWithLayer charged, also when compositing failed; otherwise later layers
    // would run out of budget too early.
    if (m_budget)
        m_budget->layerBytes -= LayerBytes(m_layerRect);
}

// The child keeps a plain pointer to this state and uses it in Surface and in its destructor, so
// this state must outlive it. Opacity is deliberately not handed on: the child's drawing ends up
// in this state's layer, which applies it once for everything inside, and a copy would apply it
// twice.
std::unique_ptr<TSvgGraphicsState> TSvgGraphicsState::MakeChild()
{
    auto child = std::make_unique<TSvgGraphicsState>(viewport, context, lengthParser, m_budget);
    child->m_below = this;
    child->viewportWidth = viewportWidth;
    child->viewportHeight = viewportHeight;
    child->fill = fill;
    child->stroke = stroke;
    child->strokeStyle = strokeStyle;
    child->elementTransform = elementTransform;
    child->viewportTransform = viewportTransform;
    // Shared rather than copied: text in a child element moves the same position and character
    // count on, so text that follows in the parent continues after it.
    child->textParam = textParam;
    child->box = box;
    return child;
}

// The element transform acts first, then the viewport transform. With a scale of 2 in the element
// and a shift of 10 in the viewport, x = 3 becomes 6 and then 16.
TTransform TSvgGraphicsState::UserToPixels() const
{
    TTransform transform = elementTransform;
    transform.Concat(viewportTransform);
    return transform;
}

// Tells whether this state has to draw through a layer, not whether the layer has been made yet;
// Surface makes it at the first drawing. A context without a bitmap gives no size to bound a
// layer, so such a state draws directly.
bool TSvgGraphicsState::HasLayer() const
{
    return opacity < 255 && context && context->Bitmap();
}

// Looks down the whole chain, because an opaque element inside a transparent one also lands in a
// layer. Callers use this to skip measuring when no layer would need the area.
bool TSvgGraphicsState::DrawsToLayer() const
{
    for (const TSvgGraphicsState* state = this; state; state = state->m_below)
        if (state->HasLayer())
            return true;
    return false;
}

// Needs a context with a bitmap. HasLayer and DrawsToLayer establish that before this is called,
// as states in a chain share one context.
TRect TSvgGraphicsState::DrawableArea() const
{
    const CBitmap* bitmap = context->Bitmap();
    TRect area(0, 0, bitmap->Width(), bitmap->Height());
    area.Intersection(context->Clip());
    return area;
}

// Finds the surface for this state: its own layer, else that of the nearest state below that has
// one, else the context. The area, in picture pixels, matters only to a layer, which is made or
// grown to hold it; callers pass an empty one when there is none. Origin receives the picture
// position of the surface's top left pixel. Null means that nothing of the area can be seen, and
// the caller skips the drawing.
CGraphicsContext* TSvgGraphicsState::Surface(TRect area, TPoint& origin)
{
    if (!HasLayer())
    {
        if (m_below)
            return m_below->Surface(area, origin);
        origin = TPoint(0, 0);
        return context;
    }
    area.Intersection(DrawableArea());
    if (area.IsEmpty())
        return nullptr;
    CoverWithLayer(area);
    origin = TPoint(m_layerRect.minX, m_layerRect.minY);
    return m_layer.get();
}

void TSvgGraphicsState::CoverWithLayer(const TRect& area)
{
    if (m_layer && m_layerRect.minX <= area.minX && m_layerRect.minY <= area.minY && m_layerRect.maxX >= area.maxX &&
        m_layerRect.maxY >= area.maxY)
        return;
    // The new rectangle spans both the old layer and the area: a layer over (0, 0)-(10, 10) asked
    // for (20, 20)-(30, 30) grows to (0, 0)-(30, 30).
    TRect rect = area;
    if (m_layer)
        rect.Combine(m_layerRect);
    const size_t held = m_layer ? LayerBytes(m_layerRect) : 0;
    const size_t bytes = LayerBytes(rect);
    // The new layer replaces the old one, so the old bytes come off before the new ones are added.
    // With 1000 bytes in use, 400 of them by this layer, growing it to 3600 bytes gives 4200 to
    // compare with the limit. The test precedes the allocation, so a refusal leaves layer and
    // count as they were.
    if (m_budget && m_budget->layerBytes - held + bytes > m_budget->maxLayerBytes)
        throw TResult(KErrorNoMemory);
    auto made = std::make_unique<C32BitColorBitmapGraphicsContext>(context->Engine(), int32_t(rect.Width()),
                                                                    int32_t(rect.Height()));
    if (m_layer)
    {
        // What the smaller layer holds moves over unchanged.
        const CBitmap& old = *m_layer->Bitmap();
        CBitmap& grown = *made->Bitmap();
        const int32_t dx = m_layerRect.minX - rect.minX, dy = m_layerRect.minY - rect.minY;
        // The new rectangle contains the old one, so dx and dy are not negative and the copied
        // rows stay inside the new bitmap.
        for (int32_t y = 0; y < old.Height(); y++)
            std::memcpy(grown.Row(y + dy) + size_t(dx) * 4, old.Row(y), size_t(old.Width()) * 4);
    }
    // Charged only once the new layer exists: had the allocation thrown earlier, the count would
    // still match m_layerRect, from which the destructor works out what to give back.
    if (m_budget)
        m_budget->layerBytes = m_budget->layerBytes - held + bytes;
    m_layer = std::move(made);
    m_layerRect = rect;
}

// Applies one declaration, from an attribute or from "style"; of two with the same name the later
// one wins. Fill, stroke and their opacities are only noted for the caller, because a gradient
// paint depends on the transform and font size, which may come in a later attribute. Unknown names
// are ignored, and an unknown cap or join keyword keeps the value in force.
void TSvgGraphicsState::ApplyDeclaration(const MString& name, const MString& value, CString& fillText,
                                         CString& strokeText, int32_t& fillOpacity, int32_t& strokeOpacity,
                                         bool& fillGiven, bool& strokeGiven)
{
    if (name == "fill")
    {
        fillText = value;
        fillGiven = true;
    }
    else if (name == "stroke")
    {
        strokeText = value;
        strokeGiven = true;
    }
    else if (name == "stroke-width")
    {
        // Works on a copy, so that this percentage reference does not reach the parser that
        // children and gradients get.
        Svg::TLengthParser parser = lengthParser;
        parser.percentageReference = viewportWidth;
        strokeStyle.lineWidth = Svg::ParseClampedDimension(parser, value);
    }
    else if (name == "opacity")
        opacity = Svg::ParseOpacity(value);
    else if (name == "transform")
        ParseSvgTransform(elementTransform, value, 0, 0);
    else if (name == "fill-opacity")
        fillOpacity = Svg::ParseOpacity(value);
    else if (name == "stroke-opacity")
        strokeOpacity = Svg::ParseOpacity(value);
    else if (name == "stroke-linecap")
    {
        if (value == "butt")
            strokeStyle.cap = KStrokeCapButt;
        else if (value == "round")
            strokeStyle.cap = KStrokeCapRound;
        else if (value == "square")
            strokeStyle.cap = KStrokeCapSquare;
    }
    else if (name == "stroke-linejoin")
    {
        if (value == "miter")
            strokeStyle.join = KStrokeJoinMiter;
        else if (value == "round")
            strokeStyle.join = KStrokeJoinRound;
        else if (value == "bevel")
            strokeStyle.join = KStrokeJoinBevel;
    }
    else if (name == "stroke-miterlimit")
    {
        // Written so that a limit which is not a number also fails the comparison: 0.5 and NaN
        // both become 1, the smallest miter limit SVG allows.
        const double limit = value.ToDouble();
        strokeStyle.miterLimit = limit >= 1 ? limit : 1.0;
    }
    else if (name == "stroke-dasharray")
    {
        if (value == "inherit" || value == "none")
            return;
        std::vector<double> lengths = ParseNumberList(value);
        // An empty list drops a dash array taken over from the parent.
        strokeStyle.dashArray = lengths.empty() ? nullptr : CDashArray::CreateShared(std::move(lengths));
    }
}

// Works in a fixed order: collect the declarations, update the font and the units that hang on it,
// resolve the paints, then set their alpha. Resolving a gradient reads the box, the transforms and
// the length parser of this state, so these must be final by then.
void TSvgGraphicsState::ApplyPresentationAttributes(const Sax::MAttributes& attributes, const TSvgBox& elementBox)
{
    box = elementBox;
    CString fillText, strokeText;
    bool fillGiven = false, strokeGiven = false;
    // -1 stands for an opacity that was not given, which ReplaceAlpha leaves without effect.
    int32_t fillOpacity = -1, strokeOpacity = -1;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText name = NameOf(attributes, i);
        const TText value = attributes.Value(i);
        if (name == "style")
        {
            const std::vector<TText> declarations = Svg::SplitStyleDeclarations(value);
            for (size_t k = 0; k + 1 < declarations.size(); k += 2)
                ApplyDeclaration(declarations[k], declarations[k + 1], fillText, strokeText, fillOpacity,
                                 strokeOpacity, fillGiven, strokeGiven);
        }
        else
            ApplyDeclaration(name, value, fillText, strokeText, fillOpacity, strokeOpacity, fillGiven, strokeGiven);
    }

    // Percentages refer to the font size from before these attributes: with a size of 20, "150%"
    // means 30.
    Svg::TLengthParser fontParser = lengthParser;
    fontParser.percentagesAllowed = true;
    fontParser.percentageReference = font.size;
    font.SetFromAttributes(attributes, fontParser);
    // From here on relative units follow the new size: at 16, one em is 16 and one ex is 4.
    // Gradient coordinates resolved below already use them.
    lengthParser.em = font.size;
    lengthParser.ex = 0.25 * font.size;

    auto resolve = [&](const CString& text, TPaint& paint) {
        TText id;
        if (UrlId(text, id))
            paint = FindGradientPaint(id);
        else
            paint = TPaint(TColor(text));
    };
    if (fillGiven)
        resolve(fillText, fill);
    if (strokeGiven)
        resolve(strokeText, stroke);
    // Must follow the paints, since resolving one replaces the colour together with its alpha.
    // When only an opacity was given, it changes the colour already in force.
    ReplaceAlpha(fill.color, fillOpacity);
    ReplaceAlpha(stroke.color, strokeOpacity);
}

// Builds a new paint server at each use, because the same gradient looks different with another
// box or transform. The first gradient with the id wins; an unknown id, or a state without a
// viewport, gives opaque black.
TPaint TSvgGraphicsState::FindGradientPaint(const MString& id)
{
    if (viewport)
        for (const TSvgGradient& gradient : viewport->gradients)
        {
            if (!(gradient == id))
                continue;
            std::shared_ptr<CPaintServer> server = gradient.CreatePaintServer(
                lengthParser, box, viewportWidth, viewportHeight, &elementTransform, &viewportTransform);
            paintServers.push_back(server);
            // The colour beside the server starts opaque; ApplyPresentationAttributes puts
            // "fill-opacity" or "stroke-opacity" into its alpha afterwards.
            return TPaint(TColor(0xFF000000), std::move(server));
        }
    return TPaint(TColor(0xFF000000));
}

// Maps the source rectangle (sx, sy, sw, sh) onto (dx, dy, dw, dh) of the present user space. With
// sx = 10, sw = 100, dx = 5 and dw = 200 the scale is 2 and the offset 5 - 20 = -15, so x = 10
// lands on 5. Percentages refer to the source size from now on.
void TSvgGraphicsState::MapViewport(double dx, double dy, double dw, double dh, double sx, double sy, double sw,
                                    double sh)
{
    viewportWidth = sw;
    viewportHeight = sh;
    // The quotients are tested as well as the divisors, since a tiny source size can still
    // overflow the scale.
    if (sw == 0 || sh == 0 || !std::isfinite(dw / sw) || !std::isfinite(dh / sh))
        throw TResult(KErrorCorrupt);
    TTransform mapping(dw / sw, 0, 0, dh / sh, dx - sx * dw / sw, dy - sy * dh / sh);
    // The new mapping acts before the one in force, so that nested viewports add up from the
    // inside out.
    mapping.Concat(viewportTransform);
    viewportTransform = mapping;
}

namespace
{

// The outline with its curves flattened to within about 1/32 pixel, for the stroker, whose
// own offsetting of curves cuts slightly inside them; null when it has no curves.
std::unique_ptr<COutline> FlattenedForStroke(const COutline& outline, const TTransform& toPixels)
{
    bool curved = false;
    for (const CContour& contour : outline.Contours())
        for (const TOutlinePoint& point : contour.Points())
            curved = curved || point.type != KOnCurvePoint;
    if (!curved)
        return nullptr;
    // The square root of the determinant is the mean scale of the transform. Outline units are
    // 1/64 of a user unit, so at scale 1 the tolerance 2 is 2/64 = 1/32 pixel. It stops at 0.5
    // units, which keeps a large scale from splitting curves without end; a zero or infinite scale
    // uses that value too.
    const double scale = std::sqrt(std::fabs(toPixels.a * toPixels.d - toPixels.b * toPixels.c));
    auto flat = std::make_unique<COutline>();
    TFlatPathTraverser traverser(*flat);
    traverser.SetTolerance(scale > 0 && std::isfinite(scale) ? std::max(0.5, 2 / scale) : 0.5);
    for (const CContour& contour : outline.Contours())
    {
        traverser.SetClosed(contour.IsClosed());
        traverser.TraverseContour(contour.Points().data(), contour.PointCount(), contour.IsClosed());
    }
    return flat;
}

} // namespace

void TSvgGraphicsState::DrawOutline(const COutline& outline)
{
    if (outline.ContourCount() == 0 || !context)
        return;
    TTransform transform = UserToPixels();
    TPoint origin;
    // Measuring the outline is only worth its cost when a layer must be sized; otherwise Surface
    // ignores the rectangle.
    CGraphicsContext* surface = Surface(DrawsToLayer() ? PixelArea(outline, transform) : TRect(), origin);
    if (!surface)
        return;
    // The paint servers know picture pixels while the surface counts from its own corner, so
    // paints look up colours with the origin added and the outline below moves by the origin
    // subtracted.
    const TPaint fillPaint = Shifted(fill, origin);
    const TPaint strokePaint = Shifted(stroke, origin);
    if (origin.x != 0 || origin.y != 0)
        transform.Concat(TTransform(1, 0, 0, 1, -origin.x, -origin.y));
    surface->SetStroke(strokeStyle);
    const std::unique_ptr<COutline> flat = stroke.IsVisible() ? FlattenedForStroke(outline, transform) : nullptr;
    // A dashed stroke that asks for more dashes than a stroke may make ends the document.
    auto check = [](int32_t code) {
        if (code == KErrorOverflow)
            throw TResult(KErrorOverflow);
    };
    if (fill.IsVisible())
    {
        surface->SetPaint(fillPaint);
        // Without curves, fill and stroke go in one call. With curves, the fill keeps the exact
        // outline and gets a transparent stroke, and the flattened copy is stroked separately
        // below.
        check(surface->FillAndStroke(outline, flat ? TPaint(TColor(0)) : strokePaint, &transform));
    }
    // Runs when the call above did not stroke: either the outline had curves or there was no
    // visible fill. Without this condition a filled polygon would be stroked twice, which shows
    // when the stroke is translucent.
    if (stroke.IsVisible() && (flat || !fill.IsVisible()))
    {
        surface->SetPaint(strokePaint);
        check(surface->StrokePath(flat ? *flat : outline, &transform, false));
    }
}

TRect TSvgGraphicsState::PixelArea(const COutline& outline, const TTransform& toPixels) const
{
    // Curves lie inside the hull of their control points, so the points' box holds the
    // outline; a stroke reaches out by its half-width times the miter limit at most, scaled
    // by the transform (bounded by the norm of its linear part), and anti-aliasing by a pixel.
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (const CContour& contour : outline.Contours())
        for (const TOutlinePoint& point : contour.Points())
        {
            // Outline points are in 1/64 of a user unit.
            TPointFP p(point.x / 64.0, point.y / 64.0);
            toPixels.TransformPointDouble(p);
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    double reach = 2;
    if (stroke.IsVisible())
    {
        const double norm = std::sqrt(toPixels.a * toPixels.a + toPixels.b * toPixels.b + toPixels.c * toPixels.c +
                                      toPixels.d * toPixels.d);
        // Takes the whole line width, twice what the bound needs. Width 2 and limit 4 under the
        // identity, whose norm is 1.41, give a reach of 2 + 11.3 = 13.3 pixels. The floor of 2
        // leaves room for square caps, whose corners lie 1.41 half-widths from the line's end.
        reach += strokeStyle.lineWidth * std::max(strokeStyle.miterLimit, 2.0) * norm;
    }
    const TRect drawable = DrawableArea();
    // Clamps while the value is still a double, because converting one outside the integer range
    // is undefined. NaN goes to the low edge.
    auto pixel = [](double v, int32_t low, int32_t high) {
        return std::isnan(v) ? low : int32_t(std::clamp(v, double(low), double(high)));
    };
    // An outline without points leaves the minimum at plus infinity, above the maximum. The empty
    // rectangle makes Surface return null, and nothing is drawn.
    if (!(minX <= maxX && minY <= maxY))
        return TRect();
    return TRect(pixel(std::floor(minX - reach), drawable.minX, drawable.maxX),
                 pixel(std::floor(minY - reach), drawable.minY, drawable.maxY),
                 pixel(std::ceil(maxX + reach), drawable.minX, drawable.maxX),
                 pixel(std::ceil(maxY + reach), drawable.minY, drawable.maxY));
}

// Starts a new parameter object, so the lists, the position and the character count begin afresh.
// It replaces the old one only at the end: a malformed value that throws leaves textParam as it
// was, and a parent sharing the old object keeps it.
void TSvgGraphicsState::SetTextAttributes(const Sax::MAttributes& attributes)
{
    auto param = std::make_shared<CTextParam>();
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText name = NameOf(attributes, i);
        const TText value = attributes.Value(i);
        if (name == "x")
            param->x = ParseSvgNumberList(value);
        else if (name == "y")
            param->y = ParseSvgNumberList(value);
        else if (name == "dx")
            param->dx = ParseSvgNumberList(value);
        else if (name == "dy")
            param->dy = ParseSvgNumberList(value);
        else if (name == "rotate")
            param->rotate = ParseSvgNumberList(value);
        else if (name == "textLength")
        {
            Svg::TLengthParser parser = lengthParser;
            parser.percentagesAllowed = true;
            parser.percentageReference = viewportWidth;
            param->textLength = Svg::ParseClampedDimension(parser, value);
        }
        else if (name == "lengthAdjust" && value == "spacingAndGlyphs")
            param->spacingAndGlyphs = true;
    }
    textParam = std::move(param);
}

// Draws characters from the position where the previous piece ended. That position is kept in user
// space in textParam, because the lists give user coordinates; it goes to pixels for drawing, and
// the end of the drawn glyphs comes back through the inverse.
void TSvgGraphicsState::DrawCharacters(const MString& characters)
{
    if (!textParam || !context)
        return;
    // Glyphs are not measured before they are drawn: text through a layer may cover the
    // whole drawable area.
    TPoint origin;
    CGraphicsContext* surface = Surface(DrawsToLayer() ? DrawableArea() : TRect(), origin);
    if (!surface)
        return;
    CTextParam& text = *textParam;
    const TTransform toPixels = UserToPixels();
    TTransform toUser = toPixels;
    toUser.Invert();

    // Glyphs turn and scale with the element and viewport transforms; their position is
    // placed by the whole transform below.
    TFontSpec transformedFont = font;
    transformedFont.transform.Concat(LinearPart(elementTransform));
    transformedFont.transform.Concat(LinearPart(viewportTransform));
    const std::shared_ptr<MTypefaceSource> source = CDrawingResources::TypefaceSource(surface->Engine());
    TFont plainFont(source, transformedFont);

    surface->SetPaint(Shifted(fill, origin));
    TTextParam param;
    param.maxLength = 2147483647;
    param.turnLimit = 0.707106781;
    param.stretchLimit = 4.0;

    // The lists count the characters of the whole element: character data that arrives
    // in several pieces (split by the reader, or inside child elements) goes on from where
    // the piece before ended.
    const size_t n = std::max({text.x.size(), text.y.size(), text.dx.size(), text.dy.size(), text.rotate.size()});
    const size_t length = characters.Length();
    for (size_t k = 0; k < length;)
    {
        const size_t i = text.charactersDone + k;
        size_t pieceLength = length - k;
        TFont rotatedFont;
        TFont* pieceFont = &plainFont;
        if (i < n)
        {
            pieceLength = 1;
            // An x or y entry sets the position, and a dx or dy entry then moves it, so this order
            // matters. Where a list has run out, the character stays where the one before ended.
            if (i < text.x.size())
                text.positionX = text.x[i];
            if (i < text.y.size())
                text.positionY = text.y[i];
            if (i < text.dx.size())
                text.positionX += text.dx[i];
            if (i < text.dy.size())
                text.positionY += text.dy[i];
            if (i < text.rotate.size())
            {
                TFontSpec rotated = transformedFont;
                TTransform turn;
                // The factor turns degrees into radians. The turn comes before the font's
                // transform, so that an uneven scale or skew acts on the turned glyph.
                turn.Rotate(text.rotate[i] * 0.017453292519943295);
                turn.Concat(transformedFont.transform);
                rotated.transform = turn;
                rotatedFont = TFont(source, rotated);
                pieceFont = &rotatedFont;
            }
        }
        TPointFP at(text.positionX, text.positionY);
        toPixels.TransformPointDouble(at);
        // A piece that starts this far from the pixels cannot reach them; drawing it would
        // only take glyph positions beyond the integer range.
        constexpr double KFarAway = 1 << 24;
        // The comparison is negated so that a NaN position is skipped as well.
        if (!(std::fabs(at.x) < KFarAway && std::fabs(at.y) < KFarAway))
        {
            k += pieceLength;
            continue;
        }
        TTextMetrics metrics;
        const TPoint place = at.Rounded();
        DrawText(*pieceFont, surface, TText(characters.Text() + k, pieceLength),
                 TPoint(place.x - origin.x, place.y - origin.y), param, metrics);
        // The advance is added to the unrounded position, so that rounding does not pile up over
        // single characters: from 10.4 an advance of 7.3 leads to 17.7, not to 17.3.
        TPointFP end(at.x + metrics.endX, at.y + metrics.endY);
        toUser.TransformPointDouble(end);
        text.positionX = end.x;
        text.positionY = end.y;
        k += pieceLength;
    }
    // Counts skipped pieces too, which keeps the next call's list entries in step with the
    // characters.
    text.charactersDone += length;
}

// Named servers take precedence over the gradients of the state's viewport. With a state, an
// unknown id ends as the opaque black of FindGradientPaint; without one, the text goes to the
// colour parser like any other.
TPaint ParsePaint(const MString& text, const std::vector<std::shared_ptr<CPaintServer>>* namedServers,
                  TSvgGraphicsState* state)
{
    TText id;
    if (UrlId(text, id))
    {
        if (namedServers)
            for (const std::shared_ptr<CPaintServer>& server : *namedServers)
                if (server && server->name == id)
                    return TPaint(TColor(0xFF000000), server);
        if (state)
            return state->FindGradientPaint(id);
    }
    return TPaint(TColor(text));
}

// Takes the states off from the last to the first, because each destructor may still blend its
// layer into the state below. The base state goes last, as it may be the one they draw into.
TSvgViewport::~TSvgViewport()
{
    while (!states.empty())
        states.pop_back();
    base.reset();
}

} // namespace Galdrimon
