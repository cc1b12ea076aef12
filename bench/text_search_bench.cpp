// bench-library: compiler
// Text search of compiled maps against SQLite's FTS5 over the same strings. For each map
// (by default the medium extract, Monaco, compiled with the built-in rules and a full text
// index; else the .qvf1 files named, compiled with skelbor's full text index) it reads every
// object, puts each indexed value (the label and every attribute whose key does not begin
// with "_") as one row into an FTS5 table in memory, and times three kinds of queries, each
// over every layer and attribute as an application's text search asks for them:
//   - word: one whole word (every 7th distinct word of the values, 3 letters or more)
//     against FTS5's term query;
//   - name: one whole value (every 7th distinct value of two words or more) against
//     FTS5's phrase query anchored at the value's start;
//   - prefix: the first 5 letters of a word against FTS5's prefix query.
// FTS5 keeps diacritics (remove_diacritics 0), as the index does.
// Ours is CType1TextIndex::Find collecting the record positions (what FindText reads the
// objects from); theirs collects the row ids. Prints the median and 95th percentile per
// query (microseconds), the ratios (ours / FTS5) and a digest of our results in order, so
// that a change of the search can be checked to find the same positions in the same order.
//
//   text_search_bench [-passes=N] [map.qvf1 ...]
//
// Each query is run once to warm up, then timed in N passes (default 3); the figures are
// taken over every pass.
#include "BenchTiming.h"
#include "QueryTiming.h"
#include "MonacoMap.h"
#include "ProjWebMercator.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "compiler/MapFileWriter.h"
#include "compiler/TextIndexBuilder.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFile.h"
#include "mapdata/Type1TextIndex.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

int passes = 3;

// The words of a value as the index splits them (at space, hyphen, apostrophe, colon,
// semicolon and slash).
std::vector<std::string> Words(const std::string& value)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : value + " ")
    {
        if (std::string_view(" -':;/").find(c) != std::string_view::npos)
        {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        }
        else
            word += c;
    }
    return words;
}

