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

/*
The framework refuses a map with 40 both for another coordinate system and for a file that
another compiler run wrote with the same map name (a side file or tile map beside a newer
map): the run's id, read from the files themselves, tells the second case apart. Empty when
the files are of one run, or when either cannot be read so.
*/
std::string OtherRunCause(const std::vector<std::string>& mapFiles, size_t index)
{
    try
    {
        const auto mapSet = [](const std::string& file, uint32_t& id, std::string& name) {
            CFileInputStream stream(file, 65536, 4);
            const CType1MapDataBase database(stream, 0);
            return database.MapSet(id, name);
        };
        uint32_t id = 0;
        std::string name;
        if (!mapSet(mapFiles[index], id, name))
            return std::string();
        for (size_t i = 0; i < index; i++)
        {
            uint32_t otherId = 0;
            std::string otherName;
            if (mapSet(mapFiles[i], otherId, otherName) && otherName == name && otherId != id)
                return "it and '" + mapFiles[i] +
                       "' were written by different skelbor runs, and a route side file or tile map goes only with "
                       "the map of its own run";
        }
    }
    catch (...)
    {
        // A file that cannot be read this way keeps the framework's message.
    }
    return std::string();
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

bool IsMapFileName(const std::string& name)
{
    return EndsWith(name, ".qvf1") || EndsWith(name, ".qvf1.cs") || EndsWith(name, ".qvf1.tech");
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
