// Georeferencing of images (PNG and TIFF importers): the image's coordinate system from a
// .prj file or an EPSG code, world files, the world transform, the image's extent in
// 2^-21 degree, the limits of the requested extent, the pixel projection and the clip path
// in pixel units.
//
// World file: six numbers, one a line: A (x change a pixel column), D (y change a pixel
// column), B (x change a pixel row), E (y change a pixel row, negative for north-up images),
// C and F (x and y of the origin). The world transform T takes a pixel position (x to the
// right, y downwards from the top-left corner) to (A x + B y + C, D x + E y + F) in the
// image's coordinate system. T is applied to pixel corner coordinates as they stand: a
// world file's C and F, which name the centre of the top-left pixel, place that pixel's
// corner there, so the image lies half a pixel right of and below the position other tools
// give it.
#pragma once

#include "geometry/Rect.h"
#include "geometry/Transform.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace Galdrimon
{

class CProjection;
class COnCurveMapObject;

// The file name without its extension: the part before the last "." that comes after the
// last '/', '\\' or ':'; a name without such a "." is taken whole.
std::string ImageBaseName(const std::string& fileName);

// The PROJ parameters of the image's coordinate system from the base name + ".prj" (else
// + ".PRJ"). False, with the failure's code in `code`, when neither can be read or
// translated.
bool ReadPrjParameters(const std::string& baseName, std::string& parameters, uint32_t& code);
// The PROJ definition of an EPSG code; an unknown code logs "%d is an unknown EPSG code" at
// error level (the program ends).
std::string EpsgParameters(uint32_t epsgCode);

// Opens the first of the base name + each extension (a null-terminated list) that opens;
// null when none does.
std::FILE* OpenWorldFile(const std::string& baseName, const char* const* extensions, std::string* openedName = nullptr);
// Reads six world-file values. Each value is the number at the start of a line of at most
// 63 characters (0 when there is none; the rest of a longer line is passed over). At the end
// of the file logs "only %d parameters in the world file; 6 are needed" at error level, and
// a value that is not a finite number logs an error naming the file (code 10); both end the
// program. Closes the file.
void ReadWorldValues(std::FILE* file, const std::string& fileName, double values[6]);

// T of the six values in world-file order (A, D, B, E, C, F).
TTransform WorldTransform(const double values[6]);
// T applied to the four corners of a pixel rectangle: their bounding rectangle.
TRectFP WorldRect(const TTransform& transform, double x0, double y0, double x1, double y1);

// The image's projection: its parameters with degree shift 5 and unit shift 0. A failure
// logs "failed to create Proj4 projection to '%s" with its code at error level.
std::unique_ptr<CProjection> MakeImageProjection(const std::string& imageParameters);
// A world rectangle in 2^-21 degree: times 2^21 when the image's projection is a
// latitude-longitude one, else rounded to whole units and converted by the projection.
TRect ImageExtent(const CProjection& imageProjection, const TRectFP& worldRect);

// The map projection text: the compiler's PROJ parameter text, else the map projection's;
// logs the "a projection is needed ..." error when there is neither.
std::string MapProjectionText(const std::string& projParameters, const CProjection* mapProjection);

// The extent an image is cut to, or the unbounded rectangle for none. A requested extent
// that is not a proper rectangle, or is unbounded, means no limit; the limit rectangle
// (longitude -180 to 180, latitude about +-85.0511 for a Mercator map, else -89 to 89) then
// becomes the extent when the image reaches beyond it. A requested extent is also kept
// within the limit rectangle, so that the clip path stays inside the map projection.
TRect ImageExtentLimits(const TRect& requested, const TRect& imageExtent, const std::string& mapProjectionText);
inline bool HasLimits(const TRect& extent)
{
    return !extent.IsUnbounded();
}

// The pixel projection: the map projection text as the projected system, the image's
// parameters as the geodetic one, the transform applied to pixel positions, degree shift 0
// and the map's unit shift. A failure logs "failed to create Proj4 projection from '%s' to
// '%s" with its code at error level (the program ends).
std::shared_ptr<CProjection> MakePixelProjection(const std::string& mapProjectionText,
                                                 const std::string& imageParameters, const TTransform& transform,
                                                 uint8_t unitShift, const std::string& projParameters);

// The clip path (map units, as ProjectedRectPolygon makes it) converted through a pixel
// projection to 1/64 pixel, rounded half away from zero. Throws the projection's codes.
std::unique_ptr<COnCurveMapObject> PixelClipPath(const COnCurveMapObject& mapPath, const CProjection& pixelProjection);

} // namespace Galdrimon
