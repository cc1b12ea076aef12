#include "base/FileInputStream.h"

#include "base/Result.h"
#include "base/ThreadPool.h"
#include "platform/File.h"

#include <algorithm>
#include <cstdint>

namespace Galdrimon
{

namespace
{

// Finds the size of an open file and leaves its pointer at the start; throws 9.
int64_t FindFileSize(int descriptor)
{
    int64_t size = Platform::SeekFile(descriptor, 0, Platform::TSeekOrigin::End);
    if (size < 0 || Platform::SeekFile(descriptor, 0, Platform::TSeekOrigin::Start) != 0)
        throw TResult(KErrorIo);
    return size;
}

int OpenOrThrow(const std::string& name)
{
    int descriptor;
    uint32_t result;
    OpenFileForReading(descriptor, result, name.c_str());
    if (result)
        throw TResult(result);
    return descriptor;
}

// "-" and names beginning "-." (such as -.osm, which also tells the format) read
// standard input.
bool NamesStandardInput(const std::string& name)
{
    return name == "-" || name.starts_with("-.");
}

} // namespace

void OpenFileForReading(int& descriptor, uint32_t& result, const char* name)
{
    descriptor = -1;
    if (!name || !*name)
    {
        result = KErrorInvalidArgument;
        return;
    }
    descriptor = Platform::OpenFileForReading(name);
    result = descriptor < 0 ? KErrorNotFound : KErrorNone;
}

CFileInputStream::CFileInputStream(const std::string& name, size_t blockSize, size_t blockCount)
    : m_blockSize(blockSize), m_name(name)
{
    if (name.empty() || blockSize == 0)
        throw TResult(KErrorInvalidArgument);
    m_descriptor = OpenOrThrow(name);
    try
    {
        m_fileSize = FindFileSize(m_descriptor);
        uint64_t blocksFilled = m_fileSize == 0 ? 0 : (uint64_t(m_fileSize) - 1) / blockSize + 1;
        size_t count = size_t(std::max<uint64_t>(1, std::min<uint64_t>(blockCount, blocksFilled)));
        m_blockStore = std::make_unique<TBlock[]>(count);
        for (size_t i = 0; i < count; i++)
        {
            m_blockStore[i].iBuffer = std::make_unique_for_overwrite<uint8_t[]>(blockSize);
            m_blocks.InsertBefore(&m_blockStore[i], nullptr);
        }
    }
    catch (...)
    {
        Platform::CloseFile(m_descriptor);
        throw;
    }
}

CFileInputStream::~CFileInputStream()
{
    Platform::CloseFile(m_descriptor);
}

void CFileInputStream::Read(const uint8_t*& data, size_t& length)
{
    if (m_position < 0 || m_position >= m_fileSize)
        throw TResult(KErrorEndOfData);
    int64_t blockStart = m_position - m_position % int64_t(m_blockSize);

    TBlock* block = Block(m_blocks.Head());
    for (uint64_t i = 0; i < m_blocks.Count() && block->iStart != blockStart; i++)
        block = Block(block->next);
    if (block->iStart == blockStart)
    {
        MoveToHead(block);
    }
    else
    {
        block = Block(m_blocks.Head()->prev);
        MoveToHead(block);
        // Empty the record first: if ReadBlock throws, it must not keep the bytes of
        // the block it held before under any start.
        block->iStart = -1;
        block->iLength = 0;
        ReadBlock(*block, blockStart);
        block->iStart = blockStart;
        if (block->iLength == 0 && EndOfData())
            throw TResult(KErrorEndOfData);
    }

    int64_t end = std::min(block->iStart + std::clamp<int64_t>(block->iLength, 0, int64_t(m_blockSize)), m_fileSize);
    if (m_position >= end)
        throw TResult(KErrorEndOfData);
    data = block->iBuffer.get() + (m_position - blockStart);
    length = size_t(end - m_position);
    m_position = end;
}

void CFileInputStream::MoveToHead(TBlock* block)
{
    if (block == m_blocks.Head())
        return;
    m_blocks.Remove(block);
    m_blocks.InsertBefore(block, m_blocks.Head());
}

void CFileInputStream::ReadBlock(TBlock& block, int64_t blockStart)
{
    if (blockStart != m_descriptorPosition)
        SeekDescriptor(blockStart);
    block.iLength = int64_t(ReadDescriptor(block.iBuffer.get(), m_blockSize));
}

void CFileInputStream::SeekDescriptor(int64_t position)
{
    int64_t result = Platform::SeekFile(m_descriptor, position, Platform::TSeekOrigin::Start);
    if (result < 0)
    {
        m_descriptorPosition = -1;
        throw TResult(KErrorIo);
    }
    m_descriptorPosition = result;
}

size_t CFileInputStream::ReadDescriptor(void* buffer, size_t count)
{
    int64_t n = Platform::ReadFile(m_descriptor, buffer, count);
    if (n < 0)
    {
        // Where the pointer stands after a failed read is unknown; seek next time.
        m_descriptorPosition = -1;
        throw TResult(KErrorIo);
    }
    if (m_descriptorPosition >= 0)
        m_descriptorPosition += n;
    return size_t(n);
}

std::unique_ptr<CFileInputStream> CFileInputStream::Copy() const
{
    if (m_name.empty())
        throw TResult(KErrorUnimplemented);
    return std::make_unique<CFileInputStream>(m_name, m_blockSize, BlockCount());
}

std::unique_ptr<CFileInputStream> CFileInputStream::New(uint32_t& result, const std::string& name, size_t blockSize,
                                                        size_t blockCount) noexcept
{
    std::unique_ptr<CFileInputStream> stream;
    result = CatchResult([&] { stream = std::make_unique<CFileInputStream>(name, blockSize, blockCount); });
    return stream;
}

std::unique_ptr<CFileInputStream> CFileInputStream::New(uint32_t& result, const std::string& name, size_t blockSize,
                                                        int blockCount) noexcept
{
    return New(result, name, blockSize, size_t(std::max(blockCount, 1)));
}

std::unique_ptr<CFileInputStream> MakeFileInputStream(const std::string& name, size_t blockSize, size_t blockCount)
{
    return std::make_unique<CFileInputStream>(name, blockSize, blockCount);
}

std::unique_ptr<CFileInputStream> MakeFileInputStream(const std::string& name, size_t blockSize, int blockCount)
{
    return MakeFileInputStream(name, blockSize, size_t(std::max(blockCount, 1)));
}

CSimpleFileInputStream::CSimpleFileInputStream(const std::string& name, size_t bufferSize, bool readAhead)
    : m_name(name)
{
    m_chunkBytes = std::max<size_t>(bufferSize, 1024);
    if (NamesStandardInput(name))
    {
        m_buffer.resize(m_chunkBytes);
        m_descriptor = Platform::KStandardInput;
        m_standardInput = true;
        return;
    }
    m_descriptor = OpenOrThrow(name);
    try
    {
        m_size = FindFileSize(m_descriptor);
        m_buffer.resize(m_chunkBytes);
        // Reading ahead pays only for a file of more than one chunk.
        m_readAhead = readAhead && m_size > int64_t(m_chunkBytes) && CThreadPool::Shared().Size() > 1;
        if (m_readAhead)
        {
            m_ahead.resize(m_chunkBytes);
            StartReadingAhead();
        }
    }
    catch (...)
    {
        WaitForAhead();
        Platform::CloseFile(m_descriptor);
        throw;
    }
}

CSimpleFileInputStream::~CSimpleFileInputStream()
{
    // The worker reading ahead uses the descriptor and the buffer.
    WaitForAhead();
    // Standard input is not ours to close: a file opened later would take descriptor 0
    // and be read as standard input by the next stream on "-".
    if (!m_standardInput)
        Platform::CloseFile(m_descriptor);
}

void CSimpleFileInputStream::StartReadingAhead()
{
    m_aheadRead = 0;
    // A worker that cannot be started leaves the read to Read, on the calling thread.
    m_aheadStarted = CatchResult([&] {
        m_aheadTask.Start([this] { m_aheadRead = Platform::ReadFileOnce(m_descriptor, m_ahead.data(), m_ahead.size()); });
    }) == 0;
}

void CSimpleFileInputStream::WaitForAhead() noexcept
{
    // The task throws nothing: its failure is a count of -1.
    CatchResult([&] { m_aheadTask.Wait(); });
}

void CSimpleFileInputStream::Read(const uint8_t*& data, size_t& length)
{
    int64_t n = 0;
    if (m_aheadStarted)
    {
        WaitForAhead();
        m_aheadStarted = false;
        n = m_aheadRead;
        // The chunk handed out before is done with: its buffer takes the next one.
        if (n > 0)
            m_buffer.swap(m_ahead);
    }
    else
        n = Platform::ReadFileOnce(m_descriptor, m_buffer.data(), m_buffer.size());
    if (n < 0)
        throw TResult(KErrorIo);
    if (n == 0)
        m_end = true;
    m_position += n;
    data = m_buffer.data();
    length = size_t(n);
    if (m_readAhead && n > 0 && m_position < m_size)
        StartReadingAhead();
}

bool CSimpleFileInputStream::EndOfData() const
{
    return m_end || (!m_standardInput && m_position >= m_size);
}

void CSimpleFileInputStream::Seek(int64_t position)
{
    // A chunk read ahead is from the old position: dropped, and read again from the new one
    // by the next Read.
    WaitForAhead();
    m_aheadStarted = false;
    int64_t result = Platform::SeekFile(m_descriptor, position, Platform::TSeekOrigin::Start);
    if (result < 0)
        throw TResult(KErrorIo);
    m_position = result;
    m_end = false;
}

int64_t CSimpleFileInputStream::Size() const
{
    if (m_size < 0)
        throw TResult(KErrorUnimplemented);
    return m_size;
}

std::unique_ptr<CSimpleFileInputStream> CSimpleFileInputStream::New(uint32_t& result, const std::string& name,
                                                                    size_t bufferSize) noexcept
{
    std::unique_ptr<CSimpleFileInputStream> stream;
    result = CatchResult([&] { stream = std::make_unique<CSimpleFileInputStream>(name, bufferSize); });
    return stream;
}

std::unique_ptr<CSimpleFileInputStream> MakeSimpleFileInputStream(const std::string& name, size_t bufferSize)
{
    return std::make_unique<CSimpleFileInputStream>(name, bufferSize);
}

} // namespace Galdrimon
