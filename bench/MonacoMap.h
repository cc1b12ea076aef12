// The medium extract (Monaco) that several benchmarks run on: its path, the extract imported
// with the built-in rules, and a map file compiled from it.
#pragma once

#include "base/MemoryArena.h"
#include "base/Result.h"
#include "compiler/LayerBuilder.h"
#include "compiler/MapFileWriter.h"
#include "compiler/ObjectRecord.h"
#include "geometry/Projection.h"
#include "import/OsmDataBase.h"
#include "import/StandardImportRules.h"
#include "mapdata/StringTable.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace Galdrimon
{

inline std::string MonacoOsmPath()
{
    return std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
}

// The extract's path; "" when it is absent, after printing that the benchmark is skipped.
inline std::string MonacoOsmPathOrSkip()
{
    std::string osm = MonacoOsmPath();
    if (std::filesystem::exists(osm))
        return osm;
    std::printf("skipped: %s not found\n", osm.c_str());
    return std::string();
}

// A path in the temporary folder unique to this process: "<stem>_<process id><extension>".
inline std::string BenchTemporaryPath(const std::string& stem, const std::string& extension)
{
    return (std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(getpid()) + extension)).string();
}

// The extract imported with the built-in rules, read again on every pass. The strings and
// arena live as long as the database; when the rules fail to load, result holds the error
// and there is no database.
struct TMonacoImport
{
    std::unique_ptr<ImportRules::CRuleSet> rules;
    TResult result;
    CStringTable strings;
    CMemoryArena arena;
    std::unique_ptr<COsmDataBase> database;

    explicit TMonacoImport(const std::string& osm)
    {
        ImportRules::LoadStandardImportRules(rules, result, 7, 1);
        if (result)
            return;
        database = CreateOsmDataBase(osm, *rules->FindRulesForFile(CString(osm.c_str())), false, arena, strings, false);
        database->SetMultiplePasses(true);
    }
};

// Compiles the extract into a map file (no text index) in the given projection; returns the
// file's header. With textIndexEntry the header has an entry for a text index appended later
// (AppendTextIndexToMap).
inline TMapFileHeader CompileMonacoMap(const std::string& osm, const std::string& mapPath, const char* projectionParameters,
                                       bool textIndexEntry = false)
{
    TMonacoImport monaco(osm);
    if (monaco.result)
        throw monaco.result;
    CProjection projection(TCoordPrecision{5, 5}, CString(projectionParameters));
    TLayerBuilderInput builderInput;
    builderInput.strings = &monaco.strings;
    builderInput.dataBases = {monaco.database.get()};
    builderInput.projection = &projection;
    builderInput.recordSizeEstimate = static_cast<size_t (*)(const CMapObject&)>(&EstimateObjectRecordSize);
    CLayerBuilder builder(builderInput, TRect());
    TMapFileContent content;
    content.info = TMapGlobalInfo(CString(), CString(), CString("monaco.qvf1"));
    content.projection = &projection;
    content.stringTable = &monaco.strings;
    content.textIndex = textIndexEntry;
    return WriteMapFile(CString(mapPath), builder, content);
}

} // namespace Galdrimon
