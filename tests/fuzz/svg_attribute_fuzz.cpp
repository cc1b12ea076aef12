// fuzz-library: graphics
// Arbitrary attribute texts (each byte one UTF-16 unit, so the corpus is plain text) read by
// every reader of SVG attribute values: lengths, opacities, number and point lists,
// declaration lists, transform lists and path data. Each must end in a value or a result
// code, never a crash, and its results must stay within their documented ranges.
#include "base/Result.h"
#include "geometry/Contour.h"
#include "geometry/Outline.h"
#include "geometry/Transform.h"
#include "graphics/RampFeetUnitConverter.h"
#include "graphics/SvgDeclarations.h"
#include "graphics/SvgLength.h"
#include "graphics/SvgNumberList.h"
#include "graphics/SvgPathData.h"
#include "graphics/SvgTransform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Galdrimon;

namespace
{

void CheckWithin(double value, const Svg::TLengthParser& parser)
{
    // A NaN (0% of an infinite length) is left alone; anything else must be clamped.
    if (value < parser.minimum || value > parser.maximum)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<char16_t> units(data, data + size);
    const CString text(units.data(), units.size());

    CatchResult([&] {
        if (ParseSvgNumberList(text).size() > size)
            std::abort();
    });
    CatchResult([&] {
        CContour contour;
        ParseSvgPoints(text, contour);
        if (contour.PointCount() > size / 2 + 1)
            std::abort();
    });
    CatchResult([&] {
        TTransform transform;
        ParseSvgTransform(transform, text, 50, 50);
    });
    CatchResult([&] {
        if (Svg::SplitStyleDeclarations(text).size() % 2 != 0)
            std::abort();
    });
    CatchResult([&] {
        COutline outline;
        ParseSvgPathData(outline, text, 64);
    });
    CatchResult([&] {
        const int32_t opacity = Svg::ParseOpacity(text);
        if (opacity < 0 || opacity > 255)
            std::abort();
    });
    CatchResult([&] {
        const Svg::TLengthParser parser = TRampFeetUnitConverter::LengthParser();
        CheckWithin(ParseClampedDimension(parser, text), parser);
    });
    CatchResult([&] {
        Svg::TLengthParser parser;
        parser.severalValues = true;
        parser.percentagesAllowed = true;
        parser.percentageReference = 200;
        parser.minimum = -1000;
        parser.maximum = 1000;
        CheckWithin(ParseClampedDimension(parser, text), parser);
    });
    return 0;
}
