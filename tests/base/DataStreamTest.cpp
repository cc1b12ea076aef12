/*
 * Tests the binary writer and reader: integers in both byte orders, floats, varints, strings,
 * lines, seeking, and the codes thrown for data that is corrupt or cut short. Written collects a
 * writer's output in memory, and ReadCode runs a reader over given bytes and returns the code it
 * throws. The source hands out its bytes in chunks, and many tests repeat over all of KChunkings,
 * since a value cut by the end of a chunk must read like one that lies whole. Byte order and text
 * encoding are not part of the data, so reader and writer must be set alike.
 */
#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"

#include "ChunkedInputStream.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace Galdrimon;
using Galdrimon::Test::TChunkedInputStream;

namespace
{

using TBytes = std::vector<uint8_t>;

// The ways a source hands out its bytes: all at once, and 1 to 3 bytes at a time in
// several rhythms, so that every value meets every split.
const std::vector<std::vector<size_t>> KChunkings = {{}, {1}, {2}, {3}, {1, 2, 3}, {3, 1, 2, 2}, {2, 3, 1}};

// Labels a failure with its chunking, for example "chunks 1 2 3"; the empty list is the source
// that gives everything at once.
std::string ChunkingName(const std::vector<size_t>& sizes)
{
    std::string name = "chunks";
    for (size_t s : sizes)
        name += " " + std::to_string(s);
    return sizes.empty() ? "whole" : name;
}

// The bytes written by f through a TDataOutputStream.
template <class F>
TBytes Written(F&& f, bool littleEndian = false)
{
    CMemoryOutputStream memory;
    TDataOutputStream out(memory);
    out.SetLittleEndian(littleEndian);
    f(out);
    // The writer still exists at this point, so the result is complete only because it passes its
    // bytes on without holding any back.
    return memory.Data();
}

// The code that f throws while reading bytes handed out in the given chunks.
template <class F>
uint32_t ReadCode(const TBytes& bytes, F&& f, const std::vector<size_t>& chunks = {})
{
    TChunkedInputStream source(bytes, chunks);
    TDataInputStream in(source);
    // Gives KErrorNone when f throws nothing. Values read by f leave through its captures, and
    // they keep their old contents if the read throws before the assignment.
    return CatchResult([&] { f(in); });
}

} // namespace

