// bench-library: compiler
// Building the text index of compiled maps: for each map named on the command line (by
// default the medium extract, Monaco, compiled with the built-in rules) the time of
// AppendTextIndex (opening the map included) in full mode with the built-in abbreviations,
// best of five, with the thread pool at 1, 2, 4 and 8 threads, and whether every size
// wrote the same bytes.
//
//   text_index_bench [map.qvf1 ...]
//
// A given map is copied to the temporary folder before each run and never changed.
#include "BenchTiming.h"
#include "MonacoMap.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/String.h"
#include "base/ThreadPool.h"
#include "compiler/TextIndexBuilder.h"
#include "draw/BuiltInAbbreviations.h"
#include "mapdata/Type1MapDataBase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char** argv)
{
    Logger.SetMaxLevel(KLogWarning);
    const std::string copyPath = BenchTemporaryPath("galdrimon_text_index_bench", ".qvf1");
    std::vector<std::string> maps(argv + 1, argv + argc);
    std::string compiled;
    if (maps.empty())
    {
        const std::string osm = MonacoOsmPathOrSkip();
        if (osm.empty())
            return 0;
        compiled = BenchTemporaryPath("galdrimon_text_index_bench_monaco", ".qvf1");
        CompileMonacoMap(osm, compiled, "+proj=merc +datum=WGS84");
        maps.push_back(compiled);
    }
    TAbbreviationDictionary abbreviations;
    TCaseDictionary titleCaseWords;
    LoadBuiltInAbbreviations(abbreviations, titleCaseWords);

    for (const std::string& map : maps)
    {
        std::printf("%s\n", map.c_str());
        std::vector<char> firstBytes;
        for (const uint32_t threads : {1u, 2u, 4u, 8u})
        {
            CThreadPool::Shared().SetSize(threads);
            double seconds = 1e9;
            for (int run = 0; run < 5; run++)
            {
                std::filesystem::copy_file(map, copyPath, std::filesystem::copy_options::overwrite_existing);
                const auto start = std::chrono::steady_clock::now();
                auto stream = std::make_unique<CFileInputStream>(copyPath, 65536, 32);
                CType1MapDataBase database(*stream, 6);
                database.SetFileStream(std::move(stream));
                AppendTextIndex(CString(copyPath), database.Structure().fiveBytePositions ? 5 : 4, database,
                                [&](MString& text) { Abbreviate(text, abbreviations); }, KTextIndexFull);
                seconds = std::min(seconds, Seconds(start));
            }
            const std::vector<char> bytes = FileBytes(copyPath);
            if (firstBytes.empty())
                firstBytes = bytes;
            std::printf("  %u threads: %8.2f ms%s\n", threads, seconds * 1000,
                        bytes == firstBytes ? "" : "  (bytes differ from 1 thread!)");
        }
    }
    CThreadPool::Shared().SetSize(0);
    std::filesystem::remove(copyPath);
    if (!compiled.empty())
        std::filesystem::remove(compiled);
    return 0;
}
