// bench-library: compiler
// Finding on the medium extract (Monaco) against SQLite on the same labels and bounds:
// compiles the extract with the built-in rules and a full text index, reads every object,
// loads the labels into an FTS5 table and the bounding boxes into an R*Tree (in memory),
// then times per query (median and 95th percentile, microseconds):
//   - text: FindInMapDataBases for a name prefix against an FTS5 prefix query that also
//     reads each label;
//   - rectangle: FindInMapDataBases over a 500 m square against an R*Tree query joined to
//     the labels;
// and prints the ratios (ours / SQLite; the aim is 2 or less). Last, the nanoseconds per
// TurnInstructionText for a near turn onto a named road.
//
//   find_bench [passes] [slowest] [prefixes]
//
// passes (default 1): how many times each set of queries is timed; the figures are taken
// over the times of every pass (more passes steady them on a busy machine). slowest (default
// 0): how many of our slowest queries of each kind to list, each with its fastest time over
// the passes and its number of results. prefixes (comma-separated, e.g. "Avenu,Villa", or "*"
// for all): run only our text searches for these name prefixes and nothing else, and print
// each one's number of results and a digest of them in order, so that one query can be
// counted on its own (valgrind --tool=callgrind --toggle-collect='*FindInMapDataBases*').
#include "BenchTiming.h"
#include "QueryTiming.h"
#include "MonacoMap.h"
#include "ProjWebMercator.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "compiler/MapFileWriter.h"
#include "compiler/TextIndexBuilder.h"
#include "geometry/Outline.h"
#include "mapdata/FindInMapDataBases.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/RouteProfile.h"
#include "routing/TurnInstruction.h"
#include "routing/TurnInstructionText.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

struct TEntry
{
    std::string label;
    TRect bounds;
};

int passes = 1;
size_t slowest = 0;
std::vector<std::string> only;

// Lists the slowest queries: each query's fastest time over the passes (times holds pass
// after pass of count queries), with its name and number of results.
template <class TName>
void ListSlowest(const char* kind, const std::vector<double>& times, size_t count, TName&& name,
                 const std::vector<size_t>& results)
{
    if (slowest == 0 || count == 0)
        return;
    std::vector<std::pair<double, size_t>> best(count, {1e30, 0});
    for (size_t i = 0; i < times.size(); i++)
        best[i % count] = {std::min(best[i % count].first, times[i]), i % count};
    std::sort(best.begin(), best.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < std::min(slowest, count); i++)
        std::printf("  slow %-9s %8.1f us  %4zu results  %s\n", kind, best[i].first * 1e6, results[best[i].second],
                    name(best[i].second).c_str());
}

