#include "compiler/MapFileWriter.h"

#include "compiler/MapSetSection.h"

#include "base/BackgroundTask.h"
#include "base/DataOutputStream.h"
#include "base/FreeHeapMemory.h"
#include "base/Logger.h"
#include "base/Result.h"
#include "base/ThreadPool.h"
#include "compiler/CompileParameters.h"
#include "compiler/DegreeTiles.h"
#include "compiler/LayerBuilder.h"
#include "compiler/LayerGeneralisation.h"
#include "compiler/LayerTreeWriter.h"
#include "compiler/MapSetSection.h"
#include "compiler/ObjectRecord.h"
#include "compiler/OutputFile.h"
#include "compiler/PendingOutputFile.h"
#include "compiler/PendingOutputSet.h"
#include "compiler/RouteTableDriver.h"
#include "mapdata/MapDataBase.h"
#include "geometry/Projection.h"
#include "graphics/Palette.h"
#include "import/ArrayMapObject.h"
#include "mapdata/StringTable.h"
#include "mapdata/Type1MapDataBase.h"
#include "base/FileInputStream.h"
#include "compiler/TextIndexBuilder.h"
#include "mapdata/Type1MapFormat.h"
#include "platform/Allocator.h"
#include "platform/FileReplacement.h"
#include "routing/AStarRouteTable.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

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

namespace
{

// A layer of arrays takes the resolution in metres of the current level of the first array
// its root lists, so that section 6 writes it from that resolution on.
void SetArrayLayerResolutions(std::vector<TWriterLayer>& layers, const CMapObjectTable& table, int32_t res)
{
    for (TWriterLayer& layer : layers)
    {
        if (!(layer.typeFlags & KLayerHasArrays))
            continue;
        for (TObjectIndex index : layer.root->Objects())
        {
            const CArrayMapObject* array = dynamic_cast<const CArrayMapObject*>(table.Object(index));
            if (!array || array->Type() != KMapObjectArray)
                continue;
            const int32_t interval = array->CurrentLevel().interval >> std::clamp(res, 0, 30);
            layer.resolution = std::max(interval, 1);
            break;
        }
    }
}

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
    if (content.mapSet)
        header.AddSection(KSectionMapSet);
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
    if (content.textIndexCollector)
    {
        std::vector<CString> names;
        for (const TWriterLayer& layer : *content.layers)
            names.push_back(layer.name);
        content.textIndexCollector->BeginMap(content.info.mapBounds, writeStrings ? content.stringTable : nullptr,
                                             content.info.stringEncoding == 1, names);
    }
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
        if (content.setArrayLayerResolutions)
            content.setArrayLayerResolutions();
        if (content.returnHeapsBeforeLowResolutions)
            ReturnFreeMemoryOfEveryHeap();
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

// The abbreviation of index texts by the dictionary (none without one).
TTextAbbreviator TextAbbreviator(const TAbbreviationDictionary* abbreviations)
{
    TTextAbbreviator abbreviator;
    if (abbreviations && !abbreviations->empty())
        abbreviator = [abbreviations](MString& text) { Abbreviate(text, *abbreviations); };
    return abbreviator;
}

// Free heap memory from which the heaps give it back before the sections are written.
constexpr size_t KFreeHeapReturned = size_t(32) << 20;

// Rewrites the header at the start of a finished map in place, after a section has been
// appended to it.
void RewriteHeader(const MString& fileName, const TMapFileHeader& header)
{
    COutputFile file(fileName, header.positionWidth, true, false, nullptr);
    file.Seek(0);
    header.Write(file);
    file.Flush();
    if (file.Failed())
        throw TResult(KErrorIo);
}

// Whether the map has a route table that adds layers of its own whose objects may carry text
// for its text index. The node-based contraction hierarchies' arc objects (plain, stand-alone
// and tiled) carry nothing but their records' positions under "_p", which the index passes
// over as it does every key beginning with '_': reading their layers back would add nothing.
bool HasRouteLayersWithText(const TMapFileHeader& header)
{
    static constexpr uint16_t KRouteKindsWithText[] = {KSectionRouteTurnExpandedContractionHierarchy,
                                                       KSectionRouteTiledTurnExpandedContractionHierarchy,
                                                       KSectionRouteTurnExpandedCompact};
    for (const TMapFileHeader::TEntry& entry : header.directory)
        for (const uint16_t kind : KRouteKindsWithText)
            if (entry.type == kind)
                return true;
    return false;
}

} // namespace

