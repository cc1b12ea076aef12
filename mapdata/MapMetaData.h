// TMapMetaData: the descriptive record of a compiled map, which CMapDataBase::MetaData
// hands out. The compiled-map reader fills it.
#pragma once

#include "geometry/Rect.h"

#include <cstdint>
#include <string>

namespace Galdrimon
{

struct TMapMetaData
{
    // Of the file header.
    uint16_t formatMajor = 0;
    uint16_t formatMinor = 0;
    // Of the library that wrote the file.
    uint16_t libraryMajor = 0;
    uint16_t libraryMinor = 0;
    int32_t build = 0;
    // UTF-8.
    std::string dataSetName;
    std::string copyright;
    // Empty when the projection has no known name.
    std::string projectionName;
    // Empty when the file has no projection.
    std::string projParameters;
    // 2 or 8.
    int32_t pointFormat = 0;
    // Map units.
    TRect extent;
    // West, south, east, north; all 0 when the file has none (versions up to 4.1).
    TRectFP extentInDegrees;
    // The first route section type listed; 0xFFFF when none.
    uint16_t routeTableKind = 0xFFFF;
    bool routeTableUsesHeights = false;
    bool fiveBytePositions = false;
    bool drivingSideKnown = false;
    bool driveOnLeft = false;
};

} // namespace Galdrimon
