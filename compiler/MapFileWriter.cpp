#include "compiler/MapFileWriter.h"

#include "base/DataOutputStream.h"
#include "base/Logger.h"
#include "base/Result.h"
#include "compiler/CompileParameters.h"
#include "compiler/LayerBuilder.h"
#include "compiler/LayerGeneralisation.h"
#include "compiler/LayerTreeWriter.h"
#include "compiler/ObjectRecord.h"
#include "compiler/OutputFile.h"
#include "mapdata/MapDataBase.h"
#include "geometry/Projection.h"
#include "mapdata/StringTable.h"
#include "mapdata/Type1MapDataBase.h"
#include "base/FileInputStream.h"
#include "compiler/TextIndexBuilder.h"
#include "mapdata/Type1MapFormat.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unistd.h>

namespace Galdrimon
{

void OutputResolution(int32_t res, uint8_t& pointFormat, int32_t& maxRegionExtent)
{
    if (res == 0)
    {
        pointFormat = 2;
        maxRegionExtent = 100000;
    }
    else if (res == 5)
    {
        pointFormat = 8;
        maxRegionExtent = 3200000;
    }
    else
        throw TResult(KErrorUnimplemented);
}

CString TemporaryMapFileName(const MString& fileName)
{
    CString name(fileName);
    name.Append(CString(".partial" + std::to_string(getpid())));
    return name;
}

namespace
{

// The partial file being written. Error-level messages end the program through the normal
// process exit, without unwinding: the exit handler removes the file then.
std::mutex PartialFileMutex;
std::string PartialFile;

void RemovePartialFileAtExit()
{
    std::lock_guard lock(PartialFileMutex);
    if (!PartialFile.empty())
        std::remove(PartialFile.c_str());
}

class TPartialFileGuard
{
public:
    explicit TPartialFileGuard(const std::string& name)
    {
        static const bool registered = std::atexit(RemovePartialFileAtExit) == 0;
        (void)registered;
        std::lock_guard lock(PartialFileMutex);
        PartialFile = name;
    }
    ~TPartialFileGuard()
    {
        std::lock_guard lock(PartialFileMutex);
        PartialFile.clear();
    }
    TPartialFileGuard(const TPartialFileGuard&) = delete;
    TPartialFileGuard& operator=(const TPartialFileGuard&) = delete;
};

TMapFileHeader WriteSections(COutputFile& file, TMapFileContent& content)
{
    TMapFileHeader header(content.majorVersion, content.minorVersion, content.positionWidth);
    const bool writeStrings = content.compressStrings && content.stringTable && content.stringTable->HasCodes();
    // Records carry codes whenever the table has them; without section 5 nothing could
    // expand them again.
    if (!content.compressStrings && content.stringTable && content.stringTable->HasCodes())
        throw TResult(KErrorInvalidArgument);
    header.AddSection(KSectionGlobalInfo);
    header.AddSection(KSectionLayers);
    if (content.textIndex)
        header.AddSection(KSectionTextIndex);
    header.AddSection(KSectionProjection);
    if (writeStrings)
        header.AddSection(KSectionStringTable);
    if (!content.lowResolutions.empty())
        header.AddSection(KSectionLowResolution);
    if (!content.palettes.empty())
        header.AddSection(KSectionPalettes);
    if (content.routeKind)
        header.AddSection(content.routeKind);
    else if (content.tiledKind)
        header.AddSection(content.tiledKind);
    if (content.routeKind == KSectionRouteAStar)
        header.AddSection(KSectionRouteAStarSecondPart);
    if (content.drivingSideKnown)
    {
        header.flags |= KMapFlagDrivingSideKnown;
        if (content.driveOnLeft)
            header.flags |= KMapFlagDriveOnLeft;
    }
    header.Write(file);

    header.SetSectionPosition(KSectionGlobalInfo, uint64_t(file.Position()));
    content.info.Write(file);

    header.SetSectionPosition(KSectionLayers, uint64_t(file.Position()));
    WriteLayerSection(file, *content.layers, *content.records);

    header.SetSectionPosition(KSectionProjection, uint64_t(file.Position()));
    {
        CProjection& projection = *content.projection;
        const TCoordPrecision compiling = projection.Precision();
        projection.SetPrecision({0, compiling.unitShift});
        TDataOutputStream stream(file);
        try
        {
            projection.Write(stream);
        }
        catch (...)
        {
            projection.SetPrecision(compiling);
            throw;
        }
        projection.SetPrecision(compiling);
    }

    if (writeStrings)
    {
        header.SetSectionPosition(KSectionStringTable, uint64_t(file.Position()));
        if (content.stringTable->Write(file) != 0)
            throw TResult(KErrorIo);
    }
    if (!content.lowResolutions.empty())
    {
        header.SetSectionPosition(KSectionLowResolution, uint64_t(file.Position()));
        WriteLowResolutionSection(file, *content.layers, *content.records, content.lowResolutions, content.generaliseLayers);
    }
    if (!content.palettes.empty())
    {
        header.SetSectionPosition(KSectionPalettes, uint64_t(file.Position()));
        file.WriteUint32(uint32_t(content.palettes.size()));
        for (const auto& palette : content.palettes)
        {
            file.WriteUint32(uint32_t(palette.size()));
            for (uint32_t colour : palette)
                file.WriteUint32(colour);
        }
    }
    if (file.Failed())
        throw TResult(KErrorIo);
    file.Seek(0);
    header.Write(file);
    file.Flush();
    if (file.Failed())
        throw TResult(KErrorIo);
    return header;
}

} // namespace

TMapFileHeader WriteMapFile(const MString& fileName, TMapFileContent& content)
{
    // Checked before anything is opened, so that a bad value leaves existing files alone.
    int32_t maxRegionExtent = 0;
    OutputResolution(content.res, content.info.pointFormat, maxRegionExtent);

    const CString temporary = TemporaryMapFileName(fileName);
    const std::string temporaryUtf8 = temporary.ToUtf8();
    TMapFileHeader header;
    const TPartialFileGuard guard(temporaryUtf8);
    try
    {
        auto file = std::make_unique<COutputFile>(temporary, content.positionWidth, false, content.storeCentres,
                                                  content.stringTable);
        Logger.Info("opened file '%s' for writing", fileName.ToUtf8().c_str());
        header = WriteSections(*file, content);
        file.reset();
        std::error_code error;
        std::filesystem::rename(temporaryUtf8, fileName.ToUtf8(), error);
        if (error)
            throw TResult(KErrorIo);
    }
    catch (...)
    {
        std::error_code ignored;
        std::filesystem::remove(temporaryUtf8, ignored);
        throw;
    }
    return header;
}

TMapFileHeader WriteMapFile(const MString& fileName, CLayerBuilder& builder, TMapFileContent& content)
{
    uint8_t pointFormat = 0;
    int32_t maxRegionExtent = 0;
    OutputResolution(content.res, pointFormat, maxRegionExtent);
    std::vector<TWriterLayer> layers = WriterLayers(builder);
    CObjectTableRecords records(builder.ObjectTable());
    CLayerGeneraliser generaliser(builder.ObjectTable(), builder.Bounds(), content.res, content.regionObjects,
                                  content.majorVersion >= 5);
    if (!content.layerResolutions.IsEmpty())
        generaliser.ApplyLayerResolutions(layers, content.layerResolutions);
    content.generaliseLayers = [&](int32_t r) { generaliser.MakeLowResolutionLayers(layers, r); };
    content.layers = &layers;
    content.records = &records;
    content.info.mapBounds = builder.Bounds();
    content.info.extent = builder.Extent();
    return WriteMapFile(fileName, content);
}

TMapFileContent MapFileContent(TCompileParameters& p, CProjection* projection, CMapDataBase* firstInput,
                               const MString& outputName)
{
    TMapFileContent content;
    content.majorVersion = p.majorVersion;
    content.minorVersion = p.minorVersion;
    content.positionWidth = p.positionWidth;
    content.storeCentres = p.storeCentres;
    content.res = int32_t(p.outputResolution);
    if (firstInput)
        content.info = TMapGlobalInfo(p.mapName, p.copyright, outputName, &firstInput->DataSetName(),
                                      &firstInput->Copyright(), firstInput->XAxisRight(), firstInput->YAxisUp());
    else
        content.info = TMapGlobalInfo(p.mapName, p.copyright, outputName);
    content.projection = projection;
    content.stringTable = p.stringTable.get();
    content.compressStrings = (p.compression & TCompileParameters::KCompressStrings) != 0;
    content.lowResolutions = p.lowResolutionLevels;
    content.layerResolutions = p.coordinateResolution;
    content.regionObjects = int32_t(p.maxRegionObjects);
    content.textIndex = p.textIndexMode != TCompileParameters::KTextIndexNone;
    content.routeKind = p.routeTableKind > 0 ? uint16_t(p.routeTableKind) : 0;
    content.tiledKind = p.tiledRouteKind > 0 ? uint16_t(p.tiledRouteKind) : 0;
    content.drivingSideKnown = p.drivingSideKnown;
    content.driveOnLeft = p.drivingSide == TCompileParameters::KDrivingSideLeft;
    return content;
}

TMapFileHeader WriteOutputMap(TCompileParameters& parameters, CProjection& projection,
                              std::vector<CMapDataBase*> inputs, const TOutputFileSpec& output, bool zLevels,
                              const TAbbreviationDictionary* abbreviations)
{
    uint8_t pointFormat = 0;
    int32_t maxRegionExtent = 0;
    OutputResolution(int32_t(parameters.outputResolution), pointFormat, maxRegionExtent);
    CMapDataBase* first = inputs.empty() ? nullptr : inputs.front();
    TLayerBuilderInput input = MakeLayerBuilderInput(parameters, &projection, std::move(inputs), zLevels);
    input.maxRegionExtent = maxRegionExtent;
    input.recordSizeEstimate = static_cast<size_t (*)(const CMapObject&)>(&EstimateObjectRecordSize);
    CLayerBuilder builder(input, output.extent);
    TMapFileContent content = MapFileContent(parameters, &projection, first, output.name);
    TMapFileHeader header = WriteMapFile(output.name, builder, content);
    if (parameters.textIndexMode != TCompileParameters::KTextIndexNone)
        AppendTextIndexToMap(output.name, header, int(parameters.textIndexMode), abbreviations);
    return header;
}

void AppendTextIndexToMap(const MString& fileName, TMapFileHeader& header, int mode,
                          const TAbbreviationDictionary* abbreviations)
{
    // The index is built from the finished map read back, so that it records the
    // positions the reader will see; then the header is rewritten in place with its entry.
    int64_t position = 0;
    {
        CFileInputStream stream(fileName.ToUtf8(), 65536, 32);
        CType1MapDataBase database(stream, 6);
        TTextAbbreviator abbreviator;
        if (abbreviations && !abbreviations->empty())
            abbreviator = [abbreviations](MString& text) { Abbreviate(text, *abbreviations); };
        position = AppendTextIndex(fileName, header.positionWidth, database, std::move(abbreviator), mode);
    }
    header.SetSectionPosition(KSectionTextIndex, uint64_t(position));
    COutputFile file(fileName, header.positionWidth, true, false, nullptr);
    file.Seek(0);
    header.Write(file);
}

} // namespace Galdrimon
