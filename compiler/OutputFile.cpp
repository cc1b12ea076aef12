#include "compiler/OutputFile.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "platform/File.h"

#include <algorithm>
#include <cstring>

namespace Galdrimon
{

COutputFile::COutputFile(const MString& name, unsigned positionWidth, bool update, bool storeCentres,
                         CStringTable* stringTable)
    : m_name(name), m_positionWidth(positionWidth), m_storeCentres(storeCentres), m_stringTable(stringTable)
{
    const std::string utf8 = name.ToUtf8();
    m_buffer = std::make_unique_for_overwrite<char[]>(KBufferSize);
    m_file = Platform::OpenFileStream(utf8.c_str(), update ? "r+b" : "wb");
    if (!m_file)
    {
        m_failed = true;
        Logger.Error("could not open file '%s' for %s", utf8.c_str(), update ? "updating" : "writing");
        return;
    }
    // The file's own buffering is not needed: whole buffers are written, each at its offset.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    m_descriptor = Platform::FileStreamDescriptor(m_file);
    if (update)
        m_fileEnd = Platform::SeekFileStream(m_file, 0, Platform::TSeekOrigin::End);
    if (m_fileEnd < 0 || m_descriptor < 0)
    {
        m_failed = true;
        Logger.Error("could not open file '%s' for %s", utf8.c_str(), update ? "updating" : "writing");
    }
}

COutputFile::COutputFile(unsigned positionWidth, bool storeCentres, CStringTable* stringTable)
    : m_capacity(4096), m_inMemory(true), m_positionWidth(positionWidth), m_storeCentres(storeCentres),
      m_stringTable(stringTable)
{
    m_buffer = std::make_unique_for_overwrite<char[]>(m_capacity);
}

COutputFile::~COutputFile()
{
    if (!m_file)
        return;
    FlushBuffer();
    WaitForWrite();
    std::fclose(m_file);
}

void COutputFile::WaitForWrite()
{
    // The write reports its failure through m_writeFailed; it throws nothing of its own.
    CatchResult([&] { m_writing.Wait(); });
    if (m_writeFailed.load())
        m_failed = true;
}

void COutputFile::FlushBuffer()
{
    // A stream in memory keeps its bytes.
    if (m_inMemory)
        return;
    if (m_bufferEnd > 0 && !m_failed && m_file)
    {
        const int64_t offset = m_bufferStart;
        const size_t count = m_bufferEnd;
        m_fileEnd = std::max(m_fileEnd, offset + int64_t(count));
        // The write before goes first: this one may overwrite bytes of it (a position patched).
        WaitForWrite();
        bool written = false;
        if (count >= KBackgroundWriteSize && !m_failed)
        {
            if (!m_spare)
                m_spare = std::make_unique_for_overwrite<char[]>(KBufferSize);
            std::swap(m_buffer, m_spare);
            const char* const bytes = m_spare.get();
            const int descriptor = m_descriptor;
            written = CatchResult([&] {
                m_writing.Start([this, bytes, count, offset, descriptor] {
                    if (!Platform::WriteFileAt(descriptor, bytes, count, offset))
                        m_writeFailed.store(true);
                });
            }) == 0;
            if (!written)
                std::swap(m_buffer, m_spare);
        }
        // A small write (the patches of positions before the buffer), or one the pool could
        // not take, here.
        if (!written && !m_failed && !Platform::WriteFileAt(m_descriptor, m_buffer.get(), count, offset))
            m_failed = true;
    }
    m_bufferStart += int64_t(m_cursor);
    m_cursor = 0;
    m_bufferEnd = 0;
}

void COutputFile::WriteLarge(const void* bytes, size_t n)
{
    if (m_inMemory)
    {
        // The buffer grows to hold everything: at least doubled, so that appending stays
        // linear.
        size_t capacity = std::max(m_capacity * 2, m_cursor + n);
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        std::memcpy(grown.get(), m_buffer.get(), m_bufferEnd);
        m_buffer = std::move(grown);
        m_capacity = capacity;
        std::memcpy(m_buffer.get() + m_cursor, bytes, n);
        m_cursor += n;
        if (m_cursor > m_bufferEnd)
            m_bufferEnd = m_cursor;
        return;
    }
    if (n < KBufferSize)
    {
        FlushBuffer();
        WriteBytes(bytes, n);
        return;
    }
    WriteDirect(bytes, n);
}

void COutputFile::WriteDirect(const void* bytes, size_t n)
{
    // The buffered bytes go first, from their offset; the block then overwrites or extends
    // the file from the logical position, which may lie within what they covered, a buffer
    // at a time, each written in the background while the next is copied.
    FlushBuffer();
    const char* p = static_cast<const char*>(bytes);
    while (n > 0)
    {
        const size_t piece = std::min(n, m_capacity);
        std::memcpy(m_buffer.get(), p, piece);
        m_cursor = m_bufferEnd = piece;
        FlushBuffer();
        p += piece;
        n -= piece;
    }
}

void COutputFile::Flush()
{
    FlushBuffer();
    WaitForWrite();
}

void COutputFile::WriteBigEndianThroughBuffer(uint64_t v, int bytes)
{
    char buffer[8];
    for (int i = bytes - 1; i >= 0; i--)
    {
        buffer[i] = char(uint8_t(v));
        v >>= 8;
    }
    WriteBytes(buffer, size_t(bytes));
}

void COutputFile::WriteUint(uint32_t v, int width)
{
    switch (width)
    {
    case 1:
        WriteUint8(v);
        break;
    case 2:
        WriteUint16(v);
        break;
    case 4:
        WriteUint32(v);
        break;
    default:
        break;
    }
}

void COutputFile::WriteVarintThroughBuffer(uint64_t v)
{
    char buffer[10];
    int n = 0;
    while (v >= 128)
    {
        buffer[n++] = char(uint8_t(v) | 0x80);
        v >>= 7;
    }
    buffer[n++] = char(v);
    WriteBytes(buffer, size_t(n));
}

void COutputFile::WriteSignedVarint(int64_t v)
{
    // Zig-zag in unsigned arithmetic, so that the most negative value does not overflow.
    const uint64_t u = uint64_t(v);
    WriteVarint(v >= 0 ? u << 1 : ~(u << 1));
}

void COutputFile::WritePosition(uint64_t p)
{
    if (m_positionWidth == 4)
    {
        if (p >> 32)
            Logger.Error("file position 0x%llx is too big to be stored in 4 bytes; try again using /largefile=yes",
                         (unsigned long long)p);
        WriteBigEndian(p, 4);
    }
    else
    {
        if (p >> 40)
            Logger.Error("file position 0x%llx is too big to be stored in 5 bytes", (unsigned long long)p);
        WriteBigEndian(p, 5);
    }
}

void COutputFile::WriteCodedPosition(uint64_t v)
{
    if (m_positionWidth == 4)
    {
        if (v >> 48)
            Logger.Error("32-bit file position with degree square code 0x%llx is too big to be stored in 6 bytes",
                         (unsigned long long)v);
        WriteBigEndian(v, 6);
    }
    else
    {
        if (v >> 56)
            Logger.Error("40-bit file position with degree square code 0x%llx is too big to be stored in 7 bytes",
                         (unsigned long long)v);
        WriteBigEndian(v, 7);
    }
}

void COutputFile::WriteString(const MString& text)
{
    WriteCString(std::string_view(text.ToUtf8()));
}

void COutputFile::WriteCString(const char* text)
{
    WriteCString(std::string_view(text, text ? std::strlen(text) : 0));
}

void COutputFile::WriteCString(std::string_view bytes)
{
    if (bytes.size() <= 254)
        WriteUint8(uint32_t(bytes.size()));
    else
    {
        // Longer than a u32 cannot be stored: such a string is a fault of the caller.
        if (bytes.size() > UINT32_MAX)
            Logger.Error("string of %llu bytes is too long to be stored", (unsigned long long)bytes.size());
        WriteUint8(255);
        WriteUint32(uint32_t(bytes.size()));
    }
    WriteBytes(bytes.data(), bytes.size());
}

void COutputFile::Seek(int64_t p)
{
    // Within the buffered bytes (or just after them) the buffer takes the write.
    if (p >= m_bufferStart && p <= m_bufferStart + int64_t(m_bufferEnd))
    {
        m_cursor = size_t(p - m_bufferStart);
        return;
    }
    if (m_inMemory)
    {
        m_failed = true;
        Logger.Error("could not seek to position %lld in output file", (long long)p);
        return;
    }
    FlushBuffer();
    // The writes are made at their offsets: the stream's own position is not used.
    if (p < 0 || !m_file)
    {
        m_failed = true;
        Logger.Error("could not seek to position %lld in output file", (long long)p);
    }
    m_bufferStart = p;
}

void COutputFile::SeekToEnd()
{
    if (m_inMemory)
    {
        m_cursor = m_bufferEnd;
        return;
    }
    FlushBuffer();
    if (!m_file)
    {
        m_failed = true;
        Logger.Error("could not seek to end of file");
    }
    m_bufferStart = m_fileEnd;
}

} // namespace Galdrimon
