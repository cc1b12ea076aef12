/*
 * Opens a map database by file name: both public open calls build their kind of stream and pass it
 * to OpenStream, which lets the virtual Open read from it and then moves it into the new database.
 */
#include "mapdata/MapDataAccessor.h"

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "mapdata/EncryptedFileInputStream.h"
#include "mapdata/MapDataBase.h"

namespace Galdrimon
{

std::unique_ptr<CMapDataBase> CMapDataAccessor::OpenFile(const MString& name)
{
    return OpenStream(std::make_unique<CFileInputStream>(name.ToUtf8(), size_t(m_blockSize), size_t(m_blockCount)));
}

std::unique_ptr<CMapDataBase> CMapDataAccessor::OpenEncrypted(const MString& name, const std::string& key)
{
    return OpenStream(std::make_unique<CEncryptedFileInputStream>(name.ToUtf8(), key));
}

std::unique_ptr<CMapDataBase> CMapDataAccessor::OpenStream(std::unique_ptr<CFileInputStream> stream)
{
    // When Open throws, the stream is destroyed here and the file closed.
    std::unique_ptr<CMapDataBase> database = Open(*stream);
    // A null result becomes an exception, so callers of the open functions need no null check.
    if (!database)
        throw TResult(KErrorGeneral);
    database->SetFileStream(std::move(stream));
    return database;
}

std::unique_ptr<CMapDataBase> CMapDataAccessor::Create(const TMapDataBaseParam&)
{
    throw TResult(KErrorUnimplemented);
}

void CMapDataAccessor::SetCacheLimits(int32_t blockSize, int32_t blockCount)
{
    // Each limit falls back on its own: (2, 8) gives 65536 and 8. Streams already opened keep the
    // values they were built with.
    m_blockSize = blockSize < 4 ? KDefaultBlockSize : blockSize;
    m_blockCount = blockCount <= 0 ? KDefaultBlockCount : blockCount;
}

} // namespace Galdrimon