TEST(DataStream, RoundTripAcrossChunksOfOneToThreeBytes)
{
    // The z also ends the escape before it, since a hex escape takes in all the hex digits that
    // follow.
    const char16_t utf16[] = u"a\u00E9\u20AC\U0001F600\xD800z"; // a lone surrogate too
    const CString utf8Text("x\xE2\x82\xAC\xF0\x9F\x98\x80y");   // 3- and 4-byte characters
    for (bool little : {false, true})
    {
        TBytes bytes = Written(
            [&](TDataOutputStream& out) {
                out.WriteUint8(0xAB);
                out.WriteUint16(0x1234);
                out.WriteUint32(0xDEADBEEF);
                // The second argument is the width in bytes, so the same call writes one byte here
                // and two in the next line.
                out.WriteUint(0x56, 1);
                out.WriteUint(0x789A, 2);
                out.WriteFloat(-1.25f);
                out.WriteDouble(6.02214076e23);
                out.WriteUint64Varint(300);
                // The longest varint: nine bytes carry 7 * 9 = 63 bits and a tenth carries the
                // last one.
                out.WriteUint64Varint(std::numeric_limits<uint64_t>::max());
                out.WriteInt64Varint(std::numeric_limits<int64_t>::min());
                // One below -2^30, which zigzag turns into 2^31 + 1. That needs all 32 bits and
                // still fits, so the 32-bit reader can take it back below.
                out.WriteInt64Varint(-(int64_t(1) << 30) - 1);
                // The encoding changes in mid-stream and leaves no mark in the data, so the reader
                // has to switch at the same places.
                out.SetTextEncoding(TDataStream::KTextEncodingUtf16);
                out.WriteString(CString(utf16));
                out.SetTextEncoding(TDataStream::KTextEncodingUtf8);
                out.WriteString(utf8Text);
                out.WriteVarintString(utf8Text);
                out.WriteVarintString(CString());
                // Ten different bytes, read back as a 4-byte and a 6-byte position, so a wrong
                // width or order shows in the value.
                const uint8_t positions[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
                out.Write(positions, sizeof positions);
            },
            little);

        // The bytes are written once and read under each chunking, so a difference between the
        // rounds can come only from the way chunks are joined.
        for (const auto& chunks : KChunkings)
        {
            SCOPED_TRACE(ChunkingName(chunks) + (little ? ", little-endian" : ", big-endian"));
            TChunkedInputStream source(bytes, chunks);
            TDataInputStream in(source);
            in.SetLittleEndian(little);
            EXPECT_EQ(in.ReadByte(), 0xAB);
            EXPECT_EQ(in.ReadUint16(), 0x1234);
            EXPECT_EQ(in.ReadUint32(), 0xDEADBEEF);
            EXPECT_EQ(in.ReadUint(1), 0x56u);
            EXPECT_EQ(in.ReadUint(2), 0x789Au);
            EXPECT_EQ(in.ReadFloat(), -1.25f);
            EXPECT_EQ(in.ReadDouble(), 6.02214076e23);
            // Varints have no fixed width, so a value from the 64-bit writer suits the 32-bit
            // reader as long as it fits.
            EXPECT_EQ(in.ReadUint32Varint(), 300u);
            EXPECT_EQ(in.ReadUint64Varint(), std::numeric_limits<uint64_t>::max());
            EXPECT_EQ(in.ReadInt64Varint(), std::numeric_limits<int64_t>::min());
            EXPECT_EQ(in.ReadInt32Varint(), -(1 << 30) - 1);
            in.SetTextEncoding(TDataStream::KTextEncodingUtf16);
            EXPECT_EQ(in.ReadZeroTerminatedString().ToUtf16String(), std::u16string(utf16));
            in.SetTextEncoding(TDataStream::KTextEncodingUtf8);
            EXPECT_TRUE(in.ReadZeroTerminatedString() == utf8Text);
            EXPECT_TRUE(in.ReadVarintString() == utf8Text);
            EXPECT_EQ(in.ReadVarintString().Length(), 0u);
            EXPECT_EQ(in.ReadFilePos(), 0x01020304u); // always big-endian
            EXPECT_EQ(in.ReadFilePos48(), 0x05060708090Au);
            EXPECT_TRUE(in.EndOfData());
            // The position counts consumed bytes from the start of the source, across all its
            // chunks.
            EXPECT_EQ(in.Position(), int64_t(bytes.size()));
        }
    }
}

TEST(DataStream, VarintEncodings)
{
    struct Case
    {
        int64_t value;
        bool zigzag;
        TBytes bytes;
    };
    // A varint carries 7 bits per byte, lowest first, with the top bit set on all bytes but the
    // last: 300 is 2 * 128 + 44, so 44 with the top bit gives 0xAC and then comes 0x02. Zigzag
    // maps 0, -1, 1, -2 to 0, 1, 2, 3 to keep small negative numbers short. So -64 becomes 127 and
    // fits one byte, while 64 becomes 128 and takes two.
    const Case cases[] = {
        {0, false, {0x00}},
        {127, false, {0x7F}},
        {300, false, {0xAC, 0x02}},
        {0, true, {0x00}},
        {-1, true, {0x01}},
        {1, true, {0x02}},
        {-2, true, {0x03}},
        {-64, true, {0x7F}},
        {64, true, {0x80, 0x01}},
        {std::numeric_limits<int64_t>::max(), true, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.value) + (c.zigzag ? " zigzag" : ""));
        TBytes bytes = Written([&](TDataOutputStream& out) {
            if (c.zigzag)
                out.WriteInt64Varint(c.value);
            else
                out.WriteUint64Varint(uint64_t(c.value));
        });
        EXPECT_EQ(bytes, c.bytes);
        // Reads the expected bytes, not the written ones, so a mistake made alike in both
        // directions cannot cancel out.
        TMemoryInputStream source(c.bytes.data(), int64_t(c.bytes.size()));
        TDataInputStream in(source);
        if (c.zigzag)
            EXPECT_EQ(in.ReadInt64Varint(), c.value);
        else
            EXPECT_EQ(in.ReadUint64Varint(), uint64_t(c.value));
        EXPECT_TRUE(in.EndOfData());
    }
}

