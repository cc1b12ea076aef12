#include "compiler/RouteTableDriver.h"

#include "base/Crc.h"
#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/OutputStream.h"
#include "base/Result.h"
#include "compiler/CompileParameters.h"
#include "compiler/ContractionHierarchyTable.h"
#include "compiler/KeptAtExit.h"
#include "compiler/KillPoint.h"
#include "compiler/OutputFile.h"
#include "compiler/PendingOutputSet.h"
#include "compiler/TECHRouteTable.h"
#include "compiler/TextIndexBuilder.h"
#include "compiler/TiledRouteData.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "platform/File.h"
#include "platform/FileReplacement.h"
#include "routing/AStarRouteTable.h"
#include "routing/ContractionHierarchyBuilder.h"
#include "routing/RouteFlags.h"
#include "routing/TECHBuilder.h"
#include "routing/TileCode.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace Galdrimon
{

TRouteTableParameters RouteTableParameters(const TCompileParameters& parameters)
{
    TRouteTableParameters p;
    p.routeTableKind = parameters.routeTableKind;
    p.tiledRouteKind = parameters.tiledRouteKind;
    p.routeLayers = parameters.routeLayers;
    p.routeProfiles = parameters.routeProfiles;
    p.majorVersion = parameters.majorVersion;
    p.positionWidth = parameters.positionWidth;
    p.tileSize = int32_t(parameters.tileSize);
    p.tileMaps = parameters.tileOutputs;
    p.hubLabels = parameters.hubLabels;
    p.keepGraphsAtExit = parameters.keepMemoryAtExit;
    return p;
}

bool RouteTableKindIsBuilt(int32_t routeTableKind, int32_t tiledRouteKind)
{
    if (tiledRouteKind == TCompileParameters::KRouteTiledContractionHierarchy)
        return routeTableKind == TCompileParameters::KRouteContractionHierarchyStandAlone;
    if (tiledRouteKind == TCompileParameters::KRouteTiledTurnExpandedContractionHierarchy)
        return routeTableKind == TCompileParameters::KRouteTurnExpandedContractionHierarchy;
    if (tiledRouteKind != TCompileParameters::KRouteNone)
        return false;
    return routeTableKind == TCompileParameters::KRouteNone || routeTableKind == TCompileParameters::KRouteAStar ||
           routeTableKind == TCompileParameters::KRouteContractionHierarchy ||
           routeTableKind == TCompileParameters::KRouteContractionHierarchyStandAlone ||
           routeTableKind == TCompileParameters::KRouteTurnExpanded ||
           routeTableKind == TCompileParameters::KRouteTurnExpandedCompact ||
           routeTableKind == TCompileParameters::KRouteTurnExpandedContractionHierarchy;
}

namespace
{

// A temporary file of the route-table step: registered for removal should the process end
// by a signal or exit(), and removed when the guard goes, unless it was removed already.
class TTemporaryFileGuard
{
public:
    explicit TTemporaryFileGuard(std::string name) : m_name(std::move(name))
    {
        m_slot = Platform::RegisterTemporaryFile(m_name.c_str());
    }
    ~TTemporaryFileGuard()
    {
        Platform::RemoveFile(m_name.c_str());
        Platform::ReleaseTemporaryFile(m_slot);
    }
    TTemporaryFileGuard(const TTemporaryFileGuard&) = delete;
    TTemporaryFileGuard& operator=(const TTemporaryFileGuard&) = delete;
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    int m_slot = -1;
};

// Closes a runtime file stream on every path; Close reports whether the close succeeded.
class TFileStream
{
public:
    TFileStream(const std::string& name, const char* mode) : m_file(Platform::OpenFileStream(name.c_str(), mode)) {}
    ~TFileStream()
    {
        if (m_file)
            std::fclose(m_file);
    }
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    std::FILE* File() const { return m_file; }
    bool Close()
    {
        std::FILE* file = m_file;
        m_file = nullptr;
        return file && std::fclose(file) == 0;
    }

private:
    std::FILE* m_file;
};

// The size of a file opened for appending, where the bytes appended go; throws 9 when it was
// not opened or cannot be sought.
int64_t AppendPosition(const TFileStream& target)
{
    if (!target.File())
        throw TResult(KErrorIo);
    const int64_t end = Platform::SeekFileStream(target.File(), 0, Platform::TSeekOrigin::End);
    if (end < 0)
        throw TResult(KErrorIo);
    return end;
}

// Copies count bytes of the source from its current position to the target's, or to the
// source's end when count is negative, in blocks of 1 MiB (smaller for less data; the
// buffer is never filled with zeros first). A block of 16 MiB, as large as a street grid's
// whole turn-expanded table, was fresh memory at each copy (a block that size at the top of
// the heap goes back to the system when freed): 4,000 page faults a copy, and a table is
// copied twice, where a block of 1 MiB is faulted in once and the extra reads and writes
// are a few microseconds each.
bool CopyBytes(std::FILE* source, std::FILE* target, int64_t count)
{
    constexpr int64_t KBlock = 0x100000;
    int64_t wanted = count;
    if (wanted < 0)
    {
        const int64_t at = Platform::FileStreamPosition(source);
        const int64_t end = Platform::SeekFileStream(source, 0, Platform::TSeekOrigin::End);
        if (at < 0 || end < 0 || Platform::SeekFileStream(source, at, Platform::TSeekOrigin::Start) != at)
            return false;
        wanted = end - at;
    }
    const size_t size = size_t(std::clamp<int64_t>(wanted, 1, KBlock));
    const std::unique_ptr<char[]> buffer(new char[size]);
    while (count != 0)
    {
        const size_t part = count > 0 && uint64_t(count) < size ? size_t(count) : size;
        const size_t got = std::fread(buffer.get(), 1, part, source);
        if (got == 0)
            return count < 0 && !std::ferror(source);
        if (std::fwrite(buffer.get(), 1, got, target) != got)
            return false;
        if (count > 0)
            count -= int64_t(got);
    }
    return true;
}

} // namespace

uint64_t AppendFile(const std::string& targetName, const std::string& sourceName)
{
    TFileStream target(targetName, "ab");
    TFileStream source(sourceName, "rb");
    if (!source.File())
        throw TResult(KErrorIo);
    const int64_t size = AppendPosition(target);
    const bool copied = CopyBytes(source.File(), target.File(), -1) && std::fflush(target.File()) == 0 &&
                        !std::ferror(target.File());
    const bool sourceClosed = source.Close();
    const bool targetClosed = target.Close();
    if (!copied || !sourceClosed || !targetClosed)
        throw TResult(KErrorIo);
    return uint64_t(size);
}

uint64_t AppendBytes(const std::string& targetName, const std::vector<uint8_t>& bytes)
{
    TFileStream target(targetName, "ab");
    const int64_t size = AppendPosition(target);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), target.File()) == bytes.size() &&
                         std::fflush(target.File()) == 0 && !std::ferror(target.File());
    if (!target.Close() || !written)
        throw TResult(KErrorIo);
    return uint64_t(size);
}

