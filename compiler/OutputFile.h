// COutputFile: the binary output stream of compiled map files. Every byte of a map file
// goes through it: the header, all sections, the appended route tables and the text index.
//
// Encodings written (all multi-byte integers big-endian):
//
//   uint8/16/32      1, 2 or 4 bytes
//   varint           unsigned, 7 bits a byte, least significant group first, high bit set
//                    on every byte but the last: 0 = 00, 300 = AC 02
//   signed varint    zig-zag (2v for v >= 0, -2v - 1 for v < 0), then a varint:
//                    -1 = 01, 1 = 02, -64 = 7F
//   position         4 bytes, or 5 bytes when the position width is 5 ("large files")
//   coded position   a position with a degree-square code above it: 6 bytes, or 7 with
//                    5-byte positions
//   string           length n (one byte when n <= 254, else FF and n as a u32) followed by
//                    n bytes of UTF-8, no terminator: "" = 00
//
// Section writers use back-patching: they write a placeholder (a zero position or length)
// with the same primitive and width as the real value, remember where it stands, write the
// data, then Seek back, write the real value and SeekToEnd (or Seek) again; the layout never
// shifts. The writing primitives do not test the stream: a failed write leaves the stream
// failed, and the section writer tests Failed() once and reports it.
//
// The file keeps its own write buffer of KBufferSize bytes and its position: Position costs
// nothing, and a seek that stays within the buffered bytes (an object record's length
// patched after the record, say) moves inside the buffer without touching the file. A full
// buffer is written at its offset on the shared thread pool while the writing goes on into
// a second buffer; each write waits for the one before, so that they reach the file in the
// order they were made. Flush, and closing, wait for the last.
//
// A position that does not fit the position width, a failed open and a failed seek are
// logged at error level, which ends the program (exit status 46): nothing is ever written
// truncated. One thread at a time.
#pragma once