TEST(DataStream, VarintLimitsAndOverlongForms)
{
    // Four bytes give 28 bits, and 0x0F in the fifth fills bits 28 to 31 exactly.
    const TBytes max32 = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    const TBytes high32 = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}; // bits above 32 are dropped
    // The fifth byte still announces another one, although five bytes are enough for 32 bits. That
    // makes the form corrupt even though the sixth byte adds nothing.
    const TBytes overlong32 = {0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x00};
    // Ten bytes that all announce another one, and then an eleventh; a 64-bit value needs ten at
    // most.
    TBytes overlong64(10, 0xFF);
    overlong64.push_back(0x01);
    for (const auto& chunks : KChunkings)
    {
        SCOPED_TRACE(ChunkingName(chunks));
        uint32_t u32 = 0;
        int32_t i32 = 0;
        EXPECT_EQ(ReadCode(max32, [&](TDataInputStream& in) { u32 = in.ReadUint32Varint(); }, chunks), KErrorNone);
        EXPECT_EQ(u32, 0xFFFFFFFFu);
        EXPECT_EQ(ReadCode(max32, [&](TDataInputStream& in) { i32 = in.ReadInt32Varint(); }, chunks), KErrorNone);
        // Zigzag maps an odd n to -(n + 1) / 2, so 2^32 - 1 becomes -2^31.
        EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
        // In the fifth byte 0x7F stands for bits 28 to 34. The upper three have no place in the
        // result, so it reads like 0x0F and is not refused.
        EXPECT_EQ(ReadCode(high32, [&](TDataInputStream& in) { u32 = in.ReadUint32Varint(); }, chunks), KErrorNone);
        EXPECT_EQ(u32, 0xFFFFFFFFu);
        EXPECT_EQ(ReadCode(overlong32, [](TDataInputStream& in) { in.ReadUint32Varint(); }, chunks), KErrorCorrupt);
        EXPECT_EQ(ReadCode(overlong32, [](TDataInputStream& in) { in.ReadInt32Varint(); }, chunks), KErrorCorrupt);
        EXPECT_EQ(ReadCode(overlong64, [](TDataInputStream& in) { in.ReadUint64Varint(); }, chunks), KErrorCorrupt);
        EXPECT_EQ(ReadCode(overlong64, [](TDataInputStream& in) { in.ReadInt64Varint(); }, chunks), KErrorCorrupt);
        // A varint cut off by the end of the data gives a different code from one that is too
        // long.
        EXPECT_EQ(ReadCode({0x80, 0x80}, [](TDataInputStream& in) { in.ReadUint64Varint(); }, chunks), KErrorEndOfData);
    }
}

TEST(DataStream, FloatAndDoubleToInt32RoundHalvesAwayAndOverflowGives17)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double value;
        int32_t expected;
        uint32_t code;
    };
    // The values pass through both a single and a double, so they are chosen to give the same
    // answer in either type. Halves round away from zero once the magnitude is at least 1, so 0.7
    // gives 0 while 1.5 gives 2. The limit applies to the magnitude, so -2^31 overflows although
    // an int32_t could hold it. On overflow the read throws before assigning, which leaves the 0
    // those rows expect.
    const Case cases[] = {
        {2.5, 3, 0},
        {-2.5, -3, 0},
        {0.7, 0, 0},
        {0.5, 0, 0}, // a magnitude below 1 gives 0
        {-0.99, 0, 0},
        {1.5, 2, 0},
        {1.49, 1, 0},
        {1.75, 2, 0},
        {-7.5, -8, 0},
        {1234567.5, 1234568, 0},
        {-8388609.0, -8388609, 0},
        {1073741760.0, 1073741760, 0},
        {2147483520.0, 2147483520, 0}, // the largest single below 2^31
        {-2147483520.0, -2147483520, 0},
        {2147483648.0, 0, KErrorOverflow},
        {-2147483648.0, 0, KErrorOverflow},
        {1e20, 0, KErrorOverflow},
        {inf, 0, KErrorOverflow},
        {-inf, 0, KErrorOverflow},
        {std::nan(""), 0, KErrorOverflow},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        for (bool little : {false, true})
        {
            int32_t result = 0;
            TBytes single = Written([&](TDataOutputStream& out) { out.WriteFloat(float(c.value)); }, little);
            uint32_t code = ReadCode(single, [&](TDataInputStream& in) {
                in.SetLittleEndian(little);
                result = in.ReadFloatAsInt32();
            });
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(result, c.expected);

            // Reset so that a value left by the single reader cannot pass for the result of the
            // double reader.
            result = 0;
            TBytes bytes = Written([&](TDataOutputStream& out) { out.WriteDouble(c.value); }, little);
            code = ReadCode(bytes, [&](TDataInputStream& in) {
                in.SetLittleEndian(little);
                result = in.ReadDoubleAsInt32();
            });
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(result, c.expected);
        }
    }

    // Doubles keep 31 significant bits: 2^31 - 1 is exact, and from 2^30 up no bit of
    // the fraction is left to round by. Values just below a power of two, where adding
    // the half carries past those bits, still round up.
    struct DoubleCase
    {
        double value;
        int32_t expected;
    };
    // 1073741823.5 is 2^30 - 0.5, and adding the half carries it to 2^30 = 1073741824.
    // 2147483646.5 lies above 2^30, where the fraction has no bit left, so it gives 2147483646
    // instead of rounding away from zero.
    const DoubleCase doubleCases[] = {{2147483647.0, 2147483647}, {-2147483647.0, -2147483647}, {2147483646.5, 2147483646},
                                      {1073741823.5, 1073741824}, {1.9, 2}, {-3.75, -4}, {2047.5, 2048}};
    for (const DoubleCase& c : doubleCases)
    {
        SCOPED_TRACE(c.value);
        int32_t result = 0;
        TBytes bytes = Written([&](TDataOutputStream& out) { out.WriteDouble(c.value); });
        EXPECT_EQ(ReadCode(bytes, [&](TDataInputStream& in) { result = in.ReadDoubleAsInt32(); }), KErrorNone);
        EXPECT_EQ(result, c.expected);
    }
}

