#include "compiler/MapFileWriter.h"

#include "BuilderTestDataBase.h"
#include "TemporaryFolder.h"
#include "compiler/LayerBuilder.h"

#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "base/ThreadPool.h"
#include "compiler/CompileParameters.h"
#include "compiler/LayerTreeWriter.h"
#include "compiler/ObjectRecord.h"
#include "compiler/OutputFile.h"
#include "compiler/ParallelSlices.h"
#include "compiler/TextIndexBuilder.h"
#include "geometry/Outline.h"
#include "geometry/Projection.h"
#include "import/StackMapObject.h"
#include "mapdata/ContourMapObject.h"
#include "mapdata/StringTable.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFile.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/AStarRouteTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Galdrimon;

namespace
{

struct TTestObject
{
    int32_t type = KRecordTypeLine;
    uint32_t integerAttribute = 0;
    COutline path;
    CString text;
    uint64_t id = 0;
};

// A table of objects that trees are cut over and written from.
class CTestObjects : public MLayerTreeObjects, public MLayerObjectRecords
{
public:
    const MPath* TreeObject(TObjectIndex index) const override { return &objects[index].path; }
    int32_t TreeObjectType(TObjectIndex index) const override { return objects[index].type; }
    uint32_t TreeObjectAttribute(TObjectIndex index) const override { return objects[index].integerAttribute; }
    size_t EstimatedRecordSize(TObjectIndex) const override { return 0; }
    std::string TreeObjectLabel(TObjectIndex) const override { return {}; }

    bool WriteObjectRecord(COutputFile& file, uint32_t index, bool* changed) override
    {
        TTestObject& object = objects[index];
        if (changed && uint64_t(file.Position()) != object.id)
            *changed = true;
        object.id = uint64_t(file.Position());
        TObjectRecordInput input;
        input.type = object.type;
        input.integerAttribute = object.integerAttribute;
        input.path = &object.path;
        input.attributeText = object.text;
        Galdrimon::WriteObjectRecord(file, input);
        return true;
    }
    uint32_t Add(int32_t type, std::vector<TPoint> points, const char* text = "", bool closed = false)
    {
        TTestObject object;
        object.type = type;
        CContour& contour = object.path.AppendContour();
        for (const TPoint& p : points)
            contour.AppendPoint(TOutlinePoint(p));
        contour.SetClosed(closed);
        object.text = CString(text);
        objects.push_back(std::move(object));
        return uint32_t(objects.size() - 1);
    }
    std::vector<TTestObject> objects;
};

std::string TempPath(const char* tag)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return (std::filesystem::path(::testing::TempDir()) /
            (std::string("galdrimon_mapwriter_") + info->name() + tag + std::to_string(getpid()) + ".qvf1"))
        .string();
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes f writes to a fresh output file.
template <class F>
std::vector<uint8_t> Written(F f, unsigned width = 4, bool centres = false)
{
    const std::string path = TempPath("_bytes");
    // The file goes whether f returns or throws.
    struct TRemover
    {
        const std::string& path;
        ~TRemover() { std::filesystem::remove(path); }
    } remover{path};
    {
        COutputFile file(CString(path), width, false, centres, nullptr);
        f(file);
    }
    return FileBytes(path);
}

uint32_t Be32At(const std::vector<uint8_t>& b, size_t i)
{
    return uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3];
}

std::vector<uint8_t> RecordOf(const TTestObject& object, bool centres = false)
{
    return Written(
        [&](COutputFile& file) {
            TObjectRecordInput input;
            input.type = object.type;
            input.integerAttribute = object.integerAttribute;
            input.path = &object.path;
            input.attributeText = object.text;
            WriteObjectRecord(file, input);
        },
        4, centres);
}

TTestObject MakeObject(int32_t type, std::vector<std::vector<TPoint>> contours, const char* text = "")
{
    TTestObject object;
    object.type = type;
    for (const auto& points : contours)
    {
        CContour& contour = object.path.AppendContour();
        for (const TPoint& p : points)
            contour.AppendPoint(TOutlinePoint(p));
    }
    object.text = CString(text);
    return object;
}

} // namespace

TEST(MapFileHeader_Write, VersionForms)
{
    struct TCase
    {
        uint16_t major, minor;
        uint8_t width;
        std::vector<uint8_t> expected;
    };
    const TCase cases[] = {
        {4, 2, 4, {'Q', 'V', 'f', '1', 0, 4, 0, 2, 0, 1, 0, 1, 0, 0, 0, 0}},
        {5, 1, 4, {'Q', 'V', 'f', '1', 0, 5, 0, 1, 4, 0, 1, 0, 1, 0, 0, 0, 0}},
        {6, 0, 4, {'Q', 'V', 'f', '1', 0, 6, 0, 0, 4, 0, 1, 0, 1, 0, 0, 0, 0}},
        {7, 0, 4, {'Q', 'V', 'f', '1', 0, 7, 0, 0, 4, 0, 0, 0, 5, 0, 1, 0, 1, 0, 0, 0, 0}},
        {7, 1, 4, {'Q', 'V', 'f', '1', 0, 7, 0, 1, 4, 0, 0, 0, 5, 0, 1, 0, 1, 0, 0, 0, 0}},
        {7, 1, 5, {'Q', 'V', 'f', '1', 0, 7, 0, 1, 5, 0, 0, 0, 5, 0, 1, 0, 1, 0, 0, 0, 0, 0}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " width " << int(c.width));
        TMapFileHeader header(c.major, c.minor, c.width);
        header.flags = 5;
        header.AddSection(KSectionLayers);
        const std::vector<uint8_t> bytes = Written([&](COutputFile& file) { header.Write(file); }, c.width);
        EXPECT_EQ(bytes, c.expected);
        EXPECT_EQ(header.Size(), bytes.size());

        TMemoryInputStream in(bytes.data(), int64_t(bytes.size()));
        const TMapFileHeader read = ReadMapFileHeader(in);
        EXPECT_EQ(read.majorVersion, c.major);
        EXPECT_EQ(read.positionWidth, c.width);
        EXPECT_EQ(read.flags, c.major >= 7 ? 5u : 0u);
        EXPECT_EQ(read.directory, header.directory);
    }
    EXPECT_THROW(TMapFileHeader(4, 2, 5), TResult);
    TMapFileHeader header(7, 1, 4);
    EXPECT_THROW(header.SetSectionPosition(KSectionPalettes, 10), TResult);

    const uint8_t badTag[] = {'Q', 'V', 'F', '1', 0, 7, 0, 1, 4};
    TMemoryInputStream in(badTag, sizeof badTag);
    EXPECT_THROW(ReadMapFileHeader(in), TResult);

    uint16_t major = 0, minor = 0;
    EXPECT_TRUE(MapFormatVersion(CString("4"), major, minor));
    EXPECT_EQ(minor, 2);
    EXPECT_TRUE(MapFormatVersion(CString("7.0"), major, minor));
    EXPECT_EQ(minor, 0);
    EXPECT_FALSE(MapFormatVersion(CString("8"), major, minor));
}

TEST(MapGlobalInfo_Name, FallsBackToInputThenFileName)
{
    EXPECT_EQ(MapNameFromFileName(CString("some/folder/new_york.qvf1")).ToUtf8(), "NEW YORK");
    EXPECT_EQ(MapNameFromFileName(CString("c:.hidden")).ToUtf8(), ".HIDDEN");
    CString inputName("Input");
    EXPECT_EQ(TMapGlobalInfo(CString(), CString(), CString("x/a_b.qvf1"), &inputName).name.ToUtf8(), "Input");
    EXPECT_EQ(TMapGlobalInfo(CString("Given"), CString(), CString("x/a_b.qvf1"), &inputName).name.ToUtf8(), "Given");
    EXPECT_EQ(TMapGlobalInfo(CString(), CString(), CString("x/a_b.qvf1")).name.ToUtf8(), "A B");
}