#include "base/BackgroundTask.h"
#include "base/OutputStream.h"
#include "base/String.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace Galdrimon
{

class CStringTable;

class COutputFile : public MOutputStream
{
public:
    /*
    Opens the file named by the UTF-8 form of name for binary output. With update false
    the file is created or truncated; with update true an existing file is opened for
    reading and writing without truncation (to rewrite a header in place). Other processes
    may share the file.

    positionWidth: 4, or any other value for 5-byte positions. storeCentres: polygon records
    carry a "_c" centre attribute. stringTable (not owned, may be null): the table that the
    objects' code lists index; once it has been coded, object records carry coded text.

    When the file cannot be opened, logs "could not open file '<name>' for writing" (or
    "updating") at error level, which ends the program.
    */
    COutputFile(const MString& name, unsigned positionWidth, bool update, bool storeCentres,
                CStringTable* stringTable);
    // A stream that keeps everything written in memory (Bytes), with no file: records are
    // encoded this way on worker threads and then copied into the map file in order. Its
    // buffer grows as needed; seeking within what was written works as for a file.
    COutputFile(unsigned positionWidth, bool storeCentres, CStringTable* stringTable);
    // 256 KiB: enough that writing costs few calls to the system, and no more, since the
    // buffer is filled to its end by any map larger than it and stays in memory until the
    // map is written, the last and often highest point of a compile's memory.
    static constexpr size_t KBufferSize = 1 << 18;

    // Writes what is buffered and closes the file.
    ~COutputFile() override;
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // n bytes as they are.
    using MOutputStream::Write;
    void Write(const void* bytes, size_t n) override { WriteBytes(bytes, n); }
    void WriteBytes(const void* bytes, size_t n)
    {
        if (n <= m_capacity - m_cursor)
        {
            std::memcpy(m_buffer.get() + m_cursor, bytes, n);
            m_cursor += n;
            if (m_cursor > m_bufferEnd)
                m_bufferEnd = m_cursor;
        }
        else
            WriteLarge(bytes, n);
    }

    // n bytes as they are, like WriteBytes; a large block of a file goes to the file through
    // the buffer in pieces of its size, each written while the next is copied.
    void WriteBlock(const void* bytes, size_t n)
    {
        if (n < KDirectBlockSize || m_inMemory)
            WriteBytes(bytes, n);
        else
            WriteDirect(bytes, n);
    }
    static constexpr size_t KDirectBlockSize = 1 << 16;
    // A buffer of at least this many bytes is written in the background; fewer (the patches
    // of positions written before) at once.
    static constexpr size_t KBackgroundWriteSize = 1 << 16;

    // The low 8, 16 or 32 bits of v, big-endian.
    void WriteUint8(uint32_t v)
    {
        const char byte = char(uint8_t(v));
        WriteBytes(&byte, 1);
    }
    void WriteUint16(uint32_t v) { WriteBigEndian(v, 2); }
    void WriteUint32(uint32_t v) { WriteBigEndian(v, 4); }
    // Width 1, 2 or 4; any other width writes nothing.
    void WriteUint(uint32_t v, int width);

    void WriteVarint(uint64_t v)
    {
        // With room for the longest number in the buffer, encoded in place.
        if (m_capacity - m_cursor >= 10)
        {
            char* const start = m_buffer.get() + m_cursor;
            char* p = start;
            for (; v >= 128; v >>= 7)
                *p++ = char(uint8_t(v) | 0x80);
            *p++ = char(v);
            Advance(size_t(p - start));
            return;
        }
        WriteVarintThroughBuffer(v);
    }
    void WriteSignedVarint(int64_t v);

    // A file position in the position width; one that does not fit ends the program with
    // an error message.
    void WritePosition(uint64_t p);
    // A file position combined with a degree-square code: below 2^48 in 6 bytes (width 4)
    // or below 2^56 in 7 bytes (width 5); larger values end the program.
    void WriteCodedPosition(uint64_t v);

    // The text as UTF-8 with the string length prefix.
    void WriteString(const MString& text);
    // The bytes with the string length prefix (the terminator of a C string is not written).
    void WriteCString(const char* text);
    void WriteCString(std::string_view bytes);

    // Moves the write position to absolute offset p, or to the end of the file; a failure
    // ends the program.
    void Seek(int64_t p);
    void SeekToEnd();
    // The current write position (-1 when the stream has failed).
    int64_t Position() const { return m_bufferStart + int64_t(m_cursor); }
    // True when a write or seek has failed (a write still under way may fail later).
    bool Failed() const { return m_failed || m_writeFailed.load(std::memory_order_relaxed); }
    // Writes buffered bytes to the file, and waits until every write has reached it.
    void Flush();

    // A stream kept in memory: everything written so far (from position 0), and a return
    // to an empty stream keeping the memory.
    std::string_view Bytes() const { return std::string_view(m_buffer.get(), m_bufferEnd); }
    void Clear()
    {
        m_cursor = 0;
        m_bufferEnd = 0;
    }

    const CString& Name() const { return m_name; }
    unsigned PositionWidth() const { return m_positionWidth; }
    bool StoreCentres() const { return m_storeCentres; }
    CStringTable* StringTable() const { return m_stringTable; }

private:
    // The low `bytes` bytes of v (at most 8), most significant first.
    void WriteBigEndian(uint64_t v, int bytes)
    {
        if (m_capacity - m_cursor >= 8)
        {
            char* const p = m_buffer.get() + m_cursor;
            for (int i = bytes - 1; i >= 0; i--)
            {
                p[i] = char(uint8_t(v));
                v >>= 8;
            }
            Advance(size_t(bytes));
            return;
        }
        WriteBigEndianThroughBuffer(v, bytes);
    }
    // The same where the buffer may have too little room.
    void WriteBigEndianThroughBuffer(uint64_t v, int bytes);
    void WriteVarintThroughBuffer(uint64_t v);
    // Moves the write position on over bytes put into the buffer.
    void Advance(size_t n)
    {
        m_cursor += n;
        if (m_cursor > m_bufferEnd)
            m_bufferEnd = m_cursor;
    }
    // Writes what does not fit the buffer's free space.
    void WriteLarge(const void* bytes, size_t n);
    // Writes the buffer, then the bytes straight to the file.
    void WriteDirect(const void* bytes, size_t n);
    // Writes the buffer to the file and leaves the file at the logical position, with the
    // buffer empty there.
    void FlushBuffer();
    // Waits for the write under way, if any, and takes its failure.
    void WaitForWrite();

    std::FILE* m_file = nullptr;
    int m_descriptor = -1;
    // The bytes the file holds, as far as written or handed to the write under way.
    int64_t m_fileEnd = 0;
    // The buffer being written in the background (a file's second buffer), the write, and
    // whether one has failed.
    std::unique_ptr<char[]> m_spare;
    TBackgroundTask m_writing;
    std::atomic<bool> m_writeFailed{false};
    std::unique_ptr<char[]> m_buffer;
    size_t m_capacity = KBufferSize;
    // Kept in memory only (no file, never flushed).
    bool m_inMemory = false;
    // The file position of the buffer's first byte; the write position within the buffer;
    // the number of buffered bytes (at least the write position).
    int64_t m_bufferStart = 0;
    size_t m_cursor = 0;
    size_t m_bufferEnd = 0;
    bool m_failed = false;
    CString m_name;
    unsigned m_positionWidth;
    bool m_storeCentres;
    CStringTable* m_stringTable;
};

// Encoded bytes waiting to be written at a file's position, gathered while each block added
// follows the one before in memory (records or subtrees encoded one after the other into one
// buffer): they then go to the file together, a large run straight from that memory
// (COutputFile::WriteBlock). The bytes must stay where they are until written.
class TPendingBlock
{
public:
    size_t Size() const { return m_size; }
    // Adds n bytes; false, adding nothing, when they do not follow those pending.
    bool Extend(const char* bytes, size_t n)
    {
        if (m_size == 0)
            m_data = bytes;
        else if (m_data + m_size != bytes)
            return false;
        m_size += n;
        return true;
    }
    // Adds n bytes, writing those pending first when the new ones do not follow them.
    void Add(COutputFile& file, const char* bytes, size_t n)
    {
        if (Extend(bytes, n))
            return;
        Write(file);
        Extend(bytes, n);
    }
    // Writes the bytes pending, if any.
    void Write(COutputFile& file)
    {
        if (m_size)
            file.WriteBlock(m_data, m_size);
        Clear();
    }
    // Forgets the bytes pending without writing them.
    void Clear()
    {
        m_data = nullptr;
        m_size = 0;
    }

private:
    const char* m_data = nullptr;
    size_t m_size = 0;
};

} // namespace Galdrimon
