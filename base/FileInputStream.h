// Input streams over files.
//
// CFileInputStream reads a file through a cache of fixed-size blocks kept in order of
// use, so that random access within the most recent blocks (32 of 64 KiB for a map
// file) costs no file access. It is the base of the encrypted map-file stream, which
// replaces ReadBlock and Copy.
//
// CSimpleFileInputStream reads a file, or standard input, sequentially through one
// buffer; the importers read their sources through it.
#pragma once

#include "base/BackgroundTask.h"
#include "base/CircularList.h"
#include "base/InputStream.h"

#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

// Opens an existing file by zero-terminated UTF-8 name for reading, without creating
// it, sharing it with other readers and writers. On success descriptor receives the
// descriptor and result 0; a null or empty name gives result 15, a file that cannot be
// opened result 6, and descriptor is then -1.
void OpenFileForReading(int& descriptor, uint32_t& result, const char* name);

class CFileInputStream : public MInputStream
{
public:
    // One cached block: its start in the file (-1 while it holds nothing), the number of
    // valid bytes and a buffer of the stream's block size.
    struct TBlock : TCircularListNode
    {
        int64_t iStart = -1;
        int64_t iLength = 0;
        std::unique_ptr<uint8_t[]> iBuffer;
    };

    // Opens the file (see OpenFileForReading) and sets up the cache: blockCount blocks of
    // blockSize bytes, cut to the number of blocks the file fills and at least one.
    // Throws 15 for an empty name or a block size of 0, the open's code when the file
    // cannot be opened, 9 when its size cannot be found, and std::bad_alloc.
    CFileInputStream(const std::string& name, size_t blockSize, size_t blockCount);
    CFileInputStream(const CFileInputStream&) = delete;
    CFileInputStream& operator=(const CFileInputStream&) = delete;
    ~CFileInputStream() override;

    // Hands out the rest of the block holding the position (a chunk never crosses a
    // block boundary), filling the least recently used block when the position's block
    // is not cached. Throws 3 at or beyond the end and 9 when the file cannot be read.
    void Read(const uint8_t*& data, size_t& length) override;
    bool EndOfData() const override { return m_position >= m_fileSize; }
    // Sets the position without any check; a later Read reports a position outside the
    // file as the end of the data.
    void Seek(int64_t position) override { m_position = position; }
    int64_t Position() const override { return m_position; }
    int64_t Size() const override { return m_fileSize; }
    std::string Name() const override { return m_name; }

    // A second stream on the same file with its own descriptor and cache, of the same
    // block size and count. Throws 7 when the stream has no name.
    virtual std::unique_ptr<CFileInputStream> Copy() const;
    // Fills a block with the file's bytes from blockStart: up to the block size; the
    // number read becomes the block's valid length. Read has already emptied the block
    // (start -1, length 0), so a failure leaves no stale bytes behind. Throws 9 when the
    // file cannot be positioned or read. A derived stream (such as a decrypting one)
    // replaces it.
    virtual void ReadBlock(TBlock& block, int64_t blockStart);

    size_t BlockSize() const { return m_blockSize; }
    size_t BlockCount() const { return size_t(m_blocks.Count()); }

    // Returns the stream or null; result receives 0 or the failure's code (2 when memory
    // ran out, 1 for an unexpected exception). A negative block count counts as 1.
    static std::unique_ptr<CFileInputStream> New(uint32_t& result, const std::string& name, size_t blockSize,
                                                 size_t blockCount) noexcept;
    static std::unique_ptr<CFileInputStream> New(uint32_t& result, const std::string& name, size_t blockSize,
                                                 int blockCount) noexcept;

protected:
    // For derived streams that read the file themselves (a header, or a stored form of
    // the blocks).
    int Descriptor() const { return m_descriptor; }
    // A derived stream whose plain data is shorter than the file sets its size here.
    void SetFileSize(int64_t size) { m_fileSize = size; }
    // Moves the descriptor to an absolute position; throws 9 on failure.
    void SeekDescriptor(int64_t position);
    // Where the descriptor's file pointer stands; -1 when unknown.
    int64_t DescriptorPosition() const { return m_descriptorPosition; }
    // Reads up to count bytes at the descriptor's position; fewer only at the end of the
    // file. Throws 9 when the operating system reports an error.
    size_t ReadDescriptor(void* buffer, size_t count);

private:
    static TBlock* Block(TCircularListNode* node) { return static_cast<TBlock*>(node); }
    void MoveToHead(TBlock* block);