TEST(ObjectRecord_Write, Layouts)
{
    // A single point: length, flags, the point.
    std::vector<uint8_t> b = RecordOf(MakeObject(KRecordTypePoint, {{{10, 20}}}));
    EXPECT_EQ(b, (std::vector<uint8_t>{0, 0, 0, 13, 0x00, 0, 0, 0, 10, 0, 0, 0, 20}));

    // A closed square of five points stores four; contour end 4.
    b = RecordOf(MakeObject(KRecordTypePolygon, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}));
    ASSERT_EQ(b.size(), 4u + 1 + 16 + 1 + 8 + 3 * 4);
    EXPECT_EQ(b[4], int(KRecordTypePolygon) | KRecordDeltas);
    EXPECT_EQ(b[21], 4);

    // Exactly three points are kept even when closed.
    b = RecordOf(MakeObject(KRecordTypePolygon, {{{0, 0}, {10, 0}, {0, 0}}}));
    EXPECT_EQ(b[21], 3);

    // 32,767 keeps 16-bit differences, 32,768 does not.
    b = RecordOf(MakeObject(KRecordTypeLine, {{{0, 0}, {32767, 0}}}));
    EXPECT_EQ(b[4], int(KRecordTypeLine) | KRecordDeltas);
    EXPECT_EQ(b.size(), 4u + 1 + 16 + 1 + 8 + 4);
    b = RecordOf(MakeObject(KRecordTypeLine, {{{0, 0}, {32768, 0}}}));
    EXPECT_EQ(b[4], KRecordTypeLine);
    EXPECT_EQ(b.size(), 4u + 1 + 16 + 1 + 16);

    // Two contours: count field 2, running totals 3 and 6.
    b = RecordOf(MakeObject(KRecordTypePolygon, {{{0, 0}, {5, 0}, {0, 5}}, {{1, 1}, {2, 1}, {1, 2}}}));
    EXPECT_EQ(b[4], int(KRecordTypePolygon) | KRecordDeltas | KRecordCountField);
    EXPECT_EQ(b[21], 2);
    EXPECT_EQ(b[22], 3);
    EXPECT_EQ(b[23], 6);

    // Ten contours (more than the writer counts without an allocation): totals 3 to 30.
    std::vector<std::vector<TPoint>> contours;
    for (int i = 0; i < 10; i++)
        contours.push_back({{0, i}, {5, i}, {5, i + 1}});
    b = RecordOf(MakeObject(KRecordTypeLine, contours));
    EXPECT_EQ(b[4], int(KRecordTypeLine) | KRecordDeltas | KRecordCountField);
    EXPECT_EQ(b[21], 10);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(b[22 + i], 3 * (i + 1)) << "contour " << i;
    EXPECT_EQ(Be32At(b, 0), b.size());

    // 300 points: flag 0x40 and a two-byte contour end.
    std::vector<TPoint> many;
    for (int i = 0; i < 300; i++)
        many.push_back({i, 0});
    b = RecordOf(MakeObject(KRecordTypeLine, {many}));
    EXPECT_EQ(b[4], int(KRecordTypeLine) | KRecordDeltas | KRecordOver255Points);
    EXPECT_EQ(b[21], 1);
    EXPECT_EQ(b[22], 300 - 256);
    EXPECT_EQ(Be32At(b, 0), b.size());

    // Integer attribute and text.
    TTestObject named = MakeObject(KRecordTypePoint, {{{1, 2}}}, "Caf\xc3\xa9");
    named.integerAttribute = 7;
    b = RecordOf(named);
    EXPECT_EQ(b[4], KRecordIntegerAttribute | KRecordAttributeText);
    EXPECT_EQ(Be32At(b, 13), 7u);
    EXPECT_EQ(b[17], 5);
}

