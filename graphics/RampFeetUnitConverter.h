// The unit "ft-height" of colour ranges: a height in feet becomes an index into a colour ramp
// of 256 entries.
#pragma once

#include "graphics/SvgLength.h"

namespace Galdrimon
{

class TRampFeetUnitConverter final : public Svg::MUnitConverter
{
public:
    // The ramp index of a height in feet, rounded half away from zero to whole feet: one entry
    // per 100 feet from 15 at sea level, then one per 200 feet from 18100 feet (index 195)
    // on, limited to 1..255.
    static int32_t RampIndex(double feet);

    // The settings with which colour ranges read their "start" and "end": units allowed
    // (among them "ft-height"), no percentages, no further values, the 32-bit limits.
    static Svg::TLengthParser LengthParser();

    // Replaces the value by its ramp index when unit is "ft-height"; any other unit is
    // TResult 10 ("corrupt").
    void Convert(const MString& unit, double& value) const override;
};

} // namespace Galdrimon
