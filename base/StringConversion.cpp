/*
 * Converts between UTF-8, UTF-16, code points and three single-byte code pages. DecodeUtf8 reads
 * one sequence and serves both the stepping iterator and the bulk decoder, which differ at a
 * sequence cut off by the end of the text: the iterator reports the end, while the bulk decoder
 * writes the partial value and clears a flag. In the other direction Utf8Length measures what
 * EncodeUtf8 writes, so the two have to change together. The code page functions share one list of
 * numbers in the same way.
 */
#include "base/StringConversion.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Galdrimon
{

namespace
{

// The number of bytes that follow a UTF-8 lead byte from 0x80 up, and the mask of the lead
// byte's own bits. Bytes 0x80 to 0xBF cannot start a sequence in valid UTF-8; they are read
// leniently as two-byte leads.
inline int FollowingBytes(uint8_t lead, uint32_t& mask)
{
    // Called for leads from 0x80 up, ASCII having been handled before. The tests run upwards, so
    // each needs only an upper bound: 0xE2 fails the first, passes the second and gets two
    // following bytes.
    if (lead < 0xE0)
    {
        mask = 0x1F;
        return 1;
    }
    if (lead < 0xF0)
    {
        mask = 0x0F;
        return 2;
    }
    if (lead < 0xF8)
    {
        mask = 0x07;
        return 3;
    }
    if (lead < 0xFC)
    {
        mask = 0x03;
        return 4;
    }
    // Leads from 0xFC up keep one bit of their own. With five following bytes that makes at most
    // 31 bits, so the largest value, 0x7FFFFFFF, still fits a positive int.
    mask = 0x01;
    return 5;
}

// Decodes one sequence starting at pos (pos < end). Returns false when the text ends inside
// the sequence; value then holds the partial value and pos is end.
inline bool DecodeUtf8(const uint8_t*& pos, const uint8_t* end, uint32_t& value)
{
    // At least this byte is consumed whatever its value, which guarantees that a caller's loop
    // moves forward.
    const uint8_t lead = *pos++;
    if (lead < 0x80)
    {
        value = lead;
        return true;
    }
    uint32_t mask;
    int following = FollowingBytes(lead, mask);
    value = lead & mask;
    while (following--)
    {
        // Tested before each following byte, so a sequence that ends exactly at end is still
        // complete.
        if (pos >= end)
            return false;
        // Each following byte adds its low six bits: 0xC3 0xA9 starts with 3 and becomes 3 * 64 +
        // 0x29 = 0xE9.
        value = (value << 6) | (*pos++ & 0x3F);
    }
    return true;
}

// Code page 1251 (Cyrillic), bytes 0x80 to 0xFF.
const char16_t KCodePage1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Code page 1252 (Western European), bytes 0x80 to 0xFF.
const char16_t KCodePage1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Code page 1256 (Arabic), bytes 0x80 to 0xFF.
const char16_t KCodePage1256[128] = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0679, 0x2039, 0x0152, 0x0686, 0x0698, 0x0688,
    0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA,
    0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F,
    0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7,
    0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF,
    0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,
    0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,
};

} // namespace

// ---- TUtf8ToUtf32 ----

TResult TUtf8ToUtf32::Next(int& codePoint)
{
    uint32_t value;
    // A sequence cut off by the end is treated as the end itself: its partial value is dropped and
    // codePoint keeps what it held.
    if (AtEnd() || !DecodeUtf8(m_pos, m_end, value))
    {
        m_atEnd = true;
        return KErrorEndOfData;
    }
    codePoint = int(value);
    return KErrorNone;
}

void TUtf8ToUtf32::Back()
{
    // From where StepBack lands, bytes 0x80 to 0xBF are passed over backwards until a byte outside
    // that range or the start of the text is reached.
    if (StepBack())
        while (m_pos > m_start && *m_pos >= 0x80 && *m_pos < 0xC0)
            m_pos--;
}

// ---- TUtf16ToUtf32 ----