TEST(ObjectRecord_Write, CentreGoesBeforeCodesOrAtEnd)
{
    auto textOf = [](const std::vector<uint8_t>& b) {
        const size_t n = b[21];
        return std::string(b.begin() + 22, b.begin() + 22 + long(n));
    };
    std::u16string coded = u"Park";
    coded += u'\0';
    coded += u"=\x0101";
    TTestObject object = MakeObject(KRecordTypePolygon, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    object.text = CString(coded.data(), coded.size());
    EXPECT_EQ(textOf(RecordOf(object, true)), std::string("Park\0_c=5,5\0=\xc4\x81", 15));
    object.text = CString("Park");
    EXPECT_EQ(textOf(RecordOf(object, true)), std::string("Park\0_c=5,5", 11));
    EXPECT_EQ(textOf(RecordOf(object, false)), "Park");
}

TEST(ObjectRecord_Write, PointWithoutPointsIsRefused)
{
    TTestObject object;
    object.type = KRecordTypePoint;
    object.path.AppendContour();
    EXPECT_THROW(RecordOf(object), TResult);
}

TEST(ObjectRecord_Estimate, Sizes)
{
    TTestObject object = MakeObject(KRecordTypeLine, {{{0, 0}, {1, 1}, {2, 2}}}, "ab");
    TObjectRecordInput input;
    input.type = object.type;
    input.path = &object.path;
    input.attributeText = object.text;
    EXPECT_EQ(EstimateObjectRecordSize(input), 5u + 3 + 2 + 1 + 6);
    input.integerAttribute = 1;
    input.type = KRecordTypeArray;
    input.arrayDataBytes = 100;
    EXPECT_EQ(EstimateObjectRecordSize(input), 9u + 3 + 136);
}

namespace
{

// Identifiers of the records an area search finds, walking the tree as a search does.
std::set<int64_t> Search(TType1Reader& reader, const TType1MapStructure& map, const TLayerTreeEntry& entry,
                         const TRect& area)
{
    std::set<int64_t> found;
    std::vector<TType1TreeNode> pending;
    TType1TreeNode root;
    root.rectangle = map.TreeRootRectangle(entry);
    root.position = entry.treePosition;
    pending.push_back(root);
    while (!pending.empty())
    {
        const TType1TreeNode node = pending.back();
        pending.pop_back();
        std::vector<TType1TreeNode> children;
        const uint32_t count = ReadType1TreeNode(reader, entry.sectionStart, node, map.SplitsByShape(), children);
        for (uint32_t i = 0; i < count; i++)
        {
            const TType1RecordHeader record = ReadType1RecordHeader(reader);
            reader.Seek(record.position + record.length);
            found.insert(record.position);
        }
        for (const TType1TreeNode& child : children)
            if (child.rectangle.Intersects(area))
                pending.push_back(child);
    }
    return found;
}

struct TWrittenMap
{
    std::string path;
    CTestObjects objects;
    std::vector<std::unique_ptr<CLayerTreeNode>> roots;
    std::vector<TWriterLayer> layers;
    TRect bounds;
    ~TWrittenMap() { std::filesystem::remove(path); }
};

// Writes a map of one line layer over the given bounds, subdivided as the builder does.
void WriteTestMap(TWrittenMap& map, const TRect& bounds, int objectCount, uint32_t seed, uint16_t major,
                  uint16_t minor, uint8_t width = 4, bool lowResolution = true)
{
    std::mt19937 random(seed);
    auto coordinate = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    for (int i = 0; i < objectCount; i++)
    {
        const int32_t x = coordinate(bounds.minX, bounds.maxX - 50);
        const int32_t y = coordinate(bounds.minY, bounds.maxY - 50);
        map.objects.Add(KRecordTypeLine, {{x, y}, {x + coordinate(0, 50), y + coordinate(0, 50)}});
    }
    // Objects in the corners make the data's bounds, the map's extent, the given bounds.
    map.objects.Add(KRecordTypeLine, {{bounds.minX, bounds.minY}, {bounds.minX + 1, bounds.minY + 1}});
    map.objects.Add(KRecordTypeLine, {{bounds.maxX - 1, bounds.maxY - 1}, {bounds.maxX, bounds.maxY}});
    TRect dataBounds = map.objects.objects[0].path.Bounds();
    for (const TTestObject& object : map.objects.objects)
        dataBounds.Combine(object.path.Bounds());
    map.bounds = dataBounds;

    // Cut as the layer builder cuts: over the bounds grown by one, by shape from version 5.
    auto root = std::make_unique<CLayerTreeNode>(nullptr, map.objects);
    for (uint32_t i = 0; i < map.objects.objects.size(); i++)
        root->Objects().push_back(i);
    root->SetRect(TRect(dataBounds.minX, dataBounds.minY, dataBounds.maxX + 1, dataBounds.maxY + 1));
    TLayerCounts counts = {0, int32_t(map.objects.objects.size()), 0, 0};
    root->Subdivide(counts, 8, INT32_MAX, major >= 5, 0);
    map.layers.push_back({CString("road/major"), root.get(), KLayerHasLines, 1});
    map.roots.push_back(std::move(root));

    TMapFileContent content;
    content.majorVersion = major;
    content.minorVersion = minor;
    content.positionWidth = width;
    content.info = TMapGlobalInfo(CString("Test Map"), CString("(c) us"), CString(map.path));
    content.info.mapBounds = dataBounds;
    content.info.extent = TRect(-(1 << 21), -(1 << 21), 1 << 21, 1 << 21);
    content.layers = &map.layers;
    content.records = &map.objects;
    CProjection projection(TCoordPrecision{5, 5}, CString(KDefaultWebMercatorParameters));
    content.projection = &projection;
    if (lowResolution)
        content.lowResolutions = {64, 128};
    content.palettes = {{1, 2}, {3}};
    WriteMapFile(CString(map.path), content);
}

} // namespace

TEST(MapFileWriter_RoundTrip, ReaderSeesWhatWasWritten)
{
    struct TCase
    {
        uint16_t major, minor;
        uint8_t width;
    };
    for (const TCase& c : {TCase{4, 2, 4}, TCase{5, 1, 4}, TCase{6, 0, 4}, TCase{7, 0, 4}, TCase{7, 1, 4}, TCase{7, 1, 5}})
    {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " width " << int(c.width));
        TWrittenMap written;
        written.path = TempPath("_roundtrip");
        WriteTestMap(written, TRect(0, 0, 40000, 30000), 200, 1, c.major, c.minor, c.width);

        CFileInputStream stream(written.path, 65536, 32);
        TType1MapStructure map;
        auto reader = ReadType1MapStructure(stream, map);
        EXPECT_EQ(map.majorVersion, c.major);
        EXPECT_EQ(map.minorVersion, c.minor);
        EXPECT_EQ(map.fiveBytePositions, c.width == 5);
        EXPECT_EQ(map.headerFlags, c.major >= 7 ? KMapFlagDrivingSideKnown : 0u);
        EXPECT_EQ(map.name.ToUtf8(), "Test Map");
        EXPECT_EQ(map.copyright.ToUtf8(), "(c) us");
        EXPECT_EQ(map.extent, written.bounds);
        EXPECT_EQ(map.pointFormat, 8u);
        EXPECT_TRUE(map.hasDegreeExtent);
        EXPECT_EQ(map.degreeExtent, TRect(-65536, -65536, 65536, 65536));
        EXPECT_EQ(map.projectionName, "Web Mercator");
        EXPECT_EQ(map.projection->UnitShift(), 5);
        EXPECT_EQ(map.palettes, (std::vector<std::vector<uint32_t>>{{1, 2}, {3}}));
        EXPECT_EQ(map.routeTableKind, 0xFFFF);
        ASSERT_EQ(map.layers.size(), 1u);
        EXPECT_EQ(map.layers[0].name.ToUtf8(), "road/major");
        // The full tree, then the two low-resolution trees (the layer is unchanged by them).
        ASSERT_EQ(map.layers[0].trees.size(), 3u);
        EXPECT_EQ(map.layers[0].trees[0].resolution, 1);
        EXPECT_EQ(map.layers[0].trees[0].typeFlags, KLayerHasLines);
        EXPECT_EQ(map.layers[0].trees[2].resolution, 128);

        // The database reports the same metadata.
        CType1MapDataBase database(stream, 6);
        const std::unique_ptr<TMapMetaData> meta = database.MetaData();
        EXPECT_EQ(meta->formatMajor, c.major);
        EXPECT_EQ(meta->formatMinor, c.minor);
        EXPECT_EQ(meta->libraryMajor * 100 + meta->libraryMinor, 708);
        EXPECT_EQ(meta->build, 28);
        EXPECT_EQ(meta->dataSetName, "Test Map");
        EXPECT_EQ(meta->copyright, "(c) us");
        EXPECT_EQ(meta->projectionName, "Web Mercator");
        EXPECT_EQ(meta->projParameters, KDefaultWebMercatorParameters);
        EXPECT_EQ(meta->pointFormat, 8);
        EXPECT_EQ(meta->extent, written.bounds);
        EXPECT_EQ(meta->extentInDegrees, TRectFP(-1, -1, 1, 1));
        EXPECT_EQ(meta->routeTableKind, 0xFFFF);
        EXPECT_EQ(meta->fiveBytePositions, c.width == 5);
        EXPECT_EQ(meta->drivingSideKnown, c.major >= 7);
        EXPECT_FALSE(meta->driveOnLeft);
        EXPECT_EQ(database.LayerCount(), 1u);
        EXPECT_EQ(database.Extent(), written.bounds);
        EXPECT_EQ(database.PointFormat(), 8u);
        EXPECT_TRUE(database.Projection());
        EXPECT_EQ(database.SectionLookup(KSectionGlobalInfo).position, map.Section(KSectionGlobalInfo).start);
        EXPECT_EQ(database.SectionLookup(KSectionTextIndex).position, 0u);
        EXPECT_FALSE(database.TextIndex());

        // The accessor opens it by name alike.
        CType1MapDataAccessor accessor;
        const std::unique_ptr<CMapDataBase> opened = accessor.OpenFile(CString(written.path));
        EXPECT_EQ(opened->MetaData()->dataSetName, "Test Map");
        EXPECT_EQ(opened->LayerCount(), 1u);

        // Every object is found by a search of the whole map, under its identifier.
        for (const TLayerTreeEntry& entry : map.layers[0].trees)
        {
            ASSERT_NE(entry.treePosition, 0);
            const std::set<int64_t> all = Search(*reader, map, entry, map.TreeRootRectangle(entry));
            EXPECT_EQ(all.size(), written.objects.objects.size());
        }
        std::set<int64_t> ids;
        for (const TTestObject& object : written.objects.objects)
            ids.insert(int64_t(object.id));
        // Identifiers are the positions of the records last written: those of the last tree.
        EXPECT_EQ(Search(*reader, map, map.layers[0].trees[2], map.TreeRootRectangle(map.layers[0].trees[2])), ids);

        // Loading by identifier takes records of the full-detail tree only: those of the
        // low-resolution trees are not found.
        std::vector<std::set<int64_t>> positions;
        for (const TLayerTreeEntry& entry : map.layers[0].trees)
            positions.push_back(Search(*reader, map, entry, map.TreeRootRectangle(entry)));
        for (size_t t = 0; t < positions.size(); t++)
            for (const int64_t position : positions[t])
                EXPECT_EQ(CatchResult([&] { EXPECT_EQ(database.LoadObject(uint64_t(position))->Id(), uint64_t(position)); }),
                          t == 0 ? 0u : uint32_t(KErrorNotFound))
                    << t;
    }
}