namespace
{

// Reads the header of a map file, lets change alter it and writes it back in place.
template <class Change>
void RewriteHeader(const MString& mapFileName, Change change)
{
    TMapFileHeader header;
    {
        CFileInputStream stream(mapFileName.ToUtf8(), 65536, 1);
        header = ReadMapFileHeader(stream);
    }
    change(header);
    COutputFile file(mapFileName, header.positionWidth, true, false, nullptr);
    file.Seek(0);
    header.Write(file);
    file.Flush();
    if (file.Failed())
        throw TResult(KErrorIo);
}

} // namespace

void AppendRouteSection(const MString& mapFileName, uint16_t sectionType)
{
    const std::string map = mapFileName.ToUtf8();
    TTemporaryFileGuard route(map + ".route");
    const uint64_t position = AppendFile(map, route.Name());
    Platform::RemoveFile(route.Name().c_str());
    RewriteHeader(mapFileName, [&](TMapFileHeader& header) {
        if (!header.HasSection(sectionType))
            throw TResult(KErrorInvalidArgument);
        header.SetSectionPosition(sectionType, position);
    });
}

namespace
{

// Writes the side file's sections (WriteRouteSideFile) into the new file pendingName, taking
// the projection and the route table from the map.
void WriteSideFileSections(const TMapFileHeader& header, const TMapGlobalInfo& globalInfo, const std::string& map,
                           uint16_t routeKind, uint64_t tablePosition, uint64_t projectionStart, uint64_t projectionEnd,
                           const std::string& pendingName)
{
    TMapFileHeader side(header.majorVersion, header.minorVersion, header.positionWidth);
    side.flags = header.flags;
    side.AddSection(KSectionGlobalInfo);
    side.AddSection(KSectionProjection);
    side.AddSection(KSectionTextIndex);
    side.AddSection(routeKind);
    // Filled in with the map's once the map is complete (AppendMapSetSection).
    side.AddSection(KSectionMapSet);
    {
        COutputFile file(CString(pendingName), header.positionWidth, false, false, nullptr);
        side.Write(file);
        side.SetSectionPosition(KSectionGlobalInfo, uint64_t(file.Position()));
        globalInfo.Write(file);
        file.Flush();
        if (file.Failed())
            throw TResult(KErrorIo);
    }
    const auto copy = [&](uint64_t from, int64_t count) {
        TFileStream source(map, "rb");
        TFileStream target(pendingName, "ab");
        if (!source.File() || !target.File() ||
            Platform::SeekFileStream(source.File(), int64_t(from), Platform::TSeekOrigin::Start) != int64_t(from))
            throw TResult(KErrorIo);
        const int64_t at = Platform::SeekFileStream(target.File(), 0, Platform::TSeekOrigin::End);
        const bool copied = at >= 0 && CopyBytes(source.File(), target.File(), count);
        // Both are closed, whatever the first gives.
        const bool sourceClosed = source.Close();
        const bool closed = target.Close() && sourceClosed;
        if (!copied || !closed)
            throw TResult(KErrorIo);
        return uint64_t(at);
    };
    if (projectionEnd < projectionStart)
        throw TResult(KErrorInvalidArgument);
    side.SetSectionPosition(KSectionProjection, copy(projectionStart, int64_t(projectionEnd - projectionStart)));
    {
        COutputFile file(CString(pendingName), header.positionWidth, true, false, nullptr);
        file.SeekToEnd();
        side.SetSectionPosition(KSectionTextIndex, uint64_t(file.Position()));
        CTextIndexBuilder index(nullptr, 1);
        if (index.Write(file) || file.Failed())
            throw TResult(KErrorIo);
        file.Flush();
        if (file.Failed())
            throw TResult(KErrorIo);
    }
    side.SetSectionPosition(routeKind, copy(tablePosition, -1));
    {
        COutputFile file(CString(pendingName), header.positionWidth, true, false, nullptr);
        file.Seek(0);
        side.Write(file);
        file.Flush();
        if (file.Failed())
            throw TResult(KErrorIo);
    }
}

} // namespace

