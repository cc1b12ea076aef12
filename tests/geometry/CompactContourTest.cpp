/*
 * Checks the compact byte form of contours and outlines in both directions. A contour is a point
 * count, flags and then its points, the first absolute and the others as differences from the one
 * before, in zigzag variable-length numbers; an outline puts a contour count in front. Fixed byte
 * tables pin the format, random outlines go through writer and reader, and further tables fix
 * which input each side refuses. The writer is stricter than the reader: it refuses differences
 * that do not fit, while the reader wraps them.
 */
#include "ContourText.h"

#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/MemoryStream.h"
#include "geometry/CompactContour.h"

#include <gtest/gtest.h>

#include <random>

namespace Galdrimon
{
namespace
{

using Test::MakeContour;
using Bytes = std::vector<uint8_t>;

Bytes EncodeContour(const MContour& contour)
{
    CMemoryOutputStream output;
    TDataOutputStream stream(output);
    contour.WriteCompact(stream);
    return output.Data();
}

// The contour reads itself from the stream. The end-of-data check catches a reader that gives the
// right points but leaves bytes behind, which would shift whatever follows.
CContour DecodeContour(const Bytes& bytes)
{
    TMemoryInputStream input(bytes.data(), int64_t(bytes.size()));
    TDataInputStream stream(input);
    CContour contour(stream);
    EXPECT_TRUE(input.EndOfData());
    return contour;
}

// Decodes the bytes as a whole outline, so test data for it starts with a contour count. Gives 0
// when the decoding succeeds.
uint32_t DecodeError(const Bytes& bytes)
{
    return CatchResult([&] { DecodeCompactOutline(bytes.data(), bytes.size()); });
}

TEST(CompactContour, Encoding_ByteForByte)
{
    struct Case
    {
        const char* name;
        const char* points;
        bool closed;
        Bytes bytes;
    };
    // In the closed triangle 03 is the point count, 01 the closed flag and 00 00 the first point.
    // The step +10 becomes 20 (14) and -10 becomes 19 (13). Flag 02 says that a type byte precedes
    // the coordinates of each point: 01 for q, 02 for c. Seven bits fit in a byte, so 64, coded as
    // 128, takes two bytes (80 01), while -64, coded as 127, takes one.
    const Case cases[] = {
        {"closed triangle", "0,0 10,0 0,10", true, {0x03, 0x01, 0x00, 0x00, 0x14, 0x00, 0x13, 0x14}},
        {"open triangle", "0,0 10,0 0,10", false, {0x03, 0x00, 0x00, 0x00, 0x14, 0x00, 0x13, 0x14}},
        {"empty closed", "", true, {0x00}},
        {"one point", "-1,64", false, {0x01, 0x00, 0x01, 0x80, 0x01}},
        {"zigzag", "0,0 1,-64", false, {0x02, 0x00, 0x00, 0x00, 0x02, 0x7F}},
        {"types", "0,0 5,5q 10,0", false, {0x03, 0x02, 0x00, 0x00, 0x00, 0x01, 0x0A, 0x0A, 0x00, 0x0A, 0x09}},
        {"types closed", "0,0c 1,1c", true, {0x02, 0x03, 0x02, 0x00, 0x00, 0x02, 0x02, 0x02}},
        {"repeated points kept", "7,7 7,7", false, {0x02, 0x00, 0x0E, 0x0E, 0x00, 0x00}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CContour contour = MakeContour(c.points, c.closed);
        EXPECT_EQ(EncodeContour(contour), c.bytes);
        const CContour decoded = DecodeContour(c.bytes);
        EXPECT_TRUE(decoded == contour);
        // An empty contour is the single byte 00 without flags, so it reads back as open even if
        // it was closed.
        EXPECT_EQ(decoded.IsClosed(), c.closed && contour.PointCount() > 0);
    }
    // As a path of one contour: 01 and the contour.
    Bytes path{0x01, 0x03, 0x01, 0x00, 0x00, 0x14, 0x00, 0x13, 0x14};
    EXPECT_EQ(EncodeCompactPath(COutline(MakeContour("0,0 10,0 0,10", true))), path);
    EXPECT_EQ(EncodeCompactPath(COutline()), Bytes{0x00});
    EXPECT_EQ(DecodeCompactOutline(path.data(), path.size()).ContourCount(), 1u);
    const Bytes none{0x00};
    EXPECT_EQ(DecodeCompactOutline(none.data(), none.size()).ContourCount(), 0u);
}

TEST(CompactContour, RoundTrip_RandomContours)
{
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round)
    {
        COutline outline;
        // Zero contours, and zero points further down, are possible, so empty outlines and empty
        // contours between others are covered as well.
        const int contours = int(random() % 4);
        for (int c = 0; c < contours; ++c)
        {
            CContour& contour = outline.AppendContour();
            contour.SetClosed(random() & 1);
            const int n = int(random() % 40);
            // Coordinates within a range whose differences stay below 2^31; every few
            // rounds, near the ends of the 32-bit range.
            const int64_t range = round % 3 == 0 ? 1000 : 1073741823;
            // Without types all values are 0, which exercises the shorter layout; with them the
            // type bytes are written whenever a point has a type other than 0.
            const bool types = random() % 3 == 0;
            for (int i = 0; i < n; ++i)
                contour.Points().push_back(TOutlinePoint(int32_t(int64_t(random() % (2 * range + 1)) - range),
                                                         int32_t(int64_t(random() % (2 * range + 1)) - range),
                                                         types ? int32_t(random() % 3) : 0));
        }
        const Bytes bytes = EncodeCompactPath(outline);
        const COutline decoded = DecodeCompactOutline(bytes.data(), bytes.size());
        ASSERT_TRUE(decoded == outline) << "round " << round;
        for (size_t c = 0; c < outline.ContourCount(); ++c)
            ASSERT_EQ(decoded.Contour(c).IsClosed(), outline.Contour(c).IsClosed() && outline.Contour(c).PointCount());
    }
}

TEST(CompactContour, Writer_RejectsDifferencesThatCannotBeReadBack)
{
    struct Case
    {
        const char* points;
        uint32_t code;
    };
    // The difference must lie between -(2^31 - 1) and 2^31 - 1; -2^31 is refused although 32 bits
    // can hold it. In the last row the failing step is the one from 2147483647 to -1, on the y
    // axis and after a good step.
    const Case cases[] = {
        {"-1073741824,0 1073741823,0", 0},             // 2^31 - 1
        {"-2147483648,5 2147483647,5", KErrorInvalidArgument}, // 2^32 - 1
        {"1073741824,0 -1073741824,0", KErrorInvalidArgument}, // -2^31
        {"-2147483648,-2147483648", 0},                // an absolute point is always fine
        {"0,0 0,2147483647 0,-1", KErrorInvalidArgument},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.points);
        COutline outline;
        // A valid contour comes before the tested one, so a writer that checked each contour only
        // as it reached it would already have put bytes into the stream.
        outline.AppendContour(MakeContour("1,1 2,2"));
        outline.AppendContour(MakeContour(c.points));
        CMemoryOutputStream output;
        // The stream already holds a byte, so the failure case shows both that nothing was added
        // and that earlier content was kept. The success case skips it when reading back.
        output.Data().push_back(0xAA);
        TDataOutputStream stream(output);
        EXPECT_EQ(CatchResult([&] { outline.WriteCompact(stream); }), c.code);
        const Bytes& bytes = output.Data();
        if (c.code)
            EXPECT_EQ(bytes, Bytes{0xAA}); // nothing written
        else
            EXPECT_TRUE(DecodeCompactOutline(bytes.data() + 1, bytes.size() - 1) == outline);
    }
}

TEST(CompactContour, Reader_BadData)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        uint32_t code;
    };
    // Running out of bytes and a malformed number have different codes. Five bytes of seven bits
    // are enough for 32 bits, so a sixth is corrupt. The huge counts decode to 4294967295 and must
    // end as missing data. In "count without contours" the first of two contours is the empty 00
    // and the second is missing.
    const Case cases[] = {
        {"no data", {}, KErrorEndOfData},
        {"count without contours", {0x02, 0x00}, KErrorEndOfData},
        {"huge contour count", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, KErrorEndOfData},
        {"huge point count", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00}, KErrorEndOfData},
        {"missing flags", {0x01, 0x03}, KErrorEndOfData},
        {"truncated point", {0x01, 0x03, 0x01, 0x00, 0x00, 0x14}, KErrorEndOfData},
        {"truncated varint", {0x01, 0x01, 0x00, 0x80}, KErrorEndOfData},
        {"six-byte count", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, KErrorCorrupt},
        {"six-byte coordinate", {0x01, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}, KErrorCorrupt},
        {"five-byte values", {0x01, 0x01, 0xFC, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeError(c.bytes), c.code);
    }
    // Bits above 32 in a fifth byte are dropped, so the flags are 0xFFFFFFFC: their unknown
    // bits are ignored (open, no types). 0xFFFFFFFF is the zigzag code of INT32_MIN.
    const Bytes wide{0x01, 0x01, 0xFC, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00};
    const COutline outline = DecodeCompactOutline(wide.data(), wide.size());
    EXPECT_EQ(outline.Contour(0).PointAt(0), TOutlinePoint(INT32_MIN, 0));
    EXPECT_FALSE(outline.Contour(0).IsClosed());
}

