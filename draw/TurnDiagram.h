// The small arrow picture of a turn that a turn-instruction legend shows beside its text.
#pragma once

#include "graphics/Bitmap.h"
#include "graphics/Color.h"

#include <cstdint>
#include <memory>

namespace Galdrimon
{

class CEngine;
class TRouteProfile;
class TTurnInstruction;

/*
An arrow from the bottom middle of a square to the middle, then out in the direction of the
turn's angle (0 up, positive clockwise) to a filled head touching the square's inscribed
circle. Entering a roundabout, for vehicles that obey one-way rules, the arrow passes
round a circle in the middle. Drawn in the colour on a transparent 32-bit bitmap of side
size pixels (at least 12), trimmed to the drawn pixels; a picture with nothing drawn is the
empty bitmap.

Throws TResult 15 for a size above 4096 pixels, which no legend needs; exhausted memory
throws std::bad_alloc.
*/
CBitmap CreateTurnDiagram(const TTurnInstruction& instruction, const std::shared_ptr<CEngine>& engine,
                          const TRouteProfile& profile, int32_t size, TColor color);

} // namespace Galdrimon
