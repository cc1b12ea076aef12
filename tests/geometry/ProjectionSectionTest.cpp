/*
 * Tests the binary projection section by writing projections to memory, comparing the bytes and
 * reading them back. A section starts with a big-endian type word, which decides whether the
 * parameters follow as numbers, as a zero-terminated string or not at all. Reading turns the body
 * back into a parameter string, a precision and a display name, so most checks compare those
 * three. Helpers build the expected bytes and wrap the memory streams, and errors arrive as thrown
 * TResult values.
 */
#include "geometry/ProjectionNames.h"
#include "geometry/ProjectionSection.h"

#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Transform.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Galdrimon;

namespace
{

// Returns a copy of the bytes, as the stream that holds them ends with this call. An exception
// from Write passes through, so tests of refused projections use their own stream to inspect what
// was written.
std::vector<uint8_t> WrittenSection(const CProjection& projection)
{
    CMemoryOutputStream out;
    TDataOutputStream stream(out);
    projection.Write(stream);
    return out.Data();
}

// The streams live for this call alone, so the projection returned can't depend on them. A null
// result is a valid answer, as type 12 shows, and callers check for it where it matters.
std::shared_ptr<CProjection> ReadBack(const std::vector<uint8_t>& bytes, std::string& name)
{
    TMemoryInputStream in(bytes.data(), int64_t(bytes.size()));
    TDataInputStream stream(in);
    return ReadProjectionSection(stream, name);
}

// Takes 64-bit values so that negative words can stand in a braced list without a narrowing error.
// The cast keeps the low 32 bits: -1800000000 becomes 0x94B62E00 and is stored as 94 B6 2E 00.
std::vector<uint8_t> Be32(std::initializer_list<int64_t> values)
{
    std::vector<uint8_t> bytes;
    for (int64_t v : values)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(uint32_t(v) >> shift));
    return bytes;
}

} // namespace

TEST(ProjectionSection_Write, DefaultWebMercatorIsFortyBytesOfTypeSix)
{
    CProjection projection(TCoordPrecision{0, 5}, CString(KDefaultWebMercatorParameters));
    // The ninth word packs the precision {0, 5}: the unit shift sits in bits 2 to 4 and bit 0 is
    // set, so 5 * 4 + 1 = 0x15. The last word is the central longitude. No text is stored, so the
    // reader has to rebuild the exact default string.
    const std::vector<uint8_t> expected = Be32({6, 65536, 0, 0, 65536, 0, 0, 111319, 0x15, 0});
    EXPECT_EQ(WrittenSection(projection), expected);

    std::string name;
    auto read = ReadBack(expected, name);
    ASSERT_TRUE(read);
    EXPECT_EQ(name, "Web Mercator");
    EXPECT_EQ(read->Precision(), (TCoordPrecision{0, 5}));
    EXPECT_EQ(read->ProjectionString().ToUtf8(), KDefaultWebMercatorParameters);
}

TEST(ProjectionSection_Write, OtherStringsAreTypeTenAndPlateCarreeTypeNine)
{
    CProjection utm(TCoordPrecision{5, 5}, CString("+proj=utm +zone=32 +ellps=WGS84 +no_defs"));
    std::vector<uint8_t> bytes = WrittenSection(utm);
    // The size is the type word, 32 bytes of fixed fields, the text and its closing zero.
    ASSERT_EQ(bytes.size(), 4u + 32 + std::string("+proj=utm +zone=32 +ellps=WGS84 +no_defs").size() + 1);
    // Words are big-endian, so a small value shows in the last byte of its word: byte 3 for the
    // type, byte 35 for the precision.
    EXPECT_EQ(bytes[3], 10);
    EXPECT_EQ(bytes[35], 0xB5);
    EXPECT_EQ(bytes.back(), 0);
    std::string name;
    auto read = ReadBack(bytes, name);
    // Named by its "+proj=" word.
    EXPECT_EQ(name, "Universal Transverse Mercator");
    EXPECT_EQ(read->ProjectionString().ToUtf8(), "+proj=utm +zone=32 +ellps=WGS84 +no_defs");

    CProjection plate(TCoordPrecision{0, 0}, CString(KPlateCarreeParameters));
    bytes = WrittenSection(plate);
    // Plate Carree needs neither text nor a longitude, so the section ends after the precision
    // word, at 36 bytes.
    EXPECT_EQ(bytes, Be32({9, 65536, 0, 0, 65536, 0, 0, 111319, 0}));
    EXPECT_TRUE(ReadBack(bytes, name));
    EXPECT_EQ(name, "Plate Carree");
}

TEST(ProjectionSection_Write, TransformOrGeodeticStringIsRefused)
{
    const TTransform translation(1, 0, 0, 1, 10, 0);
    CString merc(KDefaultWebMercatorParameters);
    CProjection translated(merc, nullptr, &translation);
    CMemoryOutputStream out;
    TDataOutputStream stream(out);
    try
    {
        translated.Write(stream);
        FAIL();
    }
    catch (const TResult& e)
    {
        EXPECT_EQ(e.Code(), KErrorUnimplemented);
    }
    // The refusal has to come before the type word goes out, or the stream would keep the start of
    // a section without its body.
    EXPECT_TRUE(out.Data().empty());
}