std::string RouteSideFileName(const std::string& mapName, uint16_t routeKind)
{
    if (routeKind == KSectionRouteContractionHierarchyStandAlone)
        return mapName + ".cs";
    if (routeKind == KSectionRouteTurnExpandedContractionHierarchy)
        return mapName + ".tech";
    return {};
}

void WriteRouteSideFile(const TMapFileHeader& header, const TMapGlobalInfo& globalInfo, const MString& mapFileName,
                        uint16_t routeKind, uint64_t tablePosition, uint64_t projectionStart, uint64_t projectionEnd,
                        CPendingOutputSet* set)
{
    // Only the stand-alone kinds have a side file; tiled data lives in tile maps instead.
    const std::string map = mapFileName.ToUtf8();
    const std::string sideName = RouteSideFileName(set ? set->Map().OutputName().ToUtf8() : map, routeKind);
    if (sideName.empty())
        throw TResult(KErrorInvalidArgument);
    // Written under a temporary name and put in place only when whole: with the map of the
    // set, or else at once.
    std::unique_ptr<CPendingOutputFile> own;
    if (!set)
        own = std::make_unique<CPendingOutputFile>(CString(sideName));
    CPendingOutputFile& pending = set ? set->Add(CString(sideName)) : *own;
    WriteSideFileSections(header, globalInfo, map, routeKind, tablePosition, projectionStart, projectionEnd,
                          pending.TemporaryName().ToUtf8());
    if (own)
        own->Commit();
    KillPoint("side file written");
}

namespace
{

// The CRC-32 of a whole file; throws 9 when it cannot be read.
uint32_t FileCrc32(const std::string& fileName)
{
    uint32_t crc = 0;
    uint32_t table[KCrc32TableSize];
    MakeCrc32Table(table);
    TFileStream stream(fileName, "rb");
    if (!stream.File())
        throw TResult(KErrorIo);
    std::vector<uint8_t> block(1 << 20);
    for (;;)
    {
        const size_t n = std::fread(block.data(), 1, block.size(), stream.File());
        crc = Crc32(table, crc, block.data(), n);
        if (n < block.size())
            break;
    }
    if (std::ferror(stream.File()))
        throw TResult(KErrorIo);
    return crc;
}

} // namespace

