// bench-library: compiler
// Draws a compiled map with the test style into a 32-bit picture, writes it as a PNG file and
// prints the drawing time: a measuring tool, not installed.
//
//   draw_bench [-size=W,H] [-extent=W,S,E,N] [-scale=S] [-night] [-flat] [-repeat=N]
//              [-tiles=Z,...] [-tile=Z,X,Y] [-magnification=M] [-perspective=A,D,F]
//              [-labels=no] [-labellist=FILE] [-style=FILE] map.qvf1 out.png
//
// The picture is 1024 x 768 pixels and shows the whole map unless -extent (degrees) names the
// rectangle to show; -scale then sets the scale denominator about the centre; -night draws in
// night mode and -flat draws buildings flat instead of extruded. -repeat draws
// the picture N times and prints the median. -tiles also draws every 256-pixel web tile of
// the map (or of the -extent rectangle) at each zoom level given, through the tile server,
// and prints the median and 95th percentile of the tile times, the tiles per second, the
// page faults a tile (minor faults, getrusage) and a digest of every tile's pixels in order
// (to check that a change keeps them byte for byte); the picture written is still the main one. -tile draws the one web-Mercator tile Z/X/Y of 256
// pixels through the tile server and writes it instead of the main picture. -magnification
// (0, 1 or 2; default 0) makes the tile server draw blocks of 2 x 2 or 4 x 4 tiles and cut
// the tiles out of them. -perspective draws the main picture tilted: looking toward azimuth A
// (degrees clockwise from up the picture) at declination D (90 straight down) with a field
// of view of F degrees (1 to 179), the eye above the picture's centre line as high as the
// picture.
// -style draws with the XML style sheet FILE instead of the test style; with -tiles it also
// prints the time of compiling the sheet for a tile at each zoom level given.
//
// Labels are drawn in DejaVu Sans (found through fontconfig) unless -labels=no. -labellist
// writes one UTF-8 line per label placed in the main picture, fields separated by tabs: the
// kind of object (point, line or area), the style layer, the text as the label format built
// it (before letter case and abbreviation), then one field x0,y0,x1,y1 (pixels, half-open)
// per glyph bitmap drawn. The list is written like the picture.
//
// The PNG file is written under a temporary name of this run beside the output
// ("<out>.partial-<process id>-<n>") and renamed over the output only once complete, so a
// failed, interrupted or concurrent run never leaves a broken picture at the output name, and
// no other file is touched.
//
// Exit status 0, or the result code with "error: <text>" on standard error and the output
// file left as it was: 1 when labels are asked for and DejaVu Sans cannot be found, 63 for a
// missing map, 11 for a file that is not a map, 15 for a bad
// option value, 55 when the PNG data cannot be written and 9 when the file cannot be
// completed (a full disk, the file-size limit: a write beyond it fails instead of killing the
// program); 46 with "could not open file '<out>' for writing" when no file can be created
// there. A style sheet that cannot be read gives its own code (65 when it is missing); one
// that is invalid prints its result code with the line and column and exits with 10.
#include "DejaVuSans.h"
#include "TestMapStyle.h"

#include "base/OutputStream.h"
#include "base/Result.h"
#include "compiler/PendingOutputFile.h"
#include "draw/Engine.h"
#include "draw/Map.h"
#include "draw/MapDrawer.h"
#include "draw/TileServer.h"
#include "geometry/WebTiles.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/FreeTypeTypeface.h"
#include "graphics/PerspectiveGraphicsContext.h"
#include "mapdata/Geometry.h"
#include "mapdata/Type1MapDataBase.h"
#include "platform/FileReplacement.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace Galdrimon;

