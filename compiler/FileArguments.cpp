/*
 * Reads the file arguments of the command line and files them with the compile parameters.
 * AddInputArgument cuts a value at its first commas into a name and an extent, has ParseExtent
 * read the extent, and then passes either the name itself or each match of a directory walk to
 * AddInputFile. All files of one walk share the same extent, layer and terrain kind. The name
 * helpers return views, which are valid just as long as the name they were taken from.
 */
#include "compiler/FileArguments.h"

#include "base/Logger.h"
#include "base/StringMatch.h"
#include "compiler/CompileParameters.h"
#include "geometry/WebTiles.h"
#include "platform/FileSystem.h"

#include <cmath>
#include <string>
#include <vector>

namespace Galdrimon
{

namespace
{

bool IsPathSeparator(char16_t c)
{
    return c == u'/' || c == u':' || c == u'\\';
}

// Position after the last path separator, 0 when there is none.
size_t FileNameStart(const MString& name)
{
    size_t start = name.Length();
    while (start > 0 && !IsPathSeparator(name[start - 1]))
        start--;
    return start;
}

// The integer part of a tile coordinate; values outside the 32-bit range become -1, which
// the tile functions reject.
int32_t TileCoordinate(double value)
{
    // The negated test also catches NaN, for which both comparisons are false; casting NaN or a
    // value out of range would be undefined.
    double t = std::trunc(value);
    if (!(t >= INT32_MIN && t <= INT32_MAX))
        return -1;
    return int32_t(t);
}

} // namespace

TText FileExtension(const MString& name)
{
    size_t start = FileNameStart(name);
    for (size_t i = name.Length(); i > start; i--)
    {
        if (name[i - 1] == u'.')
        {
            // Only a dot at the very start of the whole text is refused, so "dir/.profile" has the
            // extension ".profile" while ".profile" has none.
            if (i - 1 == 0)
                break;
            return TText(name.Text() + i - 1, name.Length() - (i - 1));
        }
    }
    return TText();
}

TText FileNamePart(const MString& name)
{
    size_t start = FileNameStart(name);
    return TText(name.Text() + start, name.Length() - start);
}

int32_t DegreesToExtentUnits(double degrees)
{
    // The cast needs a result that fits 32 bits, so degrees must stay below 1024 in size; 180
    // gives 377487360.
    return int32_t(degrees * KExtentUnitsPerDegree);
}

TRect ParseExtent(const MString& text)
{
    // Cut at every ','; a final ',' starts no new piece.
    std::vector<double> values;
    size_t pieces = 0;
    size_t n = text.Length();
    for (size_t start = 0; start < n || (start == 0 && n == 0);)
    {
        size_t end = start;
        while (end < n && text[end] != u',')
            end++;
        // Pieces past the fourth are counted but not read, so five values match neither branch
        // below and end as an empty extent.
        if (pieces < 4)
        {
            TText piece(text.Text() + start, end - start);
            values.push_back(piece.ToDouble());
        }
        pieces++;
        if (end >= n)
            break;
        start = end + 1;
        if (start >= n)
            break;
    }

    double west = 0, south = 0, east = 0, north = 0;
    if (pieces == 3)
    {
        int32_t zoom = TileCoordinate(values[0]);
        int32_t x = TileCoordinate(values[1]);
        int32_t y = TileCoordinate(values[2]);
        uint32_t code = KErrorInvalidArgument;
        // x + 1 and y + 1 below must not overflow, and a negative zoom would turn into a huge
        // unsigned one. The tile's south-east corner is read as the north-west corner of the next
        // tile diagonally.
        if (zoom >= 0 && x < INT32_MAX && y < INT32_MAX)
        {
            code = TileToDegrees(uint32_t(zoom), x, y, west, north);
            if (code == 0)
                code = TileToDegrees(uint32_t(zoom), x + 1, y + 1, east, south);
        }
        if (code != 0)
            Logger.Error(code, "%s", KBadTileMessage);
    }
    else if (pieces == 4)
    {
        west = values[0];
        south = values[1];
        east = values[2];
        north = values[3];
        if (!(std::fabs(west) <= 360) || !(std::fabs(east) <= 360) || !(std::fabs(south) <= 90) ||
            !(std::fabs(north) <= 90))
            Logger.Error("extent out of range: latitudes must be in the range -90...90 and longitudes in the range "
                         "-360...360");
        if (west < -180)
            west += 360;
        else if (west > 180)
            west -= 360;
        if (east < -180)
            east += 360;
        else if (east > 180)
            east -= 360;
    }

    TRect extent(DegreesToExtentUnits(west), DegreesToExtentUnits(south), DegreesToExtentUnits(east),
                 DegreesToExtentUnits(north));
    if (extent.maxX < extent.minX)
    {
        // For "170,-10,190,10" the east was folded to -170, which lies below the west; adding
        // 754974720 units, 360 degrees, brings it back to 190.
        extent.maxX += 754974720;
        Logger.Notice("extent %s crosses the antimeridian", text.ToUtf8().c_str());
    }
    if (extent.IsEmpty())
        Logger.Error(KErrorInvalidArgument, "empty or missing /extent; the correct order is W, S, E, N, with W < E and S < N");
    return extent;
}

void AddInputArgument(TCompileParameters& parameters, const MString& optionName, const MString& value,
                      CRuleSetList& ruleSets, CString& firstInputName, const MString& layer, int32_t terrainKind)
{
    size_t n = value.Length();
    size_t start = 0;
    while (start < n && value[start] == u',')
        start++;
    size_t end = start;
    while (end < n && value[end] != u',')
        end++;
    // An empty name stops here, which also keeps the look at the last character below in bounds.
    if (end == start)
        return;
    CString name(value.Text() + start, end - start);
    size_t extentStart = end;
    while (extentStart < n && value[extentStart] == u',')
        extentStart++;
    TRect extent;
    if (extentStart < n)
        extent = ParseExtent(TText(value.Text() + extentStart, n - extentStart));

    bool wildcard = false;
    for (size_t i = 0; i < name.Length(); i++)
        wildcard |= name[i] == u'*' || name[i] == u'?';
    bool recursive = name[name.Length() - 1] == u'/';
    if (!wildcard && !recursive)
    {
        parameters.AddInputFile(optionName, name, extent, ruleSets, firstInputName, layer, terrainKind);
        return;
    }

    // A walk: the directory up to the last separator, the pattern after it.
    std::string path = name.ToUtf8();
    if (recursive)
        path.pop_back();
    path = Platform::AbsolutePath(path);
    size_t separator = path.find_last_of("/\\");
    std::string directory = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
    CString pattern(path.substr(separator == std::string::npos ? 0 : separator + 1));
    std::string error;
    bool walked = Platform::WalkDirectory(
        directory, recursive,
        [&](const std::string& file) {
            CString fileName(file);
            // Just the last part of each path is matched, so wildcards in the directory part are
            // not expanded here.
            if (WildMatch(FileNamePart(fileName), pattern))
                parameters.AddInputFile(optionName, fileName, extent, ruleSets, firstInputName, layer, terrainKind);
        },
        error);
    if (!walked)
        Logger.Error(KErrorIo, "cannot read the directory '%s': %s", directory.c_str(), error.c_str());
}

} // namespace Galdrimon
