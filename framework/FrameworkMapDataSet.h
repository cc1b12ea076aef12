// CFrameworkMapDataSet: the ordered map databases of one or more frameworks and their
// handles. Index 0 is the main map (handle 0x10000), index 1 the default writable map, an
// empty in-memory map (0x10001); every map added later gets the next handle, and handles
// are never reused while the data set lives. The database array is shared with every map
// view made over the data set, so what is added or removed here is what they draw.
//
// The operations returning a TResult report every failure as a code (a thrown code as it
// is, out of memory 2, anything else 1); those that find a map by handle take the first in
// array order with that handle.
#pragma once

#include "base/Result.h"
#include "base/String.h"
#include "geometry/Point.h"
#include "mapdata/KmlWriter.h"
#include "mapdata/MapDataBaseArray.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CFrameworkEngine;
class CMap;
class CMapDataBase;
class CMapObject;
class MPath;
struct TMapMetaData;

// Kinds of writable map: 0 in memory; other values go to the engine's accessors (1 SQLite).
enum : int32_t
{
    KWritableMapMemory = 0,
    KWritableMapSqlite = 1
};

class CFrameworkMapDataSet
{
public:
    static constexpr int32_t KFirstMapHandle = 0x10000;

    // Over the main database, with a new empty in-memory map as the default writable map.
    // Throws what creating that map throws.
    CFrameworkMapDataSet(std::shared_ptr<CFrameworkEngine> engine, std::unique_ptr<CMapDataBase> mainMap);
    CFrameworkMapDataSet(const CFrameworkMapDataSet&) = delete;
    CFrameworkMapDataSet& operator=(const CFrameworkMapDataSet&) = delete;

    // A data set for another engine over clones of these databases: the main map's clone,
    // a default writable map of its own (empty, 0x10001), then clones of the maps from index 1
    // on with new handles (0x10002 onward). The clones
    // of compiled maps keep their cache depth when cloneFlag is set. None, with the code,
    // when a database cannot be cloned (7) or a clone does not fit the main map (40).
    std::unique_ptr<CFrameworkMapDataSet> CloneForEngine(TResult& code, std::shared_ptr<CFrameworkEngine> engine,
                                                         bool cloneFlag) const;
    // A new map view of that display size over the engine and the shared array.
    std::unique_ptr<CMap> CreateMap(int32_t width, int32_t height) const;

    const std::shared_ptr<CFrameworkEngine>& Engine() const { return m_engine; }
    const std::shared_ptr<CMapDataBaseArray>& MapDataBaseArray() const { return m_databases; }

    int32_t MapCount() const { return int32_t(m_databases->size()); }
    // The handle at the index; 0 when it is out of range.
    int32_t MapHandle(int32_t index) const;
    int32_t MainMapHandle() const { return MapHandle(0); }
    int32_t LastMapHandle() const { return m_handleCounter; }
    int32_t DefaultWritableMapHandle() const { return m_defaultWritableMapHandle; }
    CMapDataBase& MainMapDataBase() const { return *m_databases->front(); }
    // The database with the handle (0: the default writable map); when there is none, null
    // if absentAllowed, else throws 15.
    CMapDataBase* MapDataBase(int32_t handle, bool absentAllowed) const;
    // False only when a database has the handle and is not known to be empty.
    bool MapIsEmpty(int32_t handle) const;
    // True when the database at the index can be written.
    bool MapIsWritable(int32_t index) const;
    // The names of the layers of all maps, each once, in UTF-16 order; writable maps bring
    // their layer tables up to date first.
    std::vector<CString> LayerNames() const;
    // The PROJ parameters of the main map's projection in UTF-8; empty without one.
    std::string Proj4Param() const;

    // Opens the map file (an empty key: not encrypted), gives it the no-clip flag and adds it.
    TResult LoadMap(const MString& fileName, const std::string& key, bool noClip);
    // Adds the database under the next handle when it has the main map's coordinate system
    // (else 40; 15 for none) and rebuilds the clip regions; on failure it is destroyed.
    TResult AddMapDataBase(std::unique_ptr<CMapDataBase> database);
    // A new empty writable map of the kind, with the main map's point format, axes and
    // projection; name is the file of a map kept in a file.
    TResult CreateWritableMap(int32_t kind, const MString& name);
    // Removes the map: 6 when no map has the handle (0 included), 15 for the main and the
    // default writable map.
    TResult UnloadMap(int32_t handle);
    // Each map that clips (no-clip flag off) is searched only inside its boundary less the
    // boundaries of the clipping maps before it; maps that do not clip have no clip outline.
    void UpdateClipRegions();

