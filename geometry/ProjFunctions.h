// The functions of PROJ this library calls, looked up in the PROJ shared library the first
// time any is needed. The program is not linked with PROJ, so that the runs that never
// project through PROJ or solve a geodesic problem (most map compiles) do not load it and
// the many libraries it brings (network, TLS, database).
#pragma once

#include <geodesic.h>
#include <proj.h>

namespace Galdrimon
{

struct TProjFunctions
{
    decltype(&::geod_init) geod_init;
    decltype(&::geod_inverse) geod_inverse;
    decltype(&::geod_direct) geod_direct;
    decltype(&::geod_polygon_init) geod_polygon_init;
    decltype(&::geod_polygon_addpoint) geod_polygon_addpoint;
    decltype(&::geod_polygon_compute) geod_polygon_compute;
    decltype(&::proj_cleanup) proj_cleanup;
    decltype(&::proj_context_create) proj_context_create;
    decltype(&::proj_context_destroy) proj_context_destroy;
    decltype(&::proj_context_use_proj4_init_rules) proj_context_use_proj4_init_rules;
    decltype(&::proj_coord) proj_coord;
    decltype(&::proj_create) proj_create;
    decltype(&::proj_create_crs_to_crs_from_pj) proj_create_crs_to_crs_from_pj;
    decltype(&::proj_destroy) proj_destroy;
    decltype(&::proj_errno) proj_errno;
    decltype(&::proj_errno_reset) proj_errno_reset;
    decltype(&::proj_get_source_crs) proj_get_source_crs;
    decltype(&::proj_get_type) proj_get_type;
    decltype(&::proj_is_crs) proj_is_crs;
    decltype(&::proj_log_level) proj_log_level;
    decltype(&::proj_normalize_for_visualization) proj_normalize_for_visualization;
    decltype(&::proj_trans) proj_trans;
};

// PROJ's functions, the library loaded on the first call (safe from several threads at once).
// Throws TResult(KErrorNotFound) after writing the reason to standard error when the
// library or one of the functions cannot be found.
const TProjFunctions& Proj();

} // namespace Galdrimon