TResult TUtf16ToUtf32::Next(int& codePoint)
{
    if (AtEnd())
        return KErrorEndOfData;
    char16_t unit = *m_pos++;
    // The next unit is looked at only if there is one, so a high surrogate at the very end is
    // delivered alone. 0xD801 0xDC37 gives 0x400 + 0x37 + 0x10000 = 0x10437.
    if (unit >= 0xD800 && unit <= 0xDBFF && m_pos < m_end && *m_pos >= 0xDC00 && *m_pos <= 0xDFFF)
    {
        codePoint = (unit - 0xD800) * 0x400 + (*m_pos - 0xDC00) + 0x10000;
        m_pos++;
    }
    else
        codePoint = unit;
    return KErrorNone;
}

// Looking back one unit is enough, because a high surrogate is never the second half of a pair:
// one found before a low surrogate must have been read together with it.
void TUtf16ToUtf32::Back()
{
    // Step over a whole pair, as Next read it; a low surrogate after anything other than a
    // high surrogate was a code point of its own.
    if (StepBack() && *m_pos >= 0xDC00 && *m_pos <= 0xDFFF && m_pos > m_start && m_pos[-1] >= 0xD800 &&
        m_pos[-1] <= 0xDBFF)
        m_pos--;
}

// ---- TUtf32Iter ----

TResult TUtf32Iter::Next(int& codePoint)
{
    if (AtEnd())
        return KErrorEndOfData;
    codePoint = *m_pos++;
    return KErrorNone;
}

void TUtf32Iter::Back()
{
    StepBack();
}

// ---- TUtf8ToUtf16Buffer ----

size_t DecodeUtf8ToUtf16(const char* bytes, size_t n, char16_t* out, bool* complete)
{
    // Every sequence yields at most as many units as it has bytes, so the text fits.
    const uint8_t* pos = reinterpret_cast<const uint8_t*>(bytes);
    // n has to be a real count here, not -1, and out needs room for n units; TUtf8ToUtf16Buffer
    // sees to both.
    const uint8_t* end = pos + n;
    char16_t* const start = out;
    while (pos < end)
    {
        // ASCII, most of most texts, is widened sixteen bytes at a time (where the processor
        // has the instructions for it), then eight, while it lasts.
#if defined(__SSE2__)
        while (end - pos >= 16)
        {
            const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos));
            // The mask collects the top bit of all sixteen bytes, so zero means that they are all
            // ASCII.
            if (_mm_movemask_epi8(bytes16) != 0)
                break;
            const __m128i zero = _mm_setzero_si128();
            // Interleaving with zero bytes turns byte 0x41 into the pair 0x41 0x00, which is the
            // unit 0x0041 in this processor's byte order. The low eight bytes go first, the high
            // eight follow.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes16, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes16, zero));
            pos += 16;
            out += 16;
        }
#endif
        // Also takes the first half of a block that the sixteen-byte loop refused: with twelve
        // ASCII bytes before an accent, eight are widened here and the other four singly below.
        while (end - pos >= 8)
        {
            uint64_t word;
            // Copied instead of read through a cast pointer, since pos may have any alignment. The
            // test that follows gives the same answer in either byte order.
            std::memcpy(&word, pos, sizeof word);
            if (word & 0x8080808080808080ull)
                break;
            for (int i = 0; i < 8; i++)
                out[i] = char16_t(pos[i]);
            pos += 8;
            out += 8;
        }
        // The loops above may have used up the text, and DecodeUtf8 requires at least one byte.
        if (pos == end)
            break;
        uint32_t value;
        // The decoding must stand first in the condition, so that it happens even when complete is
        // null. The flag is only ever cleared here, so the caller sets it to true beforehand.
        if (!DecodeUtf8(pos, end, value) && complete)
            *complete = false;
        // After a cut-off sequence this is the partial value: a final 0xE2 0x82 leaves 2 * 64 + 2
        // and is written as 0x0082.
        if (value <= 0xFFFF)
            *out++ = char16_t(value);
        else if (value <= 0x10FFFF)
        {
            value -= 0x10000;
            *out++ = char16_t(0xD800 + (value >> 10));
            *out++ = char16_t(0xDC00 + (value & 0x3FF));
        }
    }
    return size_t(out - start);
}

