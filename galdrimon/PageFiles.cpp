/*
 * Locates the web page's folders and loads a fixed table of files into a map from request path to
 * content and type. PageFolder and LeafletFolder supply the two folders that ReadPageFiles takes.
 * Loading is all or nothing: the first unreadable file throws, so a caller never gets a partial
 * map.
 */
#include "galdrimon/PageFiles.h"

#include "base/Result.h"
#include "galdrimon/CommandLine.h"
#include "platform/ProgramFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace Galdrimon::Program
{

namespace
{

// Every file the page may ask for: its request path, the folder it is read from (0 the
// page's, 1 Leaflet's), its path there and its type.
struct TPageEntry
{
    const char* requestPath;
    // Any value but 0 reads from Leaflet's folder; 1 also adds the package hint to the error
    // message.
    int folder;
    const char* file;
    const char* contentType;
};

// A file the page newly needs must get a row here, or its request ends in 404. The index has two
// rows, so it is read and held twice.
constexpr TPageEntry KPageEntries[] = {
    {"/", 0, "index.html", "text/html; charset=utf-8"},
    {"/index.html", 0, "index.html", "text/html; charset=utf-8"},
    {"/galdrimon.js", 0, "galdrimon.js", "text/javascript; charset=utf-8"},
    {"/galdrimon.css", 0, "galdrimon.css", "text/css; charset=utf-8"},
    {"/leaflet/leaflet.js", 1, "leaflet.js", "text/javascript; charset=utf-8"},
    {"/leaflet/leaflet.css", 1, "leaflet.css", "text/css; charset=utf-8"},
    {"/leaflet/images/layers.png", 1, "images/layers.png", "image/png"},
    {"/leaflet/images/layers-2x.png", 1, "images/layers-2x.png", "image/png"},
    {"/leaflet/images/marker-icon.png", 1, "images/marker-icon.png", "image/png"},
    {"/leaflet/images/marker-icon-2x.png", 1, "images/marker-icon-2x.png", "image/png"},
    {"/leaflet/images/marker-shadow.png", 1, "images/marker-shadow.png", "image/png"},
};

bool HasFile(const std::filesystem::path& path)
{
    // With an error code the check returns false for a path that cannot be examined, where the
    // other overload would throw.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

std::string PageFolder()
{
    std::vector<std::filesystem::path> candidates;
    try
    {
        const std::filesystem::path program = Platform::GetProgramFilePath();
        // The first parent_path drops the program's name, the second its folder:
        // /usr/bin/galdrimon gives /usr/share/galdrimon/web.
        candidates.push_back(program.parent_path().parent_path() / "share/galdrimon/web");
    }
    catch (const std::length_error&)
    {
        // Without the program's path only the source tree's page is tried.
    }
#ifdef GALDRIMON_SOURCE_WEB_FOLDER
    candidates.emplace_back(GALDRIMON_SOURCE_WEB_FOLDER);
#endif
    // The installed page wins over the source tree's. A folder without index.html is passed over;
    // the other files are checked only when they are read.
    for (const auto& candidate : candidates)
        if (HasFile(candidate / "index.html"))
            return candidate.string();
    return std::string();
}

std::string LeafletFolder()
{
#ifdef GALDRIMON_LEAFLET_FOLDER
    return GALDRIMON_LEAFLET_FOLDER;
#else
    return "/usr/share/javascript/leaflet";
#endif
}

TPageFiles ReadPageFiles(const std::string& pageFolder, const std::string& leafletFolder)
{
    // An empty folder would turn the paths below into relative ones, and index.html would be
    // looked for in the working directory.
    if (pageFolder.empty())
        throw CCommandError(KErrorNotFound, "the web page (share/galdrimon/web/index.html) is not installed");
    TPageFiles files;
    for (const TPageEntry& entry : KPageEntries)
    {
        const std::filesystem::path path = std::filesystem::path(entry.folder == 0 ? pageFolder : leafletFolder) / entry.file;
        std::ifstream stream(path, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        // Opening alone proves too little, since on Linux a directory can be opened as a stream as
        // well. An empty regular file is accepted.
        if (!HasFile(path) || !stream.is_open() || stream.bad())
            throw CCommandError(KErrorNotFound, "cannot read the page's file '" + path.string() + "'" +
                                                    (entry.folder == 1 ? " (Debian package libjs-leaflet)" : ""));
        files[entry.requestPath] = TPageFile{entry.contentType, std::move(content)};
    }
    return files;
}

} // namespace Galdrimon::Program
