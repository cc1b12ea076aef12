// The parameter block of a compiler run: every setting of the command line, the input and
// output records, and the rule sets, string table and name dictionary shared by the run.
// main builds it with its defaults, the command-line parser fills it, and the compiler
// object takes it over by move.
#pragma once

#include "base/String.h"
#include "geometry/Rect.h"
#include "import/JapanesePlaceNames.h"
#include "routing/RouteProfile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CPalette;
class CRuleSetList;
class CStringTable;
struct TRulesFileInput;

namespace ImportRules
{
class CRuleArrayForFile;
}

// One input of a run.
struct TInputFileSpec
{
    // Input kinds.
    enum : int32_t
    {
        KFile = 0,
        KUsgsFolder = 1,
        KMasterMapFolder = 2
    };

    // The file or directory name; a name beginning "-." stands for standard input.
    CString name;
    // The extent suffixed to the argument, in 2^-21 degree; all zero when none.
    TRect extent;
    // The layer option in force when the input was named; empty for the importer's default.
    CString layer;
    // The terrain option in force (see TCompileParameters::KTerrain...).
    int32_t terrainKind = 0;
    int32_t inputKind = KFile;
    // The import rules for this input, owned by the rule sets; null when none apply.
    ImportRules::CRuleArrayForFile* rules = nullptr;
    // The code page given by a rules file's file command; 0 otherwise.
    int32_t codePage = 0;
};

// One output map: its file name (empty until given) and extent (empty when not given).
struct TOutputFileSpec
{
    CString name;
    TRect extent;
};

// A tile map of tiled route data as the run writes it: its name and rectangle (2^-21 degree),
// and the temporary file that holds it until it is put in place with the map it belongs to.
struct TTileMapFile
{
    CString name;
    TRect extent;
    CString file;
};

// The settings of a compiler run with their defaults: the fields of the parameter block.
struct TCompileSettings
{
    // Terrain kinds of height inputs.
    enum : int32_t
    {
        KTerrainShadow = 0,
        KTerrainHeight = 1,
        KTerrainHeightFeet = 2,
        KTerrainHeightShadow = 3,
        KTerrainHeightMetres = 4,
        KTerrainLandCover = 5
    };

    // Route-table kinds (route table kind and tiled route kind).
    enum : int32_t
    {
        KRouteNone = -1,
        KRouteAStar = 10,
        KRouteContractionHierarchy = 11,
        KRouteTurnExpanded = 13,
        KRouteContractionHierarchyStandAlone = 14,
        KRouteTurnExpandedContractionHierarchy = 15,
        KRouteTiledContractionHierarchy = 16,
        KRouteTiledTurnExpandedContractionHierarchy = 17,
        KRouteTurnExpandedCompact = 18
    };

    // Text-index modes.
    enum : uint32_t
    {
        KTextIndexNone = 0,
        KTextIndexAttributes = 1,
        KTextIndexFull = 3
    };

    // Driving sides.
    enum : int32_t
    {
        KDrivingSideAuto = 0,
        KDrivingSideLeft = 1,
        KDrivingSideRight = 2
    };

    // Bits of the compression word above the terrain interval.
    static constexpr uint32_t KCompressArrays = 1u << 16;
    static constexpr uint32_t KCompressStrings = 1u << 17;
    static constexpr uint32_t KIntervalMask = 0xFFFF;