TEST(CompactContour, Reader_WrapsDifferencesAtThirtyTwoBits)
{
    // Two differences of 2^31 - 1 from 0: the second wraps round to -2.
    const Bytes bytes{0x03, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0x00};
    const CContour contour = DecodeContour(bytes);
    // Stops the test before the points are read by index if the count is wrong.
    ASSERT_EQ(contour.PointCount(), 3u);
    EXPECT_EQ(contour.PointAt(1), TOutlinePoint(INT32_MAX, 0));
    EXPECT_EQ(contour.PointAt(2), TOutlinePoint(-2, 0));
}

TEST(CompactContour, Reader_StopsAtTheEndOfTheContour)
{
    // Two contours written one after the other, then a marker byte: each reader takes
    // exactly its own bytes.
    CMemoryOutputStream output;
    TDataOutputStream writer(output);
    MakeContour("0,0 10,0 0,10", true).WriteCompact(writer);
    // Written as the single byte 00. A reader that expected flags after the zero count would
    // swallow the marker byte behind it.
    CContour().WriteCompact(writer);
    writer.WriteUint8(0x5A);

    TMemoryInputStream input(output.Data().data(), int64_t(output.Data().size()));
    TDataInputStream reader(input);
    // The two contours must be constructed in this order, since each one moves the shared stream
    // on to where the next begins.
    const CContour first(reader);
    const CContour second(reader);
    EXPECT_EQ(first.PointCount(), 3u);
    EXPECT_EQ(second.PointCount(), 0u);
    EXPECT_EQ(reader.ReadByte(), 0x5A);
}

} // namespace
} // namespace Galdrimon
