/*
 * Maps heights in feet to colour ramp entries and plugs that mapping into the SVG length parser as
 * a unit.
 */
#include "graphics/RampFeetUnitConverter.h"

#include "base/Result.h"
#include "geometry/Point.h"

#include <algorithm>
#include <string_view>

namespace Galdrimon
{

int32_t TRampFeetUnitConverter::RampIndex(double feet)
{
    // Saturating keeps the arithmetic defined; such heights land at the ends of the ramp.
    const int32_t height = RoundToInt32(feet);
    // Both formulas meet at 195: 18099 gives 180 + 15 and 18100 gives 90 + 105.
    const int32_t index = height < 18100 ? height / 100 + 15 : height / 200 + 105;
    return std::clamp(index, 1, 255);
}

Svg::TLengthParser TRampFeetUnitConverter::LengthParser()
{
    // The parser keeps only a pointer, so the converter must be static.
    static const TRampFeetUnitConverter converter;
    Svg::TLengthParser parser = Svg::TLengthParser::SvgDefault();
    parser.unitConverter = &converter;
    return parser;
}

void TRampFeetUnitConverter::Convert(const MString& unit, double& value) const
{
    if (unit.View() != std::u16string_view(u"ft-height"))
        throw TResult(KErrorCorrupt);
    value = RampIndex(value);
}

} // namespace Galdrimon