// The writer cuts section-1 trees over the bounds grown by one unit. From 5.1 on the cut
// axis follows a node's shape, so a search that started from the plain bounds would see
// nodes one unit narrower on one side and pick another axis wherever a node's width and
// height differ by at most one unit (nearly square maps, and maps about twice as wide as
// high, whose halves are nearly square); it would then miss objects. From the grown root
// every object meeting an area is found.
TEST(MapFileWriter_RoundTrip, AreaSearchesFindEveryObjectOnNearlySquareNodes)
{
    std::mt19937 random(7);
    for (int trial = 0; trial < 24; trial++)
    {
        SCOPED_TRACE(trial);
        const int32_t size = 2000 + trial * 97;
        const int32_t other = (trial % 4 < 2 ? size : size / 2) + (trial % 3) - 1;
        const bool swap = trial % 2;
        TWrittenMap written;
        written.path = TempPath("_square");
        WriteTestMap(written, TRect(0, 0, swap ? other : size, swap ? size : other), 150, uint32_t(trial), 7, 1, 4, false);

        CFileInputStream stream(written.path, 65536, 32);
        TType1MapStructure map;
        auto reader = ReadType1MapStructure(stream, map);
        const TLayerTreeEntry& entry = map.layers[0].trees[0];
        for (int q = 0; q < 40; q++)
        {
            std::uniform_int_distribution<int32_t> d(0, size);
            int32_t x0 = d(random), x1 = d(random), y0 = d(random), y1 = d(random);
            const TRect area(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1);
            const std::set<int64_t> found = Search(*reader, map, entry, area);
            for (const TTestObject& object : written.objects.objects)
            {
                TRect b = object.path.Bounds();
                b.maxX++;
                b.maxY++;
                if (b.Intersects(area))
                {
                    ASSERT_TRUE(found.count(int64_t(object.id))) << "object at " << object.id;
                }
            }
        }
    }
}

TEST(MapFileWriter_Failure, BadResolutionLeavesExistingFileAlone)
{
    const std::string path = TempPath("_res");
    {
        std::ofstream out(path, std::ios::binary);
        out << "good map";
    }
    TMapFileContent content;
    content.res = 3;
    try
    {
        WriteMapFile(CString(path), content);
        FAIL();
    }
    catch (const TResult& e)
    {
        EXPECT_EQ(e.Code(), KErrorUnimplemented);
    }
    EXPECT_EQ(FileBytes(path).size(), 8u);

    // A failure while writing removes the partial file and keeps the old map.
    std::vector<TWriterLayer> layers;
    CTestObjects objects;
    content.res = 5;
    content.layers = &layers;
    content.records = &objects;
    const TTransform shift(1, 0, 0, 1, 5, 0);
    CString merc(KDefaultWebMercatorParameters);
    CProjection projection(merc, nullptr, &shift); // cannot be written: 7
    content.projection = &projection;
    EXPECT_THROW(WriteMapFile(CString(path), content), TResult);
    EXPECT_EQ(FileBytes(path).size(), 8u);
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(entry.path().string().find(path + ".partial"), std::string::npos) << entry.path();
    std::filesystem::remove(path);
}

TEST(LayerSection_LowResolution, EligibilityAndLayerResolution)
{
    CTestObjects objects;
    CLayerTreeNode root(nullptr, objects);
    struct TCase
    {
        const char* name;
        uint32_t flags;
        int32_t resolution;
        int32_t r;
        bool eligible;
    };
    const TCase cases[] = {
        {"road/major", KLayerHasLines, 1, 64, true},      {"minor-roads", KLayerHasLines, 1, 64, false},
        {"water/minor", KLayerHasPolygons, 1, 64, false}, {"boundary/minor", KLayerHasLines, 1, 64, true},
        {"building", KLayerHasPolygons, 1, 64, false},    {"place", KLayerHasPoints | KLayerHasLines, 1, 64, false},
        {"empty", 0, 1, 64, false},                       {"raster", KLayerHasArrays, 100, 64, false},
        {"raster", KLayerHasArrays, 100, 128, true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TWriterLayer layer{CString(c.name), &root, c.flags, c.resolution};
        EXPECT_EQ(LowResolutionEligible(layer, c.r), c.eligible);
    }
    EXPECT_EQ(LayerResolution(CString("5"), CString("anything")), 5);
    EXPECT_EQ(LayerResolution(CString("5,road"), CString("road")), 5);
    EXPECT_EQ(LayerResolution(CString("5,road"), CString("water")), 1);
    EXPECT_EQ(LayerResolution(CString("10,building,path,5"), CString("path")), 10);
    EXPECT_EQ(LayerResolution(CString("10,building,path,5"), CString("water")), 5);
    EXPECT_EQ(LayerResolution(CString("99999"), CString("x")), 4096);
    EXPECT_EQ(LayerResolution(CString("0"), CString("x")), 1);
}

TEST(ObjectRecord_Write, MapObjectsWithCodeListsWriteCodedText)
{
    CStringTable table;
    TCodeList* codes = table.MakeCodeList(std::string_view("Mill Lane\0highway=residential", 29));
    COnCurveMapObjectWithAttribSet object(MakeLayerName("road"), KMapObjectLine, 0, 0, codes);
    COnCurveContour& contour = object.AppendContour();
    contour.AppendPoint(TOutlinePoint(0, 0));
    contour.AppendPoint(TOutlinePoint(100, 50));
    object.SetIntegerAttribute(3);

    const std::string path = TempPath("_coded");
    {
        COutputFile file(CString(path), 4, false, false, &table);
        WriteObjectRecord(file, object);
    }
    const std::vector<uint8_t> b = FileBytes(path);
    std::filesystem::remove(path);
    ASSERT_EQ(Be32At(b, 0), b.size());
    EXPECT_EQ(b[4], int(KRecordTypeLine) | KRecordDeltas | KRecordIntegerAttribute | KRecordAttributeText);
    const std::string text(b.begin() + 26, b.begin() + 26 + b[25]);
    EXPECT_EQ(text, std::string("Mill Lane\0highway=residential", 29));
    EXPECT_EQ(EstimateObjectRecordSize(object), 9u + 2 * 16 + 2 + 1 + 4);

    // Without a string table the object's own text (here empty) is written.
    COnCurveMapObject plain(MakeLayerName("poi"), KMapObjectPoint);
    plain.AppendContour().AppendPoint(TOutlinePoint(5, 6));
    plain.SetStringAttributes(CString("Café"));
    EXPECT_EQ(Written([&](COutputFile& file) { WriteObjectRecord(file, plain); }).size(), 13u + 1 + 5);
}

TEST(MapFileWriter_Layout, HeaderSectionZeroAndProjectionBytes)
{
    TWrittenMap written;
    written.path = TempPath("_layout");
    WriteTestMap(written, TRect(-5000, -3000, 40000, 30000), 20, 3, 7, 1);
    const std::vector<uint8_t> b = FileBytes(written.path);

    // "QVf1", 7.1, width 4, flags 1 (driving side known), entries 0, 1, 4, 6, 7.
    const std::vector<uint8_t> head = {'Q', 'V', 'f', '1', 0, 7, 0, 1, 4, 0, 0, 0, 1, 0, 5};
    ASSERT_GT(b.size(), 100u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 15), head);
    const uint16_t types[] = {0, 1, 4, 6, 7};
    std::vector<uint32_t> positions;
    for (size_t i = 0; i < 5; i++)
    {
        EXPECT_EQ(b[15 + i * 6] << 8 | b[16 + i * 6], types[i]);
        positions.push_back(Be32At(b, 17 + i * 6));
    }
    EXPECT_EQ(positions[0], 15u + 5 * 6);

    // Section 0: UTF-8, name, copyright, 708/28, bounds, reserved, format 8, 0, axis flags, extent.
    size_t p = positions[0];
    EXPECT_EQ(b[p++], 1);
    EXPECT_EQ(std::string(b.begin() + long(p) + 1, b.begin() + long(p) + 1 + b[p]), "Test Map");
    p += 1 + b[p];
    EXPECT_EQ(std::string(b.begin() + long(p) + 1, b.begin() + long(p) + 1 + b[p]), "(c) us");
    p += 1 + b[p];
    EXPECT_EQ(b[p] << 8 | b[p + 1], 708);
    EXPECT_EQ(b[p + 2] << 8 | b[p + 3], 28);
    p += 4;
    EXPECT_EQ(int32_t(Be32At(b, p)), written.bounds.minX);
    EXPECT_EQ(int32_t(Be32At(b, p + 12)), written.bounds.maxY);
    p += 16;
    EXPECT_EQ(Be32At(b, p), 0u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + long(p) + 4, b.begin() + long(p) + 8), (std::vector<uint8_t>{8, 0, 1, 1}));
    p += 8;
    EXPECT_EQ(int32_t(Be32At(b, p)), -65536);
    EXPECT_EQ(int32_t(Be32At(b, p + 12)), 65536);
    EXPECT_EQ(p + 16, positions[1]);

    // Section 4: the 40 bytes of the default Web Mercator at degree shift 0, unit shift 5.
    const std::vector<uint8_t> projection = {0, 0, 0, 6, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xB2, 0xD7, 0, 0, 0, 0x15, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + positions[2], b.begin() + positions[2] + 40), projection);
    EXPECT_EQ(positions[3], positions[2] + 40);
    // Section 7 closes the file: two palettes of 2 and 1 colours.
    EXPECT_EQ(b.size() - positions[4], 4u + 4 + 8 + 4 + 4);
}

