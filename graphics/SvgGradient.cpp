#include "graphics/SvgGradient.h"

#include "base/Result.h"
#include "base/StringMatch.h"
#include "geometry/Point.h"
#include "graphics/RampFeetUnitConverter.h"
#include "graphics/SvgDeclarations.h"
#include "graphics/SvgTransform.h"

#include <cmath>

namespace Galdrimon
{

namespace
{

TText NameOf(const Sax::MAttributes& attributes, int index)
{
    const TText name = attributes.QualifiedName(index);
    return name.IsEmpty() ? attributes.LocalName(index) : name;
}

void SetAlpha(TColor& color, int32_t opacity)
{
    if (opacity >= 0)
        color.value = (color.value & 0x00FFFFFF) | (uint32_t(opacity) << 24);
}

// A raw coordinate text read as a clamped length, or the default when it was not given.
double Coordinate(const Svg::TLengthParser& parser, const MString& text, double defaultValue)
{
    return text.IsEmpty() ? defaultValue : Svg::ParseClampedDimension(parser, text);
}

TPointFP Transformed(const TTransform& transform, double x, double y)
{
    TPointFP point(x, y);
    transform.TransformPointDouble(point);
    return point;
}

} // namespace

TSvgGradient::TSvgGradient(const Sax::MAttributes& attributes, uint32_t type) : type(type)
{
    static const char* const KNames[KCoordinateCount] = {"x1", "x2", "y1", "y2", "cx", "cy", "r", "fx", "fy"};
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText name = NameOf(attributes, i);
        const TText value = attributes.Value(i);
        if (name == "id")
            Set(value);
        else if (name == "gradientUnits")
        {
            if (value == "userSpaceOnUse")
                userSpace = true;
            else if (value == "objectBoundingBox")
                userSpace = false;
        }
        else if (name == "gradientTransform")
            ParseSvgTransform(gradientTransform, value, 0, 0);
        else if (name == "spreadMethod")
        {
            if (value == "pad")
                spread = KSpreadPad;
            else if (value == "reflect")
                spread = KSpreadReflect;
            else if (value == "repeat")
                spread = KSpreadRepeat;
        }
        else
        {
            for (int32_t k = 0; k < KCoordinateCount; k++)
                if (name == KNames[k])
                {
                    coordinates[k] = value.First(16);
                    break;
                }
        }
    }
}

void TSvgGradient::AddStop(const Sax::MAttributes& attributes, const Svg::TLengthParser& parser)
{
    Svg::TLengthParser offsetParser = parser;
    offsetParser.percentagesAllowed = true;
    offsetParser.percentageReference = 1.0;
    TGradientStop stop;
    int32_t opacity = -1;
    auto apply = [&](const MString& name, const MString& value, bool inStyle) {
        if (name == "offset")
            stop.offset = Svg::ParseClampedDimension(offsetParser, value);
        else if (name == "stop-color" || (!inStyle && name == "color"))
            stop.color = TColor(value);
        else if (name == "stop-opacity" || (!inStyle && name == "opacity"))
            opacity = Svg::ParseOpacity(value);
    };
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText name = NameOf(attributes, i);
        const TText value = attributes.Value(i);
        if (name == "style")
        {
            const std::vector<TText> declarations = Svg::SplitStyleDeclarations(value);
            for (size_t k = 0; k + 1 < declarations.size(); k += 2)
                apply(declarations[k], declarations[k + 1], true);
        }
        else
            apply(name, value, false);
    }
    SetAlpha(stop.color, opacity);
    stops.push_back(stop);
}

void TSvgGradient::ReadRampAttributes(const Sax::MAttributes& attributes)
{
    const Svg::TLengthParser parser = TRampFeetUnitConverter::LengthParser();
    TColorRange range;
    int32_t opacity = -1;
    auto readLimit = [&](const MString& value) {
        const char16_t* cursor = value.Text();
        const double v = value.IsEmpty() ? 0 : Svg::ParseLength(parser, cursor, cursor + value.Length());
        return RoundToInt32(std::fmax(-2147483648.0, std::fmin(2147483647.0, v)));
    };
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText name = NameOf(attributes, i);
        const TText value = attributes.Value(i);
        if (name == "start")
            range.start = readLimit(value);
        else if (name == "end")
            range.end = readLimit(value);
        else if (name == "color" || name == "range-color")
            range.color = TColor(value);
        else if (name == "opacity" || name == "range-opacity")
            opacity = Svg::ParseOpacity(value);
    }
    SetAlpha(range.color, opacity);
    colorRanges.push_back(range);
}

