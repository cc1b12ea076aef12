/*
 * Decodes typed values from the chunks a source hands out, through one cursor that the methods
 * share: m_current and m_remaining. Refill replaces a used-up chunk, TakeSlow joins a fixed-width
 * value that straddles chunks, and strings are collected through ReadPieces or loops of their own.
 * Pointer and count must move together, because Seek finds the chunk's end by adding them. Refill
 * overwrites both, so it may be called only when nothing remains, or unread bytes would be lost.
 * The 16-bit iterator at the end feeds raw UTF-16 bytes to the string class.
 */
#include "base/DataInputStream.h"

#include "base/StringConversion.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Galdrimon
{

namespace
{

// Decodes a varint of at most maxBytes bytes delivered by next(); a last byte that
// still has its continuation bit set throws 10 (corrupt).
template <class NextByte>
uint64_t DecodeVarint(int maxBytes, NextByte&& next)
{
    uint64_t value = 0;
    for (int i = 0; i < maxBytes; i++)
    {
        uint8_t b = next();
        value |= uint64_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80))
            return value;
    }
    throw TResult(KErrorCorrupt);
}

} // namespace

bool TDataInputStream::Refill()
{
    // The fields change only once the source has handed out its chunk, so a read that
    // throws (at the end, or on an i/o error) leaves the position as it was.
    int64_t chunkPosition = m_source->Position();
    const uint8_t* data = nullptr;
    size_t length = 0;
    m_source->Read(data, length);
    m_chunkPosition = chunkPosition;
    m_chunkStart = m_current = data;
    m_remaining = length;
    return length != 0;
}

// Unlike ReadByteOrThrow, an empty chunk gives 0 here, which the caller can't tell from a real
// zero byte without asking EndOfData.
uint8_t TDataInputStream::ReadByteRefill()
{
    if (!m_remaining && !Refill())
        return 0;
    m_remaining--;
    return *m_current++;
}

uint8_t TDataInputStream::ReadByteOrThrow()
{
    if (!m_remaining && !Refill())
        throw TResult(KErrorEndOfData);
    m_remaining--;
    return *m_current++;
}

const uint8_t* TDataInputStream::TakeSlow(size_t n)
{
    size_t have = std::min(n, m_remaining);
    // Before the first refill m_current is null, which memcpy must not be given even for a length
    // of 0.
    if (have)
        std::memcpy(m_staging, m_current, have);
    m_current += have;
    m_remaining -= have;
    // A loop, since a chunk may be shorter than what is missing: with n = 4 and chunks of 1, 2 and
    // 5 bytes, it copies 1, 2 and 1, leaving 4 bytes unread.
    while (have < n)
    {
        if (!Refill())
            throw TResult(KErrorEndOfData);
        size_t part = std::min(n - have, m_remaining);
        std::memcpy(m_staging + have, m_current, part);
        m_current += part;
        m_remaining -= part;
        have += part;
    }
    // The next straddling value overwrites this buffer, so the caller must decode the bytes before
    // it reads on.
    return m_staging;
}

uint64_t TDataInputStream::ReadFilePos()
{
    return ReadBigEndian(4);
}

uint64_t TDataInputStream::ReadFilePos48()
{
    return ReadBigEndian(6);
}

uint32_t TDataInputStream::ReadUint(int width)
{
    switch (width)
    {
        case 1: return ReadByte();
        case 2: return ReadUint16();
        case 4: return ReadUint32();
        default: throw TResult(KErrorCorrupt);
    }
}

float TDataInputStream::ReadFloat()
{
    return std::bit_cast<float>(ReadUint32());
}

double TDataInputStream::ReadDouble()
{
    return std::bit_cast<double>(ReadUnsigned(8));
}

