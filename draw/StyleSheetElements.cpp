// The drawing elements of a style sheet - shape, line, highlight, the line symbols, bridge,
// ramp, tunnel, label, extraLabel and icon - and the readers of attribute values they share.
// Each element changes only the fields whose attributes it carries.
#include "draw/StyleSheetHandler.h"

#include "graphics/PathIcon.h"
#include "graphics/SvgGraphicsState.h"
#include "graphics/TextIcon.h"

#include <cmath>

namespace Galdrimon
{

// --- Attribute values ---

double CStyleSheetHandler::Dimension(const MString& text, double minimum, double maximum, double percentageBase,
                                     bool percentages) const
{
    // Works on a copy of m_dimension, so the limits of one attribute do not leak into the next,
    // while the em and ex sizes set by StartLabel still apply. Percentages count only against a
    // base other than 0: with a base of 8, "50%" gives 4 before clamping.
    Svg::TLengthParser parser = m_dimension;
    parser.severalValues = true;
    parser.minimum = minimum;
    parser.maximum = maximum;
    parser.percentagesAllowed = percentages && percentageBase != 0;
    parser.percentageReference = percentageBase;
    return Svg::ParseClampedDimension(parser, text);
}

TPaint CStyleSheetHandler::Paint(const MString& text) const
{
    // "url(#id)" names a paint server defined earlier (the latest of that id); anything
    // else is a colour.
    return ParsePaint(text, &m_servers, nullptr);
}

int32_t CStyleSheetHandler::Opacity(const MString& text)
{
    return Svg::ParseOpacity(text);
}

int32_t CStyleSheetHandler::Integer(const MString& text)
{
    return text.ToInt32();
}

int32_t CStyleSheetHandler::Flags(const MString& text)
{
    if (text.Length() > 0 && text[0] == u'#')
        return int32_t(TText(text.Text() + 1, text.Length() - 1).ToUint32(16));
    return text.ToInt32();
}

// The result tells the caller whether dash lengths were given and still need scaling, not whether
// there are dashes now. A list without numbers stores null and returns true, and ScaledDashes
// passes that null through. The word "none" returns false and leaves the array as it was.
bool CStyleSheetHandler::DashArray(const MString& text, std::shared_ptr<const CDashArray>& dashes)
{
    if (text == "none")
        return false;
    std::vector<double> lengths = ParseNumberList(text);
    dashes = lengths.empty() ? nullptr : CDashArray::CreateShared(std::move(lengths));
    return true;
}

std::shared_ptr<const CDashArray> CStyleSheetHandler::ScaledDashes(const std::shared_ptr<const CDashArray>& dashes,
                                                                   double factor)
{
    if (!dashes)
        return dashes;
    std::vector<double> lengths = dashes->Lengths();
    for (double& length : lengths)
        length *= factor;
    return CDashArray::CreateShared(std::move(lengths));
}

CString CStyleSheetHandler::Resolve(const MString& text) const
{
    if (text.Length() > 1 && text[0] == u'#')
        if (const CString* named = m_style.FindNamedText(TText(text.Text() + 1, text.Length() - 1)))
            return *named;
    return CString(text);
}

std::shared_ptr<CIcon> CStyleSheetHandler::FindIcon(const MString& id) const
{
    // The context's icon list goes first. Among the sheet's own icons the last one added wins,
    // hence the reverse walk. Callers store the result as it is, so an unknown id empties the slot
    // it was meant for.
    if (m_context.iconList)
        if (std::shared_ptr<CIcon> icon = m_context.iconList->Find(id))
            return icon;
    for (auto it = m_style.icons.rbegin(); it != m_style.icons.rend(); ++it)
        if ((*it)->name == id)
            return *it;
    return nullptr;
}

void CStyleSheetHandler::ReadFont(TFontSpec& font, const Sax::MAttributes& attributes, double minimum,
                                  double maximum, double percentageBase) const
{
    // Sizes may be value lists and percentages (of nothing: the smallest size allowed).
    Svg::TLengthParser parser = m_dimension;
    parser.severalValues = true;
    parser.minimum = minimum;
    parser.maximum = maximum;
    // Here a base of 0 still admits percentages, unlike in Dimension; a negative base refuses
    // them, which is what StartIcon asks for with -1.
    parser.percentagesAllowed = percentageBase >= 0;
    parser.percentageReference = std::max(percentageBase, 0.0);
    // The smoothing changes only where "font-smooth" is given; otherwise it stays as inherited.
    const int32_t smoothing = font.smoothing;
    font.SetFromAttributes(attributes, parser);
    bool smoothGiven = false;
    for (int i = 0; i < attributes.Count(); i++)
        smoothGiven |= attributes.QualifiedName(i) == "font-smooth";
    if (!smoothGiven)
        font.smoothing = smoothing;
}

// --- Polygons and lines ---

void CStyleSheetHandler::StartShape(const Sax::MAttributes& attributes)
{
    TLayerStyle& style = CurrentStyle();
    bool dashesSet = false;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "fill")
            style.polygonFill = Paint(value);
        else if (key == "border")
            style.polygonBorder = Paint(value);
        else if (key == "borderWidth")
            style.polygonBorderWidth = Dimension(value, 1);
        else if (key == "opacity")
        {
            // Scales the colours as they stand when the attribute is reached: a fill read earlier
            // in the element is dimmed, while one read later replaces the dimmed colour.
            const int32_t opacity = Opacity(value);
            style.polygonFill.color.ScaleAlpha(opacity);
            style.polygonBorder.color.ScaleAlpha(opacity);
        }
        else if (key == "dashArray")
            dashesSet |= DashArray(value, style.polygonDashArray);
        else if (key == "smooth" && value == "yes")
            style.flags |= KLayerStyleSmoothPolygon;
        else if (key == "height" && value == "yes")
            style.height = 1;
    }
    // A visible border without a width gets 1 pixel. This has to happen before the dashes are
    // scaled, since they are multiples of the border's width: "4,2" becomes 8 and 4 at a width of
    // 2, and stays 4 and 2 with the fallback.
    if (style.polygonBorder.IsVisible() && style.polygonBorderWidth <= 0)
        style.polygonBorderWidth = 1;
    if (dashesSet && style.polygonBorderWidth > 0)
        style.polygonDashArray = ScaledDashes(style.polygonDashArray, style.polygonBorderWidth);
}