void CMapMaker::WriteContractionHierarchyRouteTable(CMapDataBase& database, bool hasTerrain, unsigned positionWidth,
                                                   const std::string& fileName, int64_t appendAt)
{
    Router::TStandardFilter filter;
    filter.layers = SplitRouteLayerNames(m_parameters.routeLayers);
    const std::vector<TTileMapFile>& tileMaps = m_parameters.tileMaps;
    std::vector<std::unique_ptr<CContractionHierarchyBuilder>> builders;
    // Each arc layer's tree is divided on a worker while its graph is contracted (2 to 4 ms of
    // the 100 x 100 grid's table writing on one thread). Declared after the builders, so that
    // a division still running when a step fails is waited for before they go.
    std::vector<std::shared_ptr<TDividedArcLayer>> divided;
    BuildContractionHierarchies(builders, m_parameters.routeTableKind, tileMaps.empty() ? 0 : m_parameters.tileSize,
                                tileMaps.size(), {&database}, filter, m_parameters.routeProfiles,
                                m_parameters.majorVersion, hasTerrain, [&](CContractionHierarchyBuilder& builder) {
                                    divided.push_back(DivideArcLayerAhead(builder, database.Extent()));
                                });
    // Freeing the graph object by object took 4 to 5 ms of the 100 x 100 grid's run, on the
    // main thread.
    const TKeptAtExit kept(m_parameters.keepGraphsAtExit, builders);
    {
        const bool append = appendAt >= 0 && tileMaps.empty();
        COutputFile file(CString(fileName), positionWidth, append, false, nullptr);
        const int64_t start = append ? appendAt : 0;
        // The table starts at the file's end, where the caller expects it.
        if (append)
        {
            file.SeekToEnd();
            if (file.Position() != start)
                throw TResult(KErrorCorrupt);
        }
        WriteContractionHierarchyTables(builders, file, divided);
        for (size_t i = 0; i < builders.size(); i++)
            Logger.Info("contraction hierarchy of profile '%s': %zu nodes, %zu arcs, %zu shortcuts",
                        builders[i]->Profile().name.c_str(), builders[i]->Nodes().size(),
                        builders[i]->ArcObjects().size(), builders[i]->ShortCuts().size());
        Logger.Info("route table (contraction hierarchy): %lld bytes",
                    static_cast<long long>(file.Position() - start));
        file.Flush();
        if (file.Failed())
            throw TResult(KErrorIo);
    }
    if (tileMaps.empty())
        return;

    // Every tile map of the run carries the same map set id, which differs between runs with
    // other roads or another tile size.
    const uint32_t mapSetId = FileCrc32(fileName) + uint32_t(m_parameters.tileSize);
    // Every node must lie in a square that gets a tile map, or the arcs starting at it
    // would be stored nowhere.
    std::set<uint16_t> written;
    for (const TTileMapFile& tile : tileMaps)
        written.insert(TileMapCode(tile.extent));
    for (auto& builder : builders)
        if (const size_t outside = builder->SetNodeTiles(written))
        {
            Logger.Error("tiled route data: %zu road nodes lie outside every tile map", outside);
            throw TResult(KErrorGeneral);
        }
    // Each tile's data goes into a temporary file named after the tile map's temporary file.
    std::vector<std::unique_ptr<TTemporaryFileGuard>> pending;
    for (const TTileMapFile& tile : tileMaps)
        pending.push_back(std::make_unique<TTemporaryFileGuard>(tile.file.ToUtf8() + ".route"));
    // Records refer to records of tiles written later: the second pass has every position.
    TTiledTableStates states;
    std::vector<bool> hasArcs(tileMaps.size(), false);
    for (size_t i = 0; i < tileMaps.size(); i++)
        hasArcs[i] = WriteTiledRouteData(builders, tileMaps[i], true, mapSetId, m_parameters.tileSize, positionWidth,
                                         states);
    for (size_t i = 0; i < tileMaps.size(); i++)
        if (hasArcs[i])
            WriteTiledRouteData(builders, tileMaps[i], false, mapSetId, m_parameters.tileSize, positionWidth, states);
    for (size_t i = 0; i < tileMaps.size(); i++)
        if (hasArcs[i])
        {
            AppendRouteSection(tileMaps[i].file, KSectionRouteTiledContractionHierarchy);
            KillPoint("tile route section appended");
        }
}

