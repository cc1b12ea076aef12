#include "compiler/MapCompiler.h"
#include "compiler/MapFileWriter.h"

#include "base/Logger.h"
#include "base/StringMatch.h"
#include "compiler/DegreeTiles.h"
#include "compiler/FileArguments.h"
#include "compiler/KillPoint.h"
#include "compiler/Location.h"
#include "compiler/PendingOutputSet.h"
#include "compiler/RouteTableDriver.h"
#include "compiler/RuleSetList.h"
#include "compiler/ZLevels.h"
#include "draw/BuiltInAbbreviations.h"
#include "geometry/Projection.h"
#include "import/DriveSide.h"
#include "import/GeoNamesPostCodeDataBase.h"
#include "import/ImageDataBase.h"
#include "import/TIFFDataBase.h"
#include "import/MultiFileUsgsHeightDataBase.h"
#include "import/UsgsHeightDataBase.h"
#include "import/MasterMapDataBase.h"
#include "base/ThreadPool.h"
#include "import/OsmDataBase.h"
#include "import/ProjectionLatitudeLimit.h"
#include "import/ShpDataBase.h"
#include "platform/Allocator.h"
#include "platform/FileSystem.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdarg>
#include <cstdio>

namespace Galdrimon
{

namespace
{

constexpr int32_t KDegree = 2097152;

double Degrees(int32_t units)
{
    return units / KExtentUnitsPerDegree;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// Rounds to two decimals, halves away from zero.
double RoundToHundredths(double value)
{
    return std::trunc(value * 100 + (value < 0 ? -0.5 : 0.5)) / 100;
}

bool HasExtension(const MString& name, const char* extension)
{
    TText e = FileExtension(name);
    return !e.IsEmpty() && EqualsIgnoringCase(e, extension);
}

// The everything-rectangle: importers given it skip clipping.
constexpr TRect KEverything = TRect::Unbounded();

} // namespace

std::string DescribeInputFile(const TInputFileSpec& input)
{
    std::string name = input.name.ToUtf8();
    if (input.extent.IsEmpty())
        return fmt::format("name={:s}", name);
    return fmt::format("name={:s} extent={:g},{:g},{:g},{:g}", name, Degrees(input.extent.minX),
                       Degrees(input.extent.minY), Degrees(input.extent.maxX), Degrees(input.extent.maxY));
}

int InputOrderKey(const TInputFileSpec& input)
{
    if (OsmInputKindOf(input.name) != TOsmInputKind::None)
        return 0;
    if (HasExtension(input.name, ".tif") || HasExtension(input.name, ".png"))
        return 2;
    if (input.inputKind == TInputFileSpec::KUsgsFolder)
        return 3;
    if (EqualsIgnoringCase(FileNamePart(input.name), "land_polygons.shp"))
        return 4;
    return 1;
}

void SortInputs(std::vector<TInputFileSpec>& inputs)
{
    std::stable_sort(inputs.begin(), inputs.end(), [](const TInputFileSpec& a, const TInputFileSpec& b) {
        return InputOrderKey(a) < InputOrderKey(b);
    });
}

std::string ProjectionDefinitionForName(const std::string& projectionName, int32_t kind, const TRect& extent)
{
    std::string name = projectionName;
    double centreLongitude = (Degrees(extent.minX) + Degrees(extent.maxX)) / 2;
    // The centre of an extent across the antimeridian; 180 itself is taken as -180.
    if (centreLongitude >= 180)
        centreLongitude -= 360;
    double centreLatitude = (Degrees(extent.minY) + Degrees(extent.maxY)) / 2;

    // Values not inferred stay at 1,000, beyond any angle.
    const double none = 1000;
    double lon0 = none, lat0 = none, lat1 = none, lat2 = none, latTs = none;
    int32_t zone = 0;
    switch (kind)
    {
        case KInferNothing:
            break;
        case KInferCentralMeridian:
            lon0 = centreLongitude;
            break;
        case KInferCentralPointLat1:
            lon0 = centreLongitude;
            lat1 = centreLatitude;
            break;
        case KInferCentralPointLat0:
            lon0 = centreLongitude;
            lat0 = centreLatitude;
            break;
        case KInferStandardParallels:
            lon0 = centreLongitude;
            lat1 = (centreLatitude + Degrees(extent.minY)) / 2;
            lat2 = (centreLatitude + Degrees(extent.maxY)) / 2;
            break;
        case KInferLatitudeOfTrueScale:
            lon0 = centreLongitude;
            latTs = centreLatitude;
            break;
        case KInferUtmZone:
            name = "utm";
            zone = std::clamp(int32_t(std::floor(centreLongitude / 6)) + 31, 1, 60);
            break;
        default:
            Logger.Error("unsupported projection");
    }
    for (double* value : {&lon0, &lat0, &lat1, &lat2, &latTs})
        if (*value != none)
            *value = RoundToHundredths(*value);

    if (name == "ced")
        name = "eqc";
    else if (name == "ups_south")
        name = "ups +south";
    if (name == "m")
        return "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs";
    if (name == "miller")
        return "+proj=mill +lon_0=0 +k=1 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs";
    if (name == "osgb")
        return "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +a=6377563 "
               "+b=6356256.161 +towgs84=446.448,-125.157,542.060,0.1502,0.2470,0.8421,-20.4894 +units=m +no_defs";
    if (name == "pc")
        return "+proj=eqc +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs";

    std::string definition = "+proj=" + name;
    if (lon0 < none)
        definition += fmt::format(" +lon_0={:.16g}", lon0);
    if (lat0 < none)
        definition += fmt::format(" +lat_0={:.16g}", lat0);
    if (lat1 < none)
        definition += fmt::format(" +lat_1={:.16g}", lat1);
    if (lat2 < none)
        definition += fmt::format(" +lat_2={:.16g}", lat2);
    if (latTs < none)
        definition += fmt::format(" +lat_ts={:.16g}", latTs);
    if (kind == KInferUtmZone)
        definition += fmt::format(" +zone={}{}", zone, centreLatitude < 0 ? " +south" : "");
    definition += " +ellps=WGS84";
    return definition;
}

CMapCompiler::CMapCompiler(TCompileParameters&& parameters, TProjectionNameTable&& projectionNames)
    : m_parameters(std::move(parameters)), m_projectionNames(std::move(projectionNames))
{
    LoadBuiltInAbbreviations(m_abbreviations, m_titleCaseWords);
}

CMapCompiler::~CMapCompiler()
{
    // The projection goes first, then the abbreviations, the input databases, the arena's
    // blocks, the projection-name table and the parameter block (members go in reverse order).
    m_projection.reset();
    m_abbreviations.clear();
    m_titleCaseWords.clear();
    m_databases.clear();
    m_arena.Clear();
}

std::vector<std::string> CMapCompiler::ParameterReport() const
{
    const TCompileParameters& p = m_parameters;
    std::vector<std::string> lines;
    auto add = [&](std::string line) { lines.push_back("param: " + line); };

    add(Printf("QVF1 version = %d.%d", p.majorVersion, p.minorVersion));
    add(Printf("%d input file%s", int(p.inputs.size()), p.inputs.size() == 1 ? "" : "s"));
    if (p.inputs.size() == 1)
        add("input file: " + DescribeInputFile(p.inputs.front()));
    else
        for (size_t i = 0; i < p.inputs.size(); i++)
            add(Printf("input file %d: %s", int(i + 1), DescribeInputFile(p.inputs[i]).c_str()));
    for (size_t i = 0; i < p.outputs.size(); i++)
    {
        const TOutputFileSpec& output = p.outputs[i];
        std::string name = output.name.ToUtf8();
        if (output.extent.IsEmpty())
            add(Printf("output file %d: name='%s'", int(i + 1), name.c_str()));
        else
            add(Printf("output file %d: name='%s', extent = %g,%g,%g,%g", int(i + 1), name.c_str(),
                       Degrees(output.extent.minX), Degrees(output.extent.minY), Degrees(output.extent.maxX),
                       Degrees(output.extent.maxY)));
    }
    if (!p.mapName.IsEmpty())
        add("data set name = '" + p.mapName.ToUtf8() + "'");
    if (!p.copyright.IsEmpty())
        add("copyright = '" + p.copyright.ToUtf8() + "'");
    add(Printf("max region objects = %d", int(p.maxRegionObjects)));
    int maxRegionExtent = p.outputResolution == 0 ? 100000 : p.outputResolution == 5 ? 3200000 : 0;
    add(Printf("max region extent = %d", maxRegionExtent));
    if (p.split > 0)
        add(Printf("split line objects: max points = %d", p.split));
    if (!p.projectionName.IsEmpty())
        add("projection = " + p.projectionName.ToUtf8());
    if (!p.projectionParameters.IsEmpty())
        add("Proj parameters = '" + p.projectionParameters.ToUtf8() + "'");
    if (p.textIndexMode == TCompileParameters::KTextIndexFull)
        add("create a full text index");
    else if (p.textIndexMode == TCompileParameters::KTextIndexAttributes)
        add("create a text index");
    if (!p.lowResolutionLevels.empty())
        add("generate low res layers");
    if (p.urbanAreas)
        add("generate urban areas");
    if (!p.addressLayers.IsEmpty())
        add("add address data from geonames postcodes to these layers: '" + p.addressLayers.ToUtf8() + "'");
    if (p.routeTableKind != TCompileParameters::KRouteNone)
    {
        bool tiled = p.tiledRouteKind != TCompileParameters::KRouteNone;
        std::string kind;
        switch (p.routeTableKind)
        {
            case TCompileParameters::KRouteAStar:
                kind = "a-star";
                break;
            case TCompileParameters::KRouteContractionHierarchy:
                kind = "contraction hierarchy";
                break;
            case TCompileParameters::KRouteTurnExpanded:
                kind = "turn-expanded";
                break;
            case TCompileParameters::KRouteContractionHierarchyStandAlone:
                kind = tiled ? "contraction hierarchy" : "contraction hierarchy, stand-alone";
                break;
            case TCompileParameters::KRouteTurnExpandedContractionHierarchy:
                kind = "turn-expanded contraction hierarchy";
                break;
            case TCompileParameters::KRouteTurnExpandedCompact:
                kind = "turn-expanded, compact";
                break;
        }
        if (tiled)
            kind += " (tiled)";
        if (!p.routeLayers.IsEmpty())
            add("generate route info table (" + kind + ") using layers '" + p.routeLayers.ToUtf8() + "'");
        else
            add("generate route info table (" + kind + ")");
    }
    if (p.hubLabels && p.routeTableKind == TCompileParameters::KRouteTurnExpandedContractionHierarchy)
        add("create hub labels for time/distance matrix calculation");
    if (p.storeCentres)
        add("store centre of gravity of polygons");
    if (p.clip)
        add("clip objects to extent");
    add(Printf("output resolution = %d", int(p.outputResolution)));
    if (!p.coordinateResolution.IsEmpty())
        add("coordinate resolution = " + p.coordinateResolution.ToUtf8() + " (metres)");
    if (p.compression & TCompileParameters::KCompressArrays)
        add("compress array map objects");
    if (p.compression & TCompileParameters::KCompressStrings)
        add("compress string attributes");
    if (p.compression & TCompileParameters::KIntervalMask)
        add(Printf("terrain interval = %d meters", int(p.compression & TCompileParameters::KIntervalMask)));
    if (p.locationWidth > 0 && p.locationHeight > 0)
        add(Printf("location = %g,%g, width = %gkm, height = %gkm", p.locationLongitude, p.locationLatitude,
                   p.locationWidth, p.locationHeight));
    if (p.tileListZoom >= 0)
        add(Printf("tile list zoom=%d layer=%s label=%s", p.tileListZoom, p.tileListLayer.ToUtf8().c_str(),
                   p.tileListLabel.ToUtf8().c_str()));
    if (p.transliterate)
        add("transliterate");
    if (!p.locale.empty())
        add("locale = '" + p.locale + "'");
    add(Printf("sun direction = %g degrees, sun height = %g degrees, height multiplier = %g", p.sunDirection,
               p.sunHeight, p.heightMultiplier));
    for (double interval : p.graticuleIntervals)
        add(Printf("create a graticule with a %g-degree interval", interval));
    for (double interval : p.gridIntervals)
        add(Printf("create a grid with a %g-km interval", interval));
    if (p.positionWidth > 4)
        add(Printf("large file support: file positions are stored in %d bytes", int(p.positionWidth)));
    if (p.drivingSide == TCompileParameters::KDrivingSideLeft)
        add("all roads are marked as drive-on-left");
    else if (p.drivingSide == TCompileParameters::KDrivingSideRight)
        add("all roads are marked as drive-on-right");
    else if (p.drivingSideKnown)
        add("the driving side is determined automatically by country");
    return lines;
}

void CMapCompiler::ReportParameters() const
{
    for (const std::string& line : ParameterReport())
        Logger.Info(line.c_str());
    // A file named twice with the same extent and layer is read twice: every object of it
    // comes into the map twice (two of every road, so routes change too), which is never what
    // was meant.
    const std::vector<TInputFileSpec>& inputs = m_parameters.inputs;
    // Each file's path with links and "." resolved; empty for standard input or a name that
    // cannot be resolved.
    std::vector<std::filesystem::path> paths;
    for (const TInputFileSpec& input : inputs)
    {
        const std::string name = input.name.ToUtf8();
        std::error_code error;
        std::filesystem::path path;
        if (name.rfind("-.", 0) != 0)
            path = std::filesystem::weakly_canonical(name, error);
        paths.push_back(error ? std::filesystem::path() : path);
    }
    for (size_t i = 0; i < inputs.size(); i++)
        for (size_t j = 0; j < i && !paths[i].empty(); j++)
            if (paths[j] == paths[i] && inputs[j].inputKind == inputs[i].inputKind &&
                inputs[j].extent == inputs[i].extent && inputs[j].terrainKind == inputs[i].terrainKind &&
                inputs[j].layer == inputs[i].layer)
            {
                Logger.Warning("input file '%s' is named more than once: its objects come into the map once for each time",
                               inputs[i].name.ToUtf8().c_str());
                break;
            }
}

std::string CMapCompiler::ProjectionDefinition(bool check, bool* inferredFromWorld) const
{
    const TCompileParameters& p = m_parameters;
    TRect extent = p.outputs.front().extent;
    bool world = check && p.projectionParameters.IsEmpty() && extent.IsEmpty();
    if (world)
        extent = TRect(-180 * KDegree, -90 * KDegree, 180 * KDegree, 90 * KDegree);
    if (!p.projectionParameters.IsEmpty())
        return p.projectionParameters.ToUtf8();

    std::string name = p.projectionName.ToUtf8();
    if (name.empty())
    {
        name = "m";
        Logger.Notice("using default projection m (Web Mercator)");
    }
    const TProjectionNameEntry* entry = FindProjectionName(m_projectionNames, name);
    if (!entry)
        Logger.Error("unsupported projection '%s'; type 'Skelbor writeprojections' for valid projections",
                     name.c_str());
    if (entry->kind != KInferNothing && extent.IsEmpty())
        Logger.Error("no extent specified when creating projection and inferring central point, standard parallels, "
                     "etc.;\n\tuse /extent on the command line or add OSM data or other map data from which an "
                     "extent can be obtained");
    if (inferredFromWorld)
        *inferredFromWorld = world && entry->kind != KInferNothing;
    return ProjectionDefinitionForName(name, entry->kind, extent);
}

std::string CMapCompiler::ProjectionParametersSoFar() const
{
    const TCompileParameters& p = m_parameters;
    if (m_projection)
        return m_projection->ProjectionString().ToUtf8();
    if (!p.projectionParameters.IsEmpty())
        return p.projectionParameters.ToUtf8();
    const std::string name = p.projectionName.IsEmpty() ? std::string("m") : p.projectionName.ToUtf8();
    const TProjectionNameEntry* entry = FindProjectionName(m_projectionNames, name);
    if (!entry)
        return {};
    return ProjectionDefinitionForName(name, entry->kind, TRect(-180 * KDegree, -90 * KDegree, 180 * KDegree, 90 * KDegree));
}

std::unique_ptr<CProjection> CMapCompiler::CreateProjection(bool check) const
{
    bool inferredFromWorld = false;
    std::string definition = ProjectionDefinition(check, &inferredFromWorld);
    TCoordPrecision precision{5, uint8_t(m_parameters.outputResolution)};
    try
    {
        return Galdrimon::CreateProjection(precision, CString(definition));
    }
    catch (const TResult&)
    {
        // Parameters inferred from the whole world stand in for those of the data not yet
        // read; a conic with standard parallels at -45 and 45 degrees has no cone, so PROJ
        // rejects it. The projection is tested again once the data's extent is known.
        if (inferredFromWorld)
            return nullptr;
        std::string message = "illegal Proj parameters (see https://proj.org/en/stable/usage/projections.html): '" +
                               definition + "'";
        Logger.Error(message.c_str());
    }
}

void CMapCompiler::ApplyLocation(const CProjection& projection)
{
    TCompileParameters& p = m_parameters;
    if (!(p.locationWidth > 0 && p.locationHeight > 0))
        return;
    p.locationRect =
        LocationMapRect(projection, p.locationLongitude, p.locationLatitude, p.locationWidth, p.locationHeight);
    p.outputs.front().extent = LocationExtent(projection, p.locationRect);
}

void CMapCompiler::SetUpProjection()
{
    if (!m_projection)
    {
        m_projection = CreateProjection(false);
        ApplyLocation(*m_projection);
    }
    std::string parameters = m_projection->ProjectionString().ToUtf8();
    Logger.Notice("projection's Proj parameters are: '%s'", parameters.c_str());
}

void CMapCompiler::TakeExtent(CMapDataBase& database)
{
    if (std::find(m_extentSources.begin(), m_extentSources.end(), &database) == m_extentSources.end())
        m_extentSources.push_back(&database);
    const TRect& extent = database.Extent();
    if (extent.IsEmpty() || extent.IsUnbounded())
        return;
    m_parameters.outputs.front().extent.Combine(extent);
    m_dataArea.Combine(extent);
}

void CMapCompiler::DropUnprojectablePostCodes()
{
    // Postcode files may hold points (such as one at a pole) that the map's projection
    // cannot hold; they are left out with one warning rather than ending the compile.
    std::vector<std::string> dropped;
    for (const auto& database : m_databases)
        if (auto* postCodes = dynamic_cast<CGeoNamesPostCodeDataBase*>(database.get()))
        {
            std::vector<std::string> names = postCodes->DropUnprojectable(*m_projection);
            dropped.insert(dropped.end(), names.begin(), names.end());
        }
    if (dropped.empty())
        return;
    std::string list;
    for (const std::string& name : dropped)
        list += (list.empty() ? "" : ", ") + name;
    Logger.Warning("left out %zu postcode point%s that the map's projection cannot hold: %s", dropped.size(),
                   dropped.size() == 1 ? "" : "s", list.c_str());
    // The map's extent was taken from the data read: take it again without those points.
    if (m_noExtent)
    {
        m_parameters.outputs.front().extent = TRect();
        m_dataArea = TRect();
        for (CMapDataBase* database : m_extentSources)
            TakeExtent(*database);
    }
}

void CMapCompiler::ReadInput(const TInputFileSpec& input)
{
    std::string name = input.name.ToUtf8();
    if (input.inputKind == TInputFileSpec::KUsgsFolder)
    {
        // A folder covers the whole world but holds tiles only where it has them: it gives
        // the map no extent of its own, and its tiles are read as the map's area needs them.
        m_databases.push_back(CreateMultiFileUsgsHeightDataBase(name, input.layer, input.terrainKind,
                                                                m_parameters.sunDirection, m_parameters.sunHeight,
                                                                m_parameters.heightMultiplier));
        m_databases.back()->SetOutputExtent(input.extent);
        // Tiles are looked for only as the map's area needs them, so a folder of none would
        // add nothing without a word.
        bool anyTile = false;
        std::string error;
        Platform::WalkDirectory(
            name, false,
            [&](const std::string& file) {
                const CString fileName(file);
                anyTile = anyTile || HasExtension(fileName, ".hgt") || HasExtension(fileName, ".lcv");
            },
            error);
        if (!anyTile)
            Logger.Warning("the folder '%s' holds no height or land-cover tiles (.hgt, .lcv): it adds nothing to "
                           "the map",
                           name.c_str());
        return;
    }
    else if (input.inputKind == TInputFileSpec::KMasterMapFolder)
    {
        static ImportRules::CRuleArrayForFile noMasterMapRules;
        m_databases.push_back(CreateMasterMapDataBase(name, input.rules ? *input.rules : noMasterMapRules, m_arena,
                                                      *m_parameters.stringTable));
        if (m_noExtent)
            TakeExtent(*m_databases.back());
        m_databases.back()->SetOutputExtent(input.extent);
        return;
    }
    else if (OsmInputKindOf(input.name) != TOsmInputKind::None)
    {
        // A name beginning "-." reads standard input. Without rules for the file the ways
        // are still read (relations may use them) but nothing is committed to a layer.
        static ImportRules::CRuleArrayForFile noRules;
        m_databases.push_back(CreateOsmDataBase(name, input.rules ? *input.rules : noRules,
                                                m_parameters.drivingSide == TCompileParameters::KDrivingSideLeft, m_arena,
                                                *m_parameters.stringTable, m_parameters.world,
                                                int(CThreadPool::Shared().Size())));
        // With no extent on the command line the map covers the data read.
        if (m_noExtent)
            TakeExtent(*m_databases.back());
        // An extent written after the input's name limits what the input contributes.
        m_databases.back()->SetOutputExtent(input.extent);
        return;
    }
    else if (HasExtension(input.name, ".shp"))
    {
        static ImportRules::CRuleArrayForFile noRules;
        // Land polygons only say where the land of the other data is: without an extent of
        // the map they are cut to the extent of the data read before them (they sort last)
        // and do not widen it.
        bool takeExtent = m_noExtent;
        TRect clip = m_inputClip;
        if (m_noExtent && !m_dataArea.IsEmpty() && FileNamePart(input.name) == "land_polygons.shp")
        {
            takeExtent = false;
            clip = m_dataArea;
            Logger.Notice("using automatic coastline extent: %g, %g, %g, %g", Degrees(m_dataArea.minX),
                          Degrees(m_dataArea.maxY), Degrees(m_dataArea.maxX), Degrees(m_dataArea.minY));
        }
        // Points beyond what the map's projection holds (the poles of a Mercator map) are
        // moved onto its limit rather than ending the run.
        m_databases.push_back(CreateShpDataBase(name, input.rules ? *input.rules : noRules, input.codePage, clip,
                                                m_parameters.drivingSide == TCompileParameters::KDrivingSideLeft,
                                                *m_parameters.stringTable,
                                                ProjectionLatitudeLimit(ProjectionParametersSoFar())));
        if (takeExtent)
            TakeExtent(*m_databases.back());
        m_databases.back()->SetOutputExtent(input.extent);
        return;
    }
    else if (HasExtension(input.name, ".txt"))
    {
        static ImportRules::CRuleArrayForFile noRules;
        try
        {
            m_databases.push_back(
                CreateGeoNamesPostCodeDataBase(name, input.rules ? *input.rules : noRules, m_inputClip));
        }
        catch (const TResult& result)
        {
            Logger.Error(result, "could not read the postcode file '%s'", name.c_str());
        }
        // Postcodes read after other data give the map no extent of their own.
        if (m_noExtent && m_dataArea.IsEmpty())
            TakeExtent(*m_databases.back());
        m_databases.back()->SetOutputExtent(input.extent);
        return;
    }
    else if (HasExtension(input.name, ".hgt") || HasExtension(input.name, ".lcv"))
    {
        const int32_t terrain =
            HasExtension(input.name, ".lcv") ? int32_t(TCompileParameters::KTerrainLandCover) : input.terrainKind;
        // The tile is cut to the input's own extent, else to the map's area so far (the
        // extent given, or the data read before it); read alone it is taken whole.
        const TRect extent = !input.extent.IsEmpty() ? input.extent : m_dataArea;
        try
        {
            m_databases.push_back(CreateUsgsHeightDataBase(name, input.layer, terrain, extent, m_parameters.sunDirection,
                                                           m_parameters.sunHeight, m_parameters.heightMultiplier));
        }
        catch (const TResult& result)
        {
            Logger.Error(result, "could not read the height file '%s'", name.c_str());
        }
        if (m_noExtent)
            TakeExtent(*m_databases.back());
        m_databases.back()->SetOutputExtent(input.extent);
        return;
    }
    else if (HasExtension(input.name, ".png") || HasExtension(input.name, ".tif"))
    {
        // Images are placed in the map projection when read: it is made now, from the
        // extent of the data read so far, and kept for the rest of the run.
        if (!m_projection)
        {
            m_projection = CreateProjection(false);
            ApplyLocation(*m_projection);
        }
        const TRect extent = !input.extent.IsEmpty() ? input.extent : m_noExtent ? TRect() : m_inputClip;
        const std::string proj = m_parameters.projectionParameters.ToUtf8();
        const bool tiff = HasExtension(input.name, ".tif");
        try
        {
            if (tiff)
                m_databases.push_back(CTIFFAccessor(m_parameters.palettes)
                                          .CreateTIFFDataBase(name, input.layer, proj, m_projection.get(), extent,
                                                              m_parameters.imageEpsgCode));
            else
                m_databases.push_back(CImageAccessor(m_parameters.palettes)
                                          .CreateImageDataBase(name, input.layer, proj, m_projection.get(), extent,
                                                               m_parameters.imageEpsgCode));
        }
        catch (const TResult& result)
        {
            Logger.Error(result, "could not read the %s file '%s'", tiff ? "TIFF" : "image", name.c_str());
        }
        if (m_noExtent)
            TakeExtent(*m_databases.back());
        m_databases.back()->SetOutputExtent(input.extent);
        return;
    }
    Logger.Error("unsupported input file type: '%s'", name.c_str());
}

void CMapCompiler::WriteTileMaps(const std::vector<CMapDataBase*>& inputs, CPendingOutputSet& set)
{
    TCompileParameters& p = m_parameters;
    const int32_t size = int32_t(std::max<uint32_t>(p.tileSize, 1));
    constexpr double KUnitsPerDegree = 2097152.0;
    const double west = std::floor(m_dataArea.minX / KUnitsPerDegree);
    const double south = std::floor(m_dataArea.minY / KUnitsPerDegree);
    // An edge on a whole degree makes no square beyond it.
    const double east = std::ceil(m_dataArea.maxX / KUnitsPerDegree - 1);
    const double north = std::ceil(m_dataArea.maxY / KUnitsPerDegree - 1);
    const TDegreeSquare sw = SnapToDegreeGrid(west, south, size);
    const TDegreeSquare ne = SnapToDegreeGrid(east, north, size);
    if (m_dataArea.IsEmpty() || m_dataArea.IsUnbounded() || p.outputs.empty() || sw == ne)
    {
        p.tiledRouteKind = TCompileParameters::KRouteNone;
        Logger.Info("creating ordinary route data instead of tiled data because data fits in a single %d-degree square",
                    int(size));
        return;
    }
    // Tile maps carry no route table of their own: section 16 is added when the main map's
    // hierarchy is written.
    const int32_t routeKind = p.routeTableKind;
    p.routeTableKind = TCompileParameters::KRouteNone;
    const std::string output = p.outputs.front().name.ToUtf8();
    for (CMapDataBase* database : inputs)
        database->SetMultiplePasses(true);
    for (int64_t x = sw.x; x <= ne.x; x += size)
        for (int64_t y = sw.y; y <= ne.y; y += size)
        {
            TOutputFileSpec tile;
            tile.name = CString(TileMapName(output, int32_t(x), int32_t(y), size));
            const auto units = [](int64_t degrees) {
                return int32_t(std::clamp<int64_t>(degrees * 2097152, INT32_MIN, INT32_MAX));
            };
            tile.extent = TRect(units(x), units(y), units(x + size), units(y + size));
            std::vector<TRect> saved;
            for (CMapDataBase* database : inputs)
            {
                saved.push_back(database->OutputExtent());
                database->SetOutputExtent(tile.extent);
            }
            // Kept under a temporary name until the map it belongs to is complete, to be put
            // in place with it.
            CPendingOutputFile& file = set.Add(tile.name);
            WriteOutputMap(p, *m_projection, inputs, tile, m_zLevelsApplied, &m_abbreviations, file, nullptr);
            for (size_t i = 0; i < inputs.size(); i++)
                inputs[i]->SetOutputExtent(saved[i]);
            p.tileOutputs.push_back({tile.name, tile.extent, file.TemporaryName()});
            KillPoint("tile map written");
        }
    p.routeTableKind = routeKind;
}

void CMapCompiler::Run()
{
    TCompileParameters& p = m_parameters;
    CreateProjection(true);
    ReportParameters();
    // Tiled tables carry no usable hub labels.
    if (p.hubLabels && p.tiledRouteKind == TCompileParameters::KRouteTiledTurnExpandedContractionHierarchy)
        Logger.Error(KErrorInvalidArgument,
                     "the options 'hublabels=yes' and 'route=tt{N}' cannot be used together: hub labels need an "
                     "untiled table ('route=tech')");

    m_dataArea = TRect();
    for (const TOutputFileSpec& output : p.outputs)
        m_dataArea.Combine(output.extent);
    m_noExtent = m_dataArea.IsEmpty();
    if (m_noExtent)
        m_inputClip = KEverything;
    else
    {
        m_inputClip = m_dataArea;
        if (p.locationWidth > 0 && p.locationHeight > 0 && !m_dataArea.IsUnbounded())
        {
            // Objects just outside the location are read too, so that clipping to the
            // location's curved outline in map units loses nothing; the widening stops at
            // the edges of the world.
            auto widen = [](int32_t value, int64_t by, int32_t limit) {
                // An edge already beyond the limit (east of 180 degrees for an extent that
                // crosses the antimeridian) stays where it is.
                if (by < 0 ? value <= limit : value >= limit)
                    return value;
                int64_t v = int64_t(value) + by;
                return int32_t(by < 0 ? std::max<int64_t>(v, limit) : std::min<int64_t>(v, limit));
            };
            m_inputClip.minX = widen(m_inputClip.minX, -KDegree, -180 * KDegree);
            m_inputClip.minY = widen(m_inputClip.minY, -KDegree, -90 * KDegree);
            m_inputClip.maxX = widen(m_inputClip.maxX, KDegree, 180 * KDegree);
            m_inputClip.maxY = widen(m_inputClip.maxY, KDegree, 90 * KDegree);
        }
    }
    SortInputs(p.inputs);

    if (!m_dataArea.IsEmpty() && p.drivingSide == TCompileParameters::KDrivingSideAuto)
    {
        int32_t side = FindDrivingSideOfRect(m_dataArea);
        if (side == TCompileParameters::KDrivingSideLeft)
        {
            p.drivingSide = side;
            Logger.Info("map extent is in a drive-on-left country: setting driving side to left automatically");
        }
        else if (side == TCompileParameters::KDrivingSideRight)
        {
            p.drivingSide = side;
            Logger.Info("map extent is in a drive-on-right country: setting driving side to right automatically");
        }
    }

    for (const TInputFileSpec& input : p.inputs)
    {
        ReadInput(input);
        Logger.Info("file '%s' successfully read", input.name.ToUtf8().c_str());
    }
    // The inputs read hold the run's peak of memory: the workers' heaps may now grow in large
    // pages.
    Platform::ThreadHeapsInLargePages();
    // The inputs' objects are all made: the arena's last large page need not be held whole.
    m_arena.ReleaseUnusedPages();

    SetUpProjection();
    DropUnprojectablePostCodes();

    std::vector<CMapDataBase*> inputs;
    inputs.reserve(m_databases.size());
    for (const auto& database : m_databases)
        inputs.push_back(database.get());
    m_zLevelsApplied = ApplyZLevels(inputs, *p.stringTable);
    // The tile maps of tiled route data belong to the first output, after which they are
    // named and whose route table fills them: they are put in place with it.
    std::unique_ptr<CPendingOutputSet> firstSet;
    if (!p.outputs.empty())
        firstSet = OutputSet(p.outputs.front().name);
    if (p.tiledRouteKind != TCompileParameters::KRouteNone && firstSet)
        WriteTileMaps(inputs, *firstSet);

    // One map per output, each with its side file put in place as one set.
    for (size_t i = 0; i < p.outputs.size(); i++)
    {
        // Every map but the last leaves the inputs' objects in place for the next one.
        const bool last = i + 1 == p.outputs.size();
        for (CMapDataBase* database : inputs)
            database->SetMultiplePasses(!last);
        const std::unique_ptr<CPendingOutputSet> set = i == 0 ? std::move(firstSet) : OutputSet(p.outputs[i].name);
        // Once the last map's objects are written, nothing reads the inputs again: they and
        // the arena their objects live in are freed while the route table is built, so that
        // the table's memory does not come on top of theirs. The arena's blocks go back to
        // the system rather than to the spares kept for later arenas.
        std::function<void()> releaseInputs;
        if (last)
            releaseInputs = [this] {
                m_extentSources.clear();
                m_databases.clear();
                m_arena.Clear();
                CMemoryArena::ReleaseSpareBlocks();
                // What the inputs held in the heaps goes back too: the route graph, built
                // next, makes much of its data on the workers, whose heaps could not use
                // the main heap's free memory (the 385 MB input's graph started about 19 MiB
                // lower).
                Platform::ReturnFreeHeapMemory();
            };
        WriteOutputMap(p, *m_projection, inputs, p.outputs[i], m_zLevelsApplied, &m_abbreviations, set->Map(),
                       set.get(), releaseInputs);
        CommitOutputSet(*set);
        p.tileOutputs.clear();
    }
}

} // namespace Galdrimon
