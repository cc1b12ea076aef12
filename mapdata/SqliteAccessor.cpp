#include "mapdata/SqliteAccessor.h"

#include "base/Result.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/SqliteDataBase.h"

#include <sqlite3.h>

#include <mutex>

namespace Galdrimon
{

namespace
{

// The holders of TSqliteUse. A lock guards the count, so that accessors and databases may
// come and go on several threads; SQLite's own initialisation is thread-safe as well.
std::mutex TheSqliteUseMutex;
int32_t TheSqliteUseCount = 0;

} // namespace

TSqliteUse::TSqliteUse()
{
    std::lock_guard<std::mutex> lock(TheSqliteUseMutex);
    if (TheSqliteUseCount == 0)
    {
        const int code = sqlite3_initialize();
        if (code != SQLITE_OK)
            throw TResult(KErrorSqliteBase + uint32_t(code));
    }
    ++TheSqliteUseCount;
}

TSqliteUse::~TSqliteUse()
{
    std::lock_guard<std::mutex> lock(TheSqliteUseMutex);
    if (--TheSqliteUseCount == 0)
        sqlite3_shutdown();
}

int32_t TSqliteUse::Count()
{
    std::lock_guard<std::mutex> lock(TheSqliteUseMutex);
    return TheSqliteUseCount;
}

CSqliteAccessor::CSqliteAccessor() = default;

CSqliteAccessor::~CSqliteAccessor() = default;

std::unique_ptr<CMapDataBase> CSqliteAccessor::Open(CFileInputStream&)
{
    throw TResult(KErrorUnimplemented);
}

std::unique_ptr<CMapDataBase> CSqliteAccessor::OpenFile(const MString& name)
{
    return std::make_unique<CSqliteDataBase>(name.ToUtf8());
}

std::unique_ptr<CMapDataBase> CSqliteAccessor::Create(const TMapDataBaseParam& param)
{
    return std::make_unique<CSqliteDataBase>(param.fileName.ToUtf8(), &param);
}

} // namespace Galdrimon