void CMapMaker::WriteTECHRouteTable(CMapDataBase& database, unsigned positionWidth, const std::string& fileName)
{
    const std::vector<TTileMapFile>& tileMaps = m_parameters.tileMaps;
    std::unique_ptr<CTECHBuilderList> list =
        BuildTECHGraphs(tileMaps.empty() ? 0 : m_parameters.tileSize, {&database}, SplitRouteLayerNames(m_parameters.routeLayers), m_parameters.routeProfiles,
                        m_parameters.majorVersion, m_parameters.hubLabels);
    const TKeptAtExit kept(m_parameters.keepGraphsAtExit, list);
    {
        COutputFile file(CString(fileName), positionWidth, false, false, nullptr);
        WriteTECHTables(*list, file);
        for (const auto& builder : list->builders)
            Logger.Info("turn-expanded contraction hierarchy of profile '%s': %zu nodes, %zu arcs, %zu shortcuts",
                        builder->Profile().name.c_str(), builder->Nodes().size(), builder->Arcs().size(),
                        builder->Shortcuts().size());
        Logger.Info("route table (turn-expanded contraction hierarchy): %lld bytes",
                    static_cast<long long>(file.Position()));
        file.Flush();
        if (file.Failed())
            throw TResult(KErrorIo);
    }
    if (tileMaps.empty())
        return;

    const uint32_t mapSetId = FileCrc32(fileName) + uint32_t(m_parameters.tileSize);
    // Every node must lie in a square that gets a tile map, or the records of the node would
    // be stored nowhere.
    std::set<uint16_t> written;
    for (const TTileMapFile& tile : tileMaps)
        written.insert(TileMapCode(tile.extent));
    // A piece whose square gets no tile map (a road ending on the data's east or north edge,
    // on a whole degree, whose end lies just past the line) goes to the written square that
    // edge closes; both directions of a piece stay in one tile.
    const auto writtenCode = [&](const TPoint& point) {
        const TPoint2<double> degrees = database.MapPointToDegrees(point);
        return WrittenTileCode(degrees.x, degrees.y, m_parameters.tileSize, written);
    };
    size_t outside = 0;
    for (const auto& builder : list->builders)
        for (TTECHNode* node : builder->Nodes())
        {
            if (!node || written.count(uint16_t(node->tile_code)))
                continue;
            CTECHRoadMapObject* object = node->road_object;
            if (object && object->ContourCount() > 0 && object->ContourAt(0).PointCount() > 0)
            {
                const auto& contour = object->ContourAt(0);
                uint16_t code = writtenCode(contour.XY(0));
                const uint16_t last = writtenCode(contour.XY(contour.PointCount() - 1));
                if (!written.count(code) || (written.count(last) && last < code))
                    code = last;
                for (TTECHNode* piece : {object->forward_node, object->backward_node})
                    if (piece)
                        piece->tile_code = code;
            }
            outside += written.count(uint16_t(node->tile_code)) == 0;
        }
    if (outside)
    {
        Logger.Error("tiled route data: %zu road nodes lie outside every tile map", outside);
        throw TResult(KErrorGeneral);
    }
    // Each tile's data goes into a temporary file named after the tile map's temporary file.
    std::vector<std::unique_ptr<TTemporaryFileGuard>> pending;
    for (const TTileMapFile& tile : tileMaps)
        pending.push_back(std::make_unique<TTemporaryFileGuard>(tile.file.ToUtf8() + ".route"));
    // Records refer to records of tiles written later: the second pass has every position,
    // and a third follows when a road object moved in the second.
    std::vector<bool> hasObjects(tileMaps.size(), false);
    for (size_t i = 0; i < tileMaps.size(); i++)
        hasObjects[i] = WriteTECHTile(*list, tileMaps[i], 0, mapSetId, m_parameters.tileSize, positionWidth).first;
    bool moved = false;
    for (size_t i = 0; i < tileMaps.size(); i++)
        if (hasObjects[i])
            moved = WriteTECHTile(*list, tileMaps[i], 1, mapSetId, m_parameters.tileSize, positionWidth).second || moved;
    if (moved)
        for (size_t i = 0; i < tileMaps.size(); i++)
            if (hasObjects[i])
                WriteTECHTile(*list, tileMaps[i], 2, mapSetId, m_parameters.tileSize, positionWidth);
    for (size_t i = 0; i < tileMaps.size(); i++)
        if (hasObjects[i])
        {
            AppendRouteSection(tileMaps[i].file, KSectionRouteTiledTurnExpandedContractionHierarchy);
            KillPoint("tile route section appended");
        }
}

