// Writing a whole compiled map file from layers that the layer builder has prepared: the
// header with its directory, section 0, the layers (1), the projection (4), the string
// table (5), the low-resolution layers (6) and the palettes (7), then the header again
// with the final positions.
//
// The file is written under a temporary name in the output's folder (CPendingOutputFile) and
// renamed over the output name only when it is complete, appended sections included, so
// that a failed or interrupted run never destroys an existing map; a map with a side file
// or tile maps is put in place with them as one set (CPendingOutputSet).
#pragma once

#include "base/Abbreviation.h"
#include "base/String.h"
#include "compiler/LayerSection.h"
#include "compiler/MapFileHeader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CLayerBuilder;
class CMapDataBase;
class CPendingOutputFile;
class CPendingOutputSet;
class CProjection;
class CStringTable;
class CTextIndexCollector;
class MLayerObjectRecords;
class TCompileParameters;
struct TOutputFileSpec;
struct TRouteTableParameters;

// The point format and the largest region extent (map units) of an output resolution:
// 0 gives 2 and 100,000; 5 gives 8 and 3,200,000. Any other value throws 7.
void OutputResolution(int32_t res, uint8_t& pointFormat, int32_t& maxRegionExtent);

struct TMapFileContent
{
    uint16_t majorVersion = 7;
    uint16_t minorVersion = 1;
    uint8_t positionWidth = 4;
    bool storeCentres = false;
    // Output resolution, 0 or 5.
    int32_t res = 5;
    TMapGlobalInfo info;
    // The layers in file order, with their trees.
    std::vector<TWriterLayer>* layers = nullptr;
    // The objects the layers' trees refer to.
    MLayerObjectRecords* records = nullptr;
    // The map's projection; its degree precision is set to 0 while section 4 is written
    // and restored afterwards.
    CProjection* projection = nullptr;
    // The table the objects' code lists index. Section 5 is written when compression is on
    // and codes exist; a coded table with compression off throws 15.
    CStringTable* stringTable = nullptr;
    bool compressStrings = true;
    // Ascending low-resolution resolutions in metres, and the step that generalises the
    // eligible layers to one of them.
    std::vector<int32_t> lowResolutions;
    std::function<void(int32_t r)> generaliseLayers;
    // Run before section 6 is written: gives each layer of arrays the resolution of its
    // first array's current data level.
    std::function<void()> setArrayLayerResolutions;
    // Whether every heap gives its free memory back before section 6: a map whose objects
    // were spilled (CMapObjectTable::SpillObjects), whose section 1 left the records, reads
    // and text sets of its largest layers free in the heaps of the threads that made them
    // (the 385 MB input's low-resolution layers then stood about 8 MiB lower).
    bool returnHeapsBeforeLowResolutions = false;
    std::vector<std::vector<uint32_t>> palettes;
    // The per-layer resolution text (lowres option), applied before the layers are written;
    // and the most objects a node of a generalised layer may hold.
    CString layerResolutions;
    int32_t regionObjects = 4096;
    // Text-index mode other than "no": a directory entry for section 8.
    bool textIndex = false;
    // When given, the texts of the objects of section 1 are collected into it as their
    // records are written (with a layer builder's records), for the text index appended
    // later (AppendTextIndexToMap).
    CTextIndexCollector* textIndexCollector = nullptr;
    // Route-table kind (10, 11, 13, 14, 15, 18) or tiled kind (16, 17); 0 for none.
    uint16_t routeKind = 0;
    uint16_t tiledKind = 0;
    // The map is one of a set of files (a map with its route side file or tile maps): its
    // header lists section 19, which marks the files of the set once they are complete.
    bool mapSet = false;
    bool drivingSideKnown = true;
    bool driveOnLeft = false;
};

// Writes the file and puts it in place of the output name; returns its header as written
// (positions of the route table and text index still 0, for the steps that append them).
// Throws 7 for a bad res before any file is touched, 9 for a failed write, flush or rename;
// write failures inside the sections may end the program through error-level messages. On
// every failure the output name is left untouched and no temporary file remains.
TMapFileHeader WriteMapFile(const MString& fileName, TMapFileContent& content);
// The same into the temporary file of an output that is not yet committed, so that further
// sections can be appended to it first: on failure the caller's CPendingOutputFile removes it.
TMapFileHeader WriteMapFile(CPendingOutputFile& output, TMapFileContent& content);