int32_t TDataInputStream::ReadFloatAsInt32()
{
    uint32_t bits = ReadUint32();
    int exponent = int(bits >> 23 & 0xFF);
    // A biased exponent below 127 means a magnitude below 1, which gives 0 without rounding: 0.75
    // becomes 0, not 1.
    if (exponent < 127)
        return 0;
    // 157 stands for 2^30 up to just below 2^31. Infinities and NaNs have the exponent 255 and are
    // caught here too.
    if (exponent > 157)
        throw TResult(KErrorOverflow);
    uint32_t mantissa = 0x800000 | (bits & 0x7FFFFF); // 24 significant bits
    int e = exponent - 127;                            // 0 to 30
    uint32_t magnitude;
    // From 2^23 on, a float has no fraction bits, so the shift is exact; at most 7 places, it
    // keeps the 24 bits within 31.
    if (e >= 23)
        magnitude = mantissa << (e - 23);
    else
    {
        int shift = 23 - e;
        // Adds half a unit, then cuts the fraction. For 2.5, e is 1 and shift 22: 0xA00000 +
        // 0x200000 = 0xC00000, shifted down to 3. The sign is applied afterwards, so -2.5 gives
        // -3.
        magnitude = (mantissa + (1u << (shift - 1))) >> shift;
    }
    return bits >> 31 ? -int32_t(magnitude) : int32_t(magnitude);
}

int32_t TDataInputStream::ReadDoubleAsInt32()
{
    uint64_t bits = ReadUnsigned(8);
    int exponent = int(bits >> 52 & 0x7FF);
    if (exponent < 1023)
        return 0;
    if (exponent > 1053)
        throw TResult(KErrorOverflow);
    // 31 significant bits: the implicit one and the top 30 bits of the fraction.
    uint32_t mantissa = (1u << 30) | uint32_t(bits >> 22 & 0x3FFFFFFF);
    int e = exponent - 1023; // 0 to 30
    uint32_t magnitude;
    // At e = 30 the 31 bits are the integer itself and any fraction is already cut off. The other
    // branch can't serve here: its shift would be 0 and the half would need a shift by -1.
    if (e == 30)
        magnitude = mantissa;
    else
    {
        // Rounded in 64 bits: adding the half may carry past 31 bits (1.5 is 0x60000000
        // + 0x20000000), and truncating there would turn every value from 2^(e+1) - 0.5
        // up to 2^(e+1) down, 1.9 into 1. The result stays below 2^31 since e <= 29.
        int shift = 30 - e;
        magnitude = uint32_t((uint64_t(mantissa) + (uint64_t(1) << (shift - 1))) >> shift);
    }
    return bits >> 63 ? -int32_t(magnitude) : int32_t(magnitude);
}

// The caller must have checked that maxBytes bytes remain, since the loop doesn't test the chunk's
// end. The cursor moves once the length is known, or past all maxBytes bytes before the throw, as
// on the bytewise path.
uint64_t TDataInputStream::DecodeVarintInChunk(int maxBytes)
{
    // As DecodeVarint over ReadByteOrThrow, the bytes consumed included.
    uint64_t value = 0;
    for (int i = 0; i < maxBytes; i++)
    {
        const uint8_t b = m_current[i];
        value |= uint64_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80))
        {
            m_current += i + 1;
            m_remaining -= size_t(i + 1);
            return value;
        }
    }
    m_current += maxBytes;
    m_remaining -= size_t(maxBytes);
    throw TResult(KErrorCorrupt);
}

uint32_t TDataInputStream::ReadUint32Varint()
{
    // Within the chunk the bytes are taken straight from it.
    if (m_remaining >= 5)
        return uint32_t(DecodeVarintInChunk(5));
    return uint32_t(DecodeVarint(5, [this] { return ReadByteOrThrow(); }));
}

uint64_t TDataInputStream::ReadUint64Varint()
{
    // Near the end of a chunk even a short varint takes the bytewise path, as its length isn't
    // known beforehand. The tenth byte is shifted by 63, so just its lowest bit counts.
    if (m_remaining >= 10)
        return DecodeVarintInChunk(10);
    return DecodeVarint(10, [this] { return ReadByteOrThrow(); });
}

int32_t TDataInputStream::ReadInt32Varint()
{
    uint32_t v = ReadUint32Varint();
    // The low bit is the sign: 0 - 1 wraps to all ones and inverts the rest. For v = 3, 1 ^
    // 0xFFFFFFFF is 0xFFFFFFFE, which is -2.
    return int32_t((v >> 1) ^ (0u - (v & 1)));
}

int64_t TDataInputStream::ReadInt64Varint()
{
    uint64_t v = ReadUint64Varint();
    return int64_t((v >> 1) ^ (uint64_t(0) - (v & 1)));
}