TMapFileHeader WriteMapFile(CPendingOutputFile& output, TMapFileContent& content)
{
    int32_t maxRegionExtent = 0;
    OutputResolution(content.res, content.info.pointFormat, maxRegionExtent);
    COutputFile file(output.TemporaryName(), content.positionWidth, false, content.storeCentres,
                     content.stringTable);
    Logger.Info("opened file '%s' for writing", output.OutputName().ToUtf8().c_str());
    // What the read, the resolution and the layer builder have freed stays in the heaps, and
    // in memory, while the layers are written beside it; the records and the text index's
    // sets, made mostly on the workers, take little of it (on the 385 MB input the main heap
    // held 21 MiB free here and the workers' heaps 17, and the section added 8 and 12 in
    // use). Much of it goes back to the system first; less (the 93 MB input's 18 to 25 MiB,
    // whose peak comes earlier) is not worth the page faults of taking it again.
    if (Platform::FreeHeapBytes() >= KFreeHeapReturned)
        Platform::ReturnFreeHeapMemory();
    return WriteSections(file, content);
}

TMapFileHeader WriteMapFile(const MString& fileName, TMapFileContent& content)
{
    // Checked before anything is created, so that a bad value leaves existing files alone.
    int32_t maxRegionExtent = 0;
    OutputResolution(content.res, content.info.pointFormat, maxRegionExtent);
    CPendingOutputFile output(fileName);
    const TMapFileHeader header = WriteMapFile(output, content);
    output.Commit();
    return header;
}

TMapFileHeader WriteMapFile(CPendingOutputFile& output, CLayerBuilder& builder, TMapFileContent& content)
{
    uint8_t pointFormat = 0;
    int32_t maxRegionExtent = 0;
    OutputResolution(content.res, pointFormat, maxRegionExtent);
    std::vector<TWriterLayer> layers = WriterLayers(builder);
    CObjectTableRecords records(builder.ObjectTable());
    records.SetTextIndexCollector(content.textIndexCollector);
    CLayerGeneraliser generaliser(builder.ObjectTable(), builder.Bounds(), content.res, content.regionObjects,
                                  content.majorVersion >= 5);
    if (!content.layerResolutions.IsEmpty())
        generaliser.ApplyLayerResolutions(layers, content.layerResolutions);
    content.generaliseLayers = [&](int32_t r) { generaliser.MakeLowResolutionLayers(layers, r); };
    content.setArrayLayerResolutions = [&] { SetArrayLayerResolutions(layers, builder.ObjectTable(), content.res); };
    content.returnHeapsBeforeLowResolutions = builder.ObjectTable().Spilled();
    content.layers = &layers;
    content.records = &records;
    content.info.mapBounds = builder.Bounds();
    content.info.extent = builder.Extent();
    return WriteMapFile(output, content);
}

TMapFileHeader WriteMapFile(const MString& fileName, CLayerBuilder& builder, TMapFileContent& content)
{
    uint8_t pointFormat = 0;
    int32_t maxRegionExtent = 0;
    OutputResolution(content.res, pointFormat, maxRegionExtent);
    CPendingOutputFile output(fileName);
    const TMapFileHeader header = WriteMapFile(output, builder, content);
    output.Commit();
    return header;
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
    content.mapSet = content.tiledKind != 0 || content.routeKind == KSectionRouteContractionHierarchyStandAlone ||
                     content.routeKind == KSectionRouteTurnExpandedContractionHierarchy;
    content.drivingSideKnown = p.drivingSideKnown;
    content.driveOnLeft = p.drivingSide == TCompileParameters::KDrivingSideLeft;
    for (const std::shared_ptr<CPalette>& palette : p.palettes)
    {
        std::vector<uint32_t>& colours = content.palettes.emplace_back();
        for (const TColor colour : palette->Colors())
            colours.push_back(colour.value);
    }
    return content;
}

std::unique_ptr<CPendingOutputSet> OutputSet(const MString& outputName)
{
    const std::string fileName = std::filesystem::path(outputName.ToUtf8()).filename().string();
    std::vector<std::string> sideFiles;
    for (const uint16_t kind : {KSectionRouteContractionHierarchyStandAlone, KSectionRouteTurnExpandedContractionHierarchy})
        sideFiles.push_back(RouteSideFileName(fileName, kind));
    return std::make_unique<CPendingOutputSet>(outputName, [fileName, sideFiles](std::string_view name) {
        return std::find(sideFiles.begin(), sideFiles.end(), name) != sideFiles.end() || IsTileMapName(name, fileName);
    });
}