void CStyleSheetHandler::StartLine(const Sax::MAttributes& attributes, bool highlight)
{
    TLayerStyle& style = CurrentStyle();
    TLineStyle* line = &style.line;
    std::shared_ptr<THighlightStyle>* overlays = &style.line.overlays;
    if (highlight)
    {
        // A highlight goes in at the head of the list and keeps the older ones as its tail, so the
        // nodes already there are not changed. From here on line points at the new highlight,
        // whose own overlays list receives its centre line. The raw pointer stays good because the
        // style holds the shared one.
        auto overlay = std::make_shared<THighlightStyle>();
        overlay->next = style.line.overlays;
        style.line.overlays = overlay;
        line = overlay.get();
        overlays = &overlay->overlays;
    }
    const double lineWidth = style.line.width;
    // Width is looked up in a pass of its own because border, centre line and truncation below
    // take percentages of it: a borderWidth of "25%" with a width of 8 is 2 even when it stands
    // first. A highlight's width is itself a share of the line beneath, so "150%" over a line of
    // 10 is 15.
    for (int i = 0; i < attributes.Count(); i++)
        if (attributes.QualifiedName(i) == "width")
        {
            line->width = highlight ? Dimension(attributes.Value(i), 0, 32767, lineWidth, true)
                                    : Dimension(attributes.Value(i), 1);
            break;
        }
    bool dashesSet = false;
    bool centreGiven = false;
    TPaint centreFill;
    double centreWidth = 0;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "fill")
            line->fill = Paint(value);
        else if (key == "border")
            line->border = Paint(value);
        else if (key == "borderWidth")
            line->borderWidth = Dimension(value, 0, 32767, line->width, true);
        else if (key == "opacity")
        {
            const int32_t opacity = Opacity(value);
            line->fill.color.ScaleAlpha(opacity);
            line->border.color.ScaleAlpha(opacity);
        }
        else if (key == "dashArray")
            dashesSet |= DashArray(value, line->dashArray);
        else if (key == "centerLine")
        {
            centreFill = Paint(value);
            centreGiven = true;
        }
        else if (key == "centerLineWidth")
        {
            centreWidth = Dimension(value, 0, 32767, line->width, true);
            centreGiven = true;
        }
        else if (key == "truncationAtStart")
            line->truncationAtStart = Dimension(value, -32768, 32767, line->width, true);
        else if (key == "truncationAtEnd")
            line->truncationAtEnd = Dimension(value, -32768, 32767, line->width, true);
        else if (key == "smooth" && value == "yes")
            style.flags |= KLayerStyleSmoothLine;
        else if (highlight && key == "distance")
            static_cast<THighlightStyle*>(line)->distance = Dimension(value, -32768, 32767, lineWidth, true);
    }
    if (dashesSet && line->width > 0)
        line->dashArray = ScaledDashes(line->dashArray, line->width);
    // The centre line has to be at least 0.25 wide and at most a third of a line that is itself at
    // least 2 wide. A width of 3 is accepted on a line of 9 and dropped on one of 8. Without
    // centerLineWidth the width is 0, so a colour alone adds nothing.
    if (centreGiven && line->width >= 2 && centreWidth >= 0.25 && line->width >= 3 * centreWidth)
    {
        auto centre = std::make_shared<THighlightStyle>();
        centre->fill = centreFill;
        centre->width = centreWidth;
        centre->centreLine = 1;
        centre->next = *overlays;
        *overlays = centre;
    }
}