    int m_descriptor = -1;
    TCircularList m_blocks; // head: the most recently used block; head->prev: the least
    std::unique_ptr<TBlock[]> m_blockStore;
    size_t m_blockSize = 0;
    int64_t m_descriptorPosition = 0; // where the descriptor's file pointer stands; -1 unknown
    int64_t m_position = 0;
    int64_t m_fileSize = 0;
    std::string m_name;
};

std::unique_ptr<CFileInputStream> MakeFileInputStream(const std::string& name, size_t blockSize, size_t blockCount);
std::unique_ptr<CFileInputStream> MakeFileInputStream(const std::string& name, size_t blockSize, int blockCount);

class CSimpleFileInputStream : public MInputStream
{
public:
    // Opens the file, or standard input for the name "-" or a name beginning "-." (such
    // as -.osm), with a buffer of bufferSize bytes but at least 1,024. Throws the open's
    // code (15 for an empty name, 6 when the file cannot be opened) and 9 when the
    // file's size cannot be found.
    // readAhead: while the caller works on a chunk, a worker of the shared pool (when it has
    // more than one thread) reads the next one into a second buffer, so that the file's
    // bytes are copied into the process off the reading thread. The chunk handed out stays
    // valid until the next Read, as without reading ahead.
    CSimpleFileInputStream(const std::string& name, size_t bufferSize, bool readAhead = false);
    CSimpleFileInputStream(const CSimpleFileInputStream&) = delete;
    CSimpleFileInputStream& operator=(const CSimpleFileInputStream&) = delete;
    // Closes the file; standard input stays open.
    ~CSimpleFileInputStream() override;

    // Reads what is available, up to the buffer size, and hands out the buffer; at the
    // end it hands out an empty chunk (it does not throw 3). Throws 9 when the operating
    // system reports a read error.
    void Read(const uint8_t*& data, size_t& length) override;
    bool EndOfData() const override;
    // Moves the file pointer; throws 9 when that fails (standard input from a pipe).
    void Seek(int64_t position) override;
    // The number of bytes before the next one that Read hands out.
    int64_t Position() const override { return m_position; }
    // Throws 7 for standard input, whose size cannot be known.
    int64_t Size() const override;
    std::string Name() const override { return m_name; }

    bool IsStandardInput() const { return m_standardInput; }

    static std::unique_ptr<CSimpleFileInputStream> New(uint32_t& result, const std::string& name,
                                                       size_t bufferSize) noexcept;

private:
    int m_descriptor = -1;
    std::vector<uint8_t> m_buffer;
    std::string m_name;
    int64_t m_size = -1;
    int64_t m_position = 0;
    bool m_standardInput = false;
    bool m_end = false;
    // Reads the next chunk into m_ahead on the pool; WaitForAhead waits for it.
    void StartReadingAhead();
    void WaitForAhead() noexcept;

    // The buffer a worker reads the next chunk into, whether that read was started and not
    // yet taken, and the number of bytes it read (-1: the system reported an error).
    std::vector<uint8_t> m_ahead;
    TBackgroundTask m_aheadTask;
    bool m_aheadStarted = false;
    int64_t m_aheadRead = 0;
    bool m_readAhead = false;
    size_t m_chunkBytes = 0;
};

std::unique_ptr<CSimpleFileInputStream> MakeSimpleFileInputStream(const std::string& name, size_t bufferSize);

} // namespace Galdrimon