    std::vector<TInputFileSpec> inputs;
    std::vector<TOutputFileSpec> outputs;
    std::unique_ptr<CRuleSetList> ruleSets;
    CString mapName;
    CString copyright;
    uint32_t maxRegionObjects = 4096;
    // Set by the map writer from the output resolution.
    uint32_t maxRegionExtent = 0;
    // The most points of a line object; 0 for no splitting.
    int32_t split = 0;
    CString projectionParameters;
    CString projectionName;
    uint32_t textIndexMode = KTextIndexFull;
    std::vector<int32_t> lowResolutionLevels{64, 128, 256, 512, 1024, 2048, 4096};
    bool urbanAreas = false;
    CString addressLayers;
    int32_t routeTableKind = KRouteAStar;
    int32_t tiledRouteKind = KRouteNone;
    // Tile size of tiled route data in degrees.
    uint32_t tileSize = 1;
    bool hubLabels = false;
    // Set by a program whose process ends right after the run (and is not checked for leaks
    // by a sanitizer): the route graphs are left to the end of the process rather than
    // freed object by object once their tables are written.
    bool keepMemoryAtExit = false;
    // One record per tile map of the output being written, which gets the tiled route data.
    std::vector<TTileMapFile> tileOutputs;
    CString routeLayers;
    bool clip = true;
    bool storeCentres = false;
    // Fractional bits per metre of map units.
    uint32_t outputResolution = 5;
    // The lowres option text, unchanged.
    CString coordinateResolution;
    uint32_t compression = KCompressArrays | KCompressStrings;
    uint16_t majorVersion = 7;
    uint16_t minorVersion = 1;
    int32_t tileListZoom = -1;
    CString tileListLayer{"outline"};
    CString tileListLabel;
    bool transliterate = false;
    std::string locale;
    double sunDirection = 315.0;
    double sunHeight = 45.0;
    double heightMultiplier = 2.0;
    std::vector<TRouteProfile> routeProfiles;
    std::vector<double> graticuleIntervals;
    std::vector<double> gridIntervals;
    // Centre in degrees, size in kilometres.
    double locationLongitude = 0;
    double locationLatitude = 0;
    double locationWidth = 0;
    double locationHeight = 0;
    // The location in map units, set by the run once the projection is known.
    TRect locationRect;
    // Bytes per file position: 4, or 5 for large files.
    uint8_t positionWidth = 4;
    int32_t drivingSide = KDrivingSideAuto;
    bool drivingSideKnown = true;
    TJapanesePlaceNames japanesePlaceNames;
    std::unique_ptr<CStringTable> stringTable;
    bool world = false;
    uint32_t imageEpsgCode = 3857;
    // The palettes of the image objects read, by the index the objects refer to; written as
    // the map's palette section.
    std::vector<std::shared_ptr<CPalette>> palettes;
    // The files other than inputs that the command line read: import rules, the dictionary of
    // Japanese place names and route profiles. No output may replace one of them.
    std::vector<CString> readFiles;

};

// The parameter block: the settings, the filing of file names, and moves that keep the rule
// sets' back reference right. Move-only; a moved-from block may only be destroyed.
class TCompileParameters : public TCompileSettings
{
public:
    // The defaults: one output record with an empty name and extent, one car route profile,
    // the low-resolution levels 64 to 4096, a full text index, format version 7.1, 4-byte
    // file positions, automatic driving side, image EPSG code 3857, and an empty string
    // table. The rule sets are installed by the command-line parser.
    TCompileParameters();
    TCompileParameters(TCompileParameters&& other) noexcept;
    TCompileParameters& operator=(TCompileParameters&& other) noexcept;
    TCompileParameters(const TCompileParameters&) = delete;
    TCompileParameters& operator=(const TCompileParameters&) = delete;
    // Frees everything, the rule sets with the rule arrays that input records point to.
    ~TCompileParameters();

    // Files one name from the command line or a directory walk: a rules file is read, an
    // output file name fills an output record, a JMnedict dictionary is loaded, and anything
    // else becomes an input record. optionName is empty for a plain argument, "input" or
    // "usgs" otherwise. firstInputName is the parser's base of the default output name.
    // Ends the program (through the logger) on a bad name.
    void AddInputFile(const MString& optionName, const MString& name, const TRect& extent, CRuleSetList& ruleSets,
                      CString& firstInputName, const MString& layer, int32_t terrainKind);

    // Replaces the rule sets by a new list holding only the standard set for the format
    // version in force; the inputs named by rules files read into it are appended to this
    // block's inputs (also after the block has been moved).
    void InstallStandardRuleSet();
    // Appends an input named by a rules file.
    void AddRulesFileInput(TRulesFileInput&& input);

    // The first output record without a name, a new one appended when there is none.
    TOutputFileSpec& FirstUnnamedOutput();
    // The first output record without an extent, a new one appended when there is none.
    TOutputFileSpec& FirstOutputWithoutExtent();

private:
    // Where this block is now: the rule sets' input sink reaches the block through it.
    std::shared_ptr<TCompileParameters*> m_self;
};

} // namespace Galdrimon
