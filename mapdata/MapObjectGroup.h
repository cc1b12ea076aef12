// TMapObjectGroup: found objects shown under one display text, such as the pieces of one
// street in one town.
#pragma once

#include "base/String.h"
#include "mapdata/MapObject.h"

#include <memory>
#include <vector>

namespace Galdrimon
{

struct TMapObjectGroup
{
    CString text;
    // At least one object once grouped; the first carries the group's ranking key in its
    // extra value.
    std::vector<std::unique_ptr<CMapObject>> objects;
};

} // namespace Galdrimon
