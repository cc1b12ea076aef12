// CLayerBuilder: prepares the content of one output map. Its constructor gathers the
// objects of every input database by layer into one object table, joins islands, marks the
// roads of drive-on-left countries, splits long lines, adds the generated layers
// ("map-extent", "map-border", "graticule", "grid"), logs the tile list, projects and
// clips the objects, codes the shared attribute strings, subdivides every layer into its
// spatial tree and puts the layers in their final order. The map-file writer then reads the layers, the object table, the
// bounds (taken from the map-extent object) and the extent.
//
#pragma once

#include "compiler/LayerTreeNode.h"
#include "compiler/MapObjectTable.h"
#include "geometry/Rect.h"
#include "import/JapanesePlaceNames.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/StringTable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Galdrimon
{

class CProjection;
class TCompileParameters;

// What the builder takes from the run: the databases, the projection and the values of
// the parameter block it reads. Everything referred to must outlive the builder.
struct TLayerBuilderInput
{
    CStringTable* strings = nullptr;
    // The input databases in input order.
    std::vector<CMapDataBase*> dataBases;
    // The output projection, or null for none (objects stay in 2^-21 degree).
    const CProjection* projection = nullptr;
    // Clip objects to the extent while gathering, and to the location after projecting.
    bool clip = true;
    // The location in map units; not valid (min not below max) when none was given.
    TRect locationRect;
    int32_t maxRegionObjects = 4096;
    int32_t maxRegionExtent = 3200000;
    // Compression flags: bit 0x10000 arrays, 0x20000 strings; the low 16 bits the array
    // sample interval.
    uint32_t compression = 0x30000;
    // Route kinds (-1 for none): lines of roads, paths and ferries are split at the degree
    // tiles of `tileSize` degrees when both are set.
    int32_t routeKind = -1;
    int32_t tiledRouteKind = -1;
    int32_t tileSize = 1;
    // The output format's major version: version 5 and later cut tree nodes across their
    // longer side.
    int32_t formatMajorVersion = 7;
    // Z-levels were applied to the data: the bounds get 10 units more on either side in x.
    bool zLevels = false;
    // Add the layer "urban-area" made from the density of roads (UrbanAreas.h).
    bool urbanAreas = false;
    // The run's driving side (0 automatic, 1 left, 2 right) and whether it is known; with
    // an automatic side the builder looks it up for the map's extent and writes the result
    // back, so that later maps of the run keep it. Null when not wanted.
    int32_t* drivingSide = nullptr;
    bool* drivingSideKnown = nullptr;
    // Labels without an English name get one ("name:en") by transliteration under the
    // locale (empty: the Russian rules); with a locale beginning "jp" and a non-empty
    // dictionary, labels are looked up in the dictionary instead.
    bool transliterate = false;
    std::string locale;
    const TJapanesePlaceNames* japanesePlaceNames = nullptr;
    // The writer's estimate of an object record's size, for the layer trees.
    CMapObjectTable::TRecordSizeEstimate recordSizeEstimate = nullptr;
    // The most points of a line; lines are split only when it is above 2.
    int32_t split = 0;
    // The tile list: zoom (-1 for none), layer name and label.
    int32_t tileListZoom = -1;
    CString tileListLayer{"outline"};
    CString tileListLabel;
    // Graticule intervals in degrees and grid intervals in kilometres.
    std::vector<double> graticuleIntervals;
    std::vector<double> gridIntervals;
    // Layer patterns separated by commas or spaces (quoted patterns may hold them) whose
    // objects get the postcode and place of their postcode area (AddressAreas.h); empty for
    // none.
    CString addressLayers;
    // Objects of the inputs' arenas taking at least this much memory go to a temporary file
    // (CMapObjectTable::SpillObjects) once every step over the whole map is done, before the
    // layers are divided: each layer's objects are then read back while its tree is made and
    // while the map writer writes it. SIZE_MAX: never.
    size_t spillBytes = SIZE_MAX;
    // When given, called once the objects have gone to the file and none is left in the
    // inputs' arenas: nothing reads the inputs afterwards, and the caller may free them.
    std::function<void()> objectsSpilled;
};

// The builder's input for one output map of a run: the values of the parameter block, the
// run's string table, the output projection (may be null), the input databases in input
// order, and whether z-levels were applied. Without a maximum region extent from the map
// writer it is 100,000 map units at output resolution 0, doubled per resolution step
// (3,200,000 at the default 5).
TLayerBuilderInput MakeLayerBuilderInput(TCompileParameters& parameters, const CProjection* projection,
                                         std::vector<CMapDataBase*> dataBases, bool zLevels);

// One layer of the map being built.
class CBuilderLayer
{
public:
    CBuilderLayer(TLayerName name, const CLayerBuilder* builder, const CMapObjectTable& table) :
        m_name(std::move(name)), m_root(builder, table)
    {
    }

    const TLayerName& Name() const { return m_name; }
    CLayerTreeNode& Root() { return m_root; }
    const CLayerTreeNode& Root() const { return m_root; }
    // Objects of each type: point, line, polygon, array.
    TLayerCounts& Counts() { return m_counts; }
    const TLayerCounts& Counts() const { return m_counts; }
    bool IsEmpty() const;
    // Used by the low-resolution writer.
    int32_t CurrentResolution() const { return m_currentResolution; }
    void SetCurrentResolution(int32_t resolution) { m_currentResolution = resolution; }

private:
    TLayerName m_name;
    CLayerTreeNode m_root;
    TLayerCounts m_counts = {0, 0, 0, 0};
    int32_t m_currentResolution = 1;
};

class CLayerBuilder
{
public:
    // Runs every step for the map of `extent` (2^-21 degree; not valid to take the data's
    // extent). Throws the first failure of a step (an input's context, a clip, a projection
    // overflow) after destroying everything built so far.
    CLayerBuilder(const TLayerBuilderInput& input, const TRect& extent);
    CLayerBuilder(const CLayerBuilder&) = delete;
    CLayerBuilder& operator=(const CLayerBuilder&) = delete;

    // The layers in their final order once the constructor has returned.
    const std::vector<std::unique_ptr<CBuilderLayer>>& Layers() const { return m_layers; }
    CMapObjectTable& ObjectTable() { return m_objectTable; }
    const CMapObjectTable& ObjectTable() const { return m_objectTable; }
    // The bounding rectangle of the map-extent object in map units.
    const TRect& Bounds() const { return m_bounds; }
    // The map's extent in 2^-21 degree.
    const TRect& Extent() const { return m_extent; }
    // Point objects dropped while gathering because they had no point.
    size_t DroppedEmptyPoints() const { return m_droppedEmptyPoints; }

    // The first layer named `name`, created (empty) at the end of the list when none is.
    CBuilderLayer& FindOrCreateLayer(std::string_view utf8Name);
    CBuilderLayer& FindOrCreateLayer(const TLayerName& name);
    // Counts the object in its layer, appends it to the table and lists it in the root.
    void AddObject(CBuilderLayer& layer, std::unique_ptr<CMapObject> object);
    // The same for an object whose type is known already (it is not read again).
    void AddObject(CBuilderLayer& layer, std::unique_ptr<CMapObject> object, int32_t type);
    // Removes emptied entries from the layer's tree and counts its objects again.
    void RecountLayer(CBuilderLayer& layer);
    // Sorts every node's list by integer attribute (signed), then by index.
    static void SortNodeLists(CBuilderLayer& layer);
    // Removes the layers without objects, keeping the order of the others.
    void DropEmptyLayers();

    // Whether the object has a non-empty label, and the label as UTF-8 (from its code list
    // when it has one, else from its attribute text).
    bool HasLabel(CMapObject& object) const;
    std::string LabelUtf8(CMapObject& object) const;

private:
    // Places and islands: unnamed island outlines take the name of the one named island
    // point inside them (IslandJoining.cpp).
    void JoinIslands();
    // Marks the two-way roads that start in a drive-on-left country (RoadDrivingSide.cpp).
    void MarkDrivingSide();
    // Cuts lines of more than maxPoints points (LineSplitting.cpp).
    void SplitLines(int32_t maxPoints);
    // Logs the web-map tiles that the objects of a layer with a label touch (TileList.cpp).
    void WriteTileList(int32_t zoom, const CString& layerName, const CString& label);
    // The generated "graticule" and "grid" layers (GraticuleLayers.cpp).
    void MakeGraticule();
    void MakeGrid();
    void MakeLayerList();
    void GatherLayer(CBuilderLayer& layer);
    void RecountAllLayers();
    void MakeMapExtent(const TRect& rect, bool inDegrees);
    void MakeMapBorder();
    // The address step (AddressAreas.h), for layers matching the patterns.
    void SetAddresses(const CString& addressLayers);
    // Moves the objects to the table's file when the input asks for it (spillBytes).
    void SpillObjects();
    void SubdivideAllLayers();
    void LogDividedLayers() const;
    void OrderLayers();

    const TLayerBuilderInput m_input;
    CStringTable& m_strings;
    std::vector<std::unique_ptr<CBuilderLayer>> m_layers;
    CMapObjectTable m_objectTable;
    TRect m_bounds;
    TRect m_extent;
    CMapObject* m_extentObject = nullptr;
    size_t m_droppedEmptyPoints = 0;
};

} // namespace Galdrimon
