// A routing map over map databases that the caller keeps open, for the routers' tests and
// fuzz targets.
#pragma once

#include "routing/DataBasesRoutingMap.h"

namespace Galdrimon::Test
{

class TDataBaseRoutingMap : public Router::TDataBasesRoutingMap
{
public:
    using TDataBasesRoutingMap::TDataBasesRoutingMap;
};

} // namespace Galdrimon::Test