// --- Line symbols ---

void CStyleSheetHandler::StartSymbol(const TText& name, const Sax::MAttributes& attributes)
{
    TLayerStyle& style = CurrentStyle();
    // Inside a highlight the symbol belongs to the head of the overlay list, the highlight added
    // last; a highlight's centre line sits in that highlight's own list and does not get in the
    // way.
    TLineStyle& line = m_highlightDepth > 0 && style.line.overlays ? *style.line.overlays : style.line;
    std::shared_ptr<CIcon>* slot = name == "startSymbol" ? &line.startSymbol
                                   : name == "endSymbol" ? &line.endSymbol
                                                         : &line.symbol;
    // One icon target can be open at a time. Its slot is a plain pointer into the current style,
    // so the target must not outlive that style.
    if (m_iconTarget)
        Invalid();
    m_iconTarget = std::make_unique<TIconTarget>();
    m_iconTarget->slot = slot;

    TPaint fill(TColor(0xFF000000)), border(TColor(0xFF000000));
    int32_t borderWidth = 0, opacity = 255, gap = 1024, maxScale = 10000, unitsPerLineWidth = 1024;
    double width = line.width;
    CString path, id;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "fill")
            fill = Paint(value);
        else if (key == "border")
            border = Paint(value);
        else if (key == "borderWidth")
            borderWidth = Integer(value);
        else if (key == "opacity")
            opacity = Opacity(value);
        else if (key == "path")
            path = Resolve(value);
        else if (key == "ref")
            *slot = FindIcon(value);
        else if (key == "gap")
            gap = Integer(value);
        else if (key == "maxScale")
            maxScale = Integer(value);
        else if (key == "unitsPerLineWidth")
            unitsPerLineWidth = Integer(value);
        else if (key == "isLabel")
        {
            if (value == "yes")
                line.symbolFlags |= KSymbolIsLabel;
            else if (value == "no")
                line.symbolFlags &= ~uint32_t(KSymbolIsLabel);
        }
        else if (key == "width")
            width = Dimension(value, 0, 32767, line.width, true);
        else if (key == "height")
            m_iconTarget->height = RoundToInt32(Dimension(value, 0, 32767, line.width, true));
        else if (key == "id")
            id = value;
    }
    if (name == "oneWayArrow")
        line.symbolFlags |= KSymbolOneWayArrow;
    else if (name == "repeatedSymbol")
        line.symbolFlags &= ~uint32_t(KSymbolOneWayArrow);
    // Applied after the loop, so here the opacity dims fill and border wherever it stands among
    // the attributes.
    fill.color.ScaleAlpha(opacity);
    border.color.ScaleAlpha(opacity);
    m_iconTarget->width = RoundToInt32(width);
    if (unitsPerLineWidth < 1)
        throw TResult(KErrorOverflow);
    // Pixels per path unit. A width of 8 at the default 1024 units gives 1/128, so a gap of 2048
    // units makes an interval of 16 pixels, and the default gap makes it equal to the width. The
    // check above keeps the divisor positive.
    const double k = width / unitsPerLineWidth;
    line.symbolInterval = gap * k;
    m_iconTarget->interval = line.symbolInterval;
    // The upper scale limit is exclusive. The path's icon is stored after the loop and so replaces
    // one found through ref. With an id it also joins the sheet's icons, where FindIcon can give
    // it to later elements.
    if (!path.IsEmpty() && maxScale > m_scale)
    {
        auto icon = std::make_shared<CPathIcon>(path, k, fill, border, borderWidth, false);
        *slot = icon;
        if (!id.IsEmpty())
        {
            icon->name = id;
            m_style.icons.push_back(icon);
        }
    }
    // From the limit upwards the target is closed, so an icon nested in this element no longer
    // reaches the slot; StartIcon opens a new target instead.
    if (m_scale >= maxScale)
        m_iconTarget.reset();
}

