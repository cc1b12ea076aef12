/*
 * Checks that object records encoded before their final integer attribute is known come out byte
 * for byte like records written directly. The first test pins down where the attribute lies in a
 * record, which is the place an encoded copy has to be changed. The second encodes a set of arcs,
 * changes their attributes, then writes each arc both ways into two files in the same order and
 * compares the bytes.
 */
#include "compiler/ArcRecordsEncodedAhead.h"
#include "compiler/ObjectRecord.h"
#include "compiler/OutputFile.h"
#include "geometry/Outline.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/ContractionHierarchyBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Galdrimon;

TEST(ArcRecordsEncodedAhead, IntegerAttributeOffsetFindsTheAttributeOfEveryKind)
{
    const struct
    {
        // The second point lies 69995 away in x, beyond 16 bits, so the offset is also checked for
        // a record with a large difference.
        int32_t type;
        std::vector<TPoint> points;
    } cases[] = {
        {KRecordTypePoint, {{5, 6}}},
        {KRecordTypePoint, {{5, 6}, {70000, 8}}},
        {KRecordTypeLine, {{0, 0}, {10, 20}, {100000, 3}}},
        {KRecordTypePolygon, {{0, 0}, {10, 0}, {10, 10}, {0, 0}}},
    };
    for (const auto& c : cases)
    {
        COutline path;
        CContour& contour = path.AppendContour();
        for (const TPoint& p : c.points)
            contour.AppendPoint(TOutlinePoint(p));
        TObjectRecordInput input;
        input.type = c.type;
        // Four different bytes, so a wrong offset or byte order cannot match; the record holds
        // them highest byte first.
        input.integerAttribute = 0xA1B2C3D4;
        input.path = &path;
        input.attributeText = CString("name=x");
        COutputFile file(4, false, nullptr);
        WriteObjectRecord(file, input);
        const std::string bytes(file.Bytes());
        const size_t at = IntegerAttributeOffset(input);
        ASSERT_LE(at + 4, bytes.size()) << "type " << c.type << ", " << c.points.size() << " points";
        EXPECT_EQ(bytes.substr(at, 4), std::string("\xA1\xB2\xC3\xD4")) << "type " << c.type << ", "
                                                                          << c.points.size() << " points";
    }
}

TEST(ArcRecordsEncodedAhead, WritesWhatARecordWrittenAfreshWouldWithTheAttributeAtWritingTime)
{
    // Arcs of two points, of many, of differences beyond 16 bits, with the attribute of the
    // encoding changed to a large value, a small one, and none (written afresh).
    const struct
    {
        std::vector<TPoint> points;
        uint32_t attribute;
    } cases[] = {
        {{{0, 0}, {100, 0}}, 0x12345678},
        {{{0, 0}, {100, 0}, {100, 250}, {-40, 260}}, 7},
        {{{0, 0}, {90000, -90000}}, 0xFFFFFFFF},
        {{{3, 4}, {5, 6}}, 0},
    };
    std::vector<std::unique_ptr<CArcMapObject>> owned;
    std::vector<CArcMapObject*> objects;
    for (const auto& c : cases)
    {
        auto object = std::make_unique<CArcMapObject>(MakeLayerName("route"));
        object->AppendContour().Points() = c.points;
        object->SetIntegerAttribute(1);
        object->SetStringAttribute(CString("_p"), CString());
        objects.push_back(object.get());
        owned.push_back(std::move(object));
    }
    const std::vector<TObjectIndex> indexes{0, 1, 2, 3};
    const auto check = [&](size_t maxBytes, size_t encoded) {
        // An earlier call leaves the attributes of the cases in the objects, so they go back to 1
        // before encoding.
        for (CArcMapObject* object : objects)
            object->SetIntegerAttribute(1);
        CArcRecordsEncodedAhead ahead(objects, indexes, maxBytes);
        EXPECT_EQ(ahead.EncodedCount(), encoded);
        COutputFile fresh(4, false, nullptr);
        COutputFile written(4, false, nullptr);
        for (size_t i = 0; i < objects.size(); i++)
        {
            // Set only after the encoding, which saw 1: the written record must carry this value
            // instead.
            objects[i]->SetIntegerAttribute(cases[i].attribute);
            WriteObjectRecord(fresh, *objects[i]);
            // Taken before writing, since the object's Id becomes the position where its record
            // starts.
            const uint64_t at = uint64_t(written.Position());
            EXPECT_TRUE(ahead.WriteObjectRecord(written, TObjectIndex(i), nullptr));
            EXPECT_EQ(objects[i]->Id(), at);
        }
        EXPECT_TRUE(std::string(written.Bytes()) == std::string(fresh.Bytes())) << "room for " << maxBytes;
    };
    // All four count as encoded, even the one whose attribute later becomes 0, because the count
    // is taken while every attribute is still 1.
    check(1 << 20, objects.size());
    // Too little room keeps none: every record is written afresh.
    check(8, 0);
}
