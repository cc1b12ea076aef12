#include "mapdata/SqliteAccessor.h"

#include "base/Result.h"
#include "mapdata/MapDataBase.h"

namespace Galdrimon
{

std::unique_ptr<CMapDataBase> CSqliteAccessor::Open(CFileInputStream&)
{
    throw TResult(KErrorUnimplemented);
}

std::unique_ptr<CMapDataBase> CSqliteAccessor::OpenFile(const MString&)
{
    throw TResult(KErrorUnimplemented);
}

std::unique_ptr<CMapDataBase> CSqliteAccessor::Create(const TMapDataBaseParam&)
{
    throw TResult(KErrorUnimplemented);
}

} // namespace Galdrimon
