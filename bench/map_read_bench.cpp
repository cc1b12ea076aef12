// bench-library: compiler
// Reading a compiled map of the medium extract (Monaco): compiles it with the built-in
// rules and appends its text index, then prints the file size against the .osm size, the
// time of a whole-map read of all objects, and the time per text query over the extract's
// names: exact, prefix and fuzzy (as written, and with one letter changed).
#include "BenchTiming.h"
#include "MonacoMap.h"

#include "base/DataInputStream.h"
#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/MemoryArena.h"
#include "base/MemoryStream.h"
#include "base/String.h"
#include "base/StringMatch.h"
#include "compiler/TextIndexBuilder.h"
#include "draw/BuiltInAbbreviations.h"
#include "geometry/Projection.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1TextIndex.h"

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

struct TTag
{
    uint64_t id;
    std::string key;
    std::string value;
};

std::string Unescape(std::string s)
{
    const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}};
    for (const auto& [from, to] : entities)
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::strlen(from), to);
    return s;
}

// The text tags of the extract's elements, by a plain scan of the XML lines.
std::vector<TTag> ReadTags(const std::string& path)
{
    std::ifstream in(path);
    std::vector<TTag> tags;
    uint64_t id = 0;
    for (std::string line; std::getline(in, line);)
    {
        const size_t idAt = line.find(" id=\"");
        if (line.find("<node") != std::string::npos || line.find("<way") != std::string::npos ||
            line.find("<relation") != std::string::npos)
            id = idAt == std::string::npos ? 0 : std::stoull(line.substr(idAt + 5));
        const size_t k = line.find("<tag k=\"");
        if (k == std::string::npos)
            continue;
        const size_t keyEnd = line.find('"', k + 8);
        const size_t v = line.find("v=\"", keyEnd);
        const size_t valueEnd = line.rfind('"');
        if (keyEnd == std::string::npos || v == std::string::npos || valueEnd <= v + 3)
            continue;
        std::string key = line.substr(k + 8, keyEnd - k - 8);
        if (key.rfind("name", 0) != 0 && key.rfind("addr:", 0) != 0 && key != "ref")
            continue;
        tags.push_back({id, key == "name" ? "" : key, Unescape(line.substr(v + 3, valueEnd - v - 3))});
    }
    return tags;
}

} // namespace

int main()
{
    const std::string osm = MonacoOsmPathOrSkip();
    if (osm.empty())
        return 0;
    Logger.SetMaxLevel(KLogWarning);
    const std::string mapPath = BenchTemporaryPath("galdrimon_map_read_bench", ".qvf1");

    // Compile the extract with the built-in rules: import, layers, map file, text index.
    auto start = std::chrono::steady_clock::now();
    CompileMonacoMap(osm, mapPath, "+proj=merc +datum=WGS84");
    const double compileSeconds = Seconds(start);
    const auto mapSize = std::filesystem::file_size(mapPath);
    start = std::chrono::steady_clock::now();
    {
        CFileInputStream stream(mapPath, 65536, 32);
        CType1MapDataBase database(stream, 6);
        // With the built-in street-word abbreviations, as a compiler run indexes.
        TAbbreviationDictionary abbreviations;
        TCaseDictionary titleCaseWords;
        LoadBuiltInAbbreviations(abbreviations, titleCaseWords);
        AppendTextIndex(CString(mapPath), 4, database,
                        [&](MString& text) { Abbreviate(text, abbreviations); }, KTextIndexFull);
    }
    const double indexSeconds = Seconds(start);
    const auto osmSize = std::filesystem::file_size(osm);
    const auto fullSize = std::filesystem::file_size(mapPath);
    std::printf("monaco: .osm %llu bytes; compiled %llu bytes (%.1f%%) in %.2f s; with text index %llu bytes "
                "(index built in %.2f s)\n",
                (unsigned long long)osmSize, (unsigned long long)mapSize, 100.0 * double(mapSize) / double(osmSize),
                compileSeconds, (unsigned long long)fullSize, indexSeconds);

    // Read the finished map back: the section directory lists no text index yet (the
    // compiler enters it in the header), so open the index at its position directly.
    CFileInputStream stream(mapPath, 65536, 32);
    CType1MapDataBase database(stream, 6);
    // Heap objects, then arena objects (as bulk readers such as road-graph building use).
    CMemoryArena objectArena;
    for (const bool inArena : {false, true})
    {
        database.SetObjectArena(inArena ? &objectArena : nullptr);
        database.ArenaChanged();
        for (int run = 0; run < 3; run++)
        {
            start = std::chrono::steady_clock::now();
            size_t objects = 0;
            for (size_t i = 0; i < database.LayerCount(); i++)
                database.FindInLayer(*database.LayerName(i), TRect(), [&](std::unique_ptr<CMapObject>) {
                    objects++;
                    return true;
                });
            std::printf("whole-map read (%s objects): %zu objects of %zu layers in %.2f ms\n",
                        inArena ? "arena" : "heap", objects, database.LayerCount(), Seconds(start) * 1000);
            objectArena.Clear();
        }
    }
    database.SetObjectArena(nullptr);
    database.ArenaChanged();

    TType1Reader& reader = database.Reader();
    reader.Seek(int64_t(mapSize));
    CType1TextIndex index(reader, 6);
    std::vector<CString> names;
    for (const TTag& t : ReadTags(osm))
        if (t.key.empty() && names.size() < 2000)
            names.emplace_back(t.value);
    const TStringMatchMethod fuzzy(TStringMatchMethod::KFuzzy);
    struct TRun
    {
        const char* name;
        TStringMatchMethod method;
        bool mutate;
    };
    for (const TRun& run : {TRun{"exact", KStringMatchExact, false}, TRun{"prefix", KStringMatchPrefix, false},
                            TRun{"fuzzy", fuzzy, false}, TRun{"fuzzy, one letter changed", fuzzy, true}})
    {
        size_t found = 0;
        size_t hits = 0;
        start = std::chrono::steady_clock::now();
        for (const CString& name : names)
        {
            CString query = name;
            if (run.mutate && query.Length() > 3)
                query.WritableText()[query.Length() / 2] = u'q';
            bool hit = false;
            index.Find([&](uint64_t) { found++, hit = true; }, reader, query, run.method, nullptr, 0, nullptr);
            hits += hit;
        }
        const double seconds = Seconds(start);
        std::printf("text query %s: %.1f us per query (%zu names, %zu found, %zu positions)\n", run.name,
                    seconds * 1e6 / double(names.size()), names.size(), hits, found);
    }
    std::filesystem::remove(mapPath);
    return 0;
}