    // The object of that identifier in the map; null with 6 when there is no such map or
    // the database fails in any way.
    std::unique_ptr<CMapObject> LoadMapObject(int32_t handle, uint64_t id, TResult& code) const;
    // Into a writable map (0: the default one): 15 no map has the handle, 56 not writable.
    TResult LoadGpx(int32_t handle, const MString& fileName);
    TResult LoadMapData(int32_t handle, const uint8_t* begin, const uint8_t* end);
    TResult LoadMapFile(int32_t handle, const MString& fileName, int32_t fileType);
    // Saves the objects of any map - in memory, compiled or SQLite - as serialized data (4),
    // KML (5) or SQLite (6), of every layer or of those the layer list names (patterns
    // separated by spaces or commas); 7 for another type. An existing file is replaced only
    // by a complete one. A KML document takes its layers' styles from kmlStyles when given.
    TResult SaveMapFile(int32_t handle, const MString& fileName, int32_t fileType,
                        const MString& layers = CString(), const TKmlStyleSource& kmlStyles = {}) const;
    // The metadata of the database at the index; null when out of range or none.
    std::unique_ptr<TMapMetaData> MapMetaData(int32_t index) const;

    // Objects of a writable map (handle 0: the default one): 15 when no map has the
    // handle, 56 when it cannot be written, else the writable map's code. An identifier 0
    // asks for a new one, written back. InsertMapObject takes the kind from the contours:
    // one contour of one point a point, open contours a line, closed ones of at least
    // three points a polygon; anything else (no contour, mixed kinds) gives 15.
    TResult InsertMapObject(int32_t handle, const MString& layer, const MPath& path, const MString& stringAttributes,
                            uint32_t integerAttribute, uint64_t& id, bool replace);
    TResult InsertPointObject(int32_t handle, const MString& layer, const TPoint& point,
                              const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id, bool replace);
    TResult InsertCircle(int32_t handle, const MString& layer, const TPoint& centre, int32_t radius,
                         const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id, bool replace);
    TResult InsertEnvelope(int32_t handle, const MString& layer, const MPath& path, int32_t radius,
                           const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id, bool replace);
    // An empty condition deletes every object of the range.
    TResult DeleteObjectRange(int32_t handle, uint64_t first, uint64_t last, uint64_t& deleted,
                              const MString& condition);
    TResult DeleteObjects(int32_t handle, const uint64_t* ids, size_t count, uint64_t& deleted,
                          const MString& condition);
    // Every object of the writable map, their number into deleted.
    TResult DeleteAllObjects(int32_t handle, uint64_t& deleted);

private:
    CMapDataBase* WritableMap(int32_t handle) const;
    void Add(std::unique_ptr<CMapDataBase> database);
    std::unique_ptr<CMapDataBase> NewWritableMap(int32_t kind, const MString& name) const;

    std::shared_ptr<CFrameworkEngine> m_engine;
    std::shared_ptr<CMapDataBaseArray> m_databases;
    int32_t m_handleCounter = KFirstMapHandle;
    int32_t m_defaultWritableMapHandle = 0;
};

// Opens the map file through the engine (its codes: 11 no accessor reads it, 63 not
// found, ...), sets its no-clip flag and builds a data set over it.
std::unique_ptr<CFrameworkMapDataSet> OpenFrameworkMapDataSet(TResult& code, std::shared_ptr<CFrameworkEngine> engine,
                                                              const MString& mapFileName, const std::string& key,
                                                              bool noClip);
// A data set over a database the caller made.
std::unique_ptr<CFrameworkMapDataSet> CreateFrameworkMapDataSet(TResult& code,
                                                                std::shared_ptr<CFrameworkEngine> engine,
                                                                std::unique_ptr<CMapDataBase> mainMap);

} // namespace Galdrimon
