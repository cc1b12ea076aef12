// TDataInputStream: the typed reader under every binary format of the system (compiled
// map files, route tables, the serialized memory database, projection records, contour
// encodings, shapefiles and dBASE tables). It decodes in place from the chunks of an
// MInputStream; only a value that straddles two chunks is gathered in an 8-byte staging
// buffer.
//
// Encodings (big-endian unless the little-endian flag is set; positions are always
// big-endian):
//
//   integers      1, 2 or 4 bytes in the stream's byte order
//   file position 4 bytes (ReadFilePos) or 6 bytes (ReadFilePos48), big-endian; readers
//                 of files with 5-byte positions override them with 5 and 7 bytes
//   float/double  IEEE 754, in the stream's byte order as a whole (a double is two
//                 32-bit halves, the high half first when big-endian)
//   varint        7 bits a byte, lowest group first, high bit set when a byte follows:
//                 300 = AC 02. At most 5 bytes for 32 bits (bits above 32 in the fifth
//                 byte are dropped), 10 for 64 bits; a last byte with its high bit set
//                 is corrupt (10).
//   zigzag varint v stands for (v >> 1) ^ -(v & 1): 0, 1, 2, 3, 4 = 0, -1, 1, -2, 2;
//                 -64 = 7F, 64 = 80 01.
//   length        one byte n; n = 255: a 32-bit length (stream's order) follows, which
//                 must be at least 255 (else 10). 254 = FE; 300 = FF 00 00 01 2C.
//   strings       zero-terminated in the text encoding (UTF-16 units in the stream's
//                 order, or UTF-8); a length then n UTF-16 units, n UTF-8 bytes or n raw
//                 bytes; a varint byte length then that many UTF-8 bytes.
//
// End of data: file and memory sources throw 3 from their Read and the reader lets it
// pass. When a source hands out an empty chunk instead (the simple file stream),
// ReadByte returns 0, Read returns what it copied, ReadLine and ReadZeroTerminatedRun
// stop, and every other read throws 3. A length read from the data never allocates
// ahead of the bytes: a string grows as its bytes arrive, so a false length over a short
// input costs no more than the input.
//
// The reader does not own its source, which must outlive it. It keeps nothing beyond the
// current chunk, so it may be discarded at any time; a new one starts at the source's
// current position. One thread at a time.
#pragma once

