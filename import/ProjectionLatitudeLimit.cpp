/*
 * Finds a Mercator by a plain text search of the PROJ parameters.
 */
#include "import/ProjectionLatitudeLimit.h"

#include <string>

namespace Galdrimon
{

int32_t ProjectionLatitudeLimit(std::string_view projParameters)
{
    // The added space lets +proj=merc match as the last parameter without matching longer names.
    const std::string text = std::string(projParameters) + " ";
    return text.find("+proj=merc ") != std::string::npos ? KMercatorLatitudeLimit : 0;
}

} // namespace Galdrimon
