// Adding a route table to a written map file. The map is opened as a map database, the
// builder of the chosen route-table kind writes the table into a temporary file named after
// the map with ".route" appended, and that file is appended to the map and removed; the
// caller then enters the table's position in the map's section directory. Stand-alone kinds
// also get a side file: the map's projection and the table alone, as a map of its own.
#pragma once

#include "base/String.h"
#include "compiler/CompileParameters.h"
#include "compiler/MapFileHeader.h"
#include "routing/RouteProfile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CPendingOutputSet;
class TCompileParameters;

// What the route-table step takes of the compiler's parameters.
struct TRouteTableParameters
{
    // The section number of the table (10, 11, 13 to 16, 18); -1 for none.
    int32_t routeTableKind = 10;
    // 16 or 17 for tiled route data; -1 for none.
    int32_t tiledRouteKind = -1;
    // Route-layer names as the option gives them; empty for the default road layers.
    CString routeLayers;
    // The route profiles: one contraction hierarchy each.
    std::vector<TRouteProfile> routeProfiles{TRouteProfile(TRouteProfile::KCar)};
    // The major number of the map-file format.
    uint16_t majorVersion = 7;
    // The width of file positions in the map (4, or 5 for larger maps).
    unsigned positionWidth = 4;
    // The files of the output being written, of which the map is one (written under a
    // temporary name): its side file, named after the output, joins them. Null: the side
    // file is named after the map WriteRouteTable is given and put in place at once.
    CPendingOutputSet* outputSet = nullptr;
    // Tiled route data: the size of the degree squares and the tile maps written (their
    // names, rectangles in 2^-21 degree units and files), which get the tiled table as
    // section 16 (17 for turn-expanded hierarchies).
    int32_t tileSize = 1;
    std::vector<TTileMapFile> tileMaps;
    // Hub labels for turn-expanded contraction hierarchies.
    bool hubLabels = false;
    // The graphs are left to the end of the process once their tables are written
    // (TCompileParameters::keepMemoryAtExit).
    bool keepGraphsAtExit = false;
};

TRouteTableParameters RouteTableParameters(const TCompileParameters& parameters);

// Whether the route-table kind (and tiled kind) is one the builders make: the A* table (10),
// the contraction hierarchies (11 and 14, and 14 tiled as 16), the turn-expanded tables (13,
// 15 and 18, and 15 tiled as 17), and no table at all. WriteRouteTable refuses any other
// with 7; the command line gives none other.
bool RouteTableKindIsBuilt(int32_t routeTableKind, int32_t tiledRouteKind);

class CMapMaker
{
public:
    explicit CMapMaker(TRouteTableParameters parameters) : m_parameters(std::move(parameters)) {}

    /*
    Builds the route table of the map file just written and closed (mapFileName), and appends
    it at tablePosition, the file's current end. Returns true when a table was appended;
    tailPosition then receives, for kind 10, the offset of section 12 from the table's start
    (else 0). Kinds 11 and 14 get one contraction hierarchy per route profile, with gradient
    classes when hasTerrain; kind 14 also writes the ".cs" side file. Kinds 13 and 18 get the
    turn-expanded graph (18 with its route layer). A map without routable
    roads gets no table: logs at notice level "route table
    not created because there are no roads or other routable objects" and returns false. A
    kind without a builder in this build throws 7. Other failures are thrown (9 for a file
    that cannot be written, appended or closed); the ".route" file never outlives the call, and
    is removed too should the process end by a signal meanwhile.
    */
    bool WriteRouteTable(const TMapFileHeader& header, const TMapGlobalInfo& globalInfo, const MString& mapFileName,
                         bool hasTerrain, uint64_t tablePosition, uint64_t& tailPosition, uint64_t projectionStart,
                         uint64_t projectionEnd);

    /*
    Builds one contraction hierarchy per route profile over the map (kinds 11 and 14; with
    gradient classes when hasTerrain) and writes their tables into a new file of that name,
    with the map's position width. With tile maps, each tile map that holds nodes then gets
    its part as section 16, all with one map set id: the CRC-32 of that file plus the tile
    size. Throws 6 when the map has no routable roads, 9 when a file cannot be written.
    With appendAt not negative and no tile maps, the tables go straight into the existing
    file of that name from that position (its end) rather than into a new file.
    */
    void WriteContractionHierarchyRouteTable(CMapDataBase& database, bool hasTerrain, unsigned positionWidth,
                                             const std::string& fileName, int64_t appendAt = -1);

    /*
    Builds the turn-expanded graph of the map over the route layers and writes it into a new
    file of that name: type 13, the graph; type 18, the compact table followed by its route
    layer, one line object per node pair, written again until the objects' positions settle
    (a runtime error when they still move in the 10th pass). Throws 6 when the map has no
    routable roads, 9 when the file cannot be written.
    */
    void WriteTurnExpandedRouteTable(CMapDataBase& database, const std::vector<CString>& routeLayers, int32_t type,
                                     unsigned positionWidth, const std::string& fileName);

    /*
    Builds one turn-expanded contraction hierarchy per route profile over the route layers
    (with hub labels when the parameters ask for them) and writes the untiled table (kind 15)
    into a new file of that name. Throws 6 when the map has no routable roads, 9 when the
    file cannot be written.
    */
    void WriteTECHRouteTable(CMapDataBase& database, unsigned positionWidth, const std::string& fileName);

private:
    TRouteTableParameters m_parameters;
};

// Copies the source file to the end of the target in blocks of 16 MiB and returns the
// target's size before the copy. Throws 9 when either file cannot be opened, or a read,
// write or close fails.
uint64_t AppendFile(const std::string& targetName, const std::string& sourceName);

// Writes the bytes to the end of the target file and returns its size before. Throws 9 when
// the file cannot be opened, or the write or close fails.
uint64_t AppendBytes(const std::string& targetName, const std::vector<uint8_t>& bytes);

// Appends mapFileName + ".route" to the map file, removes the ".route" file, and enters the
// appended data's position for the section type in the map's directory, rewriting the header
// in place. Throws 15 when the directory has no entry of that type (the ".route" file is
// removed all the same), 9 for failed file operations.
void AppendRouteSection(const MString& mapFileName, uint16_t sectionType);

// The name of the side file of a map with a stand-alone route table: the map's name with
// ".cs" (kind 14) or ".tech" (15) appended; empty for any other kind.
std::string RouteSideFileName(const std::string& mapName, uint16_t routeKind);

/*
The side file of a stand-alone route table (kinds 14 and 15, untiled): a map named after
the map (RouteSideFileName), with the map's header fields and a directory of the sections 0
(global information written anew), 4 (the map's projection bytes, projectionStart to
projectionEnd), 8 (a text index without entries) and the route kind (the map's bytes from
tablePosition to its end). With a set, the side file is named after the set's map and
joins the set, to be put in place with it (the map itself is written under a temporary
name); without, it is named after mapFileName and put in place at once. Throws 15 for any
other kind (tiled data has tile maps, no side file), 9 for failed file operations; no
partial side file is left.
*/
void WriteRouteSideFile(const TMapFileHeader& header, const TMapGlobalInfo& globalInfo, const MString& mapFileName,
                        uint16_t routeKind, uint64_t tablePosition, uint64_t projectionStart, uint64_t projectionEnd,
                        CPendingOutputSet* set = nullptr);

} // namespace Galdrimon