// FTS5 takes a phrase in double quotes, a quote inside doubled.
std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text)
    {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

void RunMap(const std::string& mapPath)
{
    CFileInputStream stream(mapPath, 65536, 64);
    CType1MapDataBase map(stream, 6);
    if (!map.TextIndex())
    {
        std::printf("%s: no text index\n", mapPath.c_str());
        return;
    }
    CFileInputStream searchStream(mapPath, 65536, 64);
    std::unique_ptr<TDataInputStream> reader(map.Structure().fiveBytePositions
                                                 ? new TType1Reader5ByteFilePos(searchStream)
                                                 : new TType1Reader(searchStream));
    CType1TextIndex& index = *map.TextIndex();

    // Every indexed value, as FindText's callers see them.
    std::vector<std::string> values;
    map.FindInAllLayers(TRect(), [&](std::unique_ptr<CMapObject> object) {
        const TText text = object->StringAttributes();
        size_t start = 0;
        for (size_t i = 0; i <= text.Length(); i++)
        {
            if (i < text.Length() && text[i] != 0)
                continue;
            const std::string item = CString(text.View().data() + start, i - start).ToUtf8();
            if (start == 0)
            {
                if (!item.empty())
                    values.push_back(item);
            }
            else if (const size_t equals = item.find('='); equals != std::string::npos && equals > 0 &&
                                                           item[0] != '_' && equals + 1 < item.size())
                values.push_back(item.substr(equals + 1));
            start = i + 1;
        }
        return true;
    });

    sqlite3* db = nullptr;
    CheckSqlite(sqlite3_open(":memory:", &db), db, "open");
    CheckSqlite(sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(value, tokenize = 'unicode61 remove_diacritics 0'); BEGIN;", nullptr, nullptr, nullptr), db, "create");
    sqlite3_stmt* insert = nullptr;
    CheckSqlite(sqlite3_prepare_v2(db, "INSERT INTO t(rowid, value) VALUES(?, ?)", -1, &insert, nullptr), db, "prepare");
    for (size_t i = 0; i < values.size(); i++)
    {
        sqlite3_bind_int64(insert, 1, int64_t(i));
        sqlite3_bind_text(insert, 2, values[i].c_str(), int(values[i].size()), SQLITE_STATIC);
        CheckSqlite(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    CheckSqlite(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");

    // The queries: letters only (ASCII letters, and any character beyond ASCII), so that
    // both sides split them alike; FTS5 keeps diacritics, as the index does.
    auto plain = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(),
                           [](char c) { return std::isalpha((unsigned char)c) || (unsigned char)c >= 0x80 || c == ' '; });
    };
    std::set<std::string> wordSet, nameSet, prefixSet;
    for (const std::string& value : values)
    {
        const std::vector<std::string> words = Words(value);
        for (const std::string& w : words)
            if (w.size() >= 3 && plain(w))
                wordSet.insert(w);
        if (words.size() >= 2 && plain(value))
            nameSet.insert(value);
    }
    auto everySeventh = [](const std::set<std::string>& set) {
        std::vector<std::string> chosen;
        size_t n = 0;
        for (const std::string& s : set)
            if (n++ % 7 == 0)
                chosen.push_back(s);
        return chosen;
    };
    const std::vector<std::string> words = everySeventh(wordSet);
    const std::vector<std::string> names = everySeventh(nameSet);
    for (const std::string& w : wordSet)
        if (const CString units(w.c_str()); units.Length() >= 5)
            prefixSet.insert(CString(units.View().data(), 5).ToUtf8());
    const std::vector<std::string> prefixes = everySeventh(prefixSet);
    std::printf("%s: %zu values, %zu words, %zu names, %zu prefixes; %zu value places listed (%zu bytes)\n",
                mapPath.c_str(), values.size(), words.size(), names.size(), prefixes.size(), index.ValueStartCount(),
                index.ValueStartCount() * 24);

    // Every layer, as FindText gives them.
    std::vector<uint32_t> layers(map.LayerCount());
    for (size_t i = 0; i < layers.size(); i++)
        layers[i] = uint32_t(i);

    struct TKind
    {
        const char* name;
        const std::vector<std::string>* queries;
        TStringMatchMethod method;
        std::string (*pattern)(const std::string&);
    } const kinds[] = {
        {"word", &words, KStringMatchExact, [](const std::string& q) { return "value:" + Quoted(q); }},
        {"name", &names, KStringMatchExact, [](const std::string& q) { return "value:^" + Quoted(q); }},
        {"prefix", &prefixes, KStringMatchPrefix, [](const std::string& q) { return "value:" + Quoted(q) + "*"; }},
    };
    sqlite3_stmt* match = nullptr;
    CheckSqlite(sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE t MATCH ?", -1, &match, nullptr), db, "prepare");
    for (const TKind& kind : kinds)
    {
        const std::vector<std::string>& queries = *kind.queries;
        uint64_t digest = 1469598103934665603ull;
        size_t ourResults = 0;
        std::vector<CString> texts;
        for (const std::string& q : queries)
            texts.emplace_back(q.c_str());
        const std::vector<double> ours = TimeEachQuery(queries.size(), passes, ourResults, [&](size_t i) {
            size_t found = 0;
            index.Find(
                [&](uint64_t position) {
                    found++;
                    digest = (digest ^ position) * 1099511628211ull;
                },
                *reader, texts[i], kind.method, layers.data(), layers.size(), nullptr);
            return found;
        });
        size_t theirResults = 0;
        const std::vector<double> theirs = TimeEachQuery(queries.size(), passes, theirResults, [&](size_t i) {
            const std::string pattern = kind.pattern(queries[i]);
            sqlite3_bind_text(match, 1, pattern.c_str(), int(pattern.size()), SQLITE_TRANSIENT);
            size_t rows = 0;
            while (sqlite3_step(match) == SQLITE_ROW)
                rows += sqlite3_column_int64(match, 0) >= 0;
            sqlite3_reset(match);
            return rows;
        });
        const TQueryTimes a = SummariseQueryTimes(ours);
        const TQueryTimes b = SummariseQueryTimes(theirs);
        std::printf("%-7s ours median %8.2f us p95 %8.2f us (%zu results, order %016llx); fts5 median %8.2f us "
                    "p95 %8.2f us (%zu rows); ratio median %.2f p95 %.2f\n",
                    kind.name, a.median, a.p95, ourResults, (unsigned long long)digest, b.median, b.p95, theirResults,
                    a.median / b.median, a.p95 / b.p95);
    }
    sqlite3_finalize(match);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv)
{
    Logger.SetMaxLevel(KLogWarning);
    std::vector<std::string> maps;
    for (int i = 1; i < argc; i++)
    {
        const std::string a = argv[i];
        if (a.rfind("-passes=", 0) == 0)
            passes = std::max(1, std::atoi(a.c_str() + 8));
        else
            maps.push_back(a);
    }
    std::string compiled;
    if (maps.empty())
    {
        const std::string osm = MonacoOsmPathOrSkip();
        if (osm.empty())
            return 0;
        compiled = BenchTemporaryPath("galdrimon_text_search_bench", ".qvf1");
        TMapFileHeader header = CompileMonacoMap(osm, compiled, KDefaultWebMercatorParameters, true);
        AppendTextIndexToMap(CString(compiled), header, KTextIndexFull, nullptr);
        maps.push_back(compiled);
    }
    for (const std::string& map : maps)
        RunMap(map);
    if (!compiled.empty())
        std::filesystem::remove(compiled);
    return 0;
}
