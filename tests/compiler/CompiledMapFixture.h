// Writing small compiled maps from test databases, and searching them, for the tests of the
// compiled-map reader.
#pragma once

#include "compiler/LayerBuilder.h"
#include "compiler/MapFileWriter.h"
#include "compiler/ObjectRecord.h"
#include "geometry/ClipRegion.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/StringTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace Galdrimon
{

// Every object of a layer meeting the rectangle (an empty one: the whole layer).
inline std::vector<std::unique_ptr<CMapObject>> Search(CMapDataBase& database, const MString& layer, const TRect& rect)
{
    TLayerQuery query;
    query.layer = &layer;
    query.clipRegion = TClipRegion(rect);
    std::unique_ptr<CMapDataContext> context = database.NewContext();
    std::vector<std::unique_ptr<CMapObject>> found;
    if (context->Start(query))
        while (std::unique_ptr<CMapObject> object = context->NextObject())
            found.push_back(std::move(object));
    return found;
}

// Builds the layers of one input as a compiler run does and writes them to a temporary map
// file, with a text index (attribute mode) when asked; returns its name.
inline std::string WriteBuilderMap(CMapDataBase& input, CStringTable& strings, const char* name,
                                   std::unique_ptr<CLayerBuilder>& builder, bool textIndex = false)
{
    static CProjection projection(TCoordPrecision{5, 5}, CString(KDefaultWebMercatorParameters));
    TLayerBuilderInput builderInput;
    builderInput.strings = &strings;
    builderInput.dataBases = {&input};
    builderInput.projection = &projection;
    builderInput.recordSizeEstimate = static_cast<size_t (*)(const CMapObject&)>(&EstimateObjectRecordSize);
    builder = std::make_unique<CLayerBuilder>(builderInput, TRect());
    TMapFileContent content;
    content.info = TMapGlobalInfo(CString(), CString(), CString(name));
    content.projection = &projection;
    content.stringTable = &strings;
    content.textIndex = textIndex;
    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / (std::to_string(getpid()) + "_" + name)).string();
    TMapFileHeader header = WriteMapFile(CString(path), *builder, content);
    if (textIndex)
        AppendTextIndexToMap(CString(path), header, 1);
    return path;
}

} // namespace Galdrimon