// --- Structures ---

void CStyleSheetHandler::StartBridge(int32_t kind, const Sax::MAttributes& attributes)
{
    TLayerStyle& style = CurrentStyle();
    // Structures do not nest: m_structure stays set until EndStructure, and StartLabel reads it to
    // decide whose label it fills. Kind 1 is the bridge; any other kind lands in the ramp.
    if (m_structure != 0)
        Invalid();
    m_structure = kind;
    TBridgeStyle& bridge = kind == 1 ? style.bridge : style.ramp;
    if (!m_iconTarget)
    {
        m_iconTarget = std::make_unique<TIconTarget>();
        m_iconTarget->slot = &bridge.endPathIcon;
    }
    const double lineWidth = style.line.width;
    int32_t maxScale = INT32_MAX;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "border")
            bridge.bridgeBorder = Paint(value);
        else if (key == "shadow")
            bridge.shadow = Paint(value);
        else if (key == "width" || key == "endWidth")
            bridge.bridgeWidth = Dimension(value, 1, 32767, lineWidth, true);
        else if (key == "borderWidth")
            bridge.bridgeBorderWidth = Dimension(value, 0, 32767, lineWidth, true);
        else if (key == "shadowWidth")
            bridge.shadowWidth = Dimension(value, 0, 32767, lineWidth, true);
        else if (key == "shadowOffsetX")
            bridge.shadowOffsetX = Dimension(value, 0, 32767, lineWidth, true);
        else if (key == "shadowOffsetY")
            bridge.shadowOffsetY = Dimension(value, 0, 32767, lineWidth, true);
        else if (key == "maxScale")
            maxScale = Integer(value);
        else if (key == "endPath")
        {
            const double s = lineWidth / 1024;
            if (s > 0)
                bridge.endPathIcon = std::make_shared<CPathIcon>(Resolve(value), s, TPaint(TColor(0)),
                                                                 bridge.bridgeBorder, bridge.bridgeBorderWidth / s, true);
        }
        else if (key == "fill")
            bridge.fill = Paint(value);
        else if (key == "lineBorder")
            bridge.border = Paint(value);
        else if (key == "lineWidth")
            bridge.width = Dimension(value, 1);
        else if (key == "lineBorderWidth")
            bridge.borderWidth = Dimension(value, 0, 32767, lineWidth, true);
        else if (key == "endOpacity")
            bridge.bridgeBorder.color.ScaleAlpha(Opacity(value));
    }
    if (m_iconTarget)
        m_iconTarget->width = RoundToInt32(lineWidth);
    // Out of scale the whole style goes back to its defaults, inherited values included.
    // m_structure stays set, so labels inside and the closing element are still handled as part of
    // the structure.
    if (maxScale <= m_scale)
    {
        bridge = TBridgeStyle();
        m_iconTarget.reset();
    }
}

