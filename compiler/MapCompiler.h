// The map compiler object: owns the parameter block and the projection-name table for one
// run, reports the parameters, makes the output projection, and drives the reading of the
// inputs and the writing of the output maps.
#pragma once

#include "base/Abbreviation.h"
#include "base/CaseConversion.h"
#include "base/MemoryArena.h"
#include "compiler/CompileParameters.h"
#include "compiler/ProjectionNames.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/StringTable.h"

#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CPendingOutputSet;
class CProjection;

// The text of an input in the parameter report: "name=..." and, when the input has an
// extent, " extent=W,S,E,N" in degrees.
std::string DescribeInputFile(const TInputFileSpec& input);

// The order key of an input: 0 OpenStreetMap files, 1 other inputs, 2 images (.tif, .png),
// 3 folders of height tiles, 4 the land-polygon shapefile.
int InputOrderKey(const TInputFileSpec& input);
// Sorts inputs stably by their order keys.
void SortInputs(std::vector<TInputFileSpec>& inputs);

// The PROJ definition of a projection name with its parameters inferred from a map extent
// in 2^-21 degree, for a name of the table with that kind. Fixed names (m, miller, osgb, pc)
// have fixed definitions.
std::string ProjectionDefinitionForName(const std::string& name, int32_t kind, const TRect& extent);

class CMapCompiler
{
public:
    // Takes over the parameter block and the projection-name table.
    CMapCompiler(TCompileParameters&& parameters, TProjectionNameTable&& projectionNames);
    CMapCompiler(const CMapCompiler&) = delete;
    CMapCompiler& operator=(const CMapCompiler&) = delete;
    ~CMapCompiler();

    // Runs the compilation once. Failures are thrown result codes or error-level log
    // messages, which end the program.
    void Run();
    /*
    With tiled route data asked for: one map per degree square of the tile size that the
    data area touches, named after the first output with "_" and the square's name, each
    without route table (the main map's hierarchy adds section 16 to them), listed in the
    parameters' tile outputs. They are written into temporary files of the first output's
    set, to be put in place with it. Data within one square writes none, logs so and clears
    the tiled kind: the main map then gets ordinary route data.
    */
    void WriteTileMaps(const std::vector<CMapDataBase*>& inputs, CPendingOutputSet& set);

    // Logs every effective setting as a "param: " line at info level. An automatic driving
    // side that is already known to be unknown gets no line.
    void ReportParameters() const;
    // The lines of the parameter report, in order.
    std::vector<std::string> ParameterReport() const;

    // The output projection made from the settings and the first output's extent. With
    // check, a missing extent is taken as the whole world, so that the settings can be
    // tested before any data is read; a definition PROJ rejects with parameters inferred
    // from that stand-in then gives null, as only the data's extent can decide it. Bad
    // settings are logged at error level and end the program.
    std::unique_ptr<CProjection> CreateProjection(bool check) const;
    // The PROJ definition CreateProjection uses; inferredFromWorld (may be null) is set when
    // parameters were inferred from the whole world standing in for a missing extent.
    std::string ProjectionDefinition(bool check, bool* inferredFromWorld = nullptr) const;
    // The PROJ parameters of the output projection as far as they are known before the data
    // is read (those of the projection when it is made, else the definition with the whole
    // world standing in for the extent), without messages; empty for an unknown name. Enough
    // to tell the kind of projection.
    std::string ProjectionParametersSoFar() const;
    // Applies the location option, when given, to a newly made projection: stores the
    // location rectangle in map units and makes its extent the first output's extent.
    void ApplyLocation(const CProjection& projection);
    // Makes the output projection when it does not exist yet, applies the location, and
    // logs its PROJ parameters.
    void SetUpProjection();

    const TCompileParameters& Parameters() const { return m_parameters; }
    TCompileParameters& Parameters() { return m_parameters; }
    const CProjection* Projection() const { return m_projection.get(); }
    // Bulk storage shared by the readers of the run; freed, with the input databases, once
    // the last map's objects are written (or else with the compiler).
    CMemoryArena& Arena() { return m_arena; }
    // The built-in street-word abbreviations, used for the text index's abbreviated forms,
    // and the title-case words that come with them.
    const TAbbreviationDictionary& Abbreviations() const { return m_abbreviations; }
    const TCaseDictionary& TitleCaseWords() const { return m_titleCaseWords; }

private:
    // Drops the points of postcode inputs that the projection cannot hold, warning once.
    void DropUnprojectablePostCodes();
    void ReadInput(const TInputFileSpec& input);
    // Widens the first output's extent and the data area by a database's extent.
    void TakeExtent(CMapDataBase& database);

    TCompileParameters m_parameters;
    TProjectionNameTable m_projectionNames;
    CMemoryArena m_arena;
    // One database per input read, in reading order.
    std::vector<std::unique_ptr<CMapDataBase>> m_databases;
    std::unique_ptr<CProjection> m_projection;
    TAbbreviationDictionary m_abbreviations;
    TCaseDictionary m_titleCaseWords;
    bool m_zLevelsApplied = false;
    // The union of the output extents, grown by the data read; and the rectangle most
    // importers clip their objects to.
    TRect m_dataArea;
    TRect m_inputClip;
    bool m_noExtent = false;
    // The databases whose extents the map's extent was taken from.
    std::vector<CMapDataBase*> m_extentSources;
};

} // namespace Galdrimon
