// Map-data accessors: the factory of one kind of map database. The drawing engine holds one
// accessor per kind it can open and opens a map by asking each in turn; the compiler opens
// each input through the accessor chosen by the input's extension.
#pragma once

#include "base/String.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Galdrimon
{

class CFileInputStream;
class CMapDataBase;

// The record from which a new database is created (the in-memory database, the SQLite
// database). The point format and the two axis flags come first and together, so that a
// database takes them over as one block.
struct TMapDataBaseParam
{
    // 2 (whole map units), 7 (accepted, behaves as 2) or 8 (1/32 map unit).
    uint32_t pointFormat = 0;
    bool xAxisRight = true;
    bool yAxisUp = true;
    // PROJ parameter text; empty for none.
    CString projection;
    CString dataSetName;
    CString copyright;
    // Where a file-based database is to be created.
    CString fileName;
};

class CMapDataAccessor
{
public:
    static constexpr int32_t KDefaultBlockSize = 65536;
    static constexpr int32_t KDefaultBlockCount = 32;
    static constexpr uint32_t KDefaultReaderSetting = 6;

    CMapDataAccessor() = default;
    virtual ~CMapDataAccessor() = default;

    // Reads a database of this kind from the stream. The stream stays the caller's until
    // OpenFile hands it to the database. Throws the kind's result codes.
    virtual std::unique_ptr<CMapDataBase> Open(CFileInputStream& stream) = 0;
    // Opens the file through a block-cached stream of this accessor's block size and count,
    // reads the database from it (Open) and gives the stream to the database, which reads
    // from it for its whole life. Throws the stream's codes (6 for a missing file) and
    // those of Open; nothing is left open on failure.
    virtual std::unique_ptr<CMapDataBase> OpenFile(const MString& name);
    // As OpenFile, over a decrypting stream made from the key bytes (65536-byte blocks, 32
    // of them, whatever this accessor's settings). Throws the encrypted stream's codes
    // (41 for a key shorter than 8 bytes).
    virtual std::unique_ptr<CMapDataBase> OpenEncrypted(const MString& name, const std::string& key);
    // Creates a new writable database. Throws 7 (unimplemented) for kinds that cannot.
    virtual std::unique_ptr<CMapDataBase> Create(const TMapDataBaseParam& param);
    // The kind of writable database this accessor creates; -1 for none.
    virtual int32_t WritableKind() const { return -1; }

    // Sets the file cache of streams opened by name: a block size below 4 gives 65536, a
    // block count of 0 or less gives 32.
    void SetCacheLimits(int32_t blockSize, int32_t blockCount);
    int32_t BlockSize() const { return m_blockSize; }
    int32_t BlockCount() const { return m_blockCount; }
    // Handed to the compiled-map reader when the compiled-map accessor opens a file.
    uint32_t ReaderSetting() const { return m_readerSetting; }
    void SetReaderSetting(uint32_t setting) { m_readerSetting = setting; }

private:
    std::unique_ptr<CMapDataBase> OpenStream(std::unique_ptr<CFileInputStream> stream);

    int32_t m_blockSize = KDefaultBlockSize;
    int32_t m_blockCount = KDefaultBlockCount;
    uint32_t m_readerSetting = KDefaultReaderSetting;
};

} // namespace Galdrimon
