// Gradient elements of SVG documents and style sheets ("linearGradient", "radialGradient"
// with their "stop" children, and colour ramps with "range" children), kept until a shape
// asks for them by "url(#id)" and then turned into paint servers (graphics/PaintServer.h).
//
// The coordinate attributes are kept as written, because their percentages and the box
// that object-bounding-box coordinates refer to depend on the element that uses the
// gradient.
#pragma once

#include "base/SaxHandler.h"
#include "base/String.h"
#include "geometry/Transform.h"
#include "graphics/PaintServer.h"
#include "graphics/SvgLength.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

// The box of the element a gradient paints, in user units: its left and top edge and its
// half width and height.
struct TSvgBox
{
    double left = 0;
    double top = 0;
    double halfWidth = 0;
    double halfHeight = 0;
};

// The base string holds the gradient's id.
class TSvgGradient : public CString
{
public:
    enum : uint32_t
    {
        KLinear = 0,
        KRadial = 1,
        KRamp = 2
    };
    // The raw coordinate texts, in this order.
    enum : int32_t
    {
        KX1,
        KX2,
        KY1,
        KY2,
        KCx,
        KCy,
        KR,
        KFx,
        KFy,
        KCoordinateCount
    };

    // Reads "id", "gradientUnits", "gradientTransform", "spreadMethod" and the raw coordinate
    // texts (cut to 16 units). A malformed transform throws 10.
    TSvgGradient(const Sax::MAttributes& attributes, uint32_t type);

    // Appends a stop from the attributes of a "stop" element: "offset" (a number or a
    // percentage of 1, not limited to 0..1 here), "stop-color" or "color", "stop-opacity"
    // or "opacity", and the same names but "color" and "opacity" inside "style". Lengths
    // are read with a copy of parser that allows percentages. Malformed values throw 10.
    void AddStop(const Sax::MAttributes& attributes, const Svg::TLengthParser& parser);
    // Appends a colour range from the attributes of a "range" element: "start" and "end"
    // (numbers or "ft-height" heights, rounded), "color" or "range-color", "opacity" or
    // "range-opacity".
    void ReadRampAttributes(const Sax::MAttributes& attributes);

    /*
    The paint server for an element. Coordinates in user space are read with percentages
    of the viewport's width and height (viewportWidth, viewportHeight); coordinates in
    object-bounding-box units are fractions of the box (0.5 and 50% both stand for its
    middle) and are placed into it. The gradient transform applies to the coordinates
    before that placement, then come the element transform and the viewport transform, when
    given. Linear gradients run between the two end points; radial ones have the centre
    and the radius measured along x; both keep their fractions of pixels. Malformed
    coordinates throw 10.
    */
    std::shared_ptr<CPaintServer> CreatePaintServer(const Svg::TLengthParser& parser, const TSvgBox& box,
                                                    double viewportWidth, double viewportHeight,
                                                    const TTransform* elementTransform,
                                                    const TTransform* viewportTransform) const;

    uint32_t type = KLinear;
    bool userSpace = false;
    TTransform gradientTransform;
    int32_t spread = KSpreadPad;
    TTextBuffer<16> coordinates[KCoordinateCount];
    std::vector<TGradientStop> stops;
    std::vector<TColorRange> colorRanges;
};

} // namespace Galdrimon
