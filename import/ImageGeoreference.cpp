/*
 * Works out where an image lies on the earth and builds the projection that takes its pixels to
 * the map. The coordinate system comes from a .prj file beside the image or from an EPSG code, and
 * the six numbers of a world file give the transform from pixels to that system. From these follow
 * the world rectangle, the extent in degree units, the limits to cut to and the pixel projection,
 * which PixelClipPath runs backwards. Several functions have no value to return after Logger.Error
 * and rely on it not coming back.
 */
#include "import/ImageGeoreference.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "geometry/EpsgTable.h"
#include "geometry/PrjFile.h"
#include "geometry/Projection.h"
#include "import/ProjectionLatitudeLimit.h"
#include "mapdata/ContourMapObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Galdrimon
{

namespace
{

constexpr int32_t KDegree = 1 << 21;

} // namespace

// A dot counts as the start of an extension only after the last separator: "maps/tile.png" gives
// "maps/tile", while "maps.d/tile" is returned unchanged.
std::string ImageBaseName(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    const size_t separator = fileName.find_last_of("/\\:");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return fileName;
    return fileName.substr(0, dot);
}

bool ReadPrjParameters(const std::string& baseName, std::string& parameters, uint32_t& code)
{
    code = 0;
    std::unique_ptr<CPrjFile> prj;
    for (const char* extension : {".prj", ".PRJ"})
        try
        {
            prj = std::make_unique<CPrjFile>(baseName + extension);
            break;
        }
        catch (const TResult& result)
        {
            code = result.Code();
        }
    if (!prj)
        return false;
    try
    {
        parameters = prj->GetProj4();
    }
    catch (const TResult& result)
    {
        code = result.Code();
        return false;
    }
    return true;
}

std::string EpsgParameters(uint32_t epsgCode)
{
    const std::optional<std::string> definition = FindEpsgDefinition(epsgCode);
    if (!definition)
        Logger.Error("%d is an unknown EPSG code", int(epsgCode));
    return *definition;
}

// The extension list must end with a null pointer. The first file that opens wins and the caller
// has to close it; openedName is left untouched when none opens.
std::FILE* OpenWorldFile(const std::string& baseName, const char* const* extensions, std::string* openedName)
{
    for (; *extensions; extensions++)
    {
        const std::string name = baseName + *extensions;
        if (std::FILE* file = std::fopen(name.c_str(), "rb"))
        {
            if (openedName)
                *openedName = name;
            return file;
        }
    }
    return nullptr;
}

// Takes over the open file and closes it on the error paths as well as at the end. Each value is
// the number at the start of its line; text after it is ignored, but a blank line is an error and
// does not count as a skipped line.
void ReadWorldValues(std::FILE* file, const std::string& fileName, double values[6])
{
    for (int i = 0; i < 6; i++)
    {
        char line[64];
        if (std::feof(file) || !std::fgets(line, sizeof line, file))
        {
            std::fclose(file);
            Logger.Error("only %d parameters in the world file; 6 are needed", i);
        }
        // The rest of a longer line is no further value.
        if (!std::strchr(line, '\n') && !std::feof(file))
            for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file))
            {
            }
        char* end = line;
        values[i] = std::strtod(line, &end);
        if (end == line)
        {
            // A line without a number would otherwise be read as 0.
            std::fclose(file);
            Logger.Error(TResult(KErrorCorrupt), "value %d of the world file '%s' is not a number", i + 1,
                         fileName.c_str());
        }
        // strtod accepts "inf" and "nan" as numbers, so the test for a missing number does not
        // catch them.
        if (!std::isfinite(values[i]))
        {
            std::fclose(file);
            Logger.Error(TResult(KErrorCorrupt), "value %d of the world file '%s' is not a finite number", i + 1,
                         fileName.c_str());
        }
    }
    std::fclose(file);
    // The first four values map a pixel's sides: when they span no area the image cannot be
    // placed, which the projection would report only as a transform without an inverse.
    if (values[0] * values[3] - values[1] * values[2] == 0)
        Logger.Error(TResult(KErrorCorrupt), "the world file '%s' gives pixels that cover no area", fileName.c_str());
}

