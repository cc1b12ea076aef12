/*
 * Turns an image and its world file into one map object and hands it out to layer queries. The
 * constructor does the reading in a fixed order: coordinate system, world transform, size check,
 * decoding to 8 bits, extent, then the pixel projection and the object, which is cut when it
 * reaches beyond the wanted extent. It can return early with no object stored, and queries then
 * find nothing. CImageContext walks the stored objects and gives them away or copies them, by the
 * flag it took from the database when it was made.
 */
#include "import/ImageDataBase.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "graphics/Bitmap.h"
#include "graphics/Palette.h"
#include "import/ImageArrayMapObject.h"
#include "import/ImageGeoreference.h"
#include "import/OpenFileInputStream.h"

#include <algorithm>
#include <cstdio>

namespace Galdrimon
{

namespace
{

// Pixel positions are held in 1/65536 pixel in 32 bits by the pixel projection.
constexpr int32_t KMaxImageSide = 32767;

} // namespace

// The index is the list's size before the append: with three palettes listed, the new one gets 3.
// Palettes are not compared, so adding the same one twice takes two entries.
int32_t AddImagePalette(std::vector<std::shared_ptr<CPalette>>* palettes, const std::shared_ptr<CPalette>& palette)
{
    if (!palette || !palettes)
        return -1;
    palettes->push_back(palette);
    return int32_t(palettes->size() - 1);
}

CImageDataBase::CImageDataBase(const std::string& fileName, const TImageImportSettings& settings)
{
    const std::string baseName = ImageBaseName(fileName);

    // The image's coordinate system.
    std::string imageParameters;
    uint32_t code = 0;
    if (!ReadPrjParameters(baseName, imageParameters, code))
    {
        // The code is that of the last attempt that failed. A missing or unusable .prj file falls
        // back to the settings, but an EPSG code that is not in the table ends the program inside
        // EpsgParameters.
        Logger.Warning(TResult(code), "cannot create proj4 parameters from file '%s'; assuming EPSG %d",
                       (baseName + ".prj").c_str(), int(settings.epsgCode));
        imageParameters = EpsgParameters(settings.epsgCode);
    }
    Logger.Info("file '%s' uses these proj4 parameters: '%s'", fileName.c_str(), imageParameters.c_str());

    // The world file.
    static const char* const KWorldExtensions[] = {".wld", ".pgw", ".pngw", ".WLD", ".PGW", ".PNGW", nullptr};
    std::string worldName;
    std::FILE* world = OpenWorldFile(baseName, KWorldExtensions, &worldName);
    if (!world)
        Logger.Error("cannot find a world file for file '%s'\n\twith extension wld, pgw or pngw", fileName.c_str());
    double values[6];
    // ReadWorldValues closes the file, so the handle must not be used after this call.
    ReadWorldValues(world, worldName, values);
    const TTransform transform = WorldTransform(values);

    // The image, as 8-bit pixels. Its size is checked on the header, before the pixels are
    // decoded.
    auto refuseSize = [&](int64_t width, int64_t height)
    {
        if (width > KMaxImageSide || height > KMaxImageSide)
            Logger.Error(TResult(KErrorUnimplemented),
                         "the image '%s' is %lld x %lld pixels; at most %d x %d can be placed", fileName.c_str(),
                         (long long)width, (long long)height, int(KMaxImageSide), int(KMaxImageSide));
    };
    CBitmap bitmap;
    {
        std::unique_ptr<CFileInputStream> stream = OpenFileInputStream(fileName);
        uint32_t width = 0, height = 0;
        CBitmap::ReadImageSize(*stream, width, height);
        refuseSize(width, height);
        // Reading the size has moved the stream on, and the decoder needs the image from its first
        // byte.
        stream->Seek(0);
        bitmap = CBitmap::ReadFromStream(*stream);
    }
    if (bitmap.BitsPerPixel() != 8)
        bitmap = bitmap.Palettize();
    // The depth is tested again because Palettize may not have reached 8 bits. Returning here
    // leaves the database without an extent, a layer or an object.
    if (bitmap.BitsPerPixel() != 8 || bitmap.IsEmpty())
    {
        Logger.Warning(TResult(KErrorUnimplemented),
                       "the image '%s' (%d bits a pixel) cannot be brought to 8 bits a pixel; it is left out",
                       fileName.c_str(), int(bitmap.BitsPerPixel()));
        return;
    }
    refuseSize(bitmap.Width(), bitmap.Height());

    const std::unique_ptr<CProjection> imageProjection = MakeImageProjection(imageParameters);
    const TRectFP worldRect = WorldRect(transform, 0, 0, bitmap.Width(), bitmap.Height());
    Logger.Info("world rectangle for image: %f,%f,%f,%f", worldRect.minX, worldRect.minY, worldRect.maxX,
                worldRect.maxY);
    SetPointFormat(7);
    SetAxisFlags(true, true);
    const TRect imageExtent = ImageExtent(*imageProjection, worldRect);
    Logger.Info("extent for image: %d,%d,%d,%d", int(imageExtent.minX), int(imageExtent.minY), int(imageExtent.maxX),
                int(imageExtent.maxY));
    SetExtent(imageExtent);

    const std::string mapText = MapProjectionText(settings.projParameters, settings.mapProjection);
    const TRect requested = ImageExtentLimits(settings.requestedExtent, imageExtent, mapText);
    // This return comes before the palette is appended and the layer added, so an image outside
    // the wanted area takes up no palette index. Its extent stays set.
    if (!requested.Intersects(imageExtent))
        return;

    const uint8_t unitShift = settings.mapProjection ? settings.mapProjection->UnitShift() : 0;
    std::shared_ptr<CProjection> pixelProjection =
        MakePixelProjection(mapText, imageParameters, transform, unitShift, settings.projParameters);
    const int32_t palette = AddImagePalette(settings.palettes, bitmap.Palette());

    DataSetName() = CString("raster image data");
    AddLayer(settings.layer.IsEmpty() ? CString("image") : settings.layer);

    // The pixels, rows from the top, without any padding at the ends of the rows.
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    // One byte a pixel; the factors are widened before multiplying so that the product is not
    // formed in 32 bits. With a width of 5, row 2 starts at byte 10, whatever the bitmap's own row
    // length is.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; y++)
        std::copy_n(bitmap.Row(y), width, pixels.begin() + ptrdiff_t(size_t(y) * size_t(width)));
    // The pixels are held twice at this point, so the bitmap is given up. Its width, height and
    // palette were taken out beforehand because the object below needs them.
    bitmap = CBitmap();
    auto object = std::make_unique<CImageArrayMapObject>(LayerName(0), imageExtent, 1, width, height, std::move(pixels),
                                                         palette, pixelProjection);

    const bool beyond =
        HasLimits(requested) && (imageExtent.minX < requested.minX || imageExtent.minY < requested.minY ||
                                 imageExtent.maxX > requested.maxX || imageExtent.maxY > requested.maxY);
    if (beyond)
    {
        if (!settings.mapProjection)
            Logger.Error("a projection is needed to create an image object; no projection found; try using proj4 "
                         "parameters on the command line");
        const std::unique_ptr<COnCurveMapObject> mapPath = ProjectedRectPolygon(requested, *settings.mapProjection);
        // A rectangle in degrees is in general no rectangle in pixels, so the request goes to map
        // units and back through the pixel projection as a polygon. This needs the projection of
        // the whole image, before the one for the cut image replaces it below.
        const std::unique_ptr<COnCurveMapObject> clipPath = PixelClipPath(*mapPath, *pixelProjection);
        TRect kept;
        ClipArrayDataToPath(object->SourceData(), 1, *clipPath, &requested, &kept, false);
        // Nothing of the image is left, so no object is stored, though the layer and the palette
        // entry remain.
        if (object->SourceData().IsEmpty())
            return;
        // Cutting moves the pixel origin to the kept corner, which the transform must make up for.
        // With kept.minX 100 and kept.minY 40, pixel (3, 5) of the cut image is first taken to
        // (103, 45) of the whole image and then to world coordinates.
        TTransform shifted(1, 0, 0, 1, kept.minX, kept.minY);
        shifted.Concat(transform);
        object->SetPixelProjection(
            MakePixelProjection(mapText, imageParameters, shifted, unitShift, settings.projParameters));
    }
    m_objects.push_back(std::move(object));
}

std::unique_ptr<CMapDataContext> CImageObjectDataBase::NewContext()
{
    return std::make_unique<CImageContext>(*this);
}

bool CImageContext::StartQuery()
{
    // Cleared first, so that NextObject returns null after a query that did not start.
    m_active = false;
    if (!StartPlainLayerQuery(m_database->Extent(), m_rect))
        return false;
    // The constructor can return before adding a layer, so the count is tested before the name is
    // looked up. Objects are served for layer 0 alone.
    if (m_database->LayerCount() == 0 || m_database->LayerIndex(*Query().layer) != 0)
        return false;
    m_next = 0;
    m_active = true;
    return !m_database->m_objects.empty();
}

std::unique_ptr<CMapObject> CImageContext::NextObject()
{
    if (!m_active)
        return nullptr;
    auto& objects = m_database->m_objects;
    while (m_next < objects.size())
    {
        // The position moves on before the tests, so a skipped slot is not visited again in this
        // query. A slot is null once its object has been given away without copying.
        std::unique_ptr<CMapObject>& slot = objects[m_next++];
        if (!slot || !slot->Bounds().Intersects(m_rect))
            continue;
        return HandOutObject(slot, m_copy);
    }
    return nullptr;
}

std::unique_ptr<CMapDataBase> CImageFileAccessor::Open(CFileInputStream&)
{
    throw TResult(KErrorUnimplemented);
}

TImageImportSettings CImageFileAccessor::Settings(const MString& layer, const std::string& projParameters,
                                                  const CProjection* mapProjection, const TRect& requestedExtent,
                                                  uint32_t epsgCode) const
{
    TImageImportSettings settings;
    settings.layer = layer;
    settings.projParameters = projParameters;
    settings.mapProjection = mapProjection;
    settings.requestedExtent = requestedExtent;
    settings.epsgCode = epsgCode;
    // The list is shared by pointer and must outlive the import. Palette indexes therefore run on
    // across the images read through one accessor.
    settings.palettes = m_palettes;
    return settings;
}

std::unique_ptr<CImageDataBase> CImageAccessor::CreateImageDataBase(const std::string& fileName, const MString& layer,
                                                                    const std::string& projParameters,
                                                                    const CProjection* mapProjection,
                                                                    const TRect& requestedExtent, uint32_t epsgCode)
{
    return std::make_unique<CImageDataBase>(
        fileName, Settings(layer, projParameters, mapProjection, requestedExtent, epsgCode));
}

} // namespace Galdrimon