template <class Sink>
void TDataInputStream::ReadPieces(uint64_t n, Sink&& sink)
{
    while (n)
    {
        if (!m_remaining && !Refill())
            throw TResult(KErrorEndOfData);
        size_t part = size_t(std::min<uint64_t>(n, m_remaining));
        // The piece is never empty, as Refill has just returned true or bytes were left. The
        // cursor moves after the sink returns, so the sink must not read from this stream itself.
        sink(m_current, part);
        m_current += part;
        m_remaining -= part;
        n -= part;
    }
}

uint64_t TDataInputStream::ReadStringLength(size_t& lengthBytes)
{
    uint8_t n = ReadByteOrThrow();
    if (n < 255)
    {
        lengthBytes = 1;
        return n;
    }
    uint32_t length = ReadUint32();
    // A length has a single valid form: one below 255 must use the one-byte form, so FF followed
    // by a 32-bit 10 is rejected.
    if (length < 255)
        throw TResult(KErrorCorrupt);
    lengthBytes = 5;
    return length;
}

void TDataInputStream::AppendUnits(CString& text, const uint8_t* bytes, size_t byteCount) const
{
    size_t end = text.Length();
    if (LittleEndian())
    {
        // Replacing the empty range at the end of the text appends the units.
        TUint16LeBufferToInt32 iter(bytes, byteCount);
        text.Replace(end, end, iter);
    }
    else
    {
        TUint16BeBufferToInt32 iter(bytes, byteCount);
        text.Replace(end, end, iter);
    }
}

CString TDataInputStream::ReadUtf16Units(uint64_t units)
{
    CString text;
    bool haveCarry = false;
    uint8_t carry = 0;
    bool little = LittleEndian();
    ReadPieces(units * 2, [&](const uint8_t* p, size_t n) {
        // A unit may be split between pieces. From a 5-byte piece two units are appended and the
        // fifth byte is kept; the first byte of the next piece completes it. The total is even, so
        // no byte is left over at the end.
        if (haveCarry)
        {
            text.Append(char16_t(little ? p[0] << 8 | carry : carry << 8 | p[0]));
            p++;
            n--;
            haveCarry = false;
        }
        AppendUnits(text, p, n & ~size_t(1));
        if (n & 1)
        {
            carry = p[n - 1];
            haveCarry = true;
        }
    });
    return text;
}

CString TDataInputStream::ReadUtf8Bytes(uint64_t bytes)
{
    // Returns early because m_current may still be null when nothing has been read.
    if (bytes == 0)
        return CString();
    if (m_remaining >= bytes)
    {
        CString text(reinterpret_cast<const char*>(m_current), size_t(bytes));
        m_current += bytes;
        m_remaining -= size_t(bytes);
        return text;
    }
    // Gathers the bytes before decoding, so a character split between chunks is decoded whole.
    return CString(ReadRawBytes(bytes));
}

std::string TDataInputStream::ReadRawBytes(uint64_t bytes)
{
    // Gathered as the bytes arrive, so a false length costs no more than the input.
    std::string gathered;
    ReadPieces(bytes, [&](const uint8_t* p, size_t n) { gathered.append(reinterpret_cast<const char*>(p), n); });
    return gathered;
}

CString TDataInputStream::ReadUtf16String(size_t* bytesRead)
{
    size_t lengthBytes;
    uint64_t units = ReadStringLength(lengthBytes);
    CString text = ReadUtf16Units(units);
    if (bytesRead)
        *bytesRead = size_t(units * 2 + lengthBytes);
    return text;
}

CString TDataInputStream::ReadUtf8String(size_t* bytesRead)
{
    size_t lengthBytes;
    uint64_t bytes = ReadStringLength(lengthBytes);
    CString text = ReadUtf8Bytes(bytes);
    if (bytesRead)
        *bytesRead = size_t(bytes + lengthBytes);
    return text;
}

void TDataInputStream::ReadUtf8String(std::u16string& units)
{
    size_t lengthBytes;
    const uint64_t bytes = ReadStringLength(lengthBytes);
    // A UTF-8 sequence gives at most one unit per byte.
    if (m_remaining >= bytes)
    {
        units.resize(size_t(bytes));
        // The first resize makes room for the longest result, the second trims it to the units
        // decoded: a 3-byte euro sign ends as 1 unit.
        units.resize(DecodeUtf8ToUtf16(reinterpret_cast<const char*>(m_current), size_t(bytes), units.data()));
        m_current += bytes;
        m_remaining -= size_t(bytes);
        return;
    }
    // The buffer is not touched until all the bytes have arrived, so a read that throws leaves its
    // old content.
    const std::string gathered = ReadRawBytes(bytes);
    units.resize(gathered.size());
    units.resize(DecodeUtf8ToUtf16(gathered.data(), gathered.size(), units.data()));
}