// The values keep the order of the file: the x and y change for one pixel across, the same for one
// pixel down, then the offset. With 10, 0, 0, -10, 5000, 8000, pixel (3, 2) goes to (5030, 7980).
TTransform WorldTransform(const double v[6])
{
    return TTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// The four corners are needed because a transform may rotate or flip the image, so no single
// corner is known to be the minimum. With the values 10, 0, 0, -10, 5000, 8000, an image of 100 x
// 50 pixels gives x from 5000 to 6000 and y from 7500 to 8000. The infinite start values are
// replaced by the first corner.
TRectFP WorldRect(const TTransform& transform, double x0, double y0, double x1, double y1)
{
    TRectFP rect(INFINITY, INFINITY, -INFINITY, -INFINITY);
    for (TPoint2<double> p :
         {TPoint2<double>(x0, y0), TPoint2<double>(x1, y0), TPoint2<double>(x1, y1), TPoint2<double>(x0, y1)})
    {
        transform.TransformPointDouble(p);
        rect.minX = std::min(rect.minX, p.x);
        rect.minY = std::min(rect.minY, p.y);
        rect.maxX = std::max(rect.maxX, p.x);
        rect.maxY = std::max(rect.maxY, p.y);
    }
    return rect;
}

std::unique_ptr<CProjection> MakeImageProjection(const std::string& imageParameters)
{
    try
    {
        // Degree shift 5 refines the 1/65536 degree unit to 2^-21 degree, and unit shift 0 leaves
        // map units at whole units. ImageExtent depends on both.
        return CreateProjection(TCoordPrecision{5, 0}, CString(imageParameters));
    }
    catch (const TResult& result)
    {
        Logger.Error(result, "failed to create Proj4 projection to '%s", imageParameters.c_str());
    }
}

TRect ImageExtent(const CProjection& imageProjection, const TRectFP& worldRect)
{
    // World coordinates of a latitude and longitude system are degrees already and need only
    // scaling: 10.5 degrees become 22020096. Other systems go through the inverse projection.
    if (imageProjection.IsLatLong())
        return TRect(TRectFP(worldRect.minX * KDegree, worldRect.minY * KDegree, worldRect.maxX * KDegree,
                             worldRect.maxY * KDegree));
    return imageProjection.MapRectToFixedDegreesRect(TRect(worldRect));
}

// The parameter text wins over the projection object, which is consulted only when the text is
// empty and may otherwise be null.
std::string MapProjectionText(const std::string& projParameters, const CProjection* mapProjection)
{
    if (!projParameters.empty())
        return projParameters;
    if (mapProjection)
        return mapProjection->ProjectionString().ToUtf8();
    Logger.Error("a projection is needed to create an image object; no projection found; try using proj4 parameters on "
                 "the command line");
}

TRect ImageExtentLimits(const TRect& requested, const TRect& imageExtent, const std::string& mapProjectionText)
{
    const int32_t mercator = ProjectionLatitudeLimit(mapProjectionText);
    // A latitude limit of 0 means that the projection text sets none, and 89 degrees is used to
    // stay clear of the poles.
    const int32_t latitude = mercator ? mercator : 89 * KDegree;
    const TRect limit(-180 * KDegree, -latitude, 180 * KDegree, latitude);
    if (requested.IsEmpty() || requested.IsUnbounded())
    {
        // Without a request the image is cut only if it passes the limits. An image reaching 90
        // degrees north gets the limit rectangle; one that stays inside gets the unbounded
        // rectangle, so the caller has nothing to cut.
        if (imageExtent.minX < limit.minX || imageExtent.minY < limit.minY || imageExtent.maxX > limit.maxX ||
            imageExtent.maxY > limit.maxY)
            return limit;
        return TRect::Unbounded();
    }
    TRect extent = requested;
    extent.Intersection(limit);
    return extent;
}

std::shared_ptr<CProjection> MakePixelProjection(const std::string& mapProjectionText,
                                                 const std::string& imageParameters, const TTransform& transform,
                                                 uint8_t unitShift, const std::string& projParameters)
{
    try
    {
        const CString geodetic(imageParameters);
        // Degree shift 0 makes the input unit 1/65536 pixel, since pixel positions stand where
        // degrees would. The unit shift must be that of the map projection so that images and
        // other objects share map units.
        return std::make_shared<CProjection>(CString(mapProjectionText), &geodetic, &transform,
                                             TCoordPrecision{0, unitShift});
    }
    catch (const TResult& result)
    {
        Logger.Error(result, "failed to create Proj4 projection from '%s' to '%s", imageParameters.c_str(),
                     projParameters.c_str());
    }
}

std::unique_ptr<COnCurveMapObject> PixelClipPath(const COnCurveMapObject& mapPath, const CProjection& pixelProjection)
{
    auto path = std::make_unique<COnCurveMapObject>(mapPath.LayerName(), KMapObjectPolygon);
    for (const COnCurveContour& contour : mapPath.Contours())
    {
        COnCurveContour& target = path->AppendContour();
        target.SetClosed(contour.IsClosed());
        for (const TPoint& p : contour.Points())
        {
            // What the projection calls degrees are pixel positions here. They are scaled to the
            // 1/64 pixel in which the array is clipped, so pixel 12.5 becomes 800. Only the given
            // points are converted, so the path must be dense enough beforehand for its edges to
            // follow the curve.
            const TPoint2<double> pixel = pixelProjection.MapPointToDegrees(TPoint2<double>(p.x, p.y));
            target.Points().push_back(TPoint(RoundToInt32(pixel.x * 64), RoundToInt32(pixel.y * 64)));
        }
    }
    return path;
}

} // namespace Galdrimon