TEST(MapFileWriter_Failure, ErrorMessageMidWayKeepsOldMapAndRemovesPartialFile)
{
    const std::string path = TempPath("_exit");
    {
        std::ofstream out(path, std::ios::binary);
        out << "good map";
    }
    auto write = [&] {
        CTestObjects objects;
        objects.Add(KRecordTypeLine, {{0, 0}, {10, 10}});
        objects.objects[0].type = 7; // unknown: an error message ends the program
        CLayerTreeNode root(nullptr, objects);
        root.Objects() = {0};
        std::vector<TWriterLayer> layers = {{CString("odd"), &root, KLayerHasLines, 1}};
        TMapFileContent content;
        content.layers = &layers;
        content.records = &objects;
        CProjection projection(TCoordPrecision{5, 5}, CString(KDefaultWebMercatorParameters));
        content.projection = &projection;
        WriteMapFile(CString(path), content);
    };
    EXPECT_EXIT(write(), testing::ExitedWithCode(1), "unknown type");
    EXPECT_EQ(FileBytes(path).size(), 8u);
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(entry.path().string().find(path + ".partial"), std::string::npos) << entry.path();
    std::filesystem::remove(path);
}

// The builder's input for the objects of one test database, projected to Web Mercator.
TLayerBuilderInput BuilderInput(CStringTable& strings, CMapDataBase& input, const CProjection& projection,
                                int32_t maxRegionObjects = 4096)
{
    TLayerBuilderInput builderInput;
    builderInput.strings = &strings;
    builderInput.dataBases = {&input};
    builderInput.projection = &projection;
    builderInput.maxRegionObjects = maxRegionObjects;
    builderInput.recordSizeEstimate = static_cast<size_t (*)(const CMapObject&)>(&EstimateObjectRecordSize);
    return builderInput;
}

TEST(MapFileWriter_Builder, WritesTheLayersTheBuilderMade)
{
    constexpr int32_t D = 1 << 21; // one degree
    CStringTable strings;
    TBuilderTestDataBase input;
    input.Add("road", KMapObjectLine, {{D / 10, D / 10}, {D / 5, D / 8}}, "Hauptstraße");
    input.Add("road", KMapObjectLine, {{D / 8, D / 10}, {D / 8, D / 5}});
    input.Add("water", KMapObjectPolygon, {{0, 0}, {D / 4, 0}, {D / 4, D / 4}, {0, D / 4}}, "See");
    input.Add("amenity", KMapObjectPoint, {{D / 7, D / 7}}, "Café Zoë");
    CProjection projection(TCoordPrecision{5, 5}, CString(KDefaultWebMercatorParameters));
    const TLayerBuilderInput builderInput = BuilderInput(strings, input, projection);
    CLayerBuilder builder(builderInput, TRect());

    TMapFileContent content;
    content.info = TMapGlobalInfo(CString(), CString(), CString("out/little_town.qvf1"));
    content.projection = &projection;
    content.stringTable = &strings;
    content.lowResolutions = {64, 128, 100000};
    const std::string path = TempPath("_builder");
    WriteMapFile(CString(path), builder, content);

    CFileInputStream stream(path, 65536, 32);
    CType1MapDataBase database(stream, 6);
    EXPECT_EQ(database.MetaData()->dataSetName, "LITTLE TOWN");
    EXPECT_EQ(database.StringTable() != nullptr, strings.HasCodes());
    EXPECT_EQ(database.Extent(), builder.Bounds());
    ASSERT_EQ(database.LayerCount(), builder.Layers().size());
    const TType1MapStructure& map = database.Structure();
    for (size_t i = 0; i < builder.Layers().size(); i++)
    {
        const CBuilderLayer& layer = *builder.Layers()[i];
        SCOPED_TRACE(layer.Name()->ToUtf8());
        EXPECT_EQ(database.LayerName(i)->ToUtf8(), layer.Name()->ToUtf8());
        const TLayerTreeEntry& entry = map.layers[i].trees[0];
        const TLayerCounts& counts = layer.Counts();
        const size_t objects = size_t(counts[0] + counts[1] + counts[2] + counts[3]);
        EXPECT_EQ(Search(database.Reader(), map, entry, map.TreeRootRectangle(entry)).size(), objects);
        // At 100 km the small road lines are gone; the lake is not.
        if (layer.Name()->ToUtf8() == "road")
        {
            ASSERT_EQ(map.layers[i].trees.size(), 4u);
            EXPECT_EQ(map.layers[i].trees[1].resolution, 64);
            EXPECT_NE(map.layers[i].trees[1].treePosition, 0);
            EXPECT_EQ(map.layers[i].trees[3].treePosition, 0);
        }
        if (layer.Name()->ToUtf8() == "amenity")
        {
            EXPECT_EQ(map.layers[i].trees[1].treePosition, 0);
        }
    }
    std::filesystem::remove(path);
}

