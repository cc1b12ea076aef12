/*
 * Writes the route tables of one tile map into a file of their own: a header, then one table per
 * builder, each linked to the next. The tile's code comes from its rectangle, while the extent
 * given to the table writer is read back from the tile map already on disk. Both passes use the
 * same file name and share the states, which are keyed by builder index and tile code.
 */
#include "compiler/TiledRouteData.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/Result.h"
#include "compiler/KillPoint.h"
#include "compiler/OutputFile.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/ContractionHierarchyBuilder.h"
#include "routing/TileCode.h"

namespace Galdrimon
{

uint16_t TileMapCode(const TRect& rectangle)
{
    constexpr int32_t KUnitsPerDegree = 1 << 21;
    // Both divisions are on integers, before the conversion to double, so a fraction of a degree
    // is dropped toward zero: minX 22020096 (10.5 degrees) gives 10.0, and -3145728 (-1.5 degrees)
    // gives -1.0.
    return TileCode(double(rectangle.minX / KUnitsPerDegree), double(rectangle.minY / KUnitsPerDegree), 1);
}

TRect TileMapSearchExtent(const std::string& fileName)
{
    TRect extent;
    {
        CFileInputStream stream(fileName, 65536, 4);
        CType1MapDataBase database(stream, -1);
        extent = database.Extent();
    }
    extent.minX = extent.minX == INT32_MIN ? extent.minX : extent.minX - 1;
    extent.minY = extent.minY == INT32_MIN ? extent.minY : extent.minY - 1;
    extent.maxX = extent.maxX == INT32_MAX ? extent.maxX : extent.maxX + 1;
    extent.maxY = extent.maxY == INT32_MAX ? extent.maxY : extent.maxY + 1;
    return extent;
}

void WriteTileTableHeader(COutputFile& file, uint32_t mapSetId, uint16_t code, int32_t tileSize)
{
    file.WriteUint32(12);
    file.WriteUint32(mapSetId);
    file.WriteUint16(code);
    file.WriteUint8(uint32_t(tileSize));
    file.WriteUint8(uint32_t(tileSize));
}

bool WriteTiledRouteData(std::vector<std::unique_ptr<CContractionHierarchyBuilder>>& builders,
                         const TTileMapFile& tileMap, bool firstPass, uint32_t mapSetId, int32_t tileSize,
                         unsigned positionWidth, TTiledTableStates& states)
{
    Logger.Info("writing tiled route data for file '%s', %s pass", tileMap.name.ToUtf8().c_str(),
                firstPass ? "first" : "second");
    const std::string name = tileMap.file.ToUtf8();
    const TRect extent = TileMapSearchExtent(name);

    const uint16_t code = TileMapCode(tileMap.extent);
    COutputFile file(CString(name + ".route"), positionWidth, false, false, nullptr);
    WriteTileTableHeader(file, mapSetId, code, tileSize);
    bool arcs = false;
    int64_t previousStart = -1;
    int64_t previousNext = 0;
    for (size_t i = 0; i < builders.size(); i++)
    {
        const int64_t start = file.Position();
        // Where a table's successor starts is known only now, so the link at previousNext is
        // filled in late, as a distance: tables at 12 and 500 put 488 into the first.
        if (previousStart >= 0)
        {
            file.Seek(previousNext);
            file.WritePosition(uint64_t(start - previousStart));
            file.Seek(start);
        }
        int64_t next = 0;
        // The call stands before || arcs so that each builder's table is written even after an
        // earlier one has had arcs.
        arcs = WriteContractionHierarchyTable(*builders[i], file, firstPass, extent, states[{i, code}], next, code) ||
               arcs;
        previousStart = start;
        previousNext = next;
    }
    file.Flush();
    if (file.Failed())
        throw TResult(KErrorIo);
    KillPoint("tile route data written");
    return arcs;
}

} // namespace Galdrimon