void Report(const char* name, const std::vector<double>& ours, size_t ourResults, const std::vector<double>& theirs,
            size_t theirResults)
{
    const TQueryTimes a = SummariseQueryTimes(ours);
    const TQueryTimes b = SummariseQueryTimes(theirs);
    std::printf("%-10s ours   median %8.1f us  p95 %8.1f us  (%zu results)\n", name, a.median, a.p95, ourResults);
    std::printf("%-10s sqlite median %8.1f us  p95 %8.1f us  (%zu results)\n", name, b.median, b.p95, theirResults);
    std::printf("%-10s ratio  median %8.2f     p95 %8.2f\n", name, a.median / b.median, a.p95 / b.p95);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        passes = std::max(1, std::atoi(argv[1]));
    if (argc > 2)
        slowest = size_t(std::max(0, std::atoi(argv[2])));
    if (argc > 3)
        for (std::string rest = argv[3]; !rest.empty();)
        {
            const size_t comma = std::min(rest.find(','), rest.size());
            if (comma > 0)
                only.push_back(rest.substr(0, comma));
            rest.erase(0, comma + 1);
        }
    const std::string osm = MonacoOsmPathOrSkip();
    if (osm.empty())
        return 0;
    Logger.SetMaxLevel(KLogWarning);
    const std::string mapPath = BenchTemporaryPath("galdrimon_find_bench", ".qvf1");
    TMapFileHeader header = CompileMonacoMap(osm, mapPath, KDefaultWebMercatorParameters, true);
    AppendTextIndexToMap(CString(mapPath), header, KTextIndexFull, nullptr);

    CFileInputStream stream(mapPath, 65536, 64);
    CType1MapDataBase map(stream, 6);
    std::vector<TEntry> entries;
    map.FindInAllLayers(TRect(), [&](std::unique_ptr<CMapObject> object) {
        if (object->Type() != KMapObjectArray && !object->IsEmpty())
            entries.push_back({object->Label().ToUtf8(), object->Bounds()});
        return true;
    });

    sqlite3* db = nullptr;
    CheckSqlite(sqlite3_open(":memory:", &db), db, "open");
    CheckSqlite(sqlite3_exec(db,
                       "CREATE VIRTUAL TABLE names USING fts5(label);"
                       "CREATE VIRTUAL TABLE boxes USING rtree(id, minx, maxx, miny, maxy);"
                       "CREATE TABLE labels(id INTEGER PRIMARY KEY, label TEXT);"
                       "BEGIN;",
                       nullptr, nullptr, nullptr),
          db, "create");
    sqlite3_stmt* insertName = nullptr;
    sqlite3_stmt* insertBox = nullptr;
    sqlite3_stmt* insertLabel = nullptr;
    CheckSqlite(sqlite3_prepare_v2(db, "INSERT INTO names(rowid, label) VALUES(?, ?)", -1, &insertName, nullptr), db, "p");
    CheckSqlite(sqlite3_prepare_v2(db, "INSERT INTO boxes VALUES(?, ?, ?, ?, ?)", -1, &insertBox, nullptr), db, "p");
    CheckSqlite(sqlite3_prepare_v2(db, "INSERT INTO labels VALUES(?, ?)", -1, &insertLabel, nullptr), db, "p");
    for (size_t i = 0; i < entries.size(); i++)
    {
        const TEntry& e = entries[i];
        if (!e.label.empty())
        {
            sqlite3_bind_int64(insertName, 1, int64_t(i));
            sqlite3_bind_text(insertName, 2, e.label.c_str(), int(e.label.size()), SQLITE_STATIC);
            CheckSqlite(sqlite3_step(insertName), db, "insert name");
            sqlite3_reset(insertName);
        }
        sqlite3_bind_int64(insertBox, 1, int64_t(i));
        sqlite3_bind_int(insertBox, 2, e.bounds.minX);
        sqlite3_bind_int(insertBox, 3, e.bounds.maxX);
        sqlite3_bind_int(insertBox, 4, e.bounds.minY);
        sqlite3_bind_int(insertBox, 5, e.bounds.maxY);
        CheckSqlite(sqlite3_step(insertBox), db, "insert box");
        sqlite3_reset(insertBox);
        sqlite3_bind_int64(insertLabel, 1, int64_t(i));
        sqlite3_bind_text(insertLabel, 2, e.label.c_str(), int(e.label.size()), SQLITE_STATIC);
        CheckSqlite(sqlite3_step(insertLabel), db, "insert label");
        sqlite3_reset(insertLabel);
    }
    sqlite3_finalize(insertName);
    sqlite3_finalize(insertBox);
    sqlite3_finalize(insertLabel);
    CheckSqlite(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    std::printf("%zu objects, text index %s\n", entries.size(), map.TextIndex() ? "present" : "absent");

    // Name prefixes: the first five letters of the first word of every 4th distinct label
    // whose first word has at least five ASCII letters.
    std::set<std::string> prefixSet;
    {
        std::set<std::string> labels;
        for (const TEntry& e : entries)
            labels.insert(e.label);
        size_t n = 0;
        for (const std::string& label : labels)
        {
            const size_t end = label.find(' ');
            const std::string word = label.substr(0, end);
            if (word.size() >= 5 &&
                std::all_of(word.begin(), word.begin() + 5, [](char c) { return std::isalpha((unsigned char)c); }) &&
                n++ % 4 == 0)
                prefixSet.insert(word.substr(0, 5));
        }
    }
    std::vector<std::string> prefixes(prefixSet.begin(), prefixSet.end());
    if (argc > 3 && !(only.size() == 1 && only[0] == "*"))
        prefixes = only;

    const std::vector<CMapDataBase*> databases{&map};
    std::vector<size_t> textCounts(prefixes.size());
    // With prefixes given: each query's results in order (identifier, ranking key, contour
    // count and attribute text), mixed into one number, to check that a change keeps them.
    std::vector<uint64_t> textDigests(prefixes.size());
    size_t ourTextResults = 0;
    const std::vector<double> ourText = TimeEachQuery(prefixes.size(), passes, ourTextResults, [&](size_t i) {
        TObjectQuery query;
        query.text = CString(prefixes[i].c_str());
        query.attributes = CString("$");
        query.matchMethod = TStringMatchMethod(TStringMatchMethod::KPrefix, TStringMatchMethod::KFoldCase);
        query.merge = false;
        query.timeLimit = 10;
        std::vector<std::unique_ptr<CMapObject>> found;
        FindInMapDataBases(found, databases, query, COutline(), COutline());
        textCounts[i] = found.size();
        if (argc > 3)
        {
            uint64_t digest = 1469598103934665603ull;
            for (const auto& object : found)
            {
                for (const uint64_t value : {object->Id(), object->ExtraValue(), uint64_t(object->ContourCount())})
                    digest = (digest ^ value) * 1099511628211ull;
                // The whole attribute text too: a change of decoding must keep every unit.
                const TText text = object->StringAttributes();
                digest = (digest ^ text.Length()) * 1099511628211ull;
                for (size_t k = 0; k < text.Length(); k++)
                    digest = (digest ^ text[k]) * 1099511628211ull;
            }
            textDigests[i] = digest;
        }
        return found.size();
    });
    if (argc > 3)
    {
        for (size_t i = 0; i < prefixes.size(); i++)
            std::printf("%s: %zu results, order %016llx\n", prefixes[i].c_str(), textCounts[i],
                        (unsigned long long)textDigests[i]);
        sqlite3_close(db);
        std::filesystem::remove(mapPath);
        return 0;
    }
    sqlite3_stmt* match = nullptr;
    CheckSqlite(sqlite3_prepare_v2(db, "SELECT rowid, label FROM names WHERE names MATCH ?", -1, &match, nullptr), db, "p");
    size_t theirTextResults = 0;
    const std::vector<double> theirText = TimeEachQuery(prefixes.size(), passes, theirTextResults, [&](size_t i) {
        const std::string pattern = "label:^\"" + prefixes[i] + "\"*";
        sqlite3_bind_text(match, 1, pattern.c_str(), int(pattern.size()), SQLITE_TRANSIENT);
        size_t rows = 0;
        while (sqlite3_step(match) == SQLITE_ROW)
            rows += sqlite3_column_bytes(match, 1) >= 0;
        sqlite3_reset(match);
        return rows;
    });
    sqlite3_finalize(match);
    std::printf("%zu name prefixes\n", prefixes.size());
    Report("text", ourText, ourTextResults, theirText, theirTextResults);
    ListSlowest("text", ourText, prefixes.size(), [&](size_t i) { return prefixes[i]; }, textCounts);

    // 500 m squares at random places within the map's extent (fixed seed).
    const TRect extent = map.Extent();
    const int32_t side = int32_t(500 / map.PointUnitSize());
    std::mt19937 random(12345);
    std::vector<TRect> squares;
    for (int i = 0; i < 300; i++)
    {
        const int32_t x = std::uniform_int_distribution<int32_t>(extent.minX, std::max(extent.minX, extent.maxX - side))(random);
        const int32_t y = std::uniform_int_distribution<int32_t>(extent.minY, std::max(extent.minY, extent.maxY - side))(random);
        squares.emplace_back(x, y, x + side, y + side);
    }
    std::vector<size_t> rectCounts(squares.size());
    size_t ourRectResults = 0;
    const std::vector<double> ourRect = TimeEachQuery(squares.size(), passes, ourRectResults, [&](size_t i) {
        TObjectQuery query;
        query.merge = false;
        query.timeLimit = 10;
        std::vector<std::unique_ptr<CMapObject>> found;
        FindInMapDataBases(found, databases, query, COutline(squares[i]), COutline());
        rectCounts[i] = found.size();
        return found.size();
    });
    sqlite3_stmt* within = nullptr;
    CheckSqlite(sqlite3_prepare_v2(db,
                             "SELECT b.id, l.label FROM boxes b JOIN labels l ON l.id = b.id "
                             "WHERE b.maxx >= ?1 AND b.minx <= ?2 AND b.maxy >= ?3 AND b.miny <= ?4",
                             -1, &within, nullptr),
          db, "p");
    size_t theirRectResults = 0;
    const std::vector<double> theirRect = TimeEachQuery(squares.size(), passes, theirRectResults, [&](size_t i) {
        sqlite3_bind_int(within, 1, squares[i].minX);
        sqlite3_bind_int(within, 2, squares[i].maxX);
        sqlite3_bind_int(within, 3, squares[i].minY);
        sqlite3_bind_int(within, 4, squares[i].maxY);
        size_t rows = 0;
        while (sqlite3_step(within) == SQLITE_ROW)
            rows += sqlite3_column_bytes(within, 1) >= 0;
        sqlite3_reset(within);
        return rows;
    });
    sqlite3_finalize(within);
    std::printf("%zu squares of 500 m\n", squares.size());
    Report("rectangle", ourRect, ourRectResults, theirRect, theirRectResults);
    ListSlowest("rectangle", ourRect, squares.size(), [&](size_t i) { return "square " + std::to_string(i); },
                rectCounts);
    sqlite3_close(db);

    // Turn texts: a right turn 150 m ahead onto a named road, by car, in English.
    TTurnInstruction instruction;
    instruction.distance = 150;
    instruction.turn.type = ETurnRight;
    instruction.turn.continue_ = false;
    instruction.road_word = 0x400;
    instruction.name = CString("Mill Lane");
    instruction.next_name = CString("High Street");
    instruction.next_road_word = 0x400;
    const TRouteProfile car;
    constexpr int KTexts = 200000;
    size_t length = 0;
    const double seconds = BestSeconds(3, [&] {
        for (int i = 0; i < KTexts; i++)
            length += TurnInstructionText(instruction, nullptr, car, "en", true, false, TNavigationState::Turn, nullptr)
                          .Length();
    });
    std::printf("TurnInstructionText: %.0f ns each (%zu units)\n", seconds / KTexts * 1e9, length);

    std::filesystem::remove(mapPath);
    return 0;
}
