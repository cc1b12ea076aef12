#include "galdrimon/MapSet.h"

#include "galdrimon/CommandLine.h"
#include "galdrimon/DocumentRoot.h"
#include "base/FileInputStream.h"
#include "mapdata/Type1MapDataBase.h"
#include "platform/FileSystem.h"
#include "platform/ProgramFile.h"

#include <filesystem>
#include <system_error>

namespace Galdrimon::Program
{

std::string DefaultStyleSheetPath()
{
    std::vector<std::filesystem::path> candidates;
    try
    {
        const std::filesystem::path program = Platform::GetProgramFilePath();
        candidates.push_back(program.parent_path().parent_path() / "share/galdrimon/styles/default.xml");
    }
    catch (const std::length_error&)
    {
        // Without the program's path only the source tree's style sheet is tried.
    }
#ifdef GALDRIMON_SOURCE_STYLE_SHEET
    candidates.emplace_back(GALDRIMON_SOURCE_STYLE_SHEET);
#endif
    for (const auto& candidate : candidates)
    {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate.string();
    }
    return std::string();
}

namespace
{

// The set of files of one compiler run that a map file belongs to, read from the file itself:
// false when the file has no set mark or cannot be read so.
bool ReadMapSet(const std::string& file, uint32_t& id, std::string& name)
{
    try
    {
        CFileInputStream stream(file, 65536, 4);
        const CType1MapDataBase database(stream, 0);
        return database.MapSet(id, name);
    }
    catch (...)
    {
        return false;
    }
}

/*
The framework refuses a map with 40 both for another coordinate system and for a file that
another compiler run wrote with the same map name (a side file or tile map beside a newer
map): the run's id tells the second case apart. Empty when the files are of one run, or when
either cannot be read so.
*/
std::string OtherRunCause(const std::vector<std::string>& mapFiles, size_t index)
{
    uint32_t id = 0;
    std::string name;
    if (!ReadMapSet(mapFiles[index], id, name))
        return std::string();
    for (size_t i = 0; i < index; i++)
    {
        uint32_t otherId = 0;
        std::string otherName;
        if (ReadMapSet(mapFiles[i], otherId, otherName) && otherName == name && otherId != id)
            return "it and '" + mapFiles[i] +
                   "' were written by different skelbor runs, and a route side file or tile map goes only with "
                   "the map of its own run";
    }
    return std::string();
}

bool IsSideFileName(const std::string& name);

/*
A tiled run writes the whole map and one tile map per square, each holding its square's roads
again: loaded together, every road is there twice and routes turn at each copy's junctions.
Throws CCommandError with code 15 when the files name a run's map (the file of the set's own
name) and a tile map of the same run.
*/
void RefuseMapWithItsTiles(const std::vector<std::string>& mapFiles)
{
    // One file is never a map and its tiles: no need to read it twice.
    if (mapFiles.size() < 2)
        return;
    struct TFile
    {
        uint32_t id = 0;
        std::string set;
        bool marked = false;
        bool main = false;
    };
    std::vector<TFile> files(mapFiles.size());
    for (size_t i = 0; i < mapFiles.size(); i++)
    {
        TFile& file = files[i];
        file.marked = !IsSideFileName(mapFiles[i]) && ReadMapSet(mapFiles[i], file.id, file.set);
        file.main = file.marked && std::filesystem::path(mapFiles[i]).filename() == file.set;
    }
    for (size_t i = 0; i < files.size(); i++)
        for (size_t j = 0; j < files.size(); j++)
            if (files[i].main && files[j].marked && !files[j].main && files[j].set == files[i].set &&
                files[j].id == files[i].id)
                ThrowBadArgument("'" + mapFiles[j] + "' is a tile map of '" + mapFiles[i] +
                                 "', which holds its roads already: name the map or its tile maps, not both");
}

} // namespace

std::unique_ptr<CFramework> OpenMaps(const std::vector<std::string>& mapFiles, const std::string& styleSheet,
                                     int32_t width, int32_t height)
{
    if (mapFiles.empty())
        ThrowBadArgument("no map file named (MAP.qvf1)");
    // A map loaded twice doubles its roads and objects: routes join them at every junction.
    for (size_t i = 0; i < mapFiles.size(); i++)
        for (size_t j = i + 1; j < mapFiles.size(); j++)
            if (Platform::IsSameFile(mapFiles[i], mapFiles[j]))
                ThrowBadArgument("the map '" + mapFiles[j] + "' is named twice (also as '" + mapFiles[i] + "')");
    RefuseMapWithItsTiles(mapFiles);
    TFrameworkParam param;
    param.MapFileName = CString(mapFiles[0]);
    param.StyleSheetFileName = CString(styleSheet.empty() ? DefaultStyleSheetPath() : styleSheet);
    if (param.StyleSheetFileName.Length() == 0)
        throw CCommandError(KErrorStyleSheetNotFound,
                            "the default style sheet styles/default.xml is not installed; give one with --style=FILE");
    if (!styleSheet.empty())
        CheckDocumentRoot(styleSheet, "GaldrimonStyleSheet", "style sheet");
    param.ViewWidth = width;
    param.ViewHeight = height;
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    if (!framework)
    {
        // The framework names no culprit: a style sheet that fails to load is told apart by
        // its codes (65 missing, XML errors), everything else is the map's.
        const bool styleFault = code.Code() == KErrorStyleSheetNotFound ||
                                (code.Code() >= KErrorXmlBase && code.Code() <= KErrorXmlLast);
        ThrowIfFailed(code ? code : TResult(KErrorGeneral),
                      "cannot open " + (styleFault ? "style sheet '" + param.StyleSheetFileName.ToUtf8() + "'"
                                                   : "map '" + mapFiles[0] + "'"));
    }
    for (size_t i = 1; i < mapFiles.size(); i++)
    {
        const TResult loaded = framework->LoadMap(CString(mapFiles[i]));
        if (loaded.Code() == KErrorIncompatibleMaps)
            if (const std::string cause = OtherRunCause(mapFiles, i); !cause.empty())
                throw CCommandError(loaded.Code(), "cannot open map '" + mapFiles[i] + "': " + cause);
        ThrowIfFailed(loaded, "cannot open map '" + mapFiles[i] + "'");
    }
    return framework;
}

namespace
{

// Whether the text ends with the lower-case ASCII ending, in either case ("MAP.QVF1").
bool EndsWith(const std::string& text, const std::string& end)
{
    if (text.size() < end.size())
        return false;
    for (size_t i = 0; i < end.size(); i++)
    {
        char c = text[text.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != end[i])
            return false;
    }
    return true;
}

bool IsSideFileName(const std::string& name)
{
    return EndsWith(name, ".qvf1.cs") || EndsWith(name, ".qvf1.tech");
}

bool IsMapFileName(const std::string& name)
{
    return EndsWith(name, ".qvf1") || IsSideFileName(name);
}

} // namespace

std::pair<std::vector<std::string>, std::vector<std::string>> SplitMapArguments(
    const std::vector<std::string>& positional)
{
    size_t maps = 0;
    while (maps < positional.size() && IsMapFileName(positional[maps]))
        maps++;
    if (maps == 0)
        ThrowBadArgument(positional.empty() ? "no map file named (MAP.qvf1)"
                                            : "'" + positional[0] + "' is no map file (MAP.qvf1)");
    return {std::vector<std::string>(positional.begin(), positional.begin() + maps),
            std::vector<std::string>(positional.begin() + maps, positional.end())};
}

} // namespace Galdrimon::Program