void CommitOutputSet(CPendingOutputSet& set)
{
    set.Commit();
    const std::vector<CPendingOutputFile*> files = set.Files();
    for (const CPendingOutputFile* file : files)
        Logger.Info("output file '%s' now fully written and closed", file->OutputName().ToUtf8().c_str());
    // A side file that an earlier run wrote beside the map and this one did not belongs to the
    // map it replaced: left there, it would be opened with the new map and refused.
    const std::string mapName = set.Map().OutputName().ToUtf8();
    for (const uint16_t kind : {KSectionRouteContractionHierarchyStandAlone, KSectionRouteTurnExpandedContractionHierarchy})
    {
        const std::string side = RouteSideFileName(mapName, kind);
        if (std::any_of(files.begin(), files.end(),
                        [&](const CPendingOutputFile* file) { return file->OutputName().ToUtf8() == side; }))
            continue;
        std::error_code error;
        if (std::filesystem::is_regular_file(side, error) && std::filesystem::remove(side, error))
            Logger.Notice("removed '%s', the side file of the map this run replaced", side.c_str());
    }
}

TMapFileHeader WriteOutputMap(TCompileParameters& parameters, CProjection& projection,
                              std::vector<CMapDataBase*> inputs, const TOutputFileSpec& output, bool zLevels,
                              const TAbbreviationDictionary* abbreviations)
{
    // Checked before anything is created, so that a bad value leaves existing files alone.
    uint8_t pointFormat = 0;
    int32_t maxRegionExtent = 0;
    OutputResolution(int32_t(parameters.outputResolution), pointFormat, maxRegionExtent);
    // Every byte of the map, the appended sections included, goes into a temporary file that
    // replaces the output only when complete, together with its side file: a failure, a
    // signal or another run writing the same output never leaves a broken map where a good
    // one stood.
    const std::unique_ptr<CPendingOutputSet> set = OutputSet(output.name);
    const TMapFileHeader header =
        WriteOutputMap(parameters, projection, std::move(inputs), output, zLevels, abbreviations, set->Map(), set.get());
    CommitOutputSet(*set);
    return header;
}

