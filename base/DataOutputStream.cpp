/*
 * Turns numbers and texts into bytes and hands them to the destination through Write. Fixed-width
 * integers, floats and doubles meet in WriteUnsigned, which applies the stream's byte order, while
 * varints and UTF-8 texts ignore that setting. A varint string takes two Writes when it has text,
 * the length and then the bytes, so an error in the second leaves the length already written.
 */
#include "base/DataOutputStream.h"

#include "base/Result.h"

#include <bit>
#include <string>
#include <vector>

namespace Galdrimon
{

void TDataOutputStream::WriteUnsigned(uint64_t value, size_t bytes)
{
    uint8_t buffer[8];
    for (size_t i = 0; i < bytes; i++)
    {
        // For 0x1234 in 2 bytes, big-endian shifts by 8 then 0 (12 34), little-endian by 0 then 8
        // (34 12).
        size_t shift = 8 * (m_littleEndian ? i : bytes - 1 - i);
        buffer[i] = uint8_t(value >> shift);
    }
    Write(buffer, bytes);
}

void TDataOutputStream::WriteUint(uint32_t value, int width)
{
    if (width != 1 && width != 2 && width != 4)
        throw TResult(KErrorInvalidArgument);
    WriteUnsigned(value, size_t(width));
}

void TDataOutputStream::WriteFloat(float value)
{
    WriteUnsigned(std::bit_cast<uint32_t>(value), 4);
}

void TDataOutputStream::WriteDouble(double value)
{
    WriteUnsigned(std::bit_cast<uint64_t>(value), 8);
}

void TDataOutputStream::WriteUint64Varint(uint64_t value)
{
    // Ten groups of 7 bits cover all 64 bits. 300 becomes AC 02: the low group 0x2C with the
    // continuation bit, then 2.
    uint8_t buffer[10];
    size_t n = 0;
    while (value > 127)
    {
        buffer[n++] = uint8_t(value & 0x7F) | 0x80;
        value >>= 7;
    }
    buffer[n++] = uint8_t(value);
    Write(buffer, n);
}

void TDataOutputStream::WriteInt64Varint(int64_t value)
{
    // The same as 2n or 2(-n) - 1, without overflow at the most negative value.
    uint64_t v = uint64_t(value);
    WriteUint64Varint(v << 1 ^ (value < 0 ? ~uint64_t(0) : 0));
}

void TDataOutputStream::WriteString(const MString& text)
{
    if (m_textEncoding == KTextEncodingUtf8)
    {
        WriteUtf8ZeroTerminated(text);
        return;
    }
    if (m_textEncoding != KTextEncodingUtf16)
        throw TResult(KErrorUnimplemented);
    // The vector starts zeroed, so its last two bytes, which the loop leaves alone, form the
    // terminator.
    std::vector<uint8_t> bytes((text.Length() + 1) * 2);
    const char16_t* units = text.Text();
    for (size_t i = 0; i < text.Length(); i++)
    {
        uint8_t high = uint8_t(units[i] >> 8), low = uint8_t(units[i]);
        bytes[2 * i] = m_littleEndian ? low : high;
        bytes[2 * i + 1] = m_littleEndian ? high : low;
    }
    Write(bytes.data(), bytes.size());
}

void TDataOutputStream::WriteUtf8(const MString& text)
{
    std::string utf8 = text.ToUtf8();
    Write(utf8.data(), utf8.size());
}

void TDataOutputStream::WriteUtf8ZeroTerminated(const MString& text)
{
    std::string utf8 = text.ToUtf8();
    // c_str() has a zero byte after the text, which the added 1 includes.
    Write(utf8.c_str(), utf8.size() + 1);
}

void TDataOutputStream::WriteVarintString(const MString& text)
{
    std::string utf8 = text.ToUtf8();
    WriteUint64Varint(utf8.size());
    if (!utf8.empty())
        Write(utf8.data(), utf8.size());
}

void TDataOutputStream::WriteXmlText(const MString& text)
{
    m_destination->WriteXmlText(text);
}

} // namespace Galdrimon
