// TMapMetaData: the descriptive record of a compiled map, which CMapDataBase::MetaData
// hands out. The compiled-map reader fills it.
#pragma once

namespace Galdrimon
{

struct TMapMetaData
{
};

} // namespace Galdrimon