TUtf8ToUtf16Buffer::TUtf8ToUtf16Buffer(const char* bytes, size_t n, size_t extraRoom)
{
    n = TextLength(bytes, n);
    // One unit for each byte is the upper bound, so the buffer is sized before decoding and never
    // grows. 10 bytes with an extraRoom of 4 give a capacity of 14.
    m_capacity = n + extraRoom;
    if (m_capacity > KInlineUnits)
        m_text = new char16_t[m_capacity];
    bool complete = true;
    m_length = DecodeUtf8ToUtf16(bytes, n, m_text, &complete);
    // The decoded text is kept; the result only tells that its last sequence was incomplete.
    if (!complete)
        m_result = KErrorEndOfData;
}

TUtf8ToUtf16Buffer::~TUtf8ToUtf16Buffer()
{
    if (m_text != m_inline)
        delete[] m_text;
}

// ---- Encoding ----

size_t Utf8Length(int codePoint)
{
    // Values out of range count as three bytes because EncodeUtf8 writes them as U+FFFF.
    if (codePoint < 0 || codePoint > 0x10FFFF)
        return 3;
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    if (codePoint < 0x10000)
        return 3;
    return 4;
}

// The buffer needs room for up to four bytes. No terminating zero is written; the return value is
// the only measure of what was.
size_t EncodeUtf8(char* buffer, int codePoint)
{
    if (codePoint < 0 || codePoint > 0x10FFFF)
        codePoint = 0xFFFF;
    const uint32_t c = uint32_t(codePoint);
    if (c < 0x80)
    {
        buffer[0] = char(c);
        return 1;
    }
    if (c < 0x800)
    {
        // U+0416 splits into 0x10 and 0x16 and becomes 0xD0 0x96.
        buffer[0] = char(0xC0 | (c >> 6));
        buffer[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000)
    {
        // Lone surrogates take this form too (U+D800 is ED A0 80) so that they survive a
        // round trip through UTF-8.
        buffer[0] = char(0xE0 | (c >> 12));
        buffer[1] = char(0x80 | ((c >> 6) & 0x3F));
        buffer[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    // U+1F600 splits into 0, 0x1F, 0x18 and 0 and becomes 0xF0 0x9F 0x98 0x80.
    buffer[0] = char(0xF0 | (c >> 18));
    buffer[1] = char(0x80 | ((c >> 12) & 0x3F));
    buffer[2] = char(0x80 | ((c >> 6) & 0x3F));
    buffer[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// With a null buffer the bytes are only counted. Either way the iterator is used up, so counting
// and then writing takes two passes from the same starting point. Any result other than KErrorNone
// ends the loop and is not passed on.
size_t EncodeUtf8(char* buffer, MIter<int>& iter)
{
    size_t count = 0;
    int codePoint;
    if (buffer)
        while (iter.Next(codePoint) == KErrorNone)
            count += EncodeUtf8(buffer + count, codePoint);
    else
        while (iter.Next(codePoint) == KErrorNone)
            count += Utf8Length(codePoint);
    return count;
}

// ---- Code pages ----

bool IsSupportedCodePage(int codePage)
{
    // Must list the same numbers as the switch in CodePageToUnit: MString::ReplaceFromCodePage
    // tests here and then ignores the other's result.
    return codePage == 1251 || codePage == 1252 || codePage == 1256;
}

bool CodePageToUnit(int codePage, uint8_t byte, char16_t& unit)
{
    const char16_t* table;
    switch (codePage)
    {
    case 1251:
        table = KCodePage1251;
        break;
    case 1252:
        table = KCodePage1252;
        break;
    case 1256:
        table = KCodePage1256;
        break;
    default:
        return false;
    }
    // Bytes below 0x80 are the same in all three code pages, so the tables hold only the upper
    // half. In 1251, byte 0xC0 reads entry 64, which is 0x0410.
    unit = byte < 0x80 ? char16_t(byte) : table[byte - 0x80];
    return true;
}

} // namespace Galdrimon