TMapFileHeader WriteOutputMap(TCompileParameters& parameters, CProjection& projection,
                              std::vector<CMapDataBase*> inputs, const TOutputFileSpec& output, bool zLevels,
                              const TAbbreviationDictionary* abbreviations, CPendingOutputFile& file,
                              CPendingOutputSet* set, const std::function<void()>& releaseInputsGiven)
{
    std::function<void()> releaseInputs = releaseInputsGiven;
    uint8_t pointFormat = 0;
    int32_t maxRegionExtent = 0;
    OutputResolution(int32_t(parameters.outputResolution), pointFormat, maxRegionExtent);
    CMapDataBase* first = inputs.empty() ? nullptr : inputs.front();
    TMapFileHeader header;
    TMapGlobalInfo info;
    bool hasTerrain = false;
    // The text index takes the objects' texts as their records are written.
    std::unique_ptr<CTextIndexCollector> collector;
    if (parameters.textIndexMode != TCompileParameters::KTextIndexNone)
        collector = std::make_unique<CTextIndexCollector>(TextAbbreviator(abbreviations), int(parameters.textIndexMode));
    // An early flush of the file to the disk, waited for before the file is committed or
    // removed.
    struct TEarlySync
    {
        std::shared_ptr<CThreadPool::TJob> job;
        void Wait()
        {
            if (job)
                CatchResult([&] { CThreadPool::Shared().Wait(*job); });
            job.reset();
        }
        ~TEarlySync() { Wait(); }
    } earlySync;
    // Closes the file of the map's objects, when they were spilled to one, once the map is
    // written: the system then frees the file's cached pages (4 to 10 ms of the 385 MB
    // compile), which nothing after the layers' writing need wait for. Closed in the release
    // below, the route graph had waited for it.
    TBackgroundTask spillClose;
    // Frees the layer builder's objects and trees on a worker, and then, when the caller asks,
    // the inputs, while the map's file is flushed: the route graph, built from the map once
    // it is written whole, waits for it and reuses their memory rather than adding to it.
    TBackgroundTask builderRelease;
    {
        TLayerBuilderInput input = MakeLayerBuilderInput(parameters, &projection, std::move(inputs), zLevels);
        input.maxRegionExtent = maxRegionExtent;
        input.recordSizeEstimate = static_cast<size_t (*)(const CMapObject&)>(&EstimateObjectRecordSize);
        // A large map's objects wait in a temporary file while its layers are divided and
        // written, a layer at a time in memory. Once none is left in the inputs' arena, the
        // inputs and the arena are freed at once rather than after the map is written.
        input.spillBytes = CMapObjectTable::SpillBytes();
        if (releaseInputs)
            input.objectsSpilled = [&releaseInputs] {
                releaseInputs();
                releaseInputs = nullptr;
            };
        // The first input's names are taken before the builder, which may free the inputs;
        // the driving side after it, which may find it.
        TMapFileContent content = MapFileContent(parameters, &projection, first, output.name);
        auto builder = std::make_unique<CLayerBuilder>(input, output.extent);
        content.drivingSideKnown = parameters.drivingSideKnown;
        content.driveOnLeft = parameters.drivingSide == TCompileParameters::KDrivingSideLeft;
        content.textIndexCollector = collector.get();
        header = WriteMapFile(file, *builder, content);
        if (auto spilled = std::make_shared<std::unique_ptr<CSpilledObjects>>(builder->ObjectTable().TakeSpilledFile());
            *spilled)
            // The task closes the file whichever copies of the holder there are; a failure to
            // start it leaves the file to the holder.
            CatchResult([&] { spillClose.Start([spilled] { spilled->reset(); }); });
        // The sections written so far go to the disk on a worker while the route table and
        // the text index are made: the flush at Commit then has only their bytes left. A
        // flush costs nearly as much for a little data as for much (the file system's
        // journal), so with one thread this would only add one. Only a saving: a failure to
        // start it changes nothing.
        if ((parameters.routeTableKind != TCompileParameters::KRouteNone ||
             parameters.textIndexMode != TCompileParameters::KTextIndexNone) &&
            CThreadPool::Shared().Size() > 1)
            CatchResult([&] {
                earlySync.job = CThreadPool::Shared().StartInBackground(
                    [name = file.TemporaryName().ToUtf8()] { Platform::SyncFile(name.c_str()); });
            });
        info = content.info;
        for (const auto& layer : builder->Layers())
            hasTerrain = hasTerrain || *layer->Name() == "terrain-height-metres";
        builderRelease.Start(
            [released = std::shared_ptr<CLayerBuilder>(std::move(builder)), releaseInputs,
             inputsReleased = releaseInputsGiven && !releaseInputs]() mutable {
                released.reset();
                if (releaseInputs)
                    releaseInputs();
                // Inputs freed before the sections: what the sections took and freed, in the
                // heaps and in spare arena blocks, goes back as the inputs' memory would have
                // (the route graph's workers cannot use the main heap's free memory).
                else if (inputsReleased)
                {
                    CMemoryArena::ReleaseSpareBlocks();
                    Platform::ReturnFreeHeapMemory();
                }
            });
    }
    // The route table is appended to the temporary file (its own temporary data named after
    // that file), before the text index that indexes its layers.
    if (parameters.routeTableKind != TCompileParameters::KRouteNone)
    {
        // The graph's roads are made in memory mapped on their own: begun while the inputs'
        // arena was still being freed, they had come on top of it (the 93 MB input then
        // peaked about 6 MiB higher, in some runs); the release takes 1 to 3 ms on two
        // processors.
        builderRelease.Wait();
        // Side files are named after the output, not after the temporary file, and join its
        // set.
        TRouteTableParameters routeParameters = RouteTableParameters(parameters);
        routeParameters.outputSet = set;
        AppendRouteTableToMap(routeParameters, file.TemporaryName(), header, info, hasTerrain);
        // The table's bytes go to the disk in the same way while the text index is made (the
        // flush of the sections has long ended by now): the flush at Commit then has only
        // the index's bytes left rather than the table's megabytes too.
        if (parameters.textIndexMode != TCompileParameters::KTextIndexNone && CThreadPool::Shared().Size() > 1)
        {
            earlySync.Wait();
            CatchResult([&] {
                earlySync.job = CThreadPool::Shared().StartInBackground(
                    [name = file.TemporaryName().ToUtf8()] { Platform::SyncFile(name.c_str()); });
            });
        }
    }
    // The index is built from the collected texts only now, once the route graph is gone:
    // built beside the graph (on a worker, as soon as the layers were written), it held its
    // tree and joined lists on top of the graph's memory (about 3 MiB more peak on the 93 MB
    // input) for no time that showed beside the noise.
    if (parameters.textIndexMode != TCompileParameters::KTextIndexNone)
        AppendTextIndexToMap(file.TemporaryName(), header, int(parameters.textIndexMode), abbreviations,
                             collector.get());
    // Once the map is complete, its set (the side file and tile maps written with its route
    // table) is marked as one with the id its route table gives; without a table no file of
    // the set goes with the map, and nothing is marked.
    if (set && header.HasSection(KSectionMapSet))
        if (const uint32_t id = MapSetId(file.TemporaryName().ToUtf8(), header))
        {
            const std::string map = file.OutputName().ToUtf8();
            for (CPendingOutputFile* member : set->Files())
                AppendMapSetSection(member->TemporaryName().ToUtf8(), id, map);
            CFileInputStream stream(file.TemporaryName().ToUtf8(), 65536, 1);
            header = ReadMapFileHeader(stream);
        }
    earlySync.Wait();
    return header;
}

