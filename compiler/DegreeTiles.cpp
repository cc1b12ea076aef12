/*
 * Turns points into the south-west corners of degree squares, and those corners into tile and file
 * names. SnapToDegreeGrid gives the corner, MakeDegreeTileName names it, and TileMapName puts that
 * name between the output's base name and the extension. IsTileMapName takes such a name apart
 * again, so a change to the naming must be made in both. SplitAtAntimeridian stands apart and cuts
 * extents that run past 180 degrees east. No state is kept between calls.
 */
#include "compiler/DegreeTiles.h"

#include <cmath>
#include <cstdlib>
#include <fmt/format.h>

namespace Galdrimon
{

namespace
{

// size × floor((value + offset) / size) - offset, saturating at the 32-bit range.
int32_t SnapOne(double value, int32_t offset, int32_t size)
{
    // The floor, unlike a cast, goes west and south for negative values too. With size 2,
    // longitude 9 gives cell floor(189 / 2) = 94 and corner 94 * 2 - 180 = 8.
    double cell = std::floor((value + offset) / size);
    // Only NaN differs from itself; it must be caught here, as it would pass both range tests
    // below and reach the cast.
    if (!(cell == cell))
        return -offset;
    double corner = cell * size - offset;
    if (corner <= INT32_MIN)
        return INT32_MIN;
    if (corner >= INT32_MAX)
        return INT32_MAX;
    return int32_t(corner);
}

} // namespace

TDegreeSquare SnapToDegreeGrid(double longitude, double latitude, int32_t size)
{
    if (size < 1)
        size = 1;
    return {SnapOne(longitude, 180, size), SnapOne(latitude, 90, size)};
}

CString MakeDegreeTileName(int32_t x, int32_t y, int32_t size)
{
    // Absolute values as 64-bit so that INT32_MIN cannot overflow.
    int64_t ax = std::llabs(int64_t(x));
    int64_t ay = std::llabs(int64_t(y));
    // The letters carry the sign, with 0 counting as N and E; the widths are minimums, so a larger
    // number keeps its digits.
    std::string name = fmt::format("{}{:02d}{}{:03d}", y >= 0 ? 'N' : 'S', ay, x >= 0 ? 'E' : 'W', ax);
    if (size >= 2)
        name += fmt::format("_{}x{}", size, size);
    return CString(name.c_str(), name.size());
}

namespace
{

// The output's name without its extension.
std::string_view TileMapBase(std::string_view outputName)
{
    const size_t dot = outputName.find_last_of('.');
    if (dot != std::string_view::npos && outputName.find('/', dot) == std::string_view::npos)
        outputName = outputName.substr(0, dot);
    return outputName;
}

// Takes at least `least` decimal digits from the front of text.
bool TakeDigits(std::string_view& text, size_t least)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        digits++;
    text.remove_prefix(digits);
    return digits >= least;
}

} // namespace

std::string TileMapName(const std::string& outputName, int32_t x, int32_t y, int32_t size)
{
    return std::string(TileMapBase(outputName)) + "_" + MakeDegreeTileName(x, y, size).ToUtf8() + ".qvf1";
}

bool IsTileMapName(std::string_view fileName, std::string_view outputFileName)
{
    const std::string_view base = TileMapBase(outputFileName);
    constexpr std::string_view KExtension = ".qvf1";
    // The length test comes first, so that the substr positions and the subtraction below cannot
    // run past the name.
    if (fileName.size() < base.size() + 1 + KExtension.size() || fileName.substr(0, base.size()) != base ||
        fileName[base.size()] != '_' || fileName.substr(fileName.size() - KExtension.size()) != KExtension)
        return false;
    // "N51W001", or "N48E008_2x2" for larger squares.
    std::string_view square = fileName.substr(base.size() + 1, fileName.size() - base.size() - 1 - KExtension.size());
    if (square.empty() || (square[0] != 'N' && square[0] != 'S'))
        return false;
    square.remove_prefix(1);
    if (!TakeDigits(square, 2) || square.empty() || (square[0] != 'E' && square[0] != 'W'))
        return false;
    square.remove_prefix(1);
    if (!TakeDigits(square, 3))
        return false;
    if (square.empty())
        return true;
    if (square[0] != '_')
        return false;
    square.remove_prefix(1);
    if (!TakeDigits(square, 1) || square.empty() || square[0] != 'x')
        return false;
    square.remove_prefix(1);
    return TakeDigits(square, 1) && square.empty();
}

bool SplitAtAntimeridian(const TRect& rect, TRect& first, TRect& second)
{
    second = TRect();
    if (rect.maxX <= KDegrees180)
    {
        first = rect;
        return false;
    }
    if (rect.minX <= KDegrees180)
    {
        // An extent from 170 to 190 degrees becomes 170 to 180 and -180 to -170.
        first = TRect(rect.minX, rect.minY, KDegrees180, rect.maxY);
        second = TRect(-KDegrees180, rect.minY, int32_t(rect.maxX - KDegrees360), rect.maxY);
        return true;
    }
    first = TRect(int32_t(rect.minX - KDegrees360), rect.minY, int32_t(rect.maxX - KDegrees360), rect.maxY);
    return true;
}

} // namespace Galdrimon