TEST(MapFileWriter_Builder, SameFileOnOneThreadAndOnSeveral)
{
    // Enough objects per layer for their records to be encoded in slices on the pool, and
    // more than the 4,096 records of a block of the list of records prepared ahead; the file
    // (records, tree positions, centres and low-resolution trees) does not change.
    constexpr int32_t D = 1 << 21;
    std::vector<uint8_t> first;
    for (const uint32_t threads : {1u, 4u})
    {
        SCOPED_TRACE(threads);
        CStringTable strings;
        TBuilderTestDataBase input;
        for (int32_t i = 0; i < 1400; i++)
        {
            const int32_t x = (i * 7919) % 1000 * (D / 1000), y = (i * 104729) % 1000 * (D / 1000);
            const std::string name = "Street " + std::to_string(i % 50);
            input.Add("road", KMapObjectLine, {{x, y}, {x + D / 300, y + D / 500}, {x + D / 200, y}}, name.c_str());
            input.Add("building", KMapObjectPolygon, {{x, y}, {x + D / 900, y}, {x + D / 900, y + D / 900}, {x, y}},
                      i % 3 ? "" : name.c_str());
            input.Add("amenity", KMapObjectPoint, {{x, y}}, i % 2 ? "Café" : "");
        }
        CProjection projection(TCoordPrecision{5, 5}, CString(KDefaultWebMercatorParameters));
        const TLayerBuilderInput builderInput = BuilderInput(strings, input, projection, 64);
        SetParallelThreadCount(threads);
        CLayerBuilder builder(builderInput, TRect());
        TMapFileContent content;
        content.info = TMapGlobalInfo(CString(), CString(), CString("out/town.qvf1"));
        content.projection = &projection;
        content.stringTable = &strings;
        content.storeCentres = true;
        content.lowResolutions = {64, 128};
        const std::string path = TempPath("_threads");
        WriteMapFile(CString(path), builder, content);
        SetParallelThreadCount(0);
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        std::filesystem::remove(path);
        EXPECT_GT(bytes.size(), 30000u);
        if (first.empty())
            first = bytes;
        EXPECT_TRUE(bytes == first) << "the file differs";
    }
}

// A database of layers of points and long lines made in an arena as they are read, as the
// OpenStreetMap database makes them: the builder's table can move such objects to its file.
class TArenaDataBase : public CMapDataBase
{
public:
    TArenaDataBase(std::vector<std::pair<std::string, int32_t>> layers, TCodeList* label) :
        m_layers(std::move(layers)), m_label(label)
    {
        for (const auto& layer : m_layers)
            AddLayer(CString(layer.first));
    }
    std::unique_ptr<CMapDataContext> NewContext() override { return std::make_unique<TContext>(*this); }

private:
    class TContext : public CMapDataContext
    {
    public:
        explicit TContext(TArenaDataBase& dataBase) : m_dataBase(dataBase) {}
        bool StartQuery() override
        {
            m_layer = m_dataBase.LayerIndex(*Query().layer);
            m_next = 0;
            return m_layer >= 0;
        }
        std::unique_ptr<CMapObject> NextObject() override
        {
            constexpr int32_t D = 1 << 21;
            const auto& [name, count] = m_dataBase.m_layers[size_t(m_layer)];
            if (m_next >= count)
                return nullptr;
            const int32_t i = m_next++;
            const int32_t x = (i * 7919) % 4000 * (D / 4000), y = (i * 104729) % 4000 * (D / 4000);
            if (count < 100)
            {
                // Long lines: the small layers' records take most of the file, and each large
                // layer's the share of it that is read back ahead.
                std::vector<TPoint> line;
                for (int32_t k = 0; k < 20000; k++)
                    line.push_back({x + k * (D / 40000), y + (k % 2) * (D / 4000)});
                return std::unique_ptr<CMapObject>(
                    CStackSingleContourMapObject::Create(m_dataBase.m_arena, MakeLayerName(name.c_str()), KMapObjectLine,
                                                         m_dataBase.m_label, line.data(), line.size(), 0));
            }
            const TPoint point{x, y};
            return std::unique_ptr<CMapObject>(CStackSinglePointMapObject::Create(
                m_dataBase.m_arena, MakeLayerName(name.c_str()), KMapObjectPoint, i % 5 ? nullptr : m_dataBase.m_label,
                point, 0));
        }

    private:
        TArenaDataBase& m_dataBase;
        int32_t m_layer = -1;
        int32_t m_next = 0;
    };

    std::vector<std::pair<std::string, int32_t>> m_layers;
    TCodeList* m_label;
    CMemoryArena m_arena;
};

