// Every object of a real compiled map copied into an SQLite map database in one list insert:
// reopened, the database holds the same objects, and rectangle searches agree with a memory
// database of the same objects.
#include "SkelborMonaco.h"

#include "base/FileInputStream.h"
#include "geometry/ClipRegion.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/SqliteAccessor.h"
#include "mapdata/SqliteDataBase.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace Galdrimon
{
namespace
{

using TObjects = std::vector<std::unique_ptr<CMapObject>>;

// What must survive the copy: type, integer attribute, geometry, the label and the
// attributes with values (the database keeps no empty values and one value per key).
std::string Fingerprint(const CMapObject& object)
{
    // The text begins with "layer/type/integer/", followed by one bracket per contour. Two points
    // whose types are 0 give "[0,0:0 100,0:0 ]".
    std::string text = object.Layer().ToUtf8() + "/" + std::to_string(object.Type()) + "/" +
                       std::to_string(object.IntegerAttribute()) + "/";
    for (size_t c = 0; c < object.ContourCount(); ++c)
    {
        const TContour contour = object.ContourAt(c);
        text += "[";
        for (size_t p = 0; p < contour.PointCount(); ++p)
        {
            const TOutlinePoint point = contour.PointAt(p);
            text += std::to_string(point.x) + "," + std::to_string(point.y) + ":" + std::to_string(point.type) + " ";
        }
        text += "]";
    }
    text += "|" + object.Label().ToUtf8();
    // The map sorts by key, so the stored order of the attributes does not count. emplace keeps
    // the first value of a repeated key: a=1 followed by a=2 gives "|a=1".
    std::map<std::string, std::string> attributes;
    const TText all = object.StringAttributes();
    size_t position = 0;
    TText key;
    TText value;
    // NextAttribute moves `position` on, and the loop ends when it returns false. Attributes with
    // an empty key or value are passed over.
    while (all.NextAttribute(position, key, value))
        if (!key.IsEmpty() && !value.IsEmpty())
            attributes.emplace(key.ToUtf8(), value.ToUtf8());
    for (const auto& [k, v] : attributes)
        text += "|" + k + "=" + v;
    return text;
}

// Searches one layer and returns the sorted fingerprints, so two databases may deliver their
// objects in different orders. Duplicates stay in the list, so an object returned twice shows up
// as a difference.
std::vector<std::string> SearchFingerprints(CMapDataBase& db, const MString& layer, const TRect& rect)
{
    TLayerQuery query;
    // The query keeps a pointer to the caller's string, which therefore has to live until the
    // search is over. A temporary argument does, as it lasts to the end of the calling expression.
    query.layer = &layer;
    query.clipRegion = TClipRegion(rect);
    std::unique_ptr<CMapDataContext> context = db.NewContext();
    std::vector<std::string> found;
    // When Start returns false the result is an empty list, the same as for a search that finds
    // nothing.
    if (context->Start(query))
        while (std::unique_ptr<CMapObject> object = context->NextObject())
            found.push_back(Fingerprint(*object));
    std::sort(found.begin(), found.end());
    return found;
}

TEST(SqliteMonaco, EveryObjectCopied_ReadsBackAndSearchesAlike)
{
    const std::string map = Galdrimon::Test::CompiledMonacoMap();
    if (map.empty())
        GTEST_SKIP() << "the Monaco extract is not available";

    CFileInputStream stream(map, 65536, 32);
    CType1MapDataBase source(stream, 6);
    TObjects objects;
    std::map<std::string, std::vector<std::string>> expected;
    std::vector<CString> layers;
    for (size_t i = 0; i < source.LayerCount(); ++i)
    {
        const CString layer = *source.LayerName(i);
        layers.push_back(layer);
        source.FindInLayer(layer, TRect::Unbounded(), [&](std::unique_ptr<CMapObject> object) {
            // Array objects and empty ones are left out of both the expectation and the copy, so
            // the two lists stay comparable.
            if (object->Type() != KMapObjectArray && !object->IsEmpty())
            {
                // The fingerprint is taken before the move, which leaves `object` null. A layer
                // gets its key in `expected` with its first kept object, which is why the size of
                // `expected` can be compared with the layer count.
                expected[layer.ToUtf8()].push_back(Fingerprint(*object));
                objects.push_back(std::move(object));
            }
            return true;
        });
    }
    // Guards against a nearly empty source, with which the comparisons below would pass without
    // proving much.
    ASSERT_GT(objects.size(), 5000u);

    const std::string path = std::filesystem::path(map).parent_path() / "monaco.sqlite";
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    // With the projection of the source, the fingerprints can compare raw integer coordinates.
    param.projection = source.Projection()->ProjectionString();
    param.fileName = CString(path);
    {
        // The scope destroys the writing database before the file is opened again below, so the
        // checks see what reached the file.
        std::unique_ptr<CMapDataBase> created = CSqliteAccessor().Create(param);
        created->Writable()->InsertObjects(objects, false);
    }
    CMemoryMapDataBase memory(param);
    memory.InsertObjects(objects, false);

    CSqliteDataBase db(path);
    EXPECT_EQ(db.LayerCount(), expected.size());
    for (auto& [layer, fingerprints] : expected)
    {
        SCOPED_TRACE(layer);
        std::sort(fingerprints.begin(), fingerprints.end());
        // The default rectangle must not restrict the search here, since the expected list holds
        // each copied object of the layer.
        EXPECT_EQ(SearchFingerprints(db, CString(layer), TRect()), fingerprints);
    }

    // Rectangles of several sizes across the extent, touching edges included.
    const TRect extent = db.Extent();
    EXPECT_EQ(extent, memory.Extent());
    // The fixed seed repeats the same rectangles from run to run, so a failing rectangle number
    // can be reproduced.
    std::mt19937 random(27);
    for (int i = 0; i < 40; ++i)
    {
        // The side runs from 64 (i = 0) to 32768 (i = 9) and then starts over, so each of the ten
        // sizes is used four times.
        const int64_t size = int64_t(1) << (6 + i % 10);
        std::uniform_int_distribution<int64_t> x(extent.minX, extent.maxX);
        std::uniform_int_distribution<int64_t> y(extent.minY, extent.maxY);
        const int64_t minX = x(random);
        const int64_t minY = y(random);
        // The far edge is added in 64 bits and then clamped. A minX 100 below INT32_MAX plus 32768
        // would not fit into 32 bits.
        const TRect rect(int32_t(minX), int32_t(minY), int32_t(std::min<int64_t>(minX + size, INT32_MAX)),
                         int32_t(std::min<int64_t>(minY + size, INT32_MAX)));
        // This list also holds layers from which no object was kept; for those both searches must
        // come back empty.
        for (const CString& layer : layers)
        {
            SCOPED_TRACE(layer.ToUtf8() + " in rectangle " + std::to_string(i));
            EXPECT_EQ(SearchFingerprints(db, layer, rect), SearchFingerprints(memory, layer, rect));
        }
    }

    // A separate SQLite reader, run through Python, checks the structure of the file. The script
    // prints the first column of the first result row.
    const std::string integrity =
        "'" GALDRIMON_PYTHON "' -c \"import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('PRAGMA "
        "integrity_check').fetchone()[0])\" '" +
        path + "'";
    FILE* pipe = ::popen(integrity.c_str(), "r");
    ASSERT_TRUE(pipe);
    // Zeroed, so the comparison below still reads a terminated string when fgets delivers nothing.
    char buffer[64] = {};
    const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    ::pclose(pipe);
    EXPECT_TRUE(read);
    EXPECT_STREQ(buffer, "ok\n");
}

} // namespace
} // namespace Galdrimon