void CStyleSheetHandler::StartTunnel(const Sax::MAttributes& attributes)
{
    TLayerStyle& style = CurrentStyle();
    if (m_structure != 0 || m_iconTarget)
        Invalid();
    m_structure = 3;
    TTunnelStyle& tunnel = style.tunnel;
    m_iconTarget = std::make_unique<TIconTarget>();
    m_iconTarget->slot = &tunnel.startSymbol;
    const double lineWidth = style.line.width;
    int32_t maxScale = INT32_MAX;
    TPaint mouth(TColor(0xFF000000));
    int32_t mouthOpacity = 255;
    double mouthWidth = lineWidth;
    bool dashesSet = false;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "fade")
            tunnel.fade = uint8_t(Opacity(value));
        else if (key == "fill")
            tunnel.fill = Paint(value);
        else if (key == "border")
            tunnel.border = Paint(value);
        else if (key == "mouthOpacity")
            mouthOpacity = Opacity(value);
        else if (key == "dashArray")
            dashesSet |= DashArray(value, tunnel.dashArray);
        else if (key == "maxScale")
            maxScale = Integer(value);
        else if (key == "mouthWidth")
            mouthWidth = Dimension(value, 1, 32767, lineWidth, true);
        else if (key == "mouth")
            mouth = Paint(value);
        else if (key == "mouthPath")
        {
            const double s = lineWidth / 1024;
            if (s > 0)
            {
                // The mouth is an outline with a transparent fill, one icon shared by both ends.
                // Colour, opacity and width count as read up to here; if no mouthWidth came first,
                // the stroke is as wide as the line, which is 1024 path units.
                TPaint stroke = mouth;
                stroke.color.ScaleAlpha(mouthOpacity);
                auto icon =
                    std::make_shared<CPathIcon>(Resolve(value), s, TPaint(TColor(0)), stroke, mouthWidth / s, false);
                tunnel.startSymbol = icon;
                tunnel.endSymbol = icon;
            }
        }
    }
    if (dashesSet && lineWidth > 0)
        tunnel.dashArray = ScaledDashes(tunnel.dashArray, lineWidth);
    m_iconTarget->width = RoundToInt32(mouthWidth);
    if (m_scale >= maxScale)
    {
        tunnel = TTunnelStyle();
        m_iconTarget.reset();
    }
}

void CStyleSheetHandler::EndStructure(bool tunnel)
{
    // The icon target opened by StartTunnel names the start symbol alone, so whatever ended up
    // there is copied to the other end. Clearing m_structure makes the labels that follow belong
    // to the layer again.
    if (tunnel && m_current)
        m_current->tunnel.endSymbol = m_current->tunnel.startSymbol;
    m_structure = 0;
}

// --- Labels ---