TEST(ProjectionSection_Read, TypedBodies)
{
    std::string name;
    // Mercator at -180 degrees, Miller, UTM zone 32 south on WGS72, old unit-shift form.
    std::vector<uint8_t> mercator = Be32({6, 65536, 0, 0, 65536, 0, 0, 111319, 0x01, -1800000000});
    auto p = ReadBack(mercator, name);
    EXPECT_EQ(name, "Web Mercator");
    EXPECT_EQ(p->Precision(), (TCoordPrecision{0, 6}));
    EXPECT_NE(p->ProjectionString().ToUtf8().find("+lon_0=-180"), std::string::npos);

    std::vector<uint8_t> utm = Be32({5, 65536, 0, 0, 65536, 0, 0, 111319, 0xE0});
    // Three single bytes follow the fixed fields: the zone, then 0 for south, then 1 for WGS72.
    utm.insert(utm.end(), {32, 0, 1});
    p = ReadBack(utm, name);
    EXPECT_EQ(name, "Universal Transverse Mercator");
    EXPECT_EQ(p->Precision(), (TCoordPrecision{7, 0}));
    EXPECT_EQ(p->ProjectionString().ToUtf8(), "+proj=utm +zone=32 +south +ellps=WGS72 +no_defs");

    p = ReadBack(Be32({8, 65536, 0, 0, 65536, 0, 0, 111319, 0}), name);
    EXPECT_EQ(name, "Ordnance Survey of Great Britain");
    EXPECT_EQ(p->ProjectionString().ToUtf8(), KBritishNationalGridParameters);
    // With zero shifts the reader hands out the shared object itself. Any change to it would reach
    // all its holders, so another precision, as in the next case, has to yield a separate object.
    EXPECT_EQ(p, CreateBritishGridProjection());
    p = ReadBack(Be32({8, 65536, 0, 0, 65536, 0, 0, 111319, 0x15}), name);
    EXPECT_EQ(p->Precision(), (TCoordPrecision{0, 5}));
    EXPECT_NE(p, CreateBritishGridProjection());
    p = ReadBack(Be32({4, 65536, 0, 0, 65536, 0, 0, 111319, 0}), name);
    // Type 4 yields the same parameters as type 9 but another name, so the name follows the type
    // here and not the string.
    EXPECT_EQ(name, "Cylindrical Equidistant");
    EXPECT_EQ(p->ProjectionString().ToUtf8(), KPlateCarreeParameters);

    // Type 12 carries no projection: the result is null without an exception, and the name left by
    // the previous read is cleared.
    EXPECT_FALSE(ReadBack(Be32({12}), name));
    EXPECT_EQ(name, "");

    for (int type : {2, 3})
        EXPECT_THROW(ReadBack(Be32({type}), name), TResult);
    // The type is valid but the body stops after three of its words, which must surface as end of
    // data and not as a projection with default values.
    std::vector<uint8_t> cut = Be32({6, 65536, 0, 0});
    try
    {
        ReadBack(cut, name);
        FAIL();
    }
    catch (const TResult& e)
    {
        EXPECT_EQ(e.Code(), KErrorEndOfData);
    }
}

TEST(ProjectionSection_Precision, ValueOfShifts)
{
    // The degree shift fills bits 5 to 7 and the unit shift bits 2 to 4: 5 * 32 + 5 * 4 + 1 = 181
    // = 0xB5. A unit shift of 8 loses its top bit and leaves just bit 0, hence 1.
    EXPECT_EQ(ProjectionPrecisionValue({5, 5}), 0xB5u);
    EXPECT_EQ(ProjectionPrecisionValue({0, 0}), 0u);
    EXPECT_EQ(ProjectionPrecisionValue({0, 8}), 1u);
}

TEST(ProjectionSection_Write, ShiftsAboveSevenAreRefused)
{
    // Three bits hold each shift: a unit shift of 8 would read back as 6.
    for (const TCoordPrecision precision : {TCoordPrecision{0, 8}, TCoordPrecision{8, 0}})
    {
        CProjection projection(precision, CString(KDefaultWebMercatorParameters));
        CMemoryOutputStream out;
        TDataOutputStream stream(out);
        try
        {
            projection.Write(stream);
            ADD_FAILURE() << "written";
        }
        catch (const TResult& e)
        {
            EXPECT_EQ(e.Code(), KErrorInvalidArgument);
        }
        EXPECT_TRUE(out.Data().empty());
    }
}

TEST(ProjectionSection_Read, TypeTenStringsAreNamedByTheirProjWord)
{
    // None of these strings has a numeric type of its own here, so the name has to come from the
    // text. An identifier without a table entry, such as geos, gives an empty name and no error.
    const std::pair<const char*, const char*> cases[] = {
        {"+proj=robin +lon_0=0 +datum=WGS84 +units=m +no_defs", "Robinson"},
        {"+proj=wag1 +ellps=WGS84", "Wagner I (Kavraisky VI)"},
        {"+proj=eqdc +lat_1=40 +lat_2=60 +ellps=WGS84", "Equidistant Conic"},
        {"+proj=geos +h=35785831 +ellps=WGS84", ""},
    };
    for (const auto& [parameters, expected] : cases)
    {
        SCOPED_TRACE(parameters);
        CProjection projection(TCoordPrecision{0, 0}, CString(parameters));
        std::string name;
        ReadBack(WrittenSection(projection), name);
        EXPECT_EQ(name, expected);
    }
}