std::string TDataInputStream::ReadStdString()
{
    size_t lengthBytes;
    return ReadRawBytes(ReadStringLength(lengthBytes));
}

CString TDataInputStream::ReadVarintString()
{
    return ReadUtf8Bytes(ReadUint64Varint());
}

CString TDataInputStream::ReadZeroTerminatedString()
{
    switch (m_textEncoding)
    {
        case KTextEncodingUtf16: return ReadZeroTerminatedUtf16();
        case KTextEncodingUtf8: return ReadZeroTerminatedUtf8();
        default: throw TResult(KErrorUnimplemented);
    }
}

CString TDataInputStream::ReadZeroTerminatedUtf16()
{
    CString text;
    bool little = LittleEndian();
    bool haveCarry = false; // the first byte of a unit split between chunks
    uint8_t carry = 0;
    for (;;)
    {
        if (!m_remaining && !Refill())
            throw TResult(KErrorEndOfData);
        // Completes the split unit by itself, then starts over, because that byte may have been
        // the last of its chunk. The unit may also be the terminator.
        if (haveCarry)
        {
            haveCarry = false;
            uint8_t b = *m_current++;
            m_remaining--;
            char16_t unit = char16_t(little ? b << 8 | carry : carry << 8 | b);
            if (unit == 0)
                return text;
            text.Append(unit);
            continue;
        }
        const uint8_t* p = m_current;
        size_t n = m_remaining;
        size_t i = 0;
        // Tests whole units, not single bytes: 41 00 00 42 holds two adjacent zero bytes but no
        // terminator. The loop stops at a zero unit, at the chunk's end or before an odd last
        // byte.
        while (i + 1 < n && (p[i] | p[i + 1]) != 0)
            i += 2;
        AppendUnits(text, p, i);
        if (i + 1 < n)
        {
            m_current += i + 2;
            m_remaining -= i + 2;
            return text;
        }
        if (i < n)
        {
            carry = p[i];
            haveCarry = true;
        }
        m_current += n;
        m_remaining = 0;
    }
}

CString TDataInputStream::ReadZeroTerminatedUtf8()
{
    if (!m_remaining && !Refill())
        throw TResult(KErrorEndOfData);
    auto* zero = static_cast<const uint8_t*>(std::memchr(m_current, 0, m_remaining));
    if (zero)
    {
        // The whole string lies in the chunk: decode it in place.
        CString text;
        if (zero > m_current)
            text = CString(reinterpret_cast<const char*>(m_current), size_t(zero - m_current));
        m_remaining -= size_t(zero + 1 - m_current);
        m_current = zero + 1;
        return text;
    }
    // The string runs over chunks: gather its bytes and decode them at once, so that a
    // character split between chunks is decoded whole.
    std::string gathered;
    // The first pass takes the whole rest of the chunk, since the search above found no zero
    // there; later passes stop at the zero that the search after Refill finds.
    for (;;)
    {
        size_t part = zero ? size_t(zero - m_current) : m_remaining;
        gathered.append(reinterpret_cast<const char*>(m_current), part);
        m_current += part;
        m_remaining -= part;
        if (zero)
        {
            m_current++;
            m_remaining--;
            return CString(gathered);
        }
        if (!Refill())
            throw TResult(KErrorEndOfData);
        zero = static_cast<const uint8_t*>(std::memchr(m_current, 0, m_remaining));
    }
}