void CStyleSheetHandler::StartLabel(bool extra, const Sax::MAttributes& attributes)
{
    TLayerStyle& style = CurrentStyle();
    TConditionLevel& level = m_levels[size_t(m_top) + 1];
    TLabelStyle* label = nullptr;
    int32_t localMin = 0, localMax = INT32_MAX;
    int32_t* minScale = &localMin;
    int32_t* maxScale = &localMax;
    if (m_structure == 0)
    {
        // While labelSet is clear, a plain label fills the layer's main label. A later one, or an
        // extraLabel, gets a fresh style in next, which replaces an earlier extra one and takes
        // nothing from the main label. Scale limits go into the level itself, where labels of
        // structures find them later.
        if (!extra && !level.labelSet)
        {
            label = &style.label;
            minScale = &level.labelMinScale;
            maxScale = &level.labelMaxScale;
        }
        else
        {
            style.label.next = std::make_shared<TLabelStyle>();
            label = style.label.next.get();
            minScale = &level.extraMinScale;
            maxScale = &level.extraMaxScale;
        }
    }
    else
    {
        // A structure's label is built on a copy, so the layer's own label stays as it is. A plain
        // label starts from the main one. An extra one starts from the layer's extra label, or
        // from defaults when there is none; it stands first if the structure has no label yet,
        // else behind it in next.
        std::shared_ptr<TLabelStyle>& own = m_structure == 3 ? style.tunnel.label
                                            : m_structure == 1 ? style.bridge.label
                                                               : style.ramp.label;
        auto copyOf = [](const std::shared_ptr<TLabelStyle>& from) {
            return from ? std::make_shared<TLabelStyle>(*from) : std::make_shared<TLabelStyle>();
        };
        if (!extra)
        {
            own = std::make_shared<TLabelStyle>(style.label);
            label = own.get();
        }
        else if (!own)
        {
            own = copyOf(style.label.next);
            label = own.get();
        }
        else
        {
            own->next = copyOf(style.label.next);
            label = own->next.get();
        }
        // The level's limits are copied into the locals that minScale and maxScale point at, so a
        // structure's label starts with them but cannot change them for the layer.
        localMin = extra ? level.extraMinScale : level.labelMinScale;
        localMax = extra ? level.extraMaxScale : level.labelMaxScale;
    }
    label->enabled = 1;
    ReadFont(label->font, attributes, 5, 512, style.line.width);
    const double fontSize = label->font.size;
    // From now on em and ex lengths refer to this label's font: at size 12, 1ex is 3. This follows
    // ReadFont, so a size given in em is still measured against the earlier value. Both are kept
    // in m_dimension and outlast this method.
    m_dimension.em = fontSize;
    m_dimension.ex = fontSize / 4;
    if (!extra && m_structure == 0)
        level.labelSet = 1;

    CString boxFill, boxStroke, boxPadding, boxOutline, boxRadius;
    // The case the text is taken to have, used for the baseline chosen at the end. The "assume-"
    // words set it without converting the text: "assume-upper" stores textCase 0 but still gets
    // the upper case baseline.
    int32_t assumedCase = -1;
    bool baselineSet = false;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        auto ofFont = [&](double minimum) { return Dimension(value, minimum, 32767, fontSize, true); };
        if (key == "color")
            label->textColor = Paint(value).color;
        else if (key == "triangleColor")
            label->triangleColor = Paint(value).color;
        else if (key == "triangleSize")
            label->triangleSize = RoundToInt32(ofFont(0));
        else if (key == "glow")
            label->glowColor = Paint(value).color;
        else if (key == "minScale")
            *minScale = Integer(value);
        else if (key == "maxScale")
            *maxScale = Integer(value);
        else if (key == "minPolygonSize")
            label->minimumPolygonSize = RoundToInt32(Dimension(value, 0));
        else if (key == "maxPolygonLabelLength")
            label->maximumPolygonLabelLength = std::max(0.0, value.ToDouble());
        else if (key == "maxPolygonLabelExtra")
            label->maximumPolygonLabelExtra = std::max(0.0, value.ToDouble());
        else if (key == "opacity")
            label->textColor.ScaleAlpha(Opacity(value));
        else if (key == "position")
        {
            // The place of a word in the table is the number stored, so the order is tied to the
            // label position constants; a word not listed changes nothing. The tables for
            // direction, baseline and alignment work the same way.
            static const char* const KPositions[] = {"normal", "centralpath", "centralpath-h", "horizontal",
                                                     "icon",   "abovepath",   "point"};
            for (int32_t k = 0; k < 7; k++)
                if (value == KPositions[k])
                    label->position = k;
        }
        else if (key == "case")
        {
            static const char* const KCases[] = {"none", "lower", "upper", "title"};
            static const char* const KAssumed[] = {"", "assume-lower", "assume-upper", "assume-title"};
            for (int32_t k = 0; k < 4; k++)
                if (value == KCases[k])
                    label->textCase = assumedCase = k;
                else if (k > 0 && value == KAssumed[k])
                {
                    label->textCase = 0;
                    assumedCase = k;
                }
        }
        else if (key == "shaping")
        {
            if (value == "none")
                label->shaping = 0;
            else
            {
                label->shaping = 1;
                static const char* const KDirections[] = {"left", "right", "force-left", "force-right"};
                for (int32_t k = 0; k < 4; k++)
                    if (value == KDirections[k])
                        label->direction = k;
            }
        }
        else if (key == "boxFill")
            boxFill = value;
        else if (key == "boxStroke")
            boxStroke = value;
        else if (key == "boxPadding")
            boxPadding = value;
        else if (key == "boxOutline")
            boxOutline = value;
        else if (key == "boxRadius")
            boxRadius = value;
        else if (key == "baselineOffset")
            label->baselineOffset = Dimension(value, -32767, 32767, style.line.width, true);
        else if (key == "baseline")
        {
            static const char* const KBaselines[] = {"alphabetic", "ideographic",      "hanging",
                                                     "mathematical", "central",        "middle",
                                                     "text-before-edge", "text-after-edge", "central-caps"};
            for (int32_t k = 0; k < 9; k++)
                if (value == KBaselines[k])
                {
                    label->baseline = k;
                    baselineSet = true;
                }
        }
        else if (key == "labelFormat" || key == "labelAttrib")
            label->labelFormat = value;
        else if (key == "priority")
            style.priority = Integer(value);
        else if (key == "letter-spacing")
            label->letterSpacing = ofFont(-32767);
        else if (key == "word-spacing")
            label->wordSpacing = ofFont(-32767);
        else if (key == "copy-fit")
            label->copyFit = value == "yes" ? 4.0 : std::max(0.0, value.ToDouble());
        else if (key == "duplicate")
            label->duplicateDistance = RoundToInt32(Dimension(value, 0));
        else if (key == "abbreviate" || key == "condense" || key == "wrap")
        {
            const uint32_t bit = key == "abbreviate" ? KLabelAbbreviate : key == "condense" ? KLabelCondense : KLabelWrap;
            if (value == "yes")
                label->flags |= bit;
            else if (value == "no")
                label->flags &= ~bit;
        }
        else if (key == "glowWidth")
            label->glowWidth = ofFont(0);
        else if (key == "glowOffsetX")
            label->glowOffsetX = ofFont(-32767);
        else if (key == "glowOffsetY")
            label->glowOffsetY = ofFont(-32767);
        else if (key == "wrapWidth")
            label->wrapWidth = ofFont(0);
        else if (key == "wrapLines")
            label->wrapLines = Integer(value);
        else if (key == "align")
        {
            static const char* const KAligns[] = {"center", "standard", "reverse", "left", "right"};
            for (int32_t k = 0; k < 5; k++)
                if (value == KAligns[k])
                    label->alignment = k;
        }
        else if (key == "leading")
            label->leading = RoundToInt32(ofFont(-32767));
        else if (key == "allowOtherLabels")
        {
            if (value == "yes")
                label->allowOtherLabels = 1;
            else if (value == "no")
                label->allowOtherLabels = 0;
        }
        else if (key == "once")
            label->onceDistance = value == "yes" ? INT32_MAX : value == "no" ? 0 : RoundToInt32(Dimension(value, 0));
        else if (key == "colorAttrib")
            label->colorAttribute = value;
        else if (key == "enable")
        {
            if (value == "yes")
                label->enabled = 1;
            else if (value == "no")
                label->enabled = 0;
        }
    }

    // A box around the label: its declarations open a box ("{[...}") that holds the label's
    // format and ends with "{]}", as the label format language reads them.
    if (!boxFill.IsEmpty() || !boxOutline.IsEmpty() || !boxPadding.IsEmpty() || !boxStroke.IsEmpty())
    {
        // Built after the loop, so the box encloses the label's format wherever that stood among
        // the attributes. A boxFill of "red" and a boxPadding of "2" give
        // "{[background-color:red;padding:2;}", then the format or the sheet's default, then
        // "{]}". A radius alone opens no box.
        CString format("{[");
        const std::pair<const char*, const CString*> parts[] = {{"background-color:", &boxFill},
                                                                {"border-width:", &boxOutline},
                                                                {"padding:", &boxPadding},
                                                                {"border-color:", &boxStroke},
                                                                {"border-radius:", &boxRadius}};
        for (const auto& [property, text] : parts)
            if (!text->IsEmpty())
            {
                format.Append(CString(property));
                format.Append(*text);
                format.Append(u';');
            }
        format.Append(u'}');
        format.Append(label->labelFormat.IsEmpty() ? m_style.defaultLabelFormat : label->labelFormat);
        format.Append(CString("{]}"));
        label->labelFormat = format;
    }

    // The lower limit counts, the upper does not: with limits 5000 and 10000, a scale of 5000
    // shows the label and 10000 hides it. Font sizes from 5 up to 6 are accepted by ReadFont but
    // not shown. Failing this test overrides an enable of "yes"; hasLabel is set here but not
    // cleared.
    if (*minScale <= m_scale && m_scale < *maxScale && fontSize >= 6.0)
    {
        if (label->enabled)
            style.hasLabel = 1;
    }
    else
        label->enabled = 0;

    if (!baselineSet)
    {
        // Capitals have no descenders, so above a path they can stand on the alphabetic baseline,
        // while other text is placed by its lower edge. An inherited baseline is not kept: without
        // the attribute it is chosen anew.
        const bool upper = assumedCase == KLabelCaseUpper;
        if (label->position == KLabelPositionAbovePath)
            label->baseline = upper ? KBaselineAlphabetic : KBaselineTextAfterEdge;
        else
            label->baseline = upper ? KBaselineCentralCaps : KBaselineCentral;
    }
}

