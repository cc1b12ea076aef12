/*
 * Turns the profile texts held by a map database into route profiles, reading each through its own
 * in-memory stream.
 */
#include "routing/StoredRouteProfiles.h"

#include "base/MemoryStream.h"
#include "mapdata/MapDataBase.h"

#include <string>

namespace Galdrimon
{

std::vector<TRouteProfile> ReadStoredRouteProfiles(const CMapDataBase& database)
{
    std::vector<TRouteProfile> profiles;
    for (const std::string& text : database.StoredRouteProfileTexts())
    {
        TMemoryInputStream stream(text.data(), int64_t(text.size()));
        // A throw here discards the profiles already parsed, so the caller never gets a partial
        // list.
        profiles.push_back(TRouteProfile::ReadFromXml(stream));
    }
    return profiles;
}

} // namespace Galdrimon
