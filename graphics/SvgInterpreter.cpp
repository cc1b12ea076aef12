/*
 * Turns the events of an XML reader into drawing calls, without keeping a document tree.
 * CSvgXmlHandler::Parse listens to the reader until an "svg" element starts, then makes a
 * CSvgInterpreter that puts itself in the handler's place and hands the reader back when that
 * element ends. In between, a stack of viewports, holding a stack of graphics states apiece,
 * mirrors the open elements: starts push, ends pop, and a shape is drawn at once through a
 * short-lived child of the top state. Releasing a state composites its opacity layer, so the order
 * of release is part of the drawing: inner before outer, and all of them before the bitmap is
 * taken or the context goes away.
 */
#include "graphics/SvgInterpreter.h"

#include "base/InputStream.h"
#include "base/Result.h"
#include "base/StringMatch.h"
#include "geometry/Contour.h"
#include "geometry/Outline.h"
#include "geometry/Point.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/SvgNumberList.h"
#include "graphics/SvgPathData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Galdrimon
{

namespace
{

// Attributes are matched by qualified name, so one with a prefix does not match the plain names
// used below. The local name serves only when the reader gives no qualified one.
TText NameOf(const Sax::MAttributes& attributes, int index)
{
    const TText name = attributes.QualifiedName(index);
    return name.IsEmpty() ? attributes.LocalName(index) : name;
}

// A user-unit coordinate in 64ths, rounded; beyond the 32-bit range is corrupt.
int32_t To64ths(double value)
{
    const double v = RoundHalfAway(value * 64);
    // Written as a negated range test so that NaN is refused too. The range in user units is
    // -33554432 up to just below 33554432; 1.5 gives 96.
    if (!(v >= -2147483648.0 && v <= 2147483647.0))
        throw TResult(KErrorCorrupt);
    return int32_t(v);
}

// The box of an outline's points, in user units; zeros for an empty outline.
TSvgBox OutlineBox(const COutline& outline)
{
    // The infinities let the first point replace all four limits. With no points minX stays above
    // maxX, which is how the test below recognises an empty outline.
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const CContour& contour : outline.Contours())
        for (const TOutlinePoint& point : contour.Points())
        {
            minX = std::min(minX, double(point.x));
            maxX = std::max(maxX, double(point.x));
            minY = std::min(minY, double(point.y));
            maxY = std::max(maxY, double(point.y));
        }
    TSvgBox box;
    if (minX <= maxX)
    {
        box.left = minX / 64;
        box.top = minY / 64;
        // Half of the extent and the step from 64ths in one division: points from 64 to 320 give
        // left 1 and half width 2, that is 1 to 5 in user units.
        box.halfWidth = (maxX - minX) / 128;
        box.halfHeight = (maxY - minY) / 128;
    }
    return box;
}

TSvgBox CentredBox(double cx, double cy, double hw, double hh)
{
    TSvgBox box;
    box.left = cx - hw;
    box.top = cy - hh;
    box.halfWidth = hw;
    box.halfHeight = hh;
    return box;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Interpreter

CSvgInterpreter::CSvgInterpreter(std::shared_ptr<CDrawingResources> engine, Sax::CXmlReader* reader,
                                 const Sax::MAttributes& attributes, int32_t width, int32_t height,
                                 const TTransform* transform, CGraphicsContext* context, size_t layerBudget) :
    m_engine(std::move(engine)), m_reader(reader), m_context(context)
{
    // Set before StartSvg, which gives the first state a pointer to this budget and may already
    // apply an opacity.
    m_budget.maxLayerBytes = layerBudget;
    StartSvg(attributes, width, height, transform);
    // The reader is switched over only once StartSvg has succeeded. A constructor that throws runs
    // no destructor, so a reader switched earlier would be left pointing to a dead object.
    if (m_reader)
    {
        m_previousHandler = m_reader->ContentHandler();
        m_reader->SetContentHandler(this);
    }
}

CSvgInterpreter::~CSvgInterpreter()
{
    // The end of the outermost "svg" may have returned the reader already, and another handler may
    // be set by now; that one must not be replaced.
    if (m_reader && m_reader->ContentHandler() == this)
        m_reader->SetContentHandler(m_previousHandler);
    // Popped one by one from the back, because the base state of a nested viewport draws through a
    // state of the viewport around it.
    while (!m_viewports.empty())
        m_viewports.pop_back();
}

std::unique_ptr<CBitmap> CSvgInterpreter::TakeBitmap()
{
    // Layers reach the bitmap only when their states are released, so this belongs after the
    // outermost "svg" has ended. The bitmap is moved out, so a later call does not get the picture
    // again.
    if (!m_ownedContext || !m_ownedContext->Bitmap())
        return nullptr;
    return std::make_unique<CBitmap>(std::move(*m_ownedContext->Bitmap()));
}

// Works in a fixed order: read the lengths, settle the pixel size, make the context if there is
// none, build the base state and its mappings, then push. As the viewport is pushed last, a throw
// on the way leaves the stack of viewports as it was.
void CSvgInterpreter::StartSvg(const Sax::MAttributes& attributes, int32_t width, int32_t height,
                               const TTransform* transform)
{
    TSvgViewport* outer = m_viewports.empty() ? nullptr : m_viewports.back().get();
    Svg::TLengthParser parser = Svg::TLengthParser::SvgDefault();
    // The size of an outermost "svg" that gives none. A nested one starts from the size of the
    // enclosing user space instead.
    double w = 64, h = 64;
    if (outer)
    {
        parser = outer->states.back()->lengthParser;
        parser.percentagesAllowed = true;
        w = outer->width;
        h = outer->height;
    }
    // Kept apart from w and h, which the loop overwrites. In an enclosing width of 200,
    // width="50%" sets w to 100, yet a following x="10%" must still give 20, whatever the order of
    // the attributes.
    const double referenceWidth = w, referenceHeight = h;
    double x = 0, y = 0;
    bool hasViewBox = false;
    double viewBox[4] = {};
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText name = NameOf(attributes, i);
        const TText value = attributes.Value(i);
        parser.percentageReference = name == "y" || name == "height" ? referenceHeight : referenceWidth;
        if (name == "x")
            x = Svg::ParseClampedDimension(parser, value);
        else if (name == "y")
            y = Svg::ParseClampedDimension(parser, value);
        else if (name == "width" || name == "height")
        {
            const double v = Svg::ParseClampedDimension(parser, value);
            if (v < 0)
                throw TResult(KErrorCorrupt);
            (name == "width" ? w : h) = v;
        }
        else if (name == "viewBox")
        {
            const std::vector<double> numbers = ParseSvgNumberList(value);
            if (numbers.size() != 4)
                throw TResult(KErrorCorrupt);
            std::copy(numbers.begin(), numbers.end(), viewBox);
            hasViewBox = true;
        }
    }

    // The pixel size: what was asked for, the other side in the document's proportions.
    double pw = w, ph = h;
    if (!outer)
    {
        // A 200 x 100 document asked for at width 50 alone becomes 50 x 25. With both sides given
        // the proportions are not kept: 50 x 50 stretches it. A zero side is refused only where it
        // would be the divisor.
        if (width >= 1)
        {
            pw = width;
            if (height >= 1)
                ph = height;
            else if (w == 0)
                throw TResult(KErrorCorrupt);
            else
                ph = width / w * h;
        }
        else if (height >= 1)
        {
            if (h == 0)
                throw TResult(KErrorCorrupt);
            ph = height;
            pw = height / h * w;
        }
    }
    if (!outer && !m_context)
    {
        // Only the bitmap needs whole pixels; pw and ph stay fractional for the mapping below. A
        // size of 99.6 x 50 makes a bitmap of 100 x 50 while the drawing is still scaled to 99.6.
        const double rw = RoundHalfAway(pw), rh = RoundHalfAway(ph);
        // A picture beyond 2^14 pixels a side or 2^26 pixels (256 MB) in all is taken as a
        // corrupt size, not as a request for gigabytes.
        if (!(rw >= 0 && rw <= 16384 && rh >= 0 && rh <= 16384 && rw * rh <= 67108864.0))
            throw TResult(KErrorCorrupt);
        m_ownedContext = std::make_unique<C32BitColorBitmapGraphicsContext>(m_engine, int32_t(rw), int32_t(rh));
        m_context = m_ownedContext.get();
    }

    auto viewport = std::make_unique<TSvgViewport>();
    // A nested base is a child of the enclosing top state, so it inherits its transforms and
    // paints and draws into its layers. The outermost one starts from the defaults on the
    // picture's context.
    std::unique_ptr<TSvgGraphicsState> base;
    if (outer)
        base = outer->states.back()->MakeChild();
    else
    {
        base = std::make_unique<TSvgGraphicsState>(nullptr, m_context, parser, &m_budget);
        base->viewportWidth = w;
        base->viewportHeight = h;
    }
    // A child inherits the viewport of its parent, so this must be set for a nested base as well.
    // The pointer stays good when the viewport is pushed, since only the owning pointer moves, not
    // the object.
    base->viewport = viewport.get();
    base->ApplyPresentationAttributes(attributes, TSvgBox());

    if (outer)
    {
        // A nested viewport: its rectangle sits at (x, y) of the enclosing user space, and
        // a viewBox is stretched onto that rectangle.
        if (hasViewBox)
            base->MapViewport(x, y, w, h, viewBox[0], viewBox[1], viewBox[2], viewBox[3]);
        else if (x != 0 || y != 0)
            base->MapViewport(x, y, w, h, 0, 0, w, h);
    }
    else
    {
        // Each mapping goes in front of the earlier ones, so the one added last acts first on a
        // coordinate. For a 100 x 100 document drawn at 200 x 200 with viewBox "0 0 50 50", 25
        // goes to 50 by the viewBox and then to 100 by this mapping. Leaving out the identity also
        // spares a document of zero size the throw for an empty source.
        if (pw != w || ph != h || x != 0 || y != 0)
            base->MapViewport(0, 0, pw, ph, x, y, w, h);
        if (hasViewBox)
            base->MapViewport(x, y, w, h, viewBox[0], viewBox[1], viewBox[2], viewBox[3]);
    }
    // The mappings above needed the element's own size; from here on w and h are the user space
    // its content sees. With width 200 and a viewBox 50 wide, 10% inside means 5, not 20.
    if (hasViewBox)
    {
        w = viewBox[2];
        h = viewBox[3];
    }
    if (transform)
    {
        // Moves the centre of the picture to the origin, applies the transform and moves it back,
        // all after the mapping to pixels: in a 100 x 40 picture a rotation leaves (50, 20) in
        // place. The bitmap's size is already settled, so what is turned past its edges is cut
        // off.
        TTransform about(1, 0, 0, 1, -pw / 2, -ph / 2);
        about.Concat(*transform);
        about.Concat(TTransform(1, 0, 0, 1, pw / 2, ph / 2));
        base->viewportTransform.Concat(about);
    }
    viewport->width = w;
    viewport->height = h;
    // The content gets a state of its own above the base, so states.back() is valid as long as the
    // viewport is open. The child's link to the base survives the move below, which does not
    // relocate the state.
    viewport->states.push_back(base->MakeChild());
    viewport->base = std::move(base);
    m_viewports.push_back(std::move(viewport));
}

// Elements are told apart by qualified name. Groups and texts push a state that EndElement pops;
// shapes and gradients push none, so their ends must not pop one.
void CSvgInterpreter::StartElement(const TText&, const TText&, const TText& name, const Sax::MAttributes& attributes)
{
    if (name == "svg")
    {
        StartSvg(attributes, -1, -1, nullptr);
        return;
    }
    if (m_viewports.empty())
        throw TResult(KErrorCorrupt);
    TSvgViewport& viewport = *m_viewports.back();
    TSvgGraphicsState& top = *viewport.states.back();
    if (name == "g" || name == "text")
    {
        // The state is pushed only after its attributes have been applied, so a malformed
        // attribute leaves no half-made state on the stack. The box is empty because the extent of
        // the content is not known yet.
        std::unique_ptr<TSvgGraphicsState> group = top.MakeChild();
        group->ApplyPresentationAttributes(attributes, TSvgBox());
        if (name == "text")
            group->SetTextAttributes(attributes);
        viewport.states.push_back(std::move(group));
        if (name == "text")
            viewport.textMode = true;
    }
    else if (name == "rect" || name == "circle" || name == "ellipse" || name == "line" || name == "polyline" ||
             name == "polygon" || name == "path")
        DrawShape(name, attributes);
    else if (name == "linearGradient" || name == "radialGradient")
    {
        // Gradients do not nest. The finished gradient stays in the list until its "svg" ends, so
        // that later elements can refer to it by id.
        if (viewport.inGradient)
            throw TResult(KErrorCorrupt);
        viewport.gradients.emplace_back(attributes, name == "linearGradient" ? TSvgGradient::KLinear
                                                                              : TSvgGradient::KRadial);
        viewport.inGradient = true;
    }
    else if (name == "stop" || name == "range")
    {
        // The flag is set only after a gradient has been added, so passing this test means that
        // gradients.back() exists.
        if (!viewport.inGradient)
            throw TResult(KErrorCorrupt);
        if (name == "stop")
            viewport.gradients.back().AddStop(attributes, top.lengthParser);
        else
            viewport.gradients.back().ReadRampAttributes(attributes);
    }
}

// Builds the outline and its box first, since ApplyPresentationAttributes needs the box for
// rotations without a centre and for gradients in box units. Then it draws through a temporary
// child of the top state.
void CSvgInterpreter::DrawShape(const TText& name, const Sax::MAttributes& attributes)
{
    TSvgViewport& viewport = *m_viewports.back();
    TSvgGraphicsState& top = *viewport.states.back();
    // Percentages count against the viewport's user space, each axis on its own: in a space of 200
    // x 100, x="10%" is 20 and y="10%" is 10.
    Svg::TLengthParser horizontal = top.lengthParser;
    horizontal.percentagesAllowed = true;
    horizontal.percentageReference = viewport.width;
    Svg::TLengthParser vertical = horizontal;
    vertical.percentageReference = viewport.height;

    // The geometry attributes by name; 0 when not given.
    auto read = [&](const char* attribute, bool isVertical) {
        for (int i = 0; i < attributes.Count(); i++)
            if (NameOf(attributes, i) == attribute)
                return Svg::ParseClampedDimension(isVertical ? vertical : horizontal, attributes.Value(i));
        // A double literal, because the returns of a lambda without a declared type must agree.
        return 0.0;
    };
    auto text = [&](const char* attribute) {
        for (int i = 0; i < attributes.Count(); i++)
            if (NameOf(attributes, i) == attribute)
                return attributes.Value(i);
        return TText();
    };

    COutline outline;
    TSvgBox box;
    bool draw = true;
    if (name == "rect")
    {
        const double x = read("x", false), y = read("y", true);
        const double width = read("width", false), height = read("height", true);
        double rx = read("rx", false), ry = read("ry", true);
        if (rx < 0 || ry < 0)
            throw TResult(KErrorCorrupt);
        // A radius that is missing or zero takes the value of the other, and this has to happen
        // before the capping. In a 6 x 20 rectangle rx="4" alone gives 4 and 4, then 3 and 4;
        // capped first, ry would become 3.
        if (rx == 0)
            rx = ry;
        else if (ry == 0)
            ry = rx;
        rx = std::min(rx, width / 2);
        ry = std::min(ry, height / 2);
        draw = width > 0 && height > 0;
        if (draw)
        {
            const TPoint corner(To64ths(RoundHalfAway(x)), To64ths(RoundHalfAway(y)));
            // The corner goes in as 64ths, the size and the radii in plain user units; the circle
            // and the ellipse below mix the units in the same way.
            outline.AppendContour(CContour(corner, width, height, rx, ry));
            box = CentredBox(x + width / 2, y + height / 2, width / 2, height / 2);
        }
    }
    else if (name == "circle")
    {
        const double cx = read("cx", false), cy = read("cy", true), r = read("r", false);
        if (r < 0)
            throw TResult(KErrorCorrupt);
        outline.AppendContour(CContour(TPoint(To64ths(cx), To64ths(cy)), r));
        box = CentredBox(cx, cy, r, r);
    }
    else if (name == "ellipse")
    {
        const double cx = read("cx", false), cy = read("cy", true);
        const double rx = read("rx", false), ry = read("ry", true);
        // Zero is tested before the sign: radii of 0 and -5 draw nothing, while 3 and -5 end the
        // document.
        draw = rx != 0 && ry != 0;
        if (draw)
        {
            if (rx < 0 || ry < 0)
                throw TResult(KErrorCorrupt);
            outline.AppendContour(CContour(TPoint(To64ths(cx), To64ths(cy)), rx, ry, 0));
            box = CentredBox(cx, cy, rx, ry);
        }
    }
    else if (name == "line")
    {
        const TOutlinePoint a(To64ths(read("x1", false)), To64ths(read("y1", true)));
        const TOutlinePoint b(To64ths(read("x2", false)), To64ths(read("y2", true)));
        CContour& contour = outline.AppendContour();
        contour.AppendPoint(a);
        contour.AppendPoint(b);
        box = OutlineBox(outline);
    }
    else if (name == "polyline" || name == "polygon")
    {
        CContour& contour = outline.AppendContour();
        ParseSvgPoints(text("points"), contour);
        contour.SetClosed(name == "polygon");
        box = OutlineBox(outline);
    }
    else
    {
        // The 64 scales user units to outline units, which OutlineBox divides out again.
        ParseSvgPathData(outline, text("d"), 64);
        box = OutlineBox(outline);
    }
    // Leaves before the presentation attributes are read, so a malformed one does not end the
    // document when the shape has nothing to draw.
    if (!draw)
        return;
    // The state dies at the end of this method, which composites the shape's own opacity layer
    // before the next element is drawn.
    std::unique_ptr<TSvgGraphicsState> state = top.MakeChild();
    state->ApplyPresentationAttributes(attributes, box);
    state->DrawOutline(outline);
}

// Releases the top state, which is the moment a group with an opacity appears in what lies below
// it. The last state is never popped, because the other methods use states.back() without a check.
void CSvgInterpreter::PopState()
{
    TSvgViewport& viewport = *m_viewports.back();
    if (viewport.states.size() < 2)
        throw TResult(KErrorGeneral);
    viewport.states.pop_back();
}

void CSvgInterpreter::EndElement(const TText& uri, const TText& localName, const TText& name)
{
    if (name == "svg")
    {
        // Must come first: it composites what the viewport still holds while the states of the
        // enclosing viewport are alive.
        if (!m_viewports.empty())
            m_viewports.pop_back();
        // True only for the outermost "svg". The previous handler saw this element start, so it is
        // passed the end as well and its events stay paired.
        if (m_viewports.empty() && m_reader && m_reader->ContentHandler() == this)
        {
            m_reader->SetContentHandler(m_previousHandler);
            if (m_previousHandler)
                m_previousHandler->EndElement(uri, localName, name);
        }
        return;
    }
    if (m_viewports.empty())
        throw TResult(KErrorCorrupt);
    TSvgViewport& viewport = *m_viewports.back();
    if (name == "g")
        PopState();
    else if (name == "text")
    {
        viewport.textMode = false;
        PopState();
    }
    else if (name == "linearGradient" || name == "radialGradient")
        viewport.inGradient = false;
}

void CSvgInterpreter::Characters(const TText& text)
{
    // Text outside a "text" element, such as the white space between shapes, is dropped. Inside
    // one, the characters of an unknown child element are drawn too, with the state of the "text".
    if (!m_viewports.empty() && m_viewports.back()->textMode)
        m_viewports.back()->states.back()->DrawCharacters(text);
}

// ---------------------------------------------------------------------------------------
// Outer handler

CSvgXmlHandler::CSvgXmlHandler(std::shared_ptr<CDrawingResources> engine, int32_t width, int32_t height) :
    m_engine(std::move(engine)), m_width(width), m_height(height)
{
    if (!m_engine)
        m_engine = CDrawingResources::CreateShared();
}

CSvgXmlHandler::~CSvgXmlHandler()
{
    // The interpreter goes first, as its destructor still calls the reader.
    m_interpreter.reset();
    m_reader.reset();
}

void CSvgXmlHandler::StartElement(const TText&, const TText&, const TText& name, const Sax::MAttributes& attributes)
{
    if (!(name == "svg"))
        return;
    // The old interpreter is released before the new one is built, so two pictures are not held at
    // once. If several "svg" elements follow one another inside some other root, CreateBitmap
    // therefore returns the last one.
    m_interpreter.reset();
    m_interpreter = std::make_unique<CSvgInterpreter>(m_engine, m_reader.get(), attributes, m_width, m_height,
                                                      m_transform, m_targetContext, m_layerBudget);
}

// Leaves the interpreter alive so that the caller can take its bitmap. The caller then has to
// reset it, as both public methods do.
int32_t CSvgXmlHandler::Parse(MInputStream& stream, TXmlErrorLocation* errorLocation)
{
    m_interpreter.reset();
    m_reader.reset();
    m_reader = std::make_unique<Sax::CXmlReader>();
    m_reader->SetContentHandler(this);
    int32_t code = 0;
    // An exception from the reader or from a callback becomes a code here: a TResult keeps its
    // own, anything else, such as a failed allocation, becomes KErrorGeneral.
    try
    {
        m_reader->Parse(stream, errorLocation);
    }
    catch (const TResult& result)
    {
        code = int32_t(result.Code());
    }
    catch (...)
    {
        code = KErrorGeneral;
    }
    return code;
}

std::unique_ptr<CBitmap> CSvgXmlHandler::CreateBitmap(MInputStream& stream, const TTransform* transform,
                                                      TXmlErrorLocation* errorLocation)
{
    m_transform = transform;
    // Without a target the interpreter makes a bitmap context of its own, which is what TakeBitmap
    // empties.
    m_targetContext = nullptr;
    std::unique_ptr<CBitmap> bitmap;
    if (Parse(stream, errorLocation) == 0 && m_interpreter && m_interpreter->OwnsContext())
        bitmap = m_interpreter->TakeBitmap();
    m_interpreter.reset();
    m_reader.reset();
    m_transform = nullptr;
    return bitmap;
}

int32_t CSvgXmlHandler::DrawSvg(MInputStream& stream, const TTransform* transform, CGraphicsContext& context)
{
    m_transform = transform;
    m_targetContext = &context;
    const int32_t code = Parse(stream, nullptr);
    // After a failure viewports may still be open, and releasing them composites their layers onto
    // the caller's context. This has to be done before returning, while that context is sure to
    // exist.
    m_interpreter.reset();
    m_reader.reset();
    m_transform = nullptr;
    m_targetContext = nullptr;
    return code;
}

std::unique_ptr<CBitmap> CreateBitmapFromSvg(CSvgXmlHandler& handler, MInputStream& stream,
                                             const TTransform* transform, TXmlErrorLocation* errorLocation)
{
    return handler.CreateBitmap(stream, transform, errorLocation);
}

} // namespace Galdrimon