// --- Icons ---

void CStyleSheetHandler::StartIcon(const Sax::MAttributes& attributes)
{
    // An icon inside a symbol or structure uses the target that element left open; otherwise it
    // gets a new one.
    if (!m_iconTarget)
        m_iconTarget = std::make_unique<TIconTarget>();
    m_icon = TIconScratch();
    m_icon.hotSpotX = CString("50%");
    m_icon.hotSpotY = CString("50%");
    m_icon.labelX = CString("0");
    m_icon.labelY = CString("0");
    ReadFont(m_icon.font, attributes, 5, 512, -1);
    // Null when no layer style is current. Then only the scratch fields are read: the branch that
    // tests for a missing style stands before the keys that write to it unguarded, and a new key
    // of that sort has to go below it.
    TLayerStyle* style = m_current;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "width")
            m_icon.width = RoundToInt32(Dimension(value, 0));
        else if (key == "height")
            m_icon.height = RoundToInt32(Dimension(value, 0));
        else if (key == "hotSpotX")
            m_icon.hotSpotX = value;
        else if (key == "hotSpotY")
            m_icon.hotSpotY = value;
        else if (key == "labelX")
            m_icon.labelX = value;
        else if (key == "labelY")
            m_icon.labelY = value;
        else if (key == "id")
            m_icon.id = value;
        else if (key == "text")
        {
            m_icon.text = value;
            if (style)
                style->iconText = value;
        }
        else if (!style)
            continue;
        else if (key == "canOverlap" && (value == "true" || value == "yes"))
            style->canOverlap = 1;
        else if (key == "canCombine" && (value == "true" || value == "yes"))
            style->canCombine = 1;
        else if (key == "ref")
            style->icon = FindIcon(value);
        else if (key == "refAttrib")
            style->iconAttribute = value;
        else if (key == "color")
            style->iconColor = Paint(value).color;
        else if (key == "colorAttrib")
            style->iconColorAttribute = value;
        else if (key == "textAttrib")
            style->iconTextAttribute = value;
        else if (key == "priority")
            style->priority = Integer(value);
    }
    // Overwrites the size that an enclosing symbol or structure left in the target.
    m_iconTarget->width = m_icon.width;
    m_iconTarget->height = m_icon.height;
}

void CStyleSheetHandler::EndIcon()
{
    // Closes the target even when a symbol or structure opened it, so a second icon in the same
    // element starts with a new one.
    m_iconTarget.reset();
    // Goes on only for text icons. An empty text still makes one when the layer names an attribute
    // for the text.
    if (m_icon.text.IsEmpty() && !(m_current && !m_current->iconTextAttribute.IsEmpty()))
        return;
    // A text used as a symbol, in the font's colour, else the style's icon colour, else black.
    TFontSpec font = m_icon.font;
    if (font.textColor.Alpha() == 0)
        font.textColor = m_current && m_current->iconColor.Alpha() != 0 ? m_current->iconColor : TColor(0xFF000000);
    auto icon = std::make_shared<CTextIcon>(m_icon.text, TFont(m_context.map.Engine(), font));
    // The name lets FindIcon return the icon to later elements. With a current layer style it also
    // replaces an icon set there through ref.
    icon->name = m_icon.id;
    if (m_current)
        m_current->icon = icon;
    m_style.icons.push_back(icon);
}

} // namespace Galdrimon
