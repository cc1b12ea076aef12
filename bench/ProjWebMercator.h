// PROJ's transformation from WGS 84 degrees (longitude first) to Web Mercator metres, the
// peer the projection benchmarks measure against.
#pragma once

#include "geometry/Projection.h"

#include <proj.h>

#include <string>

namespace Galdrimon
{

struct TProjWebMercator
{
    PJ_CONTEXT* context = proj_context_create();
    PJ* operation = proj_create_crs_to_crs(context, "+proj=latlong +datum=WGS84 +ellps=WGS84 +type=crs",
                                           (std::string(KDefaultWebMercatorParameters) + " +type=crs").c_str(), nullptr);
    // The transformation to use; null when PROJ could not make it.
    PJ* normalized = operation ? proj_normalize_for_visualization(context, operation) : nullptr;

    TProjWebMercator() = default;
    TProjWebMercator(const TProjWebMercator&) = delete;
    TProjWebMercator& operator=(const TProjWebMercator&) = delete;
    ~TProjWebMercator()
    {
        proj_destroy(normalized);
        proj_destroy(operation);
        proj_context_destroy(context);
    }
};

} // namespace Galdrimon