// Writes the map of a finished layer builder: its layers with their trees and objects, its
// bounds and its extent go into the content before WriteMapFile.
TMapFileHeader WriteMapFile(const MString& fileName, CLayerBuilder& builder, TMapFileContent& content);
TMapFileHeader WriteMapFile(CPendingOutputFile& output, CLayerBuilder& builder, TMapFileContent& content);

// The content settings of a run's parameter block for one output: versions, widths, res,
// names (the first input's as fallbacks), strings, low resolutions, text index, route kinds
// and driving side. The layers, records, bounds and extent are the builder's.
TMapFileContent MapFileContent(TCompileParameters& parameters, CProjection* projection, CMapDataBase* firstInput,
                               const MString& outputName);

// One output map of a run: checks res, builds the layers of the output's extent from the
// input databases, writes the file and appends the text index unless the parameters turn it
// off (with the abbreviated forms the dictionary gives, when one is given), all into the
// output's set of files (OutputSet), which is then put in place as a whole (CommitOutputSet).
// The route table of the parameters' kind is appended before
// the text index (AppendRouteTableToMap). When the table adds no layers, the index is built
// from the texts collected while the layers were written, on the thread pool beside the
// later sections and the route table, and written once the table is appended; its messages
// are logged then and its failure thrown then, as if it had been built afterwards. The route
// table is built once the map's sections are all written and the layer builder is being
// freed (on a worker), so that its graph reuses the builder's memory rather than adding to it.
TMapFileHeader WriteOutputMap(TCompileParameters& parameters, CProjection& projection,
                              std::vector<CMapDataBase*> inputs, const TOutputFileSpec& output, bool zLevels,
                              const TAbbreviationDictionary* abbreviations = nullptr);

// The same into a pending file, which is left for the caller to put in place: the map of
// a set, whose route table's side file then joins the set, or a tile map (no set: the
// parameters ask for no route table then). releaseInputs, when given, runs on the worker that
// frees the layer builder, right after it, while the route table and the text index are made:
// the caller's last map may free its inputs there (nothing reads them afterwards). A map whose
// objects went to a temporary file (CMapObjectTable::SpillObjects), none of them left in the
// inputs' arena, runs it earlier, before its sections are written.
TMapFileHeader WriteOutputMap(TCompileParameters& parameters, CProjection& projection,
                              std::vector<CMapDataBase*> inputs, const TOutputFileSpec& output, bool zLevels,
                              const TAbbreviationDictionary* abbreviations, CPendingOutputFile& file,
                              CPendingOutputSet* set, const std::function<void()>& releaseInputs = {});

// The set of files of the output of that name, created in its folder after cleaning up
// after killed runs (CPendingOutputSet): the map, and the names that its side files and
// tile maps may have, whose leftovers are removed too.
std::unique_ptr<CPendingOutputSet> OutputSet(const MString& outputName);

// Puts the set in place and logs "output file '<name>' now fully written and closed" for
// each of its files, the map last.
void CommitOutputSet(CPendingOutputSet& set);

// Builds the route table of a written map (RouteTableDriver.h), appends it and rewrites the
// header with the positions of its sections and, when the map has a
// "terrain-height-metres" layer, the flag that its arcs carry gradient classes. False (the
// header unchanged) when the kind is none or the map has no routable roads. A failed
// header rewrite throws 9.
bool AppendRouteTableToMap(const TRouteTableParameters& parameters, const MString& fileName, TMapFileHeader& header,
                           const TMapGlobalInfo& info, bool hasTerrain);

// Builds the text index of a written map (mode 1 attributes, 3 full text), appends it to the
// file and rewrites the header with the position of section 8. Values the dictionary
// shortens are entered in their abbreviated form too; null enters none. A failed write of
// the index ends the program with code 9; a failed header rewrite throws 9.
void AppendTextIndexToMap(const MString& fileName, TMapFileHeader& header, int mode,
                          const TAbbreviationDictionary* abbreviations = nullptr);
// The same from the texts collected while the map was written (the map is read back only
// for the layers of its route tables), or, when the collector cannot stand for a read-back
// (CTextIndexBuilder::AddCollected), from the whole map read back; the file is the same.
// The collector must have been made with the same mode and abbreviations.
void AppendTextIndexToMap(const MString& fileName, TMapFileHeader& header, int mode,
                          const TAbbreviationDictionary* abbreviations, CTextIndexCollector* collected);

} // namespace Galdrimon
