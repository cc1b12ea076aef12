// Image array objects: their outline and kind, the pixel size that sets their sample
// interval, their projection into map units (rows from the top, cells outside the footprint
// cleared) and copies.
#include "ImageTestSupport.h"

#include "import/ImageArrayMapObject.h"
#include "geometry/Projection.h"
#include "import/ImageGeoreference.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Galdrimon;
using namespace Galdrimon::ImageTest;

namespace
{

const char KLongLat[] = "+proj=longlat +datum=WGS84 +no_defs";

// An image of width x height pixels of `pixel` degrees whose top-left corner is at
// (west, north), with the given rows of palette indices.
std::unique_ptr<CImageArrayMapObject> Image(int32_t width, int32_t height, double pixel, double west, double north,
                                            std::vector<uint8_t> data, uint8_t unitShift = 0)
{
    const TTransform transform(pixel, 0, 0, -pixel, west, north);
    const TRect footprint(
        TRectFP(west * KDegree, (north - height * pixel) * KDegree, (west + width * pixel) * KDegree, north * KDegree));
    return std::make_unique<CImageArrayMapObject>(
        MakeLayerName("image"), footprint, 1, width, height, std::move(data), 0,
        MakePixelProjection(KDefaultWebMercatorParameters, KLongLat, transform, unitShift, ""));
}

} // namespace

TEST(ImageArrayMapObject, OutlineAndKind)
{
    const TRect extent(10, 20, 30, 40);
    CArrayMapObject samples(MakeLayerName("a"), extent, 1, 1, 2, 2, std::vector<uint8_t>(4), -1, 0);
    CImageArrayMapObject image(MakeLayerName("a"), extent, 1, 2, 2, std::vector<uint8_t>(4), 3, nullptr);
    EXPECT_EQ(samples.SourceData().format, KArrayFormatSamples);
    EXPECT_EQ(image.SourceData().format, KArrayFormatPalette);
    ASSERT_EQ(image.ContourCount(), 1u);
    const TContour contour = image.ContourAt(0);
    ASSERT_EQ(contour.PointCount(), 4u);
    EXPECT_TRUE(contour.IsClosed());
    const TPoint corners[] = {{10, 20}, {30, 20}, {30, 40}, {10, 40}};
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(TPoint(contour.PointAt(i)), corners[i]) << i;
    EXPECT_EQ(image.Type(), KMapObjectArray);
    EXPECT_EQ(image.SamplesPerCell(), 1);
    EXPECT_EQ(image.FillValue(), 0);
}

TEST(ImageArrayMapObject, PixelSizeAtTheCentre)
{
    // One column: the pixel size is measured between (0, h / 2) and (1, h / 2).
    const auto narrow = Image(1, 4, 0.001, 0, 0.002, std::vector<uint8_t>(4, 1));
    const TPoint2<double> a = narrow->PixelProjection()->DegreesToMapPoint({0, 2});
    const TPoint2<double> b = narrow->PixelProjection()->DegreesToMapPoint({1, 2});
    EXPECT_EQ(narrow->PixelSizeMetres(), int32_t(std::round(std::hypot(b.x - a.x, b.y - a.y))));
    EXPECT_EQ(narrow->PixelSizeMetres(), 111);
    // Pixels of about a centimetre, in map units of 1/32 metre, give the interval 1.
    const auto tiny = Image(2, 2, 1e-7, 0, 0, std::vector<uint8_t>(4, 1), 5);
    EXPECT_EQ(tiny->PixelSizeMetres(), 1);
}

TEST(ImageArrayMapObject, ProjectionPlacesRowsFromTheTop)
{
    // Two columns and four rows over longitude 0 to 1 and latitude 0 to 2: the top two rows
    // (north) are 1, the bottom two 2.
    auto image = Image(2, 4, 0.5, 0, 2, {1, 1, 1, 1, 2, 2, 2, 2});
    const TRect footprint = image->SourceData().rect;
    image->Project(Mercator(), 0);
    ASSERT_FALSE(image->Levels().empty());
    EXPECT_EQ(image->SourceData().rect, footprint);
    const TArrayData& level = image->CurrentLevel();
    EXPECT_EQ(level.format, KArrayFormatPalette);
    const double cellWidth = (double(level.rect.maxX) - level.rect.minX) / level.width;
    const double cellHeight = (double(level.rect.maxY) - level.rect.minY) / level.height;
    int north = 0, south = 0;
    for (int32_t j = 0; j < level.height; j++)
        for (int32_t k = 0; k < level.width; k++)
        {
            const uint8_t value = level.data[size_t(j) * size_t(level.width) + size_t(k)];
            const TPoint2<double> degrees =
                Mercator().MapPointToDegrees({level.rect.minX + k * cellWidth, level.rect.minY + j * cellHeight});
            SCOPED_TRACE(testing::Message() << degrees.x << "," << degrees.y);
            if (degrees.x < -1e-6 || degrees.x > 1 + 1e-6 || degrees.y < -1e-6 || degrees.y > 2 + 1e-6)
            {
                EXPECT_EQ(value, 0);
            }
            else if (value != 0 && std::fabs(degrees.y - 1) > 0.3)
            {
                EXPECT_EQ(value, degrees.y > 1 ? 1 : 2);
            }
            north += value == 1;
            south += value == 2;
        }
    EXPECT_GT(north, 0);
    EXPECT_GT(south, 0);

    // A copy holds the current level only and shares the pixel projection.
    TResult result;
    std::unique_ptr<CMapObject> copy = image->Copy(result);
    const auto& imageCopy = dynamic_cast<const CImageArrayMapObject&>(*copy);
    EXPECT_TRUE(imageCopy.Levels().empty());
    EXPECT_EQ(imageCopy.SourceData().data, level.data);
    EXPECT_EQ(imageCopy.SourceData().rect, level.rect);
    EXPECT_EQ(imageCopy.PixelProjection(), image->PixelProjection());
}

TEST(ImageArrayMapObject, FootprintClearsCellsBeyondTheImage)
{
    // A rotated image whose footprint covers only part of it (the image reaches to 1.8
    // degrees east): no sample is left beyond the footprint.
    const TTransform transform(0.3, 0.3, 0.3, -0.3, 0, 1);
    const TRect footprint(0, 0, int32_t(0.6 * KDegree), KDegree);
    CImageArrayMapObject image(MakeLayerName("image"), footprint, 1, 3, 3, std::vector<uint8_t>(9, 5), 0,
                               MakePixelProjection(KDefaultWebMercatorParameters, KLongLat, transform, 0, ""));
    image.Project(Mercator(), 0);
    const TArrayData& level = image.CurrentLevel();
    const TRect mapFootprint = Mercator().FixedDegreesRectToMapRect(footprint);
    const double cellWidth = (double(level.rect.maxX) - level.rect.minX) / level.width;
    const double cellHeight = (double(level.rect.maxY) - level.rect.minY) / level.height;
    int kept = 0;
    for (int32_t j = 0; j < level.height; j++)
        for (int32_t k = 0; k < level.width; k++)
            if (level.data[size_t(j) * size_t(level.width) + size_t(k)] != 0)
            {
                kept++;
                const double x = level.rect.minX + (k + 0.5) * cellWidth, y = level.rect.minY + (j + 0.5) * cellHeight;
                EXPECT_GE(x, mapFootprint.minX - cellWidth);
                EXPECT_LE(x, mapFootprint.maxX + cellWidth);
                EXPECT_GE(y, mapFootprint.minY - cellHeight);
                EXPECT_LE(y, mapFootprint.maxY + cellHeight);
            }
    EXPECT_GT(kept, 0);
}
