// The route profiles stored with a map's route tables. The map reader keeps each table's
// profile as the XML text it was stored as; routing parses the texts here.
#pragma once

#include "routing/RouteProfile.h"

#include <vector>

namespace Galdrimon
{

class CMapDataBase;

// The profiles of the database's route tables, in file order (none for a database without
// route tables). Throws the code of the first text that does not parse (10, or an XML
// code); a text is never taken as some default profile.
std::vector<TRouteProfile> ReadStoredRouteProfiles(const CMapDataBase& database);

} // namespace Galdrimon