std::shared_ptr<CPaintServer> TSvgGradient::CreatePaintServer(const Svg::TLengthParser& parser, const TSvgBox& box,
                                                              double viewportWidth, double viewportHeight,
                                                              const TTransform* elementTransform,
                                                              const TTransform* viewportTransform) const
{
    // In user space percentages are of the viewport; in box units every coordinate is a
    // fraction of the box, which the placement below stretches over it.
    const double rx = userSpace ? viewportWidth : 1.0;
    const double ry = userSpace ? viewportHeight : 1.0;
    Svg::TLengthParser horizontal = parser;
    horizontal.percentagesAllowed = true;
    horizontal.percentageReference = rx;
    Svg::TLengthParser vertical = horizontal;
    vertical.percentageReference = ry;

    const double x1 = Coordinate(horizontal, coordinates[KX1], 0);
    const double x2 = Coordinate(horizontal, coordinates[KX2], rx);
    const double cx = Coordinate(horizontal, coordinates[KCx], rx / 2);
    const double r = Coordinate(horizontal, coordinates[KR], rx / 2);
    Coordinate(horizontal, coordinates[KFx], 0);
    const double y1 = Coordinate(vertical, coordinates[KY1], 0);
    const double y2 = Coordinate(vertical, coordinates[KY2], 0);
    const double cy = Coordinate(vertical, coordinates[KCy], ry / 2);
    Coordinate(vertical, coordinates[KFy], 0);

    TTransform mapping = gradientTransform;
    if (!userSpace)
        mapping.Concat(TTransform(2 * box.halfWidth, 0, 0, 2 * box.halfHeight, box.left, box.top));
    if (elementTransform)
        mapping.Concat(*elementTransform);
    if (viewportTransform)
        mapping.Concat(*viewportTransform);

    // Paint servers are asked for the colour of pixel (x, y), whose centre lies at
    // (x + 0.5, y + 0.5): the geometry moves by half a pixel, and keeps its fractions.
    mapping.Concat(TTransform(1, 0, 0, 1, -0.5, -0.5));
    // The table's 256 entries run over 255 steps from start to end; a repeated or reflected
    // gradient repeats the whole table, so there the vector is shortened by one step in
    // 256, which makes one period of the table exactly one gradient vector.
    const double period = spread == KSpreadPad ? 1.0 : 255.0 / 256.0;
    std::shared_ptr<CLinearOrRadialGradient> server;
    if (type == KRadial)
    {
        const TPointFP centre = Transformed(mapping, cx, cy);
        const TPointFP edge = Transformed(mapping, cx + r, cy);
        const double radius = std::hypot(edge.x - centre.x, edge.y - centre.y);
        server = std::make_shared<CRadialGradient>(centre, radius * period);
    }
    else if (type == KLinear)
    {
        const TPointFP start = Transformed(mapping, x1, y1);
        TPointFP end = Transformed(mapping, x2, y2);
        // Lines of one colour are at right angles to the vector in gradient space; a
        // transform that skews or scales unevenly turns them against the mapped vector.
        // The pixel-space vector that keeps them is the gradient of the parameter t: with
        // pixels mapped back by the inverse's linear part L, t grows along L^T v / |v|^2.
        const double vx = x2 - x1, vy = y2 - y1, vv = vx * vx + vy * vy;
        TTransform inverse = mapping;
        const double determinant = mapping.a * mapping.d - mapping.b * mapping.c;
        if (vv > 0 && determinant != 0 && std::isfinite(determinant))
        {
            inverse.Invert();
            const double gx = (inverse.a * vx + inverse.b * vy) / vv, gy = (inverse.c * vx + inverse.d * vy) / vv;
            const double gg = gx * gx + gy * gy;
            if (gg > 0 && std::isfinite(gg))
                end = TPointFP(start.x + gx / gg, start.y + gy / gg);
        }
        server = std::make_shared<CLinearGradient>(
            start, TPointFP(start.x + (end.x - start.x) * period, start.y + (end.y - start.y) * period));
    }
    else
        server = std::make_shared<CRampGradient>();
    server->spread = spread;
    server->SetStops(stops.data(), int32_t(stops.size()));
    server->SetColorRanges(colorRanges.data(), int32_t(colorRanges.size()));
    server->name = *this;
    return server;
}

} // namespace Galdrimon