#include "base/DataStream.h"
#include "base/InputStream.h"
#include "base/String.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Galdrimon
{

class TDataInputStream : public TDataStream
{
public:
    explicit TDataInputStream(MInputStream& source) : m_source(&source) {}
    virtual ~TDataInputStream() = default;

    // A file position: 4 bytes, big-endian.
    virtual uint64_t ReadFilePos();
    // A wider file position: 6 bytes, big-endian.
    virtual uint64_t ReadFilePos48();
    // The width in bytes that ReadFilePos reads.
    virtual int FilePosBytes() const { return 4; }

    // A byte; 0 when the source hands out an empty chunk at its end.
    uint8_t ReadByte()
    {
        if (m_remaining)
        {
            m_remaining--;
            return *m_current++;
        }
        return ReadByteRefill();
    }
    // The slow path of ReadByte: refills the chunk; 0 when nothing comes.
    uint8_t ReadByteRefill();

    uint16_t ReadUint16() { return uint16_t(ReadUnsigned(2)); }
    uint16_t ReadUint16BigEndian() { return uint16_t(ReadBigEndian(2)); }
    uint32_t ReadUint32() { return uint32_t(ReadUnsigned(4)); }
    // Width 1, 2 or 4; any other width comes from a corrupt header and throws 10.
    uint32_t ReadUint(int width);
    uint64_t ReadUint40BigEndian() { return ReadBigEndian(5); }
    uint64_t ReadUint56BigEndian() { return ReadBigEndian(7); }

    float ReadFloat();
    double ReadDouble();
    // A single or double rounded to the nearest integer, halves away from zero: a
    // magnitude below 1 gives 0; 2^31 or more, an infinity or a NaN throws 17. A double
    // is first cut to 31 significant bits (the implicit one and 30 bits of fraction).
    int32_t ReadFloatAsInt32();
    int32_t ReadDoubleAsInt32();

    uint32_t ReadUint32Varint();
    uint64_t ReadUint64Varint();
    int32_t ReadInt32Varint();
    int64_t ReadInt64Varint();

    // A zero-terminated string in the stream's text encoding; the terminator is consumed.
    // Throws 7 for an encoding other than UTF-16 and UTF-8, 3 when the data ends first.
    CString ReadZeroTerminatedString();
    // A length (see above) and that many UTF-16 units in the stream's byte order;
    // bytesRead, when given, receives the bytes consumed (2n + 1, or 2n + 5).
    CString ReadUtf16String(size_t* bytesRead = nullptr);
    // A length and that many UTF-8 bytes; bytesRead receives n + 1, or n + 5.
    CString ReadUtf8String(size_t* bytesRead = nullptr);
    // The same string decoded into units, replacing their content and reusing their
    // capacity: a reader of many strings allocates nothing once the buffer has grown.
    void ReadUtf8String(std::u16string& units);
    // A length and that many bytes taken as they are.
    std::string ReadStdString();
    // A varint byte length and that many UTF-8 bytes.
    CString ReadVarintString();

    // Copies bytes up to a CR or LF into buffer, at most maxLength; count receives the
    // number copied. The line end (CR, LF or CR LF) is consumed and not copied. When
    // maxLength bytes were copied before any line end, the rest of the line stays. At
    // the end of the data it copies nothing (count 0) rather than throwing, and a last
    // line without a line end is returned whole.
    void ReadLine(char* buffer, size_t maxLength, size_t& count);
    // Hands out, without copying, the bytes of the current chunk (refilled first when
    // empty) up to a zero byte or the chunk's end; found tells whether the zero byte was
    // reached. The run, and the terminator when found, are consumed. Returns length.
    size_t ReadZeroTerminatedRun(const uint8_t*& run, size_t& length, bool& found);

    // Copies up to count bytes; copied receives the number copied.
    void Read(void* buffer, size_t count, size_t& copied);
    // True when the chunk is used up and the source has no more.
    bool EndOfData() const { return m_remaining == 0 && m_source->EndOfData(); }
    // Moves to an absolute position; within the current chunk (its end included) only
    // the pointer moves.
    void Seek(int64_t position);
    // Moves by n bytes, forward within the chunk or through the source.
    void Skip(int64_t n);
    int64_t Position() const { return m_chunkPosition + (m_current - m_chunkStart); }

    // The next n bytes in place when the current chunk holds all of them, the stream moving
    // past them; null, the stream not moved, when it does not (the caller then reads them
    // value by value). Valid until the next read. For decoding runs of values at once.
    const uint8_t* TakeInChunk(size_t n)
    {
        if (m_remaining < n)
            return nullptr;
        const uint8_t* p = m_current;
        m_current += n;
        m_remaining -= n;
        return p;
    }

    MInputStream& Source() const { return *m_source; }

protected:
    // Big-endian values of 2 to 8 bytes: in place when the chunk holds them, else
    // gathered across chunks.
    uint64_t ReadBigEndian(size_t bytes)
    {
        return DecodeBigEndian(Take(bytes), bytes);
    }
    // The gathering paths of the position readers, for values that straddle chunks.
    uint64_t ReadUint32BigEndianSlow() { return DecodeBigEndian(TakeSlow(4), 4); }
    uint64_t ReadUint40BigEndianSlow() { return DecodeBigEndian(TakeSlow(5), 5); }
    uint64_t ReadUint48BigEndianSlow() { return DecodeBigEndian(TakeSlow(6), 6); }
    uint64_t ReadUint56BigEndianSlow() { return DecodeBigEndian(TakeSlow(7), 7); }

    // The next n bytes (n at most 8): a pointer into the chunk, or into the staging
    // buffer when they straddle chunks. Valid until the next read.
    const uint8_t* Take(size_t n)
    {
        if (m_remaining >= n)
        {
            const uint8_t* p = m_current;
            m_current += n;
            m_remaining -= n;
            return p;
        }
        return TakeSlow(n);
    }
    const uint8_t* TakeSlow(size_t n);

    static uint64_t DecodeBigEndian(const uint8_t* p, size_t n)
    {
        uint64_t value = 0;
        for (size_t i = 0; i < n; i++)
            value = value << 8 | p[i];
        return value;
    }
    static uint64_t DecodeLittleEndian(const uint8_t* p, size_t n)
    {
        uint64_t value = 0;
        for (size_t i = n; i > 0; i--)
            value = value << 8 | p[i - 1];
        return value;
    }

private:
    // Integers of the stream's byte order.
    uint64_t ReadUnsigned(size_t bytes)
    {
        const uint8_t* p = Take(bytes);
        return m_littleEndian ? DecodeLittleEndian(p, bytes) : DecodeBigEndian(p, bytes);
    }
    // When the chunk is used up, fetches the next one; false when the source handed out
    // an empty chunk.
    bool Refill();
    // A byte that must be there: throws 3 when the source has no more.
    uint8_t ReadByteOrThrow();
    // A varint of at most maxBytes bytes, all of which the chunk holds.
    uint64_t DecodeVarintInChunk(int maxBytes);
    uint64_t ReadStringLength(size_t& lengthBytes);
    // Passes the next n bytes to sink(pointer, count) piece by piece as they arrive;
    // throws 3 when the data ends first.
    template <class Sink>
    void ReadPieces(uint64_t n, Sink&& sink);
    // Appends the 16-bit units of byteCount bytes in the stream's byte order.
    void AppendUnits(CString& text, const uint8_t* bytes, size_t byteCount) const;
    CString ReadUtf16Units(uint64_t units);
    std::string ReadRawBytes(uint64_t bytes);
    CString ReadUtf8Bytes(uint64_t bytes);
    CString ReadZeroTerminatedUtf16();
    CString ReadZeroTerminatedUtf8();
    void DiscardChunk(int64_t position);

    MInputStream* m_source;
    uint8_t m_staging[8] = {};
    const uint8_t* m_current = nullptr;
    size_t m_remaining = 0;
    int64_t m_chunkPosition = 0;
    const uint8_t* m_chunkStart = nullptr;
};

// Code points from 16-bit units stored as bytes (two bytes a unit; an odd last byte is
// ignored), one unit at a time: surrogates are delivered as they are, so feeding them
// to MString::Replace keeps every unit. The bytes must outlive the iterator.
class TUint16BufferToInt32 : public MIter<int>
{
public:
    TResult Next(int& codePoint) override;
    void Back() override;

protected:
    TUint16BufferToInt32(const uint8_t* bytes, size_t byteCount) : m_start(bytes), m_current(bytes), m_end(bytes + byteCount) {}
    ~TUint16BufferToInt32() = default;
    virtual int ReadUnit(const uint8_t* p) const = 0;

private:
    const uint8_t* m_start;
    const uint8_t* m_current;
    const uint8_t* m_end;
    bool m_atEnd = false;
};

class TUint16BeBufferToInt32 final : public TUint16BufferToInt32
{
public:
    TUint16BeBufferToInt32(const uint8_t* bytes, size_t byteCount) : TUint16BufferToInt32(bytes, byteCount) {}

private:
    int ReadUnit(const uint8_t* p) const override { return p[0] << 8 | p[1]; }
};

class TUint16LeBufferToInt32 final : public TUint16BufferToInt32
{
public:
    TUint16LeBufferToInt32(const uint8_t* bytes, size_t byteCount) : TUint16BufferToInt32(bytes, byteCount) {}

private:
    int ReadUnit(const uint8_t* p) const override { return p[1] << 8 | p[0]; }
};

} // namespace Galdrimon
