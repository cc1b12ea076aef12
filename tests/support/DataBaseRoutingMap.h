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
    // Tests derive maps of their own from this one and hold them through it.
    virtual ~TDataBaseRoutingMap() = default;
};

} // namespace Galdrimon::Test