TEST(DataStream, DoubleByteOrder)
{
    // The bits of 1.0 are 0x3FF0000000000000. Little-endian order reverses all eight bytes;
    // swapping within each 32-bit half alone would put 0xF0 0x3F in the middle.
    EXPECT_EQ(Written([](TDataOutputStream& out) { out.WriteDouble(1.0); }, false), (TBytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Written([](TDataOutputStream& out) { out.WriteDouble(1.0); }, true), (TBytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    double value = 0;
    EXPECT_EQ(ReadCode({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, [&](TDataInputStream& in) {
                  in.SetLittleEndian(true);
                  value = in.ReadDouble();
              }),
              KErrorNone);
    EXPECT_EQ(value, 1.0);
}

TEST(DataStream, LengthPrefixedStrings)
{
    // 254 is the longest string with a one-byte length, as a first byte of 255 announces a length
    // of four bytes.
    TBytes long254 = {254};
    for (int i = 0; i < 254; i++)
        long254.insert(long254.end(), {0x00, uint8_t('a' + i % 26)});
    // The four length bytes are big-endian here: 1 * 256 + 44 = 300.
    TBytes long300 = {255, 0, 0, 1, 44};
    for (int i = 0; i < 300; i++)
        long300.insert(long300.end(), {0x04, 0x10}); // U+0410
    // For UTF-8 the length counts bytes, so 5 covers three characters; for UTF-16 it counts units.
    const TBytes utf8Bytes = {5, 'a', 0xE2, 0x82, 0xAC, 'b'};

    for (const auto& chunks : KChunkings)
    {
        SCOPED_TRACE(ChunkingName(chunks));
        size_t consumed = 0;
        CString text;
        std::string raw;
        // Three units, the last two being one surrogate pair. The count consumed takes in the
        // length byte: 1 + 3 * 2 = 7.
        EXPECT_EQ(ReadCode({3, 0, 'a', 0xD8, 0x3D, 0xDE, 0x00}, [&](TDataInputStream& in) { text = in.ReadUtf16String(&consumed); }, chunks),
                  KErrorNone);
        EXPECT_EQ(text.ToUtf16String(), u"a\U0001F600");
        EXPECT_EQ(consumed, 7u);
        EXPECT_EQ(ReadCode(long254, [&](TDataInputStream& in) { text = in.ReadUtf16String(&consumed); }, chunks), KErrorNone);
        EXPECT_EQ(text.Length(), 254u);
        // One length byte and 254 * 2 bytes of text.
        EXPECT_EQ(consumed, 509u);
        EXPECT_EQ(ReadCode(long300, [&](TDataInputStream& in) { text = in.ReadUtf16String(&consumed); }, chunks), KErrorNone);
        EXPECT_EQ(text.Length(), 300u);
        EXPECT_EQ(text[299], u'\u0410');
        // The long form has five bytes before the text: 5 + 300 * 2 = 605.
        EXPECT_EQ(consumed, 605u);
        EXPECT_EQ(ReadCode(utf8Bytes, [&](TDataInputStream& in) { text = in.ReadUtf8String(&consumed); }, chunks), KErrorNone);
        EXPECT_EQ(text.ToUtf16String(), u"a\u20ACb");
        EXPECT_EQ(consumed, 6u);
        EXPECT_EQ(ReadCode(utf8Bytes, [&](TDataInputStream& in) { raw = in.ReadStdString(); }, chunks), KErrorNone);
        EXPECT_EQ(raw, "a\xE2\x82\xAC" "b");

        // A long length below 255 is corrupt.
        EXPECT_EQ(ReadCode({255, 0, 0, 0, 100}, [](TDataInputStream& in) { in.ReadUtf16String(); }, chunks), KErrorCorrupt);
        EXPECT_EQ(ReadCode({255, 0, 0, 0, 100}, [](TDataInputStream& in) { in.ReadStdString(); }, chunks), KErrorCorrupt);
    }
}

// Strings read into a reused buffer of units give the units the string reader gives, over
// runs of ASCII long and short (widened many bytes at a time) broken by sequences of two,
// three and four bytes at every place, and a buffer left longer by the string before.
TEST(DataStream, Utf8StringsIntoAReusedBuffer)
{
    using namespace std::string_literals;
    const std::string ascii40 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    // Some literals are cut in two after an escape because the next letter is a hex digit and
    // would be taken into it. The s suffix keeps the text behind an embedded zero. In the last row
    // E2 leaves 2 and 82 leaves 2, so the partial value is 2 * 64 + 2 = 0x82.
    const struct
    {
        std::string utf8;
        std::u16string units;
    } cases[] = {
        {"", u""},
        {ascii40, u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"},
        {"Rue de l'\xC3\x89glise", u"Rue de l'\u00C9glise"},
        {"abcdefghijklmnop\xE2\x82\xAC", u"abcdefghijklmnop\u20AC"},
        {"abcdefghijklmno\xE2\x82\xACq", u"abcdefghijklmno\u20ACq"},
        {"\xF0\x9F\x98\x80" "abcdefghijklmnopqrstuvw", u"\U0001F600abcdefghijklmnopqrstuvw"},
        {"abcdefg\xCE\x91\xCE\x92" "abcdefghijklmnopqrs\x00tuv"s, u"abcdefg\u0391\u0392abcdefghijklmnopqrs\0tuv"s},
        // A sequence cut by the end of the string keeps its partial value, as the string
        // reader keeps it.
        {"abcdefghijklmnopqrstu\xE2\x82", u"abcdefghijklmnopqrstu\u0082"},
    };
    for (const auto& chunks : KChunkings)
    {
        SCOPED_TRACE(ChunkingName(chunks));
        // Declared outside the loop over the cases, so each read finds the units of the one
        // before. The first case is empty and has to clear the text set here.
        std::u16string units = u"left over from a longer string before this one";
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.utf8);
            // One byte is enough for the length because the cases stay below 255, where the long
            // form starts.
            TBytes bytes = {uint8_t(c.utf8.size())};
            bytes.insert(bytes.end(), c.utf8.begin(), c.utf8.end());
            // A byte behind the string, which shows that the reader consumes exactly the announced
            // length.
            bytes.push_back('!');
            CString text;
            EXPECT_EQ(ReadCode(bytes, [&](TDataInputStream& in) { text = in.ReadUtf8String(); }, chunks), KErrorNone);
            EXPECT_EQ(ReadCode(bytes,
                               [&](TDataInputStream& in) {
                                   in.ReadUtf8String(units);
                                   EXPECT_EQ(in.ReadByte(), '!');
                               },
                               chunks),
                      KErrorNone);
            EXPECT_EQ(units, c.units);
            EXPECT_EQ(text.ToUtf16String(), c.units);
        }
        // A length the data does not hold ends the data, not the memory.
        EXPECT_EQ(ReadCode({255, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, [&](TDataInputStream& in) { in.ReadUtf8String(units); },
                           chunks),
                  KErrorEndOfData);
    }
}

TEST(DataStream, TruncatedAndHostileLengthsGiveEndOfData)
{
    // Lengths of gigabytes over a few bytes must fail when the bytes run out, without
    // first allocating what the length claims.
    struct Case
    {
        const char* name;
        TBytes bytes;
        // The readers capture nothing, so a plain function pointer can hold them; their results
        // are dropped because just the code is compared.
        void (*read)(TDataInputStream&);
    };
    // In the 2^63 row, nine bytes of 0x80 contribute zero bits and move the final 1 up by 7 * 9 =
    // 63 places. The split-unit row announces two units and holds one and a half, so the data ends
    // in the middle of a value.
    const Case cases[] = {
        {"utf-16 length 2^32-1", {255, 0xFF, 0xFF, 0xFF, 0xFF, 0, 'a'}, [](TDataInputStream& in) { in.ReadUtf16String(); }},
        {"utf-8 length 2^32-1", {255, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, [](TDataInputStream& in) { in.ReadUtf8String(); }},
        {"raw length 2^32-1", {255, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, [](TDataInputStream& in) { in.ReadStdString(); }},
        {"varint length 2^63", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 'a'}, [](TDataInputStream& in) { in.ReadVarintString(); }},
        {"varint string short by one", {3, 'a', 'b'}, [](TDataInputStream& in) { in.ReadVarintString(); }},
        {"utf-16 split unit at the end", {2, 0, 'a', 0}, [](TDataInputStream& in) { in.ReadUtf16String(); }},
        {"no length", {}, [](TDataInputStream& in) { in.ReadUtf8String(); }},
        {"unterminated utf-8", {'a', 'b'}, [](TDataInputStream& in) { in.ReadZeroTerminatedString(); }},
        {"unterminated utf-16", {0, 'a', 0},
         [](TDataInputStream& in) {
             in.SetTextEncoding(TDataStream::KTextEncodingUtf16);
             in.ReadZeroTerminatedString();
         }},
        {"uint32 short", {1, 2, 3}, [](TDataInputStream& in) { in.ReadUint32(); }},
        {"double short", {1, 2, 3, 4, 5, 6, 7}, [](TDataInputStream& in) { in.ReadDouble(); }},
    };
    for (const Case& c : cases)
    {
        for (const auto& chunks : KChunkings)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + ChunkingName(chunks));
            EXPECT_EQ(ReadCode(c.bytes, c.read, chunks), KErrorEndOfData);
            // The same over a source that hands out empty chunks at its end.
            TChunkedInputStream source(c.bytes, chunks);
            // At its end such a source gives an empty chunk instead of throwing, so the reader has
            // to raise the code itself. A loop that just asked for the next chunk would not end.
            source.SetEmptyChunksAtEnd(true);
            TDataInputStream in(source);
            EXPECT_EQ(CatchResult([&] { c.read(in); }), KErrorEndOfData);
        }
    }
}

TEST(DataStream, ZeroTerminatedStrings)
{
    // Units and characters split across chunks; 00 41 is 'A' big-endian, not a terminator.
    const TBytes utf16Be = {0x00, 0x41, 0x41, 0x00, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x00, 0x00, 0x42};
    // Here the zero bytes of A and of U+4100 lie side by side, as 41 00 and 00 41. They belong to
    // different units, so a search for two zero bytes at any place would end the string too early.
    const TBytes utf16Le = {0x41, 0x00, 0x00, 0x41, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00, 0x42, 0x00};
    const TBytes utf8 = {'a', 0xE2, 0x82, 0xAC, 0xC3, 0xA9, 0x00, 'b', 0x00};
    for (const auto& chunks : KChunkings)
    {
        SCOPED_TRACE(ChunkingName(chunks));
        for (bool little : {false, true})
        {
            TChunkedInputStream source(little ? utf16Le : utf16Be, chunks);
            TDataInputStream in(source);
            in.SetLittleEndian(little);
            in.SetTextEncoding(TDataStream::KTextEncodingUtf16);
            EXPECT_EQ(in.ReadZeroTerminatedString().ToUtf16String(), u"A\u4100\U0001F600");
            // Four units and the terminator, at two bytes each.
            EXPECT_EQ(in.Position(), 10);
            EXPECT_EQ(in.ReadUint16(), 0x42);
        }
        TChunkedInputStream source(utf8, chunks);
        TDataInputStream in(source);
        EXPECT_EQ(in.ReadZeroTerminatedString().ToUtf16String(), u"a\u20AC\u00E9");
        EXPECT_EQ(in.ReadZeroTerminatedString().ToUtf16String(), u"b");
        EXPECT_TRUE(in.EndOfData());
    }
    EXPECT_EQ(ReadCode({0}, [](TDataInputStream& in) { EXPECT_EQ(in.ReadZeroTerminatedString().Length(), 0u); }), KErrorNone);
    EXPECT_EQ(ReadCode({0}, [](TDataInputStream& in) {
                  in.SetTextEncoding(2);
                  in.ReadZeroTerminatedString();
              }),
              KErrorUnimplemented);
}

TEST(DataStream, ReadLine)
{
    struct Case
    {
        std::string input;
        // The most characters one call may return; it has to fit the 16-byte buffer below.
        size_t maxLength;
        std::vector<std::string> lines; // read until the end of the data
    };
    // A CR LF pair is one line end even if a chunk ends between the two, so after a CR the reader
    // has to look at the next byte. In "last\r" there is none, which must neither fail nor add a
    // line. With "ab\r\n" and a maximum of 2, the first call stops before the line end and the
    // second returns the empty rest.
    const Case cases[] = {
        {"a\r\nb", 10, {"a", "b"}},
        {"abc", 2, {"ab", "c"}},
        {"one\ntwo\rthree\r\n\nfour", 10, {"one", "two", "three", "", "four"}},
        {"last\r", 10, {"last"}}, // a CR at the very end
        {"ab\r\n", 2, {"ab", ""}}, // the maximum reached before the line end
    };
    for (const Case& c : cases)
    {
        for (const auto& chunks : KChunkings)
        {
            for (bool emptyChunks : {false, true})
            {
                SCOPED_TRACE(c.input + ", " + ChunkingName(chunks) + (emptyChunks ? ", empty chunks at end" : ""));
                TChunkedInputStream source(TBytes(c.input.begin(), c.input.end()), chunks);
                source.SetEmptyChunksAtEnd(emptyChunks);
                TDataInputStream in(source);
                std::vector<std::string> lines;
                char buffer[16];
                size_t count;
                EXPECT_EQ(CatchResult([&] {
                              // The limit of ten stops a reader that keeps returning empty lines
                              // without reaching the end; the longest case has five.
                              while (!in.EndOfData() && lines.size() < 10)
                              {
                                  in.ReadLine(buffer, c.maxLength, count);
                                  lines.emplace_back(buffer, count);
                              }
                          }),
                          KErrorNone);
                EXPECT_EQ(lines, c.lines);
            }
        }
    }
}

TEST(DataStream, SeekAndSkip)
{
    // Each byte holds its own offset, so a value read below names the position it came from.
    TBytes bytes(100);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8_t(i);
    TChunkedInputStream source(bytes, {10});
    TDataInputStream in(source);
    EXPECT_EQ(in.ReadByte(), 0);
    // The read count tells whether a seek was settled inside the chunk or had to go to the source.
    EXPECT_EQ(source.ReadCount(), 1);
    // Within the chunk (its end included) only the pointer moves.
    in.Seek(7);
    EXPECT_EQ(in.ReadByte(), 7);
    in.Seek(2);
    EXPECT_EQ(in.ReadByte(), 2);
    in.Seek(10);
    EXPECT_EQ(source.ReadCount(), 1);
    EXPECT_EQ(in.Position(), 10);
    EXPECT_EQ(in.ReadByte(), 10); // refilled from the chunk's end
    EXPECT_EQ(source.ReadCount(), 2);

    in.Skip(3);
    EXPECT_EQ(in.ReadByte(), 14);
    // From 15 this leads to 35, while the current chunk ends at 20.
    in.Skip(20); // beyond the chunk: through the source
    EXPECT_EQ(in.Position(), 35);
    EXPECT_EQ(in.ReadByte(), 35);
    in.Skip(-30);
    EXPECT_EQ(in.ReadByte(), 6);
    in.Seek(95);
    // Takes the bytes 95 to 98 and leaves the position at 99, where the refused seeks below must
    // leave it too.
    EXPECT_EQ(in.ReadUint32(), 0x5F606162u);
    EXPECT_EQ(CatchResult([&] { in.Seek(101); }), KErrorEndOfData); // the source's code
    EXPECT_EQ(in.Position(), 99); // unchanged
    // 99 plus the largest int64_t cannot be represented, so the sum must not be formed unchecked.
    // The outcome is the same as for any target beyond the end.
    EXPECT_EQ(CatchResult([&] { in.Skip(std::numeric_limits<int64_t>::max()); }), KErrorEndOfData);
    EXPECT_EQ(in.ReadByte(), 99);

    // A new reader starts at the source's position, even for a seek to 0.
    source.Seek(50);
    TDataInputStream fresh(source);
    // The reader has no chunk yet, so position 0 must not be taken for a place inside an empty
    // one; the source itself has to move back from 50.
    fresh.Seek(0);
    EXPECT_EQ(fresh.ReadByte(), 0);
}

TEST(DataStream, EndOfDataDependsOnTheSource)
{
    const TBytes bytes = {1, 2, 3};
    // A source that hands out empty chunks at its end.
    TChunkedInputStream quiet(bytes, {2});
    quiet.SetEmptyChunksAtEnd(true);
    TDataInputStream in(quiet);
    uint8_t buffer[8];
    size_t copied;
    // Read asks for 8 bytes with 3 left and reports a short count instead of throwing.
    in.Read(buffer, 8, copied);
    EXPECT_EQ(copied, 3u);
    EXPECT_EQ(buffer[2], 3);
    // At the end of a quiet source a single byte reads as 0 without a code, which the value alone
    // does not tell from a zero in the data. Integers of several bytes and varints throw instead.
    EXPECT_EQ(in.ReadByte(), 0);
    EXPECT_EQ(CatchResult([&] { in.ReadUint16(); }), KErrorEndOfData);
    EXPECT_EQ(CatchResult([&] { in.ReadUint32Varint(); }), KErrorEndOfData);

    // A source that throws 3: ReadByte passes it on, Read keeps what it copied.
    TChunkedInputStream loud(bytes, {2});
    TDataInputStream in2(loud);
    in2.Read(buffer, 8, copied);
    EXPECT_EQ(copied, 3u);
    EXPECT_TRUE(in2.EndOfData());
    EXPECT_EQ(CatchResult([&] { in2.ReadByte(); }), KErrorEndOfData);
}

TEST(DataStream, SourceFailuresPassThroughAndKeepThePosition)
{
    TBytes bytes(20, 0x11);
    TChunkedInputStream source(bytes, {3});
    // The source fails at byte 6, after two chunks of three bytes.
    source.SetFailure(6, KErrorIo);
    TDataInputStream in(source);
    EXPECT_EQ(in.ReadUint32(), 0x11111111u);
    // Takes bytes 4 and 5 and then needs a third chunk. The source's own code must come through,
    // not the one for the end of the data.
    EXPECT_EQ(CatchResult([&] { in.ReadUint32(); }), KErrorIo);
    EXPECT_EQ(in.Position(), 6); // the two bytes before the failure were consumed
    // The failure lasts, and a string meets it at its length byte.
    EXPECT_EQ(CatchResult([&] { in.ReadUtf8String(); }), KErrorIo);
}

TEST(DataStream, ZeroTerminatedRunWalksChunks)
{
    const TBytes bytes = {'a', 'b', 'c', 'd', 'e', 0, 'f'};
    TChunkedInputStream source(bytes, {3});
    TDataInputStream in(source);
    const uint8_t* run;
    size_t length;
    bool found;
    std::string text;
    do
    {
        // A run stops at the terminator or at the end of the chunk, so a string can take several
        // calls: "abc" comes without a terminator, then "de" with it. The bytes are appended
        // before the next call moves on. An empty run with no terminator means the end of the data
        // and also ends the loop.
        in.ReadZeroTerminatedRun(run, length, found);
        text.append(reinterpret_cast<const char*>(run), length);
    } while (!found && length);
    EXPECT_TRUE(found);
    EXPECT_EQ(text, "abcde");
    // The terminator went with the run before it, so this one starts at the f.
    EXPECT_EQ(in.ReadZeroTerminatedRun(run, length, found), 1u);
    EXPECT_FALSE(found);
    EXPECT_EQ(*run, 'f');
    EXPECT_EQ(in.ReadZeroTerminatedRun(run, length, found), 0u); // the end
}

namespace
{

// A reader of files with 5-byte positions, built as the map reader builds its own.
class TFiveBytePositionReader : public TDataInputStream
{
public:
    using TDataInputStream::TDataInputStream;
    // The longer form has two more bytes than the plain one, 7 against 5, as the base reader has 6
    // against 4.
    uint64_t ReadFilePos() override { return ReadUint40BigEndian(); }
    uint64_t ReadFilePos48() override { return ReadUint56BigEndian(); }
    // Has to agree with the number of bytes that ReadFilePos consumes.
    int FilePosBytes() const override { return 5; }
};

} // namespace

TEST(DataStream, FilePositionReadersAreVirtual)
{
    const TBytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const auto& chunks : KChunkings)
    {
        SCOPED_TRACE(ChunkingName(chunks));
        TChunkedInputStream source(bytes, chunks);
        TFiveBytePositionReader reader(source);
        // Calling through the base class proves that the overrides are chosen at run time, as for
        // code that knows just a TDataInputStream.
        TDataInputStream& in = reader;
        in.SetLittleEndian(true); // positions ignore the byte order
        EXPECT_EQ(in.FilePosBytes(), 5);
        EXPECT_EQ(in.ReadFilePos(), 0x0102030405u);
        // Takes the other seven of the twelve bytes, so a wrong width in the first read would
        // shift this value.
        EXPECT_EQ(in.ReadFilePos48(), 0x060708090A0B0Cu);
    }
}

TEST(DataStream, WriterEncodings)
{
    EXPECT_EQ(Written([](TDataOutputStream& out) { out.WriteUint32(0x01020304); }), (TBytes{1, 2, 3, 4}));
    EXPECT_EQ(Written([](TDataOutputStream& out) { out.WriteUint32(0x01020304); }, true), (TBytes{4, 3, 2, 1}));
    EXPECT_EQ(Written([](TDataOutputStream& out) { out.WriteUint(0x0102, 2); }, true), (TBytes{2, 1}));
    // A UTF-16 string ends in a whole zero unit, two bytes, where UTF-8 ends in one.
    EXPECT_EQ(Written([](TDataOutputStream& out) {
                  out.SetTextEncoding(TDataStream::KTextEncodingUtf16);
                  out.WriteString(CString(u"A\u20AC"));
              }, true),
              (TBytes{0x41, 0, 0xAC, 0x20, 0, 0}));
    EXPECT_EQ(Written([](TDataOutputStream& out) { out.WriteString(CString("\xC3\xA9")); }), (TBytes{0xC3, 0xA9, 0}));
    // This form adds neither a length nor a terminator, so a reader must learn the end in some
    // other way.
    EXPECT_EQ(Written([](TDataOutputStream& out) { out.WriteUtf8(CString("ab")); }), (TBytes{'a', 'b'}));
    EXPECT_EQ(Written([](TDataOutputStream& out) { out.WriteUtf8ZeroTerminated(CString()); }), (TBytes{0}));
    // The length counts UTF-8 bytes, so a single euro sign gives 3.
    EXPECT_EQ(Written([](TDataOutputStream& out) { out.WriteVarintString(CString("\xE2\x82\xAC")); }), (TBytes{3, 0xE2, 0x82, 0xAC}));
    EXPECT_EQ(Written([](TDataOutputStream& out) { out.WriteXmlText(CString("<&>")); }), (TBytes{'&', 'l', 't', ';', '&', 'a', 'm', 'p', ';', '&', 'g', 't', ';'}));

    CMemoryOutputStream memory;
    TDataOutputStream out(memory);
    EXPECT_EQ(CatchResult([&] { out.WriteUint(1, 3); }), KErrorInvalidArgument);
    // An unknown encoding is accepted here; the failure comes with the first string that needs it.
    out.SetTextEncoding(5);
    EXPECT_EQ(CatchResult([&] { out.WriteString(CString("x")); }), KErrorUnimplemented);
    // Both calls must be refused before a byte is passed on, or the output would hold half a
    // value.
    EXPECT_TRUE(memory.Data().empty());
}
