/*
 * Checks how a road's flags and attributes become an entry of a TExtendedRoadTypeSet, and how one
 * entry is written and read back. GetExtendedRoadTypeIndex looks the type up, adds it together
 * with its reverse if the set lacks it, and returns an index into ByIndex(). Indexes follow the
 * order of adding, so the numbers a test expects depend on the calls before them. The record test
 * leaves the set out and passes a type through Write and Read over memory streams.
 */
#include "routing/ExtendedRoadType.h"

#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "mapdata/ContourMapObject.h"
#include "routing/RouteFlags.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace Galdrimon;
using Router::TExtendedRoadType;
using Router::TExtendedRoadTypeSet;

namespace
{

std::unique_ptr<COnCurveMapObject> Road(std::vector<std::pair<const char*, const char*>> attributes = {})
{
    auto object = std::make_unique<COnCurveMapObject>(MakeLayerName("road"), KMapObjectLine);
    for (const auto& [key, value] : attributes)
        object->SetStringAttribute(CString(key), CString(value));
    return object;
}

} // namespace

TEST(ExtendedRoadType, OneWayRoadGetsAPairTwoWayRoadOneType)
{
    TExtendedRoadTypeSet set;
    ASSERT_EQ(set.Size(), 1u);
    const auto road = Road();
    // The first entry: an unclassified road without limits.
    EXPECT_EQ(GetExtendedRoadTypeIndex(set, 9, *road, false), 0u);

    // Bit 0x100 stands for one direction and 0x200 for the other. The reverse of 0x109 keeps the
    // low part 9, swaps 0x100 for 0x200 and gains 0x100000, which makes 0x100209. Both entries go
    // in at once, and each holds the other's index.
    EXPECT_EQ(GetExtendedRoadTypeIndex(set, 0x109, *road, false), 1u);
    // A copy of the entries so far; the checks on later entries have to call ByIndex() again.
    std::vector<TExtendedRoadType> types = set.ByIndex();
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[1].flags, 0x109u);
    EXPECT_EQ(types[1].reverse_index, 2u);
    EXPECT_EQ(types[2].flags, 0x100209u);
    EXPECT_EQ(types[2].reverse_index, 1u);
    // Travelling the other way round finds the reverse.
    EXPECT_EQ(GetExtendedRoadTypeIndex(set, 0x209, *road, false), 2u);
    EXPECT_EQ(set.Size(), 3u);

    // A two-way road without heights is its own reverse; with heights it is not.
    EXPECT_EQ(GetExtendedRoadTypeIndex(set, 10, *road, false), 3u);
    EXPECT_EQ(set.ByIndex()[3].reverse_index, 3u);
    EXPECT_EQ(GetExtendedRoadTypeIndex(set, 10 | 0x20, *road, true), 4u);
    // With heights the reverse differs by bit 0x80 alone: 0x2A at index 4 and 0xAA at index 5,
    // which the next call finds instead of adding.
    EXPECT_EQ(set.ByIndex()[5].flags, 10u | 0x20 | 0x80);
    EXPECT_EQ(GetExtendedRoadTypeIndex(set, 10 | 0xA0, *road, true), 5u);
}

TEST(ExtendedRoadType, LimitsFromAttributes)
{
    // A missing, zero or negative limit comes out as 0. Where two attributes give the same limit,
    // these rows expect the lower value: 3.8 of 4 and 3.8, 2.5 of 2.5 and 3. Feet and inches
    // become metres: 12 * 0.3048 + 6 * 0.0254 = 3.81.
    struct TCase
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> attributes;
        float weight, height, width, length;
        // Set by the value "no" and not by "yes": it records a ban, not a permission.
        bool hazmat;
    } cases[] = {
        {"heights", {{"_maxheight", "4"}, {"_maxheight:physical", "3.8"}}, 0, 3.8f, 0, 0, false},
        {"height 0", {{"_maxheight", "0"}}, 0, 0, 0, 0, false},
        {"height in feet", {{"_maxheight", "12'6\""}}, 0, 3.81f, 0, 0, false},
        {"widths", {{"_w", "2.5"}, {"_maxwidth", "3"}}, 0, 0, 2.5f, 0, false},
        {"weight and length", {{"_maxweight", "7.5"}, {"_maxlength", "12 m"}}, 7.5f, 0, 0, 12, false},
        {"negative weight", {{"_maxweight", "-2"}}, 0, 0, 0, 0, false},
        {"hazmat", {{"_hazmat", "no"}}, 0, 0, 0, 0, true},
        {"hazmat yes", {{"_hazmat", "yes"}}, 0, 0, 0, 0, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        TExtendedRoadTypeSet set;
        const auto road = Road(c.attributes);
        // Bit 0x80000000 is what makes the attributes count; the rest, 0xA, is the same road as in
        // the plain lookup below.
        const uint32_t index = GetExtendedRoadTypeIndex(set, 0x8000000A, *road, false);
        const TExtendedRoadType type = set.ByIndex()[index];
        EXPECT_FLOAT_EQ(type.weight, c.weight);
        EXPECT_FLOAT_EQ(type.height, c.height);
        EXPECT_FLOAT_EQ(type.width, c.width);
        EXPECT_FLOAT_EQ(type.length, c.length);
        EXPECT_EQ(type.hazmat, c.hazmat);
        // Without the limits bit the attributes are not read.
        const uint32_t plain = GetExtendedRoadTypeIndex(set, 0xA, *road, false);
        EXPECT_EQ(set.ByIndex()[plain].height, 0);
    }
}