namespace
{

struct TOptions
{
    int32_t width = 1024;
    int32_t height = 768;
    bool hasExtent = false;
    double extent[4] = {0, 0, 0, 0};
    double scale = 0;
    bool night = false;
    bool flat = false;
    int32_t repeat = 1;
    std::vector<int32_t> tileZooms;
    bool labels = true;
    std::string labelList;
    std::string style;
    bool hasTile = false;
    int32_t tile[3] = {0, 0, 0};
    int32_t magnification = 0;
    bool hasPerspective = false;
    double perspective[3] = {0, 90, 60};
    std::string map;
    std::string output;
};

[[noreturn]] void Fail(uint32_t code, const std::string& text)
{
    std::fprintf(stderr, "error: %s\n", text.c_str());
    std::exit(int(code));
}

// Numbers separated by commas, all of them: count of them exactly, or any count when 0.
std::vector<double> ParseNumbers(const std::string& option, const std::string& text, size_t count)
{
    std::vector<double> values;
    size_t position = 0;
    while (position <= text.size())
    {
        const size_t comma = std::min(text.find(',', position), text.size());
        const std::string item = text.substr(position, comma - position);
        char* end = nullptr;
        const double value = std::strtod(item.c_str(), &end);
        if (item.empty() || *end != 0 || !std::isfinite(value))
            Fail(KErrorInvalidArgument, "bad value for " + option + ": '" + text + "'");
        values.push_back(value);
        position = comma + 1;
    }
    if (count && values.size() != count)
        Fail(KErrorInvalidArgument, "bad value for " + option + ": '" + text + "'");
    return values;
}

TOptions ParseOptions(int argc, char** argv)
{
    TOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++)
    {
        const std::string arg = argv[i];
        if (arg.empty() || arg[0] != '-')
        {
            files.push_back(arg);
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : arg.substr(equals + 1);
        if (name == "-night" && equals == std::string::npos)
            options.night = true;
        else if (name == "-labels" && (value == "no" || value == "yes"))
            options.labels = value == "yes";
        else if (name == "-labellist" && !value.empty())
            options.labelList = value;
        else if (name == "-flat" && equals == std::string::npos)
            options.flat = true;
        else if (name == "-size")
        {
            const std::vector<double> v = ParseNumbers(name, value, 2);
            if (v[0] < 1 || v[1] < 1 || v[0] > 16384 || v[1] > 16384 || v[0] != std::floor(v[0]) ||
                v[1] != std::floor(v[1]))
                Fail(KErrorInvalidArgument, "bad value for -size: '" + value + "'");
            options.width = int32_t(v[0]);
            options.height = int32_t(v[1]);
        }
        else if (name == "-extent")
        {
            const std::vector<double> v = ParseNumbers(name, value, 4);
            if (!(v[0] < v[2] && v[1] < v[3] && v[0] >= -180 && v[2] <= 180 && v[1] >= -85.06 && v[3] <= 85.06))
                Fail(KErrorInvalidArgument, "bad value for -extent: '" + value + "'");
            std::copy(v.begin(), v.end(), options.extent);
            options.hasExtent = true;
        }
        else if (name == "-scale")
        {
            const std::vector<double> v = ParseNumbers(name, value, 1);
            if (!(v[0] > 0))
                Fail(KErrorInvalidArgument, "bad value for -scale: '" + value + "'");
            options.scale = v[0];
        }
        else if (name == "-repeat")
        {
            const std::vector<double> v = ParseNumbers(name, value, 1);
            if (!(v[0] >= 1 && v[0] <= 10000 && v[0] == std::floor(v[0])))
                Fail(KErrorInvalidArgument, "bad value for -repeat: '" + value + "'");
            options.repeat = int32_t(v[0]);
        }
        else if (name == "-style" && !value.empty())
            options.style = value;
        else if (name == "-tiles")
        {
            for (double z : ParseNumbers(name, value, 0))
            {
                if (!(z >= 0 && z <= 21 && z == std::floor(z)))
                    Fail(KErrorInvalidArgument, "bad value for -tiles: '" + value + "'");
                options.tileZooms.push_back(int32_t(z));
            }
        }
        else if (name == "-tile")
        {
            const std::vector<double> v = ParseNumbers(name, value, 3);
            for (int i = 0; i < 3; i++)
            {
                if (!(v[i] >= 0 && v[i] <= double(INT32_MAX) && v[i] == std::floor(v[i])))
                    Fail(KErrorInvalidArgument, "bad value for -tile: '" + value + "'");
                options.tile[i] = int32_t(v[i]);
            }
            options.hasTile = true;
        }
        else if (name == "-perspective")
        {
            const std::vector<double> v = ParseNumbers(name, value, 3);
            if (!(v[2] >= 1 && v[2] <= 179))
                Fail(KErrorInvalidArgument, "bad value for -perspective: '" + value + "'");
            std::copy(v.begin(), v.end(), options.perspective);
            options.hasPerspective = true;
        }
        else if (name == "-magnification")
        {
            const std::vector<double> v = ParseNumbers(name, value, 1);
            if (!(v[0] >= 0 && v[0] <= 2 && v[0] == std::floor(v[0])))
                Fail(KErrorInvalidArgument, "bad value for -magnification: '" + value + "'");
            options.magnification = int32_t(v[0]);
        }
        else
            Fail(KErrorInvalidArgument, "unknown option '" + arg + "'");
    }
    if (files.size() != 2)
        Fail(KErrorInvalidArgument,
             "usage: draw_bench [-size=W,H] [-extent=W,S,E,N] [-scale=S] [-night] [-flat] [-repeat=N] [-tiles=Z,...] "
             "[-tile=Z,X,Y] [-magnification=M] [-perspective=A,D,F] [-labels=no] [-labellist=FILE] "
             "[-style=FILE] map.qvf1 out.png");
    options.map = files[0];
    options.output = files[1];
    return options;
}

CMapDrawParam DrawParam(const TOptions& options)
{
    CMapDrawParam param;
    param.options[KDrawOptionExtruded] = options.flat ? 0 : 1;
    // A style sheet keeps its labels and icons: without labels the label stage is left out.
    if (!options.labels && !options.style.empty())
        param.options[KDrawOptionLabels] = 0;
    return param;
}

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The tilted view of a width x height picture: the eye as high as the picture, placed back
// from its centre so that it looks at the centre.
TPerspectiveView PerspectiveView(const TOptions& options)
{
    const double w = options.width, h = options.height;
    const double azimuth = options.perspective[0] * std::numbers::pi / 180;
    const double declination = std::clamp(options.perspective[1], 1.0, 90.0) * std::numbers::pi / 180;
    TPerspectiveView view;
    view.eyeZ = h;
    const double back = h / std::tan(declination);
    view.eyeX = w / 2 + std::sin(azimuth) * back;
    view.eyeY = h / 2 + std::cos(azimuth) * back;
    view.azimuth = options.perspective[0];
    view.declination = options.perspective[1];
    view.fieldOfView = options.perspective[2];
    view.viewportMaxX = w;
    view.viewportMaxY = h;
    return view;
}

double TimedDraw(CMap& map, CGraphicsContext& target, const CMapDrawParam& param)
{
    const auto start = std::chrono::steady_clock::now();
    map.Draw(target, &param);
    return Milliseconds(std::chrono::steady_clock::now() - start);
}

// The value below which the fraction q of the sorted values lie (nearest rank).
double Percentile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(q * double(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

std::unique_ptr<CMap> NewMap(const std::shared_ptr<CEngine>& engine, const std::shared_ptr<CMapDataBase>& database,
                             int32_t width, int32_t height, bool night, bool labels, const std::string& style)
{
    auto map = std::make_unique<CMap>(engine, std::vector<std::shared_ptr<CMapDataBase>>{database}, width, height);
    if (style.empty())
        Test::UseTestMapStyle(*map, labels);
    else
    {
        const std::vector<TStyleSheetData> sheets{TStyleSheetData(style)};
        TXmlErrorLocation where;
        const uint32_t code = CatchResult([&] { map->SetStyleSheetsAndVariables(&sheets, nullptr, nullptr, &where); });
        if (code >= KErrorXmlBase && code <= KErrorXmlLast)
        {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", code);
            // The text of an XML code names its line and column.
            Fail(KErrorCorrupt, "style sheet '" + style + "': " + ErrorText(code) + " (code " + hex + ")");
        }
        if (code != 0)
            throw TResult(code);
    }
    if (night)
        map->SetNightMode(true);
    return map;
}

// The time of compiling the style sheet for a 256-pixel tile at each zoom level of -tiles
// (median of the repetitions), on a map of its own. The compiled style is dropped (a map
// keeps the one of its last scale); asking for the style compiles it again.
void TimeStyleCompiles(const TOptions& options, const std::shared_ptr<CEngine>& engine,
                       const std::shared_ptr<CMapDataBase>& database)
{
    std::unique_ptr<CMap> map = NewMap(engine, database, 256, 256, options.night, options.labels, options.style);
    map->SetScaleLimits(1, 1e12);
    for (int32_t zoom : options.tileZooms)
    {
        std::vector<double> times;
        for (int32_t i = 0; i < std::max(options.repeat, 1); i++)
        {
            map->SetScaleDenominator(map->ZoomLevelToScale(zoom, 256));
            map->DropStyle();
            const auto start = std::chrono::steady_clock::now();
            map->Style();
            times.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
        }
        std::printf("style compile zoom %d: %.3f ms\n", zoom, Percentile(times, 0.5));
    }
}

// The page faults of the process so far that needed no reading from disk.
long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// FNV-1a over a bitmap's size and pixel rows, continuing from a digest.
uint64_t PixelDigest(const CBitmap& bitmap, uint64_t digest)
{
    for (const int32_t v : {bitmap.Width(), bitmap.Height()})
        digest = (digest ^ uint64_t(uint32_t(v))) * 1099511628211ull;
    const size_t bytes = size_t(bitmap.Width()) * size_t(bitmap.BytesPerPixel());
    for (int32_t y = 0; y < bitmap.Height(); y++)
        for (size_t i = 0; i < bytes; i++)
            digest = (digest ^ bitmap.Row(y)[i]) * 1099511628211ull;
    return digest;
}

void TimeTiles(const TOptions& options, const std::shared_ptr<CMap>& map)
{
    const TRectFP degrees = options.hasExtent
                                ? TRectFP{options.extent[0], options.extent[1], options.extent[2], options.extent[3]}
                                : map->MapDataBases().front()->ExtentInDegrees();
    auto param = std::make_shared<CMapDrawParam>(DrawParam(options));
    CTileServer server(map, param, 256, options.magnification);
    // The tile server sets the labels option itself.
    TTileDrawOptions tileOptions;
    tileOptions.drawLabels = param->options[KDrawOptionLabels];
    for (int32_t zoom : options.tileZooms)
    {
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        DegreesToTile(degrees.minX, degrees.maxY, uint32_t(zoom), x0, y0);
        DegreesToTile(degrees.maxX, degrees.minY, uint32_t(zoom), x1, y1);
        std::vector<double> times;
        // A digest of every tile's pixels in drawing order, to check that a change keeps them.
        uint64_t digest = 1469598103934665603ull;
        std::chrono::steady_clock::duration digestTime{};
        // Row by row in blocks, as a viewer asks for them, so magnified blocks are reused.
        const int32_t step = 1 << options.magnification;
        const long faultsBefore = MinorFaults();
        const auto start = std::chrono::steady_clock::now();
        for (int32_t by = y0 >> options.magnification; by <= y1 >> options.magnification; by++)
            for (int32_t bx = x0 >> options.magnification; bx <= x1 >> options.magnification; bx++)
                for (int32_t y = by * step; y < (by + 1) * step; y++)
                    for (int32_t x = bx * step; x < (bx + 1) * step; x++)
                    {
                        if (x < x0 || x > x1 || y < y0 || y > y1)
                            continue;
                        const auto tileStart = std::chrono::steady_clock::now();
                        const CBitmap tile = server.DrawTile(zoom, x, y, &tileOptions);
                        times.push_back(Milliseconds(std::chrono::steady_clock::now() - tileStart));
                        const auto digestStart = std::chrono::steady_clock::now();
                        digest = PixelDigest(tile, digest);
                        digestTime += std::chrono::steady_clock::now() - digestStart;
                    }
        const double seconds = Milliseconds(std::chrono::steady_clock::now() - start - digestTime) / 1000;
        const double faults = double(MinorFaults() - faultsBefore) / double(std::max<size_t>(times.size(), 1));
        std::printf("zoom %d: %zu tiles, median %.3f ms, p95 %.3f ms, %.1f tiles/s (magnification %d), %.1f page "
                    "faults a tile, pixels %016llx\n",
                    zoom, times.size(), Percentile(times, 0.5), Percentile(times, 0.95),
                    seconds > 0 ? double(times.size()) / seconds : 0.0, options.magnification, faults,
                    (unsigned long long)digest);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const TOptions options = ParseOptions(argc, argv);
    // A write beyond the file-size limit then fails and is reported instead of killing the
    // program, and an interrupt removes the temporary file.
    Platform::RemoveTemporaryFilesOnSignals();
    try
    {
        auto engine = CEngine::CreateShared();
        engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
        std::shared_ptr<CMapDataBase> database = engine->OpenMapDataBase(CString(options.map));
        if (options.labels)
        {
            const std::string regular = Bench::DejaVuSansFile();
            if (regular.empty())
                Fail(KErrorGeneral, "DejaVu Sans not found through fontconfig (or draw with -labels=no)");
            engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
            engine->LoadFontFile(CString(regular));
            const std::string bold = Bench::DejaVuSansFile("DejaVu Sans:style=Bold");
            if (!bold.empty() && bold != regular)
                engine->LoadFontFile(CString(bold));
        }
        std::shared_ptr<CMap> map =
            NewMap(engine, database, options.width, options.height, options.night, options.labels, options.style);
        if (options.hasExtent)
        {
            const TRectFP rect{options.extent[0], options.extent[1], options.extent[2], options.extent[3]};
            map->ViewGeometry(TGeometry(rect, KCoordTypeDegrees), 0, 0, false);
        }
        else
            map->ViewWholeMap();
        if (options.scale > 0)
            map->SetScaleDenominator(options.scale);

        C32BitColorBitmapGraphicsContext target(CEngine::DrawingResources(engine), options.width, options.height);
        const CMapDrawParam param = DrawParam(options);
        // The labels of the last drawing of the main picture.
        std::string labelLines;
        size_t labelCount = 0;
        if (!options.labelList.empty())
            SetPlacedLabelHook([&](const TPlacedLabel& label) {
                static const char* const kinds[] = {"point", "line", "area"};
                labelLines += kinds[label.kind];
                labelLines += '\t' + Utf16ToUtf8(label.layer.data(), label.layer.size()) + '\t' +
                              Utf16ToUtf8(label.text.data(), label.text.size());
                for (const TRect& glyph : label.glyphs)
                    labelLines += '\t' + std::to_string(glyph.minX) + ',' + std::to_string(glyph.minY) + ',' +
                                  std::to_string(glyph.maxX) + ',' + std::to_string(glyph.maxY);
                labelLines += '\n';
                labelCount++;
            });
        CBitmap picture;
        if (options.hasTile)
        {
            CTileServer server(map, std::make_shared<CMapDrawParam>(param), 256, options.magnification);
            std::vector<double> times;
            for (int32_t i = 0; i < options.repeat; i++)
            {
                // Each repetition draws the tile afresh, not from a kept block.
                server.OnLayerChange();
                const auto start = std::chrono::steady_clock::now();
                TTileDrawOptions tileOptions;
                tileOptions.drawLabels = param.options[KDrawOptionLabels];
                picture = server.DrawTile(options.tile[0], options.tile[1], options.tile[2], &tileOptions);
                times.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
            }
            std::printf("tile %d/%d/%d: %.3f ms (magnification %d)\n", options.tile[0], options.tile[1],
                        options.tile[2], Percentile(times, 0.5), options.magnification);
        }
        std::unique_ptr<CPerspectiveGraphicsContext> tilted;
        if (options.hasPerspective)
            tilted = std::make_unique<CPerspectiveGraphicsContext>(target, PerspectiveView(options));
        std::vector<double> times;
        for (int32_t i = 0; i < options.repeat && !options.hasTile; i++)
        {
            labelLines.clear();
            labelCount = 0;
            if (tilted)
                target.Clear();
            times.push_back(TimedDraw(*map, tilted ? static_cast<CGraphicsContext&>(*tilted) : target, param));
        }
        SetPlacedLabelHook(nullptr);
        if (!options.labelList.empty())
            std::printf("labels placed: %zu\n", labelCount);
        if (!options.hasTile)
            std::printf("drawing time: %.3f ms (%dx%d, scale 1:%.0f)\n", Percentile(times, 0.5), options.width,
                        options.height, map->ScaleDenominator());
        // The picture's corners in degrees, for scripts that check where things were drawn.
        if (!options.hasTile)
        {
            double west = 0, north = 0, east = options.width, south = options.height;
            map->ConvertPoint(west, north, KCoordTypeDisplay, KCoordTypeDegrees);
            map->ConvertPoint(east, south, KCoordTypeDisplay, KCoordTypeDegrees);
            std::printf("view: %.9f,%.9f,%.9f,%.9f\n", west, south, east, north);
        }
        if (!options.tileZooms.empty())
            TimeTiles(options, map);
        if (!options.tileZooms.empty() && !options.style.empty())
            TimeStyleCompiles(options, engine, database);

        // A failure unwinding past the pending file removes its temporary file.
        CPendingOutputFile output{CString(options.output)};
        {
            CFileOutputStream stream(output.TemporaryName().ToUtf8());
            TResult result;
            (options.hasTile ? &picture : target.Bitmap())->WritePng(result, stream, false);
            if (result)
                throw result;
            stream.Close();
        }
        if (!options.labelList.empty())
        {
            CPendingOutputFile list{CString(options.labelList)};
            {
                CFileOutputStream stream(list.TemporaryName().ToUtf8());
                stream.Write(labelLines.data(), labelLines.size());
                stream.Close();
            }
            list.Commit();
        }
        output.Commit();
    }
    catch (const TResult& result)
    {
        Fail(result.Code(), ErrorText(result.Code()));
    }
    catch (const std::exception& e)
    {
        Fail(KErrorGeneral, e.what());
    }
    return 0;
}