bool AppendRouteTableToMap(const TRouteTableParameters& parameters, const MString& fileName, TMapFileHeader& header,
                           const TMapGlobalInfo& info, bool hasTerrain)
{
    const int32_t kind = parameters.routeTableKind;
    if (kind <= 0)
        return false;
    // The table starts at the end of the map as written so far; the projection section ends
    // where the next section in the file starts.
    uint64_t tablePosition = 0;
    {
        CFileInputStream stream(fileName.ToUtf8(), 65536, 1);
        tablePosition = uint64_t(stream.Size());
    }
    const uint64_t projectionStart = header.SectionPosition(KSectionProjection);
    uint64_t projectionEnd = tablePosition;
    for (const TMapFileHeader::TEntry& entry : header.directory)
        if (entry.position > projectionStart && entry.position < projectionEnd)
            projectionEnd = entry.position;
    uint64_t tail = 0;
    CMapMaker maker(parameters);
    if (!maker.WriteRouteTable(header, info, fileName, hasTerrain, tablePosition, tail, projectionStart, projectionEnd))
        return false;
    header.SetSectionPosition(uint16_t(kind), tablePosition);
    if (kind == KSectionRouteAStar)
        header.SetSectionPosition(KSectionRouteAStarSecondPart, tablePosition + tail);
    if (hasTerrain)
        header.flags |= KMapFlagRouteTableUsesHeights;
    RewriteHeader(fileName, header);
    return true;
}

void AppendTextIndexToMap(const MString& fileName, TMapFileHeader& header, int mode,
                          const TAbbreviationDictionary* abbreviations, CTextIndexCollector* collected)
{
    if (!collected || !collected->Valid())
    {
        AppendTextIndexToMap(fileName, header, mode, abbreviations);
        return;
    }
    int64_t position = 0;
    {
        CTextIndexBuilder builder(TextAbbreviator(abbreviations), mode);
        // The layers that a route table adds to the map are read back for their texts.
        std::unique_ptr<CType1MapDataBase> database;
        if (HasRouteLayersWithText(header))
        {
            auto stream = std::make_unique<CFileInputStream>(fileName.ToUtf8(), 65536, 32);
            database = std::make_unique<CType1MapDataBase>(*stream, 6);
            database->SetFileStream(std::move(stream));
        }
        if (!builder.AddCollected(*collected, database.get()))
        {
            database.reset();
            AppendTextIndexToMap(fileName, header, mode, abbreviations);
            return;
        }
        position = AppendTextIndex(fileName, header.positionWidth, builder);
    }
    header.SetSectionPosition(KSectionTextIndex, uint64_t(position));
    RewriteHeader(fileName, header);
}

void AppendTextIndexToMap(const MString& fileName, TMapFileHeader& header, int mode,
                          const TAbbreviationDictionary* abbreviations)
{
    // The index is built from the finished map read back, so that it records the
    // positions the reader will see; then the header is rewritten in place with its entry.
    int64_t position = 0;
    {
        // The database owns its stream, so that it can be cloned for reading on several threads.
        auto stream = std::make_unique<CFileInputStream>(fileName.ToUtf8(), 65536, 32);
        CType1MapDataBase database(*stream, 6);
        database.SetFileStream(std::move(stream));
        position = AppendTextIndex(fileName, header.positionWidth, database, TextAbbreviator(abbreviations), mode);
    }
    header.SetSectionPosition(KSectionTextIndex, uint64_t(position));
    RewriteHeader(fileName, header);
}

} // namespace Galdrimon
