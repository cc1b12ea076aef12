// The objects of a compiled map saved in the serialized memory-database form and loaded into a
// database of another projection; GPX refused by a compiled map.
#include "CompiledMapFixture.h"
#include "MemoryDataBaseFixture.h"
#include "StandardOsmImport.h"

#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace Galdrimon
{
namespace
{

using Test::NewMemoryDataBase;

using TObjects = std::vector<std::unique_ptr<CMapObject>>;

// A reader of the serialized bytes written from the format's description, independent of
// the library's data streams.
struct TPlainReader
{
    // Held by reference: the vector must outlive the reader and keep its size while it is read.
    const std::vector<uint8_t>& bytes;
    size_t at = 0;

    bool AtEnd() const { return at >= bytes.size(); }
    // Seven bits per byte, lowest group first; a set high bit means another byte follows. The
    // bytes AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300.
    uint64_t Varint()
    {
        uint64_t value = 0;
        // The shifts 0 to 63 allow ten bytes; a tenth that still has its high bit set ends in the
        // exception below the loop.
        for (int shift = 0; shift < 64; shift += 7)
        {
            if (at >= bytes.size())
                throw std::runtime_error("varint past the end");
            const uint8_t b = bytes[at++];
            value |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80))
                return value;
        }
        throw std::runtime_error("varint too long");
    }
    int64_t Signed()
    {
        const uint64_t v = Varint();
        // The lowest bit carries the sign, so small negative numbers stay short: 0, 1, 2, 3 read
        // as 0, -1, 1, -2. For 3, 1 ^ -1 gives -2.
        return int64_t(v >> 1) ^ -int64_t(v & 1);
    }
    std::string String()
    {
        const uint64_t n = Varint();
        // Compared with the bytes that remain, since at + n could wrap around for a huge n; at
        // never passes the size, so the subtraction cannot wrap.
        if (n > bytes.size() - at)
            throw std::runtime_error("string past the end");
        std::string text(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
        at += n;
        return text;
    }
};

struct TPlainRecord
{
    std::string layer;
    uint64_t type = 0;
    // The number as stored, which is twice the object's integer attribute.
    uint64_t attribute = 0;
    std::string text;
    // Points in degrees times 2^22.
    std::vector<std::vector<std::pair<int64_t, int64_t>>> contours;
};

// Reads the fields strictly in file order, as nothing but the preceding field tells where the next
// one starts. Needs at least four bytes; data cut short later throws from the reader. Layer names
// are appended to layers, and the records come back keyed by object id.
std::map<uint64_t, TPlainRecord> ParseSerialized(const std::vector<uint8_t>& bytes, std::vector<std::string>& layers)
{
    TPlainReader in{bytes};
    // EXPECT rather than ASSERT, which works only in functions returning void; parsing therefore
    // goes on after a mismatch.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QVfS");
    in.at = 4;
    EXPECT_EQ(in.Varint(), 3u);
    // Two numbers and two strings are not checked, but must be read to reach the layer count,
    // their lengths being variable.
    in.Varint();
    in.Varint();
    in.String();
    in.String();
    const uint64_t layerCount = in.Varint();
    for (uint64_t i = 0; i < layerCount; ++i)
        layers.push_back(in.String());
    std::map<uint64_t, TPlainRecord> records;
    // No record count is read: records follow each other up to the last byte.
    while (!in.AtEnd())
    {
        const uint64_t id = in.Varint();
        TPlainRecord record;
        record.layer = in.String();
        record.type = in.Varint();
        record.attribute = in.Varint();
        record.text = in.String();
        const uint64_t contours = in.Varint();
        for (uint64_t c = 0; c < contours; ++c)
        {
            auto& points = record.contours.emplace_back();
            const uint64_t n = in.Varint();
            // An empty contour has no flags field; reading one would take the next contour's or
            // record's bytes.
            if (!n)
                continue;
            const uint64_t flags = in.Varint();
            // Points are stored as differences from the one before, starting again from zero in
            // each contour: (100, 50) then (-3, 2) gives (100, 50) and (97, 52).
            int64_t x = 0, y = 0;
            for (uint64_t i = 0; i < n; ++i)
            {
                // With this flag an extra number precedes each point; it is skipped to keep the
                // coordinates aligned.
                if (flags & 2)
                    in.Varint();
                x += in.Signed();
                y += in.Signed();
                points.emplace_back(x, y);
            }
        }
        EXPECT_NE(record.type, 3u) << "no arrays expected";
        // A repeated id would keep its first record only, and the caller's comparison of counts
        // would then fail.
        records.emplace(id, std::move(record));
    }
    return records;
}

TEST(SerializedMonaco, CompiledObjects_SurviveSavingAndLoadingInUtm)
{
    const std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    if (!std::filesystem::exists(osm))
        GTEST_SKIP() << osm << " is not available";
    TStandardOsmImport imported(osm);
    std::unique_ptr<CLayerBuilder> builder;
    const std::string mapPath = WriteBuilderMap(*imported.database, imported.strings, "serialized.qvf1", builder);
    CFileInputStream stream(mapPath, 65536, 32);
    CType1MapDataBase map(stream, 6);
    // The projection is dereferenced from here on, so the test stops if there is none.
    ASSERT_TRUE(map.Projection());

    // Every object of the map, in a memory database of the map's projection.
    std::unique_ptr<CMemoryMapDataBase> source = NewMemoryDataBase(map.Projection()->ProjectionString().ToUtf8().c_str());
    std::map<uint64_t, std::unique_ptr<CMapObject>> originals;
    for (size_t i = 0; i < map.LayerCount(); ++i)
        for (std::unique_ptr<CMapObject>& object : Search(map, *map.LayerName(i), TRect()))
        {
            ASSERT_NE(object->Type(), KMapObjectArray);
            uint64_t id = object->Id();
            // Inserted before the move below, while object still owns what is passed here.
            source->InsertObject(object->Type(), object->Layer(), *object, object->StringAttributes(),
                                 object->IntegerAttribute(), id, false);
            originals.emplace(id, std::move(object));
        }
    // Keeps the loops below from passing on an empty or nearly empty map.
    ASSERT_GT(originals.size(), 1000u);
    ASSERT_EQ(source->ObjectCount(), originals.size());

    const std::string qvfs = mapPath + ".qvfs";
    source->Save(CString(qvfs.c_str()), KMapDataSerialized);
    std::ifstream file(qvfs, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    // The file, read by hand: every object with its fields, points in degrees x 2^22.
    std::vector<std::string> layers;
    const std::map<uint64_t, TPlainRecord> records = ParseSerialized(bytes, layers);
    EXPECT_EQ(layers.size(), map.LayerCount());
    // With equal counts and unique ids, finding each record's id among the originals proves that
    // none is missing.
    ASSERT_EQ(records.size(), originals.size());
    const CProjection& mercator = *map.Projection();
    const double scale = std::ldexp(1.0, 22);
    for (const auto& [id, record] : records)
    {
        ASSERT_TRUE(originals.count(id)) << id;
        const CMapObject& original = *originals.at(id);
        ASSERT_EQ(record.layer, original.Layer().ToUtf8());
        ASSERT_EQ(record.type, uint64_t(original.Type()));
        ASSERT_EQ(record.attribute, 2 * uint64_t(original.IntegerAttribute()));
        ASSERT_EQ(record.text, original.StringAttributes().ToUtf8());
        ASSERT_EQ(record.contours.size(), original.ContourCount());
        for (size_t c = 0; c < record.contours.size(); ++c)
        {
            const TContour contour = original.ContourAt(c);
            ASSERT_EQ(record.contours[c].size(), contour.PointCount());
            for (size_t i = 0; i < contour.PointCount(); ++i)
            {
                const TPointFP degrees = mercator.MapPointToDegrees(TPointFP(contour.PointAt(i)));
                // Rounding to a whole unit moves a value by at most 0.5; the rest allows for
                // floating-point error. Longitude 7.42 scales to 31121735.68 and is stored as
                // 31121736, 0.32 away.
                ASSERT_NEAR(double(record.contours[c][i].first), degrees.x * scale, 0.5 + 1e-6);
                ASSERT_NEAR(double(record.contours[c][i].second), degrees.y * scale, 0.5 + 1e-6);
            }
        }
    }

    // Loaded into UTM zone 32: the same objects, each point within 2^-22 degree (plus the
    // rounding to the database's 1/32 metre).
    std::unique_ptr<CMemoryMapDataBase> utm = NewMemoryDataBase("+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs");
    // The same bytes that were checked by hand, so both halves of the test judge one file.
    TMemoryInputStream in(bytes.data(), int64_t(bytes.size()));
    utm->Load(in, KMapDataSerialized);
    // About 2.4e-7 degree for the file's step plus 1.4e-7 for half of 1/32 metre, at roughly
    // 111000 metres to a degree.
    const double tolerance = std::ldexp(1.0, -22) + 0.5 / 32 / 111000;
    size_t compared = 0;
    // Walks the loaded objects, so one that was dropped is not reported here but only lowers the
    // count checked afterwards.
    for (const auto& [id, object] : utm->Store()->objects)
    {
        ASSERT_TRUE(originals.count(id)) << id;
        const CMapObject& original = *originals.at(id);
        ASSERT_EQ(object->Layer(), original.Layer());
        ASSERT_EQ(object->IntegerAttribute(), original.IntegerAttribute());
        ASSERT_EQ(object->StringAttributes(), original.StringAttributes());
        ASSERT_EQ(object->ContourCount(), original.ContourCount());
        for (size_t c = 0; c < object->ContourCount(); ++c)
        {
            const TContour read = object->ContourAt(c), written = original.ContourAt(c);
            ASSERT_EQ(read.PointCount(), written.PointCount());
            for (size_t i = 0; i < read.PointCount(); ++i)
            {
                // Map units of the two projections cannot be compared directly; each point goes
                // back to degrees through its own database's projection.
                const TPointFP a = utm->Projection()->MapPointToDegrees(TPointFP(read.PointAt(i)));
                const TPointFP b = mercator.MapPointToDegrees(TPointFP(written.PointAt(i)));
                ASSERT_NEAR(a.x, b.x, tolerance);
                ASSERT_NEAR(a.y, b.y, tolerance);
            }
        }
        ++compared;
    }
    // Loading drops only objects that duplicate another (nearly the same rectangle, the same
    // integer attribute and label).
    EXPECT_GE(compared, originals.size() * 99 / 100);
    std::cout << "objects " << originals.size() << ", loaded " << compared << ", file " << bytes.size()
              << " bytes, map " << std::filesystem::file_size(mapPath) << " bytes\n";

    // A compiled map cannot take GPX.
    const std::string gpx = R"(<gpx><wpt lat="43.73" lon="7.42"/></gpx>)";
    TMemoryInputStream gpxStream(gpx.data(), int64_t(gpx.size()));
    // The specific result 56 is required, so a failure of another kind does not pass.
    EXPECT_EQ(CatchResult([&] { map.LoadGpx(gpxStream); }), 56u);

    std::filesystem::remove(qvfs);
    std::filesystem::remove(mapPath);
}

} // namespace
} // namespace Galdrimon
