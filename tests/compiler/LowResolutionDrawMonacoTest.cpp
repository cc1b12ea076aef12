// The low-resolution copies of the layers on a real map: the Monaco extract compiled with and
// without them and drawn with the test style.
#include "SkelborMonaco.h"
#include "SkelborRun.h"
#include "TestMapStyle.h"

#include "draw/Engine.h"
#include "draw/Map.h"
#include "geometry/Projection.h"
#include "graphics/Bitmap.h"
#include "graphics/ColorGraphicsContext.h"
#include "mapdata/Geometry.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace Galdrimon
{
namespace
{

// A folder of its own in the temporary folder, removed with everything in it.
struct TRunFolder
{
    std::string path = SkelborRun::MakeFolder();
    ~TRunFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The drawing of a compiled map, 512 x 384 pixels about the centre of the extract's bounds
// at a scale, with the default points per pixel.
struct TDrawing
{
    std::vector<uint8_t> pixels;
    // Metres of the projected plane per pixel.
    double metresPerPixel = 0;
};

TDrawing Draw(const std::string& path, double scale)
{
    const int32_t width = 512, height = 384;
    auto engine = CEngine::CreateShared();
    engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
    std::shared_ptr<CMapDataBase> database = engine->OpenMapDataBase(CString(path));
    TDrawing drawing;
    {
        CMap map(engine, {database}, width, height);
        Test::UseTestMapStyle(map, false); // copies of objects are compared; labels need fonts
        map.ViewGeometry(TGeometry(TRectFP{7.409205, 43.72335, 7.448637, 43.75169}, KCoordTypeDegrees), 0, 0, false);
        map.SetScaleDenominator(scale);
        C32BitColorBitmapGraphicsContext target(CEngine::DrawingResources(engine), width, height);
        CMapDrawParam param;
        map.Draw(target, &param);
        for (int32_t y = 0; y < height; y++)
        {
            const uint8_t* row = target.Bitmap()->Row(y);
            drawing.pixels.insert(drawing.pixels.end(), row, row + size_t(width) * 4);
        }
        double x0 = 0, y0 = 0, x1 = 100, y1 = 0;
        map.ConvertPoint(x0, y0, KCoordTypeDisplay, KCoordTypeMap);
        map.ConvertPoint(x1, y1, KCoordTypeDisplay, KCoordTypeMap);
        drawing.metresPerPixel =
            std::hypot(x1 - x0, y1 - y0) / 100 / std::ldexp(1.0, database->Projection()->UnitShift());
    }
    database.reset();
    return drawing;
}

// A low-resolution copy of r metres is drawn only when a pixel covers at least r metres of
// the projected plane. From 1:11,300 to 1:300,000 a pixel of this view covers 2 to 53 metres,
// below the finest copy (64 metres), so the default map (copies at 64 to 4,096 metres) draws
// exactly what the map without copies draws; at 1:400,000 (71 metres) the 64-metre copy is
// drawn. When the copies were chosen by map units per pixel (1/32 metre each) instead, the
// 64-metre copy stood in for roads, woods and water from about 1:11,300 outward.
TEST(LowResolutionDrawMonaco, CopiesDrawnFromTheirResolutionOn)
{
    const std::string osm = Galdrimon::Test::MonacoOsmFile();
    if (!std::filesystem::exists(osm))
        GTEST_SKIP() << "the Monaco extract is not available: " << osm;
    TRunFolder folder;
    for (const char* arguments : {"-route=no -textindex=no", "-route=no -textindex=no -lowreslayers=no"})
    {
        const std::string output = std::strstr(arguments, "lowreslayers") ? "full.qvf1" : "default.qvf1";
        const SkelborRun::TRun run =
            SkelborRun::RunSkelbor(folder.path, std::string(arguments) + " '" + osm + "' " + output);
        ASSERT_EQ(run.status, 0) << run.log;
    }

    struct TCase
    {
        double scale;
        bool copyDrawn;
    };
    const TCase cases[] = {{11300, false}, {20000, false}, {40000, false}, {300000, false}, {400000, true}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "1:" << c.scale);
        const TDrawing withCopies = Draw(folder.path + "/default.qvf1", c.scale);
        const TDrawing full = Draw(folder.path + "/full.qvf1", c.scale);
        ASSERT_EQ(withCopies.metresPerPixel >= 64, c.copyDrawn) << withCopies.metresPerPixel << " m per pixel";
        ASSERT_EQ(withCopies.pixels.size(), full.pixels.size());
        size_t differing = 0;
        for (size_t i = 0; i < full.pixels.size(); i += 4)
            if (std::memcmp(&withCopies.pixels[i], &full.pixels[i], 4) != 0)
                differing++;
        if (c.copyDrawn)
            EXPECT_GT(differing, 0u) << "the 64-metre copy was not drawn";
        else
            EXPECT_EQ(differing, 0u) << "of " << full.pixels.size() / 4 << " pixels at " << withCopies.metresPerPixel
                                     << " m per pixel";
    }
}

} // namespace
} // namespace Galdrimon
