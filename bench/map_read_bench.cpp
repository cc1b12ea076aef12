// bench-library: compiler
// Reading a compiled map: the text index of the medium extract (Monaco). Builds the index
// from the extract's names, addresses and references (each element's identifier standing
// for its record position), writes it as section 8, reads it back and times text queries:
// exact, prefix and fuzzy (each name with one letter changed). Prints one line per figure.
#include "base/DataInputStream.h"
#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/MemoryStream.h"
#include "base/String.h"
#include "base/StringMatch.h"
#include "compiler/OutputFile.h"
#include "compiler/TextIndexBuilder.h"
#include "mapdata/Type1TextIndex.h"

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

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

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    if (!std::filesystem::exists(osm))
    {
        std::printf("skipped: %s not found\n", osm.c_str());
        return 0;
    }
    Logger.SetMaxLevel(KLogWarning);
    const std::vector<TTag> tags = ReadTags(osm);
    const std::string indexPath =
        (std::filesystem::temp_directory_path() / ("galdrimon_map_read_bench_" + std::to_string(getpid()))).string();

    auto start = std::chrono::steady_clock::now();
    {
        CTextIndexBuilder builder(nullptr, KTextIndexFull);
        for (const TTag& t : tags)
            builder.AddText(CString(t.value), CString(t.key), 0, t.id);
        COutputFile file(CString(indexPath), 5, false, false, nullptr);
        file.WriteUint8(0);
        if (builder.Write(file))
            std::printf("writing the index failed\n");
        std::printf("text index: %zu entries from %zu texts\n", builder.EntryCount(), tags.size());
    }
    std::printf("text index build and write: %.3f s, %lld bytes (.osm %lld bytes)\n", Seconds(start),
                (long long)std::filesystem::file_size(indexPath), (long long)std::filesystem::file_size(osm));

    std::ifstream in(indexPath, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(indexPath);
    class TWideReader : public TDataInputStream
    {
    public:
        using TDataInputStream::TDataInputStream;
        uint64_t ReadFilePos() override { return ReadUint40BigEndian(); }
        int FilePosBytes() const override { return 5; }
    };
    TMemoryInputStream source(bytes.data(), int64_t(bytes.size()));
    TWideReader reader(source);
    reader.Seek(1);
    start = std::chrono::steady_clock::now();
    CType1TextIndex index(reader, 6);
    std::printf("text index open (preload 6): %.3f ms\n", Seconds(start) * 1000);

    std::vector<CString> names;
    for (const TTag& t : tags)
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
        std::printf("text query %s: %.1f us per query (%zu queries, %zu found something, %zu positions)\n", run.name,
                    seconds * 1e6 / double(names.size()), names.size(), hits, found);
    }
    std::printf("compiled map size and whole-map read: need the map writer and reader\n");
    return 0;
}
