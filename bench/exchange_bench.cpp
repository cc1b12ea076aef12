// bench-library: compiler
// The exchange formats on real data, each against a peer program:
// - KML: the medium extract (Monaco) compiled with the built-in rules and written as KML
//   (WriteKml to a file), then that document read into a memory database and written again
//   (ReadKml + WriteKml), against GDAL doing the same read and write (ogr2ogr -f KML, from
//   Debian's gdal-bin);
// - GPX: ReadGpx of the sample GPX files and of a large track made from them, against
//   gpsbabel reading the same files (gpsbabel -i gpx, dropping what it read before it writes
//   an empty document; Debian's gpsbabel).
// The peers run as processes; their times include starting them, which the large inputs make
// small. Prints seconds (best of several runs) and the ratio ours / peer (target: <= 1).
#include "BenchTiming.h"
#include "MonacoMap.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/MemoryStream.h"
#include "base/OutputStream.h"
#include "base/XmlReader.h"
#include "geometry/Projection.h"
#include "mapdata/Gpx.h"
#include "mapdata/KmlReader.h"
#include "mapdata/KmlWriter.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapDataBase.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

constexpr int KRuns = 5;

// The best time of the shell command; a negative value when it fails.
double CommandSeconds(const std::string& command)
{
    bool failed = false;
    const double seconds = BestSeconds(KRuns, [&] { failed |= std::system(command.c_str()) != 0; });
    return failed ? -1 : seconds;
}

void Report(const char* what, double ours, double peer, const char* peerName)
{
    if (peer < 0)
        std::printf("%-40s ours %.4f s, %s did not run\n", what, ours, peerName);
    else
        std::printf("%-40s ours %.4f s, %s %.4f s, ratio %.2f\n", what, ours, peerName, peer, ours / peer);
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void KmlBenchmark(const std::string& osm)
{
    const std::string mapPath = BenchTemporaryPath("galdrimon_exchange_bench", ".qvf1");
    const std::string kmlPath = BenchTemporaryPath("galdrimon_exchange_bench", ".kml");
    const std::string againPath = BenchTemporaryPath("galdrimon_exchange_bench_again", ".kml");
    const std::string ogrPath = BenchTemporaryPath("galdrimon_exchange_bench_ogr", ".kml");
    CompileMonacoMap(osm, mapPath, KDefaultWebMercatorParameters);
    CType1MapDataAccessor accessor;
    std::unique_ptr<CMapDataBase> map(accessor.OpenFile(CString(mapPath)));

    const double write = BestSeconds(KRuns, [&] {
        CFileOutputStream file(kmlPath);
        WriteKml(*map, file);
        file.Close();
    });
    const std::string text = ReadFile(kmlPath);
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = map->Projection()->ProjectionString();
    double read = 0;
    const double readAndWrite = BestSeconds(KRuns, [&] {
        const auto start = std::chrono::steady_clock::now();
        CMemoryMapDataBase memory(param);
        CFileInputStream input(kmlPath, 65536, 16);
        ReadKml(memory, input);
        read = Seconds(start);
        CFileOutputStream file(againPath);
        WriteKml(memory, file);
        file.Close();
    });
    const double ogr = CommandSeconds("rm -f '" + ogrPath + "' && ogr2ogr -f KML '" + ogrPath + "' '" + kmlPath +
                                      "' 2>/dev/null");
    std::printf("Monaco: %zu bytes of KML\n", text.size());
    std::printf("%-40s ours %.4f s\n", "KML written from the compiled map", write);
    std::printf("%-40s ours %.4f s\n", "KML read (last run)", read);
    Report("KML read and written again", readAndWrite, ogr, "ogr2ogr -f KML");
    for (const std::string& path : {mapPath, kmlPath, againPath, ogrPath})
        std::filesystem::remove(path);
}

void GpxBenchmark()
{
    const std::filesystem::path folder = std::filesystem::path(GALDRIMON_SHARED_DATA) / "gpx";
    if (!std::filesystem::exists(folder))
    {
        std::printf("skipped: %s not found\n", folder.string().c_str());
        return;
    }
    const CProjection projection(TCoordPrecision{5, 5}, CString(KDefaultWebMercatorParameters));
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".gpx")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    // A large track: the track points of every sample file, repeated.
    const std::string largePath = BenchTemporaryPath("galdrimon_exchange_bench", ".gpx");
    {
        std::string points;
        for (const auto& file : files)
        {
            const std::string text = ReadFile(file);
            for (size_t at = text.find("<trkpt"); at != std::string::npos; at = text.find("<trkpt", at + 1))
            {
                std::string point = text.substr(at, text.find("</trkpt>", at) + 8 - at);
                // Extensions use namespace prefixes that this document does not declare.
                const size_t start = point.find("<extensions>");
                if (start != std::string::npos)
                    point.erase(start, point.find("</extensions>") + 13 - start);
                points += point + "\n";
            }
        }
        std::ofstream out(largePath, std::ios::binary);
        out << "<?xml version='1.0' encoding='UTF-8'?>\n<gpx version='1.1' creator='bench' "
               "xmlns='http://www.topografix.com/GPX/1/1'>\n<trk><trkseg>\n";
        for (int i = 0; i < 200; ++i)
            out << points;
        out << "</trkseg></trk>\n</gpx>\n";
    }
    files.push_back(largePath);

    for (const auto& file : files)
    {
        const std::string path = file.string();
        size_t points = 0;
        const double ours = BestSeconds(KRuns, [&] {
            CFileInputStream input(path, 65536, 16);
            TGpxData data;
            TXmlErrorLocation location;
            ReadGpx(data, projection, input, location);
            points = data.waypoints.size();
            for (const auto* list : {&data.tracks, &data.routes})
                for (const TGpxTrack& track : *list)
                    points += track.points.size();
        });
        // gpsbabel reads the file, drops everything and writes an empty document.
        const double peer = CommandSeconds("gpsbabel -i gpx -f '" + path +
                                           "' -x nuketypes,waypoints,tracks,routes -o gpx -F /dev/null 2>/dev/null");
        const std::string name = file == largePath ? std::string("large track") : file.filename().string();
        std::printf("GPX %s: %zu bytes, %zu points\n", name.c_str(), size_t(std::filesystem::file_size(file)), points);
        Report("  read", ours, peer, "gpsbabel -i gpx");
    }
    std::filesystem::remove(largePath);
}

} // namespace

int main()
{
    Logger.SetMaxLevel(KLogWarning);
    try
    {
        if (const std::string osm = MonacoOsmPathOrSkip(); !osm.empty())
            KmlBenchmark(osm);
        GpxBenchmark();
    }
    catch (const TResult& result)
    {
        std::fprintf(stderr, "error %u\n", result.Code());
        return 1;
    }
    return 0;
}