// With the builder's objects in its file and more of them than are read back for the whole
// section at once, the layers are read back a layer or a group of small layers at a time, the
// next one while one is written: the map is the one written with the objects in memory, on one
// thread (nothing read ahead) and on several. In the writer's order of the layers, their sizes make a group of a
// large layer and two small ones, then a large layer alone, then a large one with the map's
// border and extent.
TEST(MapFileWriter_Builder, SpilledLayersReadBackAheadSameAsInMemory)
{
    struct TCase
    {
        uint32_t threads;
        size_t spillBytes;
    };
    std::vector<uint8_t> first;
    for (const TCase c : {TCase{1, SIZE_MAX}, TCase{4, 0}, TCase{1, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, spilled " << (c.spillBytes == 0));
        CStringTable strings;
        TArenaDataBase input(
            {{"amenity", 40000}, {"building", 30000}, {"place", 10}, {"road", 10}, {"tourism", 30000}},
            strings.MakeCodeList(CString("Café")));
        CProjection projection(TCoordPrecision{5, 5}, CString(KDefaultWebMercatorParameters));
        TLayerBuilderInput builderInput = BuilderInput(strings, input, projection, 256);
        builderInput.spillBytes = c.spillBytes;
        SetParallelThreadCount(c.threads);
        CLayerBuilder builder(builderInput, TRect());
        EXPECT_EQ(builder.ObjectTable().Spilled(), c.spillBytes == 0);
        TMapFileContent content;
        content.info = TMapGlobalInfo(CString(), CString(), CString("out/town.qvf1"));
        content.projection = &projection;
        content.stringTable = &strings;
        const std::string path = TempPath("_spilled_ahead");
        WriteMapFile(CString(path), builder, content);
        SetParallelThreadCount(0);
        const std::vector<uint8_t> bytes = FileBytes(path);
        std::filesystem::remove(path);
        EXPECT_GT(bytes.size(), 100000u);
        if (first.empty())
            first = bytes;
        EXPECT_TRUE(bytes == first) << "the file differs";
    }
}

// A layer of few objects with many points (long lines, as boundaries are) has its records
// encoded ahead in slices of about equal numbers of points, in its full-detail tree and in
// its low-resolution trees: the map and its text index (taken while writing, and read back)
// are the same on one thread and on several.
TEST(MapFileWriter_Builder, FewObjectsWithManyPointsSameOnOneThreadAndOnSeveral)
{
    constexpr int32_t D = 1 << 21;
    std::vector<uint8_t> first;
    for (const uint32_t threads : {1u, 4u, 9u})
    {
        SCOPED_TRACE(threads);
        CStringTable strings;
        TBuilderTestDataBase input;
        for (int32_t i = 0; i < 24; i++)
        {
            // Lines of very different lengths, so that slices by count would be uneven.
            std::vector<TPoint> points;
            const int32_t count = 40 + (i * 37) % 900;
            for (int32_t k = 0; k < count; k++)
                points.push_back({k * (D / 1000), i * (D / 30) + (k % 2) * (D / 400)});
            const std::string name = "Boundary " + std::to_string(i % 5);
            input.Add("boundary", KMapObjectLine, points, name.c_str());
        }
        input.Add("amenity", KMapObjectPoint, {{D / 7, D / 7}}, "Café");
        CProjection projection(TCoordPrecision{5, 5}, CString(KDefaultWebMercatorParameters));
        const TLayerBuilderInput builderInput = BuilderInput(strings, input, projection, 64);
        SetParallelThreadCount(threads);
        CLayerBuilder builder(builderInput, TRect());
        CTextIndexCollector collector(TTextAbbreviator(), KTextIndexFull);
        TMapFileContent content;
        content.info = TMapGlobalInfo(CString(), CString(), CString("out/border.qvf1"));
        content.projection = &projection;
        content.stringTable = &strings;
        content.lowResolutions = {64, 128};
        content.textIndex = true;
        content.textIndexCollector = &collector;
        const std::string path = TempPath("_points");
        const std::string readBack = TempPath("_points_read_back");
        TMapFileHeader header = WriteMapFile(CString(path), builder, content);
        SetParallelThreadCount(0);
        std::filesystem::copy_file(path, readBack, std::filesystem::copy_options::overwrite_existing);
        TMapFileHeader readBackHeader = header;
        EXPECT_TRUE(collector.Valid());
        AppendTextIndexToMap(CString(path), header, KTextIndexFull, nullptr, &collector);
        AppendTextIndexToMap(CString(readBack), readBackHeader, KTextIndexFull, nullptr);
        const std::vector<uint8_t> bytes = FileBytes(path);
        EXPECT_TRUE(bytes == FileBytes(readBack)) << "the text index differs";
        std::filesystem::remove(path);
        std::filesystem::remove(readBack);
        EXPECT_GT(bytes.size(), 20000u);
        if (first.empty())
            first = bytes;
        EXPECT_TRUE(bytes == first) << "the file differs";
    }
}

// The text index taken from the objects while their records are written is the one the map
// read back gives, byte for byte: on one thread and on several (records encoded ahead in
// slices, the texts in a set per thread joined again), in both modes, with coded strings,
// centres, abbreviations and keys first met late. A collector that cannot stand for the map
// leaves the map to be read back, with the same result.
TEST(MapFileWriter_Builder, TextIndexTakenWhileWritingEqualsTheMapReadBack)
{
    constexpr int32_t D = 1 << 21;
    struct TCase
    {
        const char* name;
        uint32_t threads;
        int mode;
        bool centres;
        bool abbreviate;
        bool invalidate;
        // The threads' sets are written to a file whenever they hold this much (0: as a
        // compile does).
        size_t spillBytes = 0;
    };
    const TCase cases[] = {
        {"values, one thread", 1, KTextIndexValues, false, false, false},
        {"full text, one thread", 1, KTextIndexFull, true, true, false},
        {"values, four threads", 4, KTextIndexValues, false, false, false},
        {"full text, four threads, centres", 4, KTextIndexFull, true, false, false},
        {"full text, nine threads, abbreviated", 9, KTextIndexFull, false, true, false},
        {"collector not valid", 4, KTextIndexFull, false, false, true},
        {"values, one thread, sets written out", 1, KTextIndexValues, false, false, false, 1 << 12},
        {"full text, four threads, sets written out", 4, KTextIndexFull, false, true, false, 1 << 14},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CStringTable strings;
        TBuilderTestDataBase input;
        // 4,200 objects: the places of the records prepared ahead run past the first block of
        // their list.
        for (int32_t i = 0; i < 1400; i++)
        {
            const int32_t x = (i * 7919) % 1000 * (D / 1000), y = (i * 104729) % 1000 * (D / 1000);
            const std::string name = "Long Street " + std::to_string(i % 60) + " of Quarter " + std::to_string(i % 7);
            // Roads keep their attributes as code lists of the string table, which codes the
            // frequent ones.
            std::u16string text(CString(name).View());
            text += u'\0';
            text += std::u16string(CString("highway=" + std::string(i % 3 ? "primary" : "residential")).View());
            // A key met first in the last objects of the layer.
            if (i > 1350)
            {
                text += u'\0';
                text += std::u16string(CString("ref=B" + std::to_string(i)).View());
            }
            // Keys first met all along the layer, in the slices of different threads.
            text += u'\0';
            text += std::u16string(CString("note" + std::to_string(i / 90) + "=x" + std::to_string(i % 4)).View());
            text += u"\0_hidden=not indexed";
            auto road = std::make_unique<COnCurveMapObjectWithAttribSet>(MakeLayerName("road"), KMapObjectLine,
                                                                         uint64_t(i + 1), 0,
                                                                         strings.MakeCodeList(CString(text)));
            road->AppendContour().Points() = {{x, y}, {x + D / 300, y + D / 500}, {x + D / 200, y}};
            input.AddObject("road", std::move(road));
            input.Add("building", KMapObjectPolygon, {{x, y}, {x + D / 900, y}, {x + D / 900, y + D / 900}, {x, y}},
                      i % 3 ? "" : name.c_str());
            input.Add("amenity", KMapObjectPoint, {{x, y}}, i % 2 ? "Café Zoë" : "");
        }
        CProjection projection(TCoordPrecision{5, 5}, CString(KDefaultWebMercatorParameters));
        const TLayerBuilderInput builderInput = BuilderInput(strings, input, projection, 64);
        SetParallelThreadCount(c.threads);
        CLayerBuilder builder(builderInput, TRect());
        TAbbreviationDictionary dictionary;
        dictionary[CString("street")] = TAbbreviation{CString("St"), KAbbreviateAnywhere};
        const TAbbreviationDictionary* abbreviations = c.abbreviate ? &dictionary : nullptr;
        TTextAbbreviator abbreviator;
        if (abbreviations)
            abbreviator = [abbreviations](MString& text) { Abbreviate(text, *abbreviations); };
        CTextIndexCollector collector(abbreviator, c.mode);
        TMapFileContent content;
        content.info = TMapGlobalInfo(CString(), CString(), CString("out/town.qvf1"));
        content.projection = &projection;
        content.stringTable = &strings;
        content.storeCentres = c.centres;
        content.textIndex = true;
        content.textIndexCollector = &collector;
        const std::string collected = TempPath("_collected");
        const std::string readBack = TempPath("_read_back");
        TMapFileHeader header = WriteMapFile(CString(collected), builder, content);
        std::filesystem::copy_file(collected, readBack, std::filesystem::copy_options::overwrite_existing);
        TMapFileHeader readBackHeader = header;
        EXPECT_TRUE(strings.HasCodes());
        EXPECT_TRUE(collector.Valid());
        if (c.invalidate)
            collector.Invalidate();
        {
            CTextIndexBuilder fromCollector(abbreviator, c.mode);
            EXPECT_EQ(fromCollector.AddCollected(collector, nullptr), !c.invalidate);
        }
        // The builder took the sets when it could use them: collect again for the index.
        CTextIndexCollector again(abbreviator, c.mode);
        if (c.spillBytes)
            again.SetSpillBytes(c.spillBytes, 0);
        content.textIndexCollector = &again;
        const std::string rewritten = TempPath("_rewritten");
        header = WriteMapFile(CString(rewritten), builder, content);
        SetParallelThreadCount(0);
        // The map itself does not depend on the collection.
        EXPECT_TRUE(FileBytes(rewritten) == FileBytes(collected)) << "the map differs";
        if (c.spillBytes)
        {
            EXPECT_GT(again.SpilledRuns(), 0u);
        }
        if (c.invalidate)
            again.Invalidate();
        // The file of the sets spilled is closed (on a worker) by the time the index is in.
        const auto openFiles = [] {
            return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                 std::filesystem::directory_iterator());
        };
        const auto filesBefore = openFiles();
        AppendTextIndexToMap(CString(rewritten), header, c.mode, abbreviations, &again);
        EXPECT_EQ(openFiles(), filesBefore - (c.spillBytes && !c.invalidate ? 1 : 0));
        AppendTextIndexToMap(CString(readBack), readBackHeader, c.mode, abbreviations);
        const std::vector<uint8_t> a = FileBytes(rewritten), b = FileBytes(readBack);
        EXPECT_GT(a.size(), FileBytes(collected).size() + 1000);
        EXPECT_TRUE(a == b) << "the text index differs";
        std::filesystem::remove(collected);
        std::filesystem::remove(readBack);
        std::filesystem::remove(rewritten);
    }
}

// A collector stands for the map read back only when it saw every layer, in order, under
// names a search tells apart, in a file of UTF-8 strings. Layers may all be begun before
// the first ends (the writer prepares them in one job); their places follow each other.
TEST(MapFileWriter_Builder, TextIndexCollectorValidity)
{
    struct TCase
    {
        const char* name;
        std::vector<CString> names;
        bool utf8;
        size_t layersBegun;
        size_t layersEnded;
        // Each layer ended before the next begins, else all begun first.
        bool oneAtATime;
        bool valid;
    };
    const TCase cases[] = {
        {"every layer", {CString("a"), CString("b")}, true, 2, 2, true, true},
        {"a layer missing", {CString("a"), CString("b")}, true, 1, 1, true, false},
        {"one name twice", {CString("a"), CString("a")}, true, 2, 2, true, false},
        {"UTF-16 strings", {CString("a"), CString("b")}, false, 2, 2, true, false},
        {"every layer begun before the first ends", {CString("a"), CString("b")}, true, 2, 2, false, true},
        {"a layer begun and not ended", {CString("a"), CString("b")}, true, 2, 1, false, false},
        {"one more layer begun than the map has", {CString("a"), CString("b")}, true, 3, 2, false, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTextIndexCollector collector(TTextAbbreviator(), KTextIndexFull);
        collector.BeginMap(TRect(0, 0, 100, 100), nullptr, c.utf8, c.names);
        size_t places = 0;
        for (size_t i = 0; i < c.layersBegun; i++)
        {
            // Layer i holds i + 3 places.
            EXPECT_EQ(collector.BeginLayer(i, i + 3), places);
            places += i + 3;
            if (c.oneAtATime && i < c.layersEnded)
                collector.EndLayer();
        }
        for (size_t i = 0; !c.oneAtATime && i < c.layersEnded; i++)
            collector.EndLayer();
        EXPECT_EQ(collector.Valid(), c.valid);
    }
}

// A whole output map builds its text index from the collected texts while it builds the
// route table, and the A* table's graph while it writes the low-resolution layers: the map
// and the log are the same on any number of threads (the graph's and the index's messages
// after the layers', as on one thread), and a route table that fails
// meanwhile is reported with its code, leaves the earlier map in place and no file of its
// own behind, and the index's work is waited for.
TEST(MapFileWriter_OutputMap, TextIndexBuiltBesideTheRouteTable)
{
    constexpr int32_t D = 1 << 21;
    struct TCase
    {
        const char* name;
        int32_t routeKind;
        uint32_t threads;
        uint32_t code;
    };
    const TCase cases[] = {
        {"no route table, one thread", TCompileParameters::KRouteNone, 1, 0},
        {"no route table, eight threads", TCompileParameters::KRouteNone, 8, 0},
        {"A* table, one thread", TCompileParameters::KRouteAStar, 1, 0},
        {"A* table, eight threads", TCompileParameters::KRouteAStar, 8, 0},
        {"A* table, nine threads", TCompileParameters::KRouteAStar, 9, 0},
        {"a route kind not built, one thread", 99, 1, KErrorUnimplemented},
        {"a route kind not built, eight threads", 99, 8, KErrorUnimplemented},
    };
    const Galdrimon::Test::CTemporaryFolder folder("index-beside-route-table");
    const std::string path = folder / "town.qvf1";
    std::map<int32_t, std::vector<uint8_t>> maps;
    std::map<int32_t, std::string> logs;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            std::filesystem::remove_all(entry.path());
        std::ofstream(path, std::ios::binary) << "earlier map";
        TBuilderTestDataBase input;
        for (int32_t i = 0; i < 1500; i++)
        {
            const int32_t x = (i * 7919) % 1000 * (D / 1000), y = (i * 104729) % 1000 * (D / 1000);
            const std::string name = "Long Street " + std::to_string(i % 200) + " of Quarter " + std::to_string(i % 9);
            input.Add("road/minor", KMapObjectLine, {{x, y}, {x + D / 300, y + D / 500}}, name.c_str());
            input.Add("amenity", KMapObjectPoint, {{x, y}}, i % 2 ? "Café Zoë" : name.c_str());
        }
        TCompileParameters parameters;
        parameters.stringTable = std::make_unique<CStringTable>();
        parameters.routeTableKind = c.routeKind;
        CProjection projection(TCoordPrecision{5, 5}, CString(KDefaultWebMercatorParameters));
        TOutputFileSpec output;
        output.name = CString(path);
        CThreadPool::Shared().SetSize(c.threads);
        SetParallelThreadCount(c.threads);
        uint32_t code = 0;
        TMapFileHeader header;
        testing::internal::CaptureStderr();
        try
        {
            header = WriteOutputMap(parameters, projection, {&input}, output, false);
        }
        catch (const TResult& result)
        {
            code = result.Code();
        }
        const std::string log = testing::internal::GetCapturedStderr();
        SetParallelThreadCount(0);
        CThreadPool::Shared().SetSize(0);
        EXPECT_EQ(code, c.code);
        if (!logs.count(c.routeKind))
            logs[c.routeKind] = log;
        EXPECT_EQ(log, logs[c.routeKind]);
        EXPECT_EQ(log.find("text index") != std::string::npos, code == 0);
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            files++;
        EXPECT_EQ(files, 1u) << "a file was left beside the map";
        const std::vector<uint8_t> bytes = FileBytes(path);
        if (code)
        {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "earlier map");
            continue;
        }
        EXPECT_GT(header.SectionPosition(KSectionTextIndex), 0u);
        EXPECT_EQ(header.SectionPosition(KSectionRouteAStar) > 0, c.routeKind == TCompileParameters::KRouteAStar);
        if (c.routeKind == TCompileParameters::KRouteAStar)
        {
            // The graph was built from the map while its low-resolution layers were being
            // written: the table is the one that the finished map gives.
            CFileInputStream stream(path, 65536, 4);
            CType1MapDataBase database(stream, -1);
            std::vector<uint8_t> table;
            testing::internal::CaptureStderr();
            WriteAStarRouteTable(database, {}, table);
            testing::internal::GetCapturedStderr();
            const uint64_t start = header.SectionPosition(KSectionRouteAStar);
            ASSERT_LE(start + table.size(), bytes.size());
            EXPECT_TRUE(std::equal(table.begin(), table.end(), bytes.begin() + std::ptrdiff_t(start)));
        }
        std::vector<uint8_t>& first = maps[c.routeKind];
        if (first.empty())
            first = bytes;
        EXPECT_TRUE(bytes == first) << "the map differs with the number of threads";
    }
}
