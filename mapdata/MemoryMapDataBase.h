// CMemoryMapDataBase: the in-memory map database. Applications insert their own objects into
// it; KML, GPX and serialized files are loaded into it; it can be saved again.
//
// The objects live in a store (CData) that several database objects share: Clone makes a
// second database over the same store, for use from another thread. Every read and change
// of the store happens under its mutex (not recursive; no operation takes it twice). Each
// database object keeps its own extent and layer table and refreshes them from the store
// when the store's version counters move; one database object is used by one thread at a
// time.
//
// Objects are indexed by identifier (an ordered map) and by rectangle (CRTree). The index
// rectangle of an object is its bounds, with both maxima raised by 1 when the bounds are
// empty on either axis (TRect::Thickened), so that points and horizontal or vertical lines
// have an area. The extent is the union of the index rectangles.
#pragma once

#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/RTree.h"
#include "mapdata/WritableMapDataBase.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace Galdrimon
{

struct TMapDataBaseParam;
struct TObjectQuery;
class MOutputStream;

class CMemoryMapDataBase : public CMapDataBase, public MWritableMapDataBase
{
public:
    // The first identifier the database chooses.
    static constexpr uint64_t KFirstChosenId = uint64_t(1) << 32;

    // The shared store.
    class CData
    {
    public:
        std::mutex mutex;
        std::map<uint64_t, std::unique_ptr<CMapObject>> objects;
        CRTree<CMapObject> index;
        uint64_t nextId = KFirstChosenId;
        std::vector<TLayerName> layerNames;
        std::atomic<int32_t> extentVersion{0};
        TRect extent;
        std::atomic<int32_t> layerVersion{0};
    };

    // The per-object step of a search: takes the object and the matching test (or null) and
    // returns 0 to go on or a result code to stop.
    using TObjectAction = std::function<uint32_t(CMapObject& object, const CMapAttributeTest* test)>;

    // Applied to each object that the R-tree finds for a query: skips objects of other
    // layers and objects that the tests reject, and runs the action on the others.
    class TSearchHandler
    {
    public:
        TSearchHandler(TObjectAction& action, const MString& layer, const CMapAttributeTestList* tests) :
            m_action(action), m_layer(layer), m_tests(tests)
        {
        }
        // The action's result: 0 to go on.
        uint32_t operator()(CMapObject& object) const;

    private:
        TObjectAction& m_action;
        const MString& m_layer;
        const CMapAttributeTestList* m_tests;
    };

    // An empty database with point format 0 and no projection.
    CMemoryMapDataBase();
    // Takes over the point format and axis flags; a projection text makes the projection
    // with the precision of the point format (8: 1/32 map units; 2 and 7: whole units; any
    // other format throws 15). Copies the data-set name and the copyright.
    explicit CMemoryMapDataBase(const TMapDataBaseParam& param);
    ~CMemoryMapDataBase() override;

    std::unique_ptr<CMapDataContext> NewContext() override;
    // A database sharing this one's store, with its own projection object; this database's
    // extent and layer names are written into the store first.
    std::unique_ptr<CMapDataBase> Clone() override;
    bool IsEmpty() override;
    MWritableMapDataBase* Writable() override { return this; }
    // A copy of the object; throws 6 (not found) when there is none.
    std::unique_ptr<CMapObject> LoadObject(uint64_t id) override;

    void InsertObject(int32_t type, const MString& layer, const MPath& geometry, const MString& stringAttributes,
                      uint32_t integerAttribute, uint64_t& id, bool replace) override;
    void DeleteObjectRange(uint64_t first, uint64_t last, uint64_t& deleted,
                           const MString* condition = nullptr) override;
    void RefreshExtent() override;
    bool RefreshLayers() override;
    // Serialized (4) and KML (5) data (ReadKml, with its codes); other kinds throw 7.
    void Load(MInputStream& stream, int32_t type) override;

    // Inserts under a chosen identifier, dropping the object as a duplicate when an object
    // with nearly the same rectangle (within 64 point units for point format 8, else 2), the
    // same integer attribute and the same label is already there. KML placemarks are
    // inserted this way.
    void InsertMapObject(int32_t type, const MString& layer, const MPath& geometry, const MString& stringAttributes,
                         uint32_t integerAttribute);
    // Saves every object as serialized data (4), KML (5) or an SQLite database (6); other
    // kinds throw 7 (SaveMapDataBase). An existing file is replaced only by a complete one.
    void Save(const MString& fileName, int32_t type);
    // Writes the serialized form (tag "QVfS", version 3, header values, names, the selected
    // layer names, then one record per object) of the objects the query selects: those of
    // its layers (every layer when it names none) that its text, condition, clip and
    // maximum count admit (WriteSerializedMapData). Objects without a projection of their
    // own or of the database are left out.
    void WriteSerialized(MOutputStream& stream, const TObjectQuery& query);
    // Removes every object; returns their number.
    size_t Clear();
    // Removes every object of the layer; returns their number.
    size_t DeleteLayer(const MString& layer);
    size_t ObjectCount();

    // Runs a started query (the search of CMemoryMapDataBaseContext::StartQuery): fills
    // `results` with the objects found, sorted by identifier. Throws the code of an object
    // that cannot be copied or clipped; no partial result is kept then.
    void Search(const TLayerQuery& query, std::vector<std::unique_ptr<CMapObject>>& results);

    // The store, shared with clones (for tests and the serialized format).
    const std::shared_ptr<CData>& Store() const { return m_data; }

    // The rectangle under which an object is indexed.
    static TRect IndexRect(const MPath& object);

private:
    // A database over an existing store (Clone).
    explicit CMemoryMapDataBase(std::shared_ptr<CData> data);
    std::unique_ptr<CMapObject> BuildObject(int32_t type, const MString& layer, const MPath& geometry,
                                            const MString& stringAttributes, uint32_t integerAttribute, uint64_t id);
    uint64_t ChooseIdLocked();
    TLayerName SharedLayerLocked(const MString& layer);
    void PlainInsertLocked(std::unique_ptr<CMapObject> object, bool replace);
    void MergingInsertLocked(std::unique_ptr<CMapObject> object);
    // Removes the object at the iterator; true when its index rectangle touched the extent.
    bool RemoveLocked(std::map<uint64_t, std::unique_ptr<CMapObject>>::iterator it);
    // Removes the objects with identifiers from first to last that `accept` takes, and
    // recomputes the extent once when any of them reached its edges; returns their number.
    size_t RemoveMatchingLocked(uint64_t first, uint64_t last, const std::function<bool(const CMapObject&)>& accept);
    void RecomputeExtentLocked();
    size_t ClearLocked();
    // Reads a serialized file (versions 2 and 3) into the store; the store is locked.
    // Objects read before a failure stay.
    void ReadSerialized(MInputStream& stream);
    // Reads one object record; the store is locked.
    std::unique_ptr<CMapObject> ReadSerializedObject(TDataInputStream& stream);

    std::shared_ptr<CData> m_data;
    int32_t m_seenExtentVersion = 0;
    int32_t m_seenLayerVersion = 0;
};

// The search context of the memory database: runs the whole search when started and hands
// out the objects found, each once.
class CMemoryMapDataBaseContext : public CMapDataContext
{
public:
    explicit CMemoryMapDataBaseContext(CMemoryMapDataBase& database) : m_database(database) {}

    bool StartQuery() override;
    std::unique_ptr<CMapObject> NextObject() override;

private:
    CMemoryMapDataBase& m_database;
    std::vector<std::unique_ptr<CMapObject>> m_results;
    size_t m_next = 0;
};

// A copy of any object that a search hands out, arrays included (a deep copy of the samples
// and transform). Throws the copy's code when the object cannot be copied.
std::unique_ptr<CMapObject> CopyFoundObject(const CMapObject& object);

} // namespace Galdrimon
