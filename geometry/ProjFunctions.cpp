/*
 * Resolves PROJ's entry points by name at run time and gathers them in one table that callers
 * reach through Proj(). The constructor of TLoadedProj does the work while a function-local static
 * is initialised, and it records failure in a flag instead of throwing. A throwing constructor
 * would leave the static uninitialised and make the next call load again; with the flag, later
 * calls throw at once and print nothing more.
 */
#include "geometry/ProjFunctions.h"

#include "base/Result.h"
#include "platform/SharedLibrary.h"

#include <cstdio>

#ifndef GALDRIMON_PROJ_LIBRARY
#define GALDRIMON_PROJ_LIBRARY "libproj.so"
#endif

namespace Galdrimon
{

namespace
{

struct TLoadedProj
{
    TLoadedProj()
    {
        void* library = Platform::LoadSharedLibrary(GALDRIMON_PROJ_LIBRARY);
        if (!library)
        {
            std::fprintf(stderr, "error: cannot load the PROJ library %s: %s\n", GALDRIMON_PROJ_LIBRARY,
                         Platform::SharedLibraryError());
            return;
        }
        bool complete = true;
        // Generic because each function pointer has its own type. It carries on after a miss, so
        // one run reports all absent names.
        const auto find = [&](auto& function, const char* name) {
            if (!Platform::FindSharedLibraryFunction(library, name, function))
            {
                std::fprintf(stderr, "error: the PROJ library %s has no function %s\n", GALDRIMON_PROJ_LIBRARY, name);
                complete = false;
            }
        };
// The member's name is also the symbol looked up, so both must be spelled alike. A member added to
// TProjFunctions without a line here stays null while loaded still becomes true.
#define GALDRIMON_FIND(name) find(functions.name, #name)
        GALDRIMON_FIND(geod_init);
        GALDRIMON_FIND(geod_inverse);
        GALDRIMON_FIND(geod_direct);
        GALDRIMON_FIND(geod_polygon_init);
        GALDRIMON_FIND(geod_polygon_addpoint);
        GALDRIMON_FIND(geod_polygon_compute);
        GALDRIMON_FIND(proj_cleanup);
        GALDRIMON_FIND(proj_context_create);
        GALDRIMON_FIND(proj_context_destroy);
        GALDRIMON_FIND(proj_context_use_proj4_init_rules);
        GALDRIMON_FIND(proj_coord);
        GALDRIMON_FIND(proj_create);
        GALDRIMON_FIND(proj_create_crs_to_crs_from_pj);
        GALDRIMON_FIND(proj_destroy);
        GALDRIMON_FIND(proj_errno);
        GALDRIMON_FIND(proj_errno_reset);
        GALDRIMON_FIND(proj_get_source_crs);
        GALDRIMON_FIND(proj_get_type);
        GALDRIMON_FIND(proj_is_crs);
        GALDRIMON_FIND(proj_log_level);
        GALDRIMON_FIND(proj_normalize_for_visualization);
        GALDRIMON_FIND(proj_trans);
#undef GALDRIMON_FIND
        loaded = complete;
    }
    TProjFunctions functions{};
    bool loaded = false;
};

} // namespace

const TProjFunctions& Proj()
{
    static const TLoadedProj proj;
    if (!proj.loaded)
        throw TResult(KErrorNotFound);
    return proj.functions;
}

} // namespace Galdrimon
