// The start of the framework's benchmarks on the medium extract: the extract compiled into a
// map file in the temporary folder, and the framework's parameters naming that file and
// DejaVu Sans.
#pragma once

#include "DejaVuSans.h"
#include "MonacoMap.h"

#include "base/Logger.h"
#include "framework/Framework.h"

#include <cstdio>
#include <string>

namespace Galdrimon
{

// Compiles the extract into the map file "<stem>_<process id>.qvf1" in the temporary folder
// (the caller removes it) and sets the map and font file names of param; returns the map
// file's path, or "" when the extract or the font is missing, after printing that the
// benchmark is skipped. Only warnings and errors are logged from here on.
inline std::string CompileMonacoForFramework(const std::string& stem, TFrameworkParam& param)
{
    const std::string osm = MonacoOsmPathOrSkip();
    if (osm.empty())
        return std::string();
    const std::string font = Bench::DejaVuSansFile();
    if (font.empty())
    {
        std::printf("skipped: DejaVu Sans not found through fontconfig\n");
        return std::string();
    }
    Logger.SetMaxLevel(KLogWarning);
    const std::string mapPath = BenchTemporaryPath(stem, ".qvf1");
    CompileMonacoMap(osm, mapPath, KDefaultWebMercatorParameters);
    param.MapFileName = CString(mapPath);
    param.FontFileName = CString(font);
    return mapPath;
}

} // namespace Galdrimon