void TDataInputStream::ReadLine(char* buffer, size_t maxLength, size_t& count)
{
    count = 0;
    if (maxLength == 0)
        return;
    for (;;)
    {
        // At the end of the data the line read so far is the last one: stop rather than
        // let a source that throws at its end lose it.
        if (!m_remaining && (m_source->EndOfData() || !Refill()))
            return;
        // Bounds the scan by both the chunk and the room left in the buffer, so i < scan below
        // means that a line end was met.
        size_t scan = std::min(m_remaining, maxLength - count);
        size_t i = 0;
        while (i < scan && m_current[i] != '\r' && m_current[i] != '\n')
            i++;
        std::memcpy(buffer + count, m_current, i);
        count += i;
        m_current += i;
        m_remaining -= i;
        if (i < scan)
        {
            uint8_t end = *m_current++;
            m_remaining--;
            if (end == '\r')
            {
                // The LF of a CR LF may open the next chunk, so that chunk is fetched to look. Any
                // other byte stays for the next read.
                if (!m_remaining && (m_source->EndOfData() || !Refill()))
                    return;
                if (*m_current == '\n')
                {
                    m_current++;
                    m_remaining--;
                }
            }
            return;
        }
        // A line of exactly maxLength bytes leaves its line end unread: with maxLength 4, "abcd"
        // CR LF gives 4, and the next call gives 0.
        if (count == maxLength)
            return;
    }
}

// A string that spans chunks comes out as several runs, so the caller repeats until found is true.
// A length of 0 with found true is an empty rest of the string; with found false it is the end of
// the data.
size_t TDataInputStream::ReadZeroTerminatedRun(const uint8_t*& run, size_t& length, bool& found)
{
    run = m_current;
    length = 0;
    found = false;
    if (!m_remaining && (m_source->EndOfData() || !Refill()))
        return 0;
    run = m_current;
    auto* zero = static_cast<const uint8_t*>(std::memchr(m_current, 0, m_remaining));
    found = zero != nullptr;
    length = found ? size_t(zero - m_current) : m_remaining;
    size_t consumed = length + (found ? 1 : 0);
    m_current += consumed;
    m_remaining -= consumed;
    return length;
}

void TDataInputStream::Read(void* buffer, size_t count, size_t& copied)
{
    auto* out = static_cast<uint8_t*>(buffer);
    copied = 0;
    while (copied < count)
    {
        // Running out of data is no error here: the caller compares copied with count.
        if (!m_remaining && (m_source->EndOfData() || !Refill()))
            return;
        size_t part = std::min(count - copied, m_remaining);
        std::memcpy(out + copied, m_current, part);
        m_current += part;
        m_remaining -= part;
        copied += part;
    }
}

void TDataInputStream::DiscardChunk(int64_t position)
{
    m_current = m_chunkStart = nullptr;
    m_remaining = 0;
    // With both pointers null their difference is 0, so Position returns this value until the next
    // refill.
    m_chunkPosition = position;
}

void TDataInputStream::Seek(int64_t position)
{
    if (m_chunkStart)
    {
        // Bytes already read still count as part of the chunk. For one at 100 with 50 bytes,
        // seeking to 105 or 150 moves the pointer; 99 or 151 goes to the source.
        const uint8_t* end = m_current + m_remaining;
        if (position >= m_chunkPosition && position - m_chunkPosition <= end - m_chunkStart)
        {
            m_current = m_chunkStart + (position - m_chunkPosition);
            m_remaining = size_t(end - m_current);
            return;
        }
    }
    // The source moves first: if it throws, the chunk and the position stay as they were.
    m_source->Seek(position);
    DiscardChunk(position);
}

void TDataInputStream::Skip(int64_t n)
{
    if (n >= 0 && uint64_t(n) <= m_remaining)
    {
        m_current += n;
        m_remaining -= size_t(n);
        return;
    }
    int64_t target;
    // The sum is checked because n may come from the data; a huge value throws instead of wrapping
    // round to a negative position.
    if (__builtin_add_overflow(Position(), n, &target))
        throw TResult(n < 0 ? KErrorInvalidArgument : KErrorEndOfData);
    m_source->Seek(target);
    DiscardChunk(target);
}

TResult TUint16BufferToInt32::Next(int& codePoint)
{
    if (m_end - m_current >= 2)
    {
        codePoint = ReadUnit(m_current);
        m_current += 2;
        return TResult();
    }
    // A single odd byte left over ends here as well. The flag records that this call moved
    // nothing, for Back to undo.
    m_atEnd = true;
    return TResult(KErrorEndOfData);
}

void TUint16BufferToInt32::Back()
{
    // After a Next that failed, Back takes back just that failure, and the last unit needs a
    // second Back. At the start it does nothing.
    if (m_atEnd)
        m_atEnd = false;
    else if (m_current > m_start)
        m_current -= 2;
}

} // namespace Galdrimon