namespace
{

// Appends the A* table to the end of the map file, which must be at tablePosition; returns
// the offset of the table's second part from its start.
uint64_t AppendAStarTable(const CAStarRouteTable& table, const std::string& map, uint64_t tablePosition)
{
    table.LogGraph();
    TFileStream target(map, "ab");
    if (uint64_t(AppendPosition(target)) != tablePosition)
        throw TResult(KErrorCorrupt);
    COpenFileOutputStream out(target.File());
    uint64_t size = 0;
    const uint64_t tailPosition = table.Write(out, size);
    if (std::fflush(target.File()) != 0 || std::ferror(target.File()) || !target.Close())
        throw TResult(KErrorIo);
    return tailPosition;
}

} // namespace

bool CMapMaker::WriteRouteTable(const TMapFileHeader& header, const TMapGlobalInfo& globalInfo,
                                const MString& mapFileName, bool hasTerrain, uint64_t tablePosition,
                                uint64_t& tailPosition, uint64_t projectionStart, uint64_t projectionEnd)
{
    tailPosition = 0;
    const int32_t kind = m_parameters.routeTableKind;
    if (!RouteTableKindIsBuilt(kind, m_parameters.tiledRouteKind))
        throw TResult(KErrorUnimplemented);
    if (kind == TCompileParameters::KRouteNone)
        return false;
    const std::string map = mapFileName.ToUtf8();
    TTemporaryFileGuard route(map + ".route");
    // An untiled table of the road objects' positions is written at the map's end at once,
    // rather than into a file of its own copied there afterwards (the grid's 1.5 MB: about
    // 0.75 ms, and the copy's pages in the file cache).
    const bool direct = kind == KSectionRouteContractionHierarchy && m_parameters.tileMaps.empty();
    try
    {
        auto stream = std::make_unique<CFileInputStream>(map, 65536, 4);
        CType1MapDataBase database(*stream, -1);
        // Owned by the database, so that copies of it can read the roads on the thread pool.
        database.SetFileStream(std::move(stream));
        if (kind == KSectionRouteAStar)
            // The A* graph finds the terrain layer in the map itself.
            tailPosition = AppendAStarTable(
                CAStarRouteTable(database, SplitRouteLayerNames(m_parameters.routeLayers)), map, tablePosition);
        else if (kind == KSectionRouteTurnExpanded || kind == KSectionRouteTurnExpandedCompact)
            WriteTurnExpandedRouteTable(database, SplitRouteLayerNames(m_parameters.routeLayers), kind,
                                        header.positionWidth, route.Name());
        else if (kind == KSectionRouteTurnExpandedContractionHierarchy)
            WriteTECHRouteTable(database, header.positionWidth, route.Name());
        else if (direct)
            WriteContractionHierarchyRouteTable(database, hasTerrain, header.positionWidth, map,
                                                int64_t(tablePosition));
        else
            WriteContractionHierarchyRouteTable(database, hasTerrain, header.positionWidth, route.Name());
    }
    catch (const TResult& result)
    {
        if (result.Code() != KErrorNotFound)
            throw;
        Logger.Notice("route table not created because there are no roads or other routable objects");
        return false;
    }
    if (kind != KSectionRouteAStar && !direct)
    {
        if (AppendFile(map, route.Name()) != tablePosition)
            throw TResult(KErrorCorrupt);
        Platform::RemoveFile(route.Name().c_str());
    }
    if (m_parameters.tiledRouteKind == TCompileParameters::KRouteNone &&
        (kind == KSectionRouteContractionHierarchyStandAlone || kind == KSectionRouteTurnExpandedContractionHierarchy))
        WriteRouteSideFile(header, globalInfo, mapFileName, uint16_t(kind), tablePosition, projectionStart,
                           projectionEnd, m_parameters.outputSet);
    return true;
}

} // namespace Galdrimon