TEST(ExtendedRoadType, ReverseIndexTakesNoPartInTheOrder)
{
    TExtendedRoadType a, b;
    a.flags = b.flags = 0x109;
    a.reverse_index = 1;
    b.reverse_index = 7;
    TExtendedRoadTypeSet set;
    set.Add(a, 1);
    set.Add(b, 2);
    // A new set already holds one entry, so 2 means that b was taken for a and not added again.
    EXPECT_EQ(set.Size(), 2u);
    uint32_t index = 0;
    ASSERT_TRUE(set.Find(b, &index));
    EXPECT_EQ(index, 1u);
}

TEST(ExtendedRoadType, BinaryRecord)
{
    TExtendedRoadType type;
    // The top bit makes the varint take all five bytes, and 300 is above 127, so the reverse index
    // takes two: 36 bytes with it, 34 without.
    type.flags = 0x80000109;
    type.reverse_index = 300;
    type.weight = 7.5f;
    type.length = 18;
    type.hazmat = true;
    for (const bool withReverse : {true, false})
    {
        SCOPED_TRACE(withReverse);
        CMemoryOutputStream out;
        TDataOutputStream writer(out);
        type.Write(writer, withReverse);
        // Varint flags (5 bytes), reverse index (2), seven floats, one byte.
        ASSERT_EQ(out.Data().size(), 5u + (withReverse ? 2 : 0) + 28 + 1);
        // The low seven bits of the flags are 0x09; the continuation bit 0x80 makes that 0x89.
        EXPECT_EQ(out.Data()[0], 0x89);
        EXPECT_EQ(out.Data().back(), 1);

        TMemoryInputStream in(out.Data().data(), int64_t(out.Data().size()));
        TDataInputStream reader(in);
        TExtendedRoadType read;
        // A leftover value, to show that Read sets the index to 0 when the record carries none.
        read.reverse_index = 99;
        read.Read(reader, withReverse);
        EXPECT_EQ(read.flags, type.flags);
        EXPECT_EQ(read.reverse_index, withReverse ? 300u : 0u);
        EXPECT_EQ(read.weight, 7.5f);
        EXPECT_EQ(read.length, 18.0f);
        EXPECT_TRUE(read.hazmat);

        // A record cut short anywhere is end of data.
        for (size_t size = 0; size < out.Data().size(); size++)
        {
            TMemoryInputStream shortIn(out.Data().data(), int64_t(size));
            TDataInputStream shortReader(shortIn);
            const uint32_t code = CatchResult([&] { read.Read(shortReader, withReverse); });
            EXPECT_EQ(code, KErrorEndOfData) << size;
        }
    }
    // Only 1 counts as hazmat; a varint of more than five bytes is corrupt.
    std::vector<uint8_t> bytes(1 + 28 + 1, 0);
    bytes.back() = 2;
    TMemoryInputStream in(bytes.data(), int64_t(bytes.size()));
    TDataInputStream reader(in);
    TExtendedRoadType read;
    read.Read(reader, false);
    EXPECT_FALSE(read.hazmat);
    // Five bytes with the continuation bit ask for a sixth. The four zeros after it hold just one
    // float, so a reader that accepted the varint would report end of data, not a corrupt record.
    const std::vector<uint8_t> overlong = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0, 0, 0, 0};
    TMemoryInputStream longIn(overlong.data(), int64_t(overlong.size()));
    TDataInputStream longReader(longIn);
    EXPECT_EQ(CatchResult([&] { read.Read(longReader, false); }), uint32_t(KErrorCorrupt));
}
