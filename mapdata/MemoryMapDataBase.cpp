/*
 * Keeps map objects in an identifier map that owns them and in an R-tree that holds raw pointers
 * to them, and keeps the two in step. InsertObject and InsertMapObject build an object and hand it
 * to PlainInsertLocked, the second after a duplicate check. Changes of the extent or the layer
 * table raise a version counter, which RefreshExtent and RefreshLayers compare with the one they
 * saw last. Methods ending in Locked expect the caller to hold the store's mutex. A search copies
 * what it finds under that mutex, and the context then hands out the copies one by one.
 */
#include "mapdata/MemoryMapDataBase.h"

#include "base/Result.h"
#include "geometry/ClipRegion.h"
#include "geometry/Projection.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/KmlReader.h"
#include "mapdata/MapAttributeTest.h"
#include "mapdata/MapDataBaseSave.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/ObjectQuery.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>


namespace Galdrimon
{

namespace
{

using TLock = std::lock_guard<std::mutex>;

// Rectangles that touch count as overlapping.
bool Overlaps(const TRect& a, const TRect& b)
{
    return RTreeDetail::Overlaps(a, b);
}

TCoordPrecision PrecisionOfPointFormat(uint32_t pointFormat)
{
    if (pointFormat == KPointFormat32ndMapUnits)
        return TCoordPrecision{0, 5};
    if (pointFormat == KPointFormatMapUnits || pointFormat == KPointFormatMapUnitsAlt)
        return TCoordPrecision{0, 0};
    throw TResult(KErrorInvalidArgument);
}

// Appends to whatever the target already holds, so callers pass a newly made object. It is a
// template because the array, curved and on-curve classes are filled through the same calls.
template <class TObject>
void CopyContours(TObject& target, const MPath& source)
{
    for (size_t i = 0; i < source.ContourCount(); ++i)
    {
        const TContour view = source.ContourAt(i);
        auto& contour = target.AppendContour();
        contour.SetClosed(view.IsClosed());
        contour.AppendContour(view);
    }
}

} // namespace

std::unique_ptr<CMapObject> CopyFoundObject(const CMapObject& object)
{
    // An array object takes this path only when it has both samples and a transform, since both
    // are dereferenced below. Other objects go through CopyOrThrow.
    if (object.Type() == KMapObjectArray && object.ArrayData() && object.ArrayTransform())
    {
        std::unique_ptr<CBasicArrayMapObject> copy =
            NewBasicArrayMapObject(object.LayerName(), object.Projection(), object.Id(), object.ExtraValue());
        copy->SetIntegerAttribute(object.IntegerAttribute());
        copy->SetStringAttributes(object.StringAttributes());
        CopyContours(*copy, object);
        *copy->ArrayData() = *object.ArrayData();
        *copy->ArrayTransform() = *object.ArrayTransform();
        return copy;
    }
    std::unique_ptr<CMapObject> copy = CopyOrThrow(object);
    // Callers use the result without a null check, so a missing copy becomes an exception here.
    if (!copy)
        throw TResult(KErrorGeneral);
    return copy;
}

uint32_t CMemoryMapDataBase::TSearchHandler::operator()(CMapObject& object) const
{
    if (!(object.Layer() == m_layer))
        return 0;
    // Stays null when there are no tests to apply. The action then still runs, and Search marks
    // the result with UINT64_MAX instead of a test's user value.
    const CMapAttributeTest* test = nullptr;
    if (m_tests && m_tests->HasTests())
    {
        test = m_tests->FindMatch(object);
        if (!test)
            return 0;
    }
    return m_action(object, test);
}

CMemoryMapDataBase::CMemoryMapDataBase() : m_data(std::make_shared<CData>()) {}

// The point format is checked by PrecisionOfPointFormat only when a projection text is given,
// because only the projection needs a precision.
CMemoryMapDataBase::CMemoryMapDataBase(const TMapDataBaseParam& param) : CMemoryMapDataBase()
{
    SetPointFormat(param.pointFormat);
    SetAxisFlags(param.xAxisRight, param.yAxisUp);
    if (param.projection.Length())
        SetProjection(std::make_unique<CProjection>(PrecisionOfPointFormat(param.pointFormat), param.projection));
    DataSetName() = param.dataSetName;
    Copyright() = param.copyright;
}

CMemoryMapDataBase::CMemoryMapDataBase(std::shared_ptr<CData> data) : m_data(std::move(data)) {}

CMemoryMapDataBase::~CMemoryMapDataBase() = default;

std::unique_ptr<CMapDataContext> CMemoryMapDataBase::NewContext()
{
    return std::make_unique<CMemoryMapDataBaseContext>(*this);
}

std::unique_ptr<CMapDataBase> CMemoryMapDataBase::Clone()
{
    // The constructor that takes a store is private, so std::make_unique could not call it.
    std::unique_ptr<CMemoryMapDataBase> clone(new CMemoryMapDataBase(m_data));
    clone->SetPointFormat(PointFormat());
    clone->SetAxisFlags(XAxisRight(), YAxisUp());
    if (Projection() && Projection()->ProjectionString().Length())
        clone->SetProjection(std::make_unique<CProjection>(
            PointFormat() == KPointFormat32ndMapUnits ? TCoordPrecision{0, 5} : TCoordPrecision{0, 0},
            Projection()->ProjectionString()));
    clone->DataSetName() = DataSetName();
    clone->Copyright() = Copyright();

    const TRect extent = Extent();
    {
        TLock lock(m_data->mutex);
        m_data->extent = extent;
        ++m_data->extentVersion;
    }
    // The mutex is taken anew for each layer. Names are compared by their text, not by pointer,
    // and the version rises only when a name is really added, so known layers cause no needless
    // refresh in other database objects.
    ForEachLayer([&](const TLayerName& name) {
        TLock lock(m_data->mutex);
        if (std::none_of(m_data->layerNames.begin(), m_data->layerNames.end(),
                         [&](const TLayerName& known) { return *known == *name; }))
        {
            m_data->layerNames.push_back(name);
            ++m_data->layerVersion;
        }
        return true;
    });
    clone->SetNoClip(NoClip());
    clone->ClipBoundary() = ClipBoundary();
    return clone;
}

bool CMemoryMapDataBase::IsEmpty()
{
    TLock lock(m_data->mutex);
    return m_data->objects.empty();
}

size_t CMemoryMapDataBase::ObjectCount()
{
    TLock lock(m_data->mutex);
    return m_data->objects.size();
}

std::unique_ptr<CMapObject> CMemoryMapDataBase::LoadObject(uint64_t id)
{
    TLock lock(m_data->mutex);
    auto it = m_data->objects.find(id);
    if (it == m_data->objects.end())
        throw TResult(KErrorNotFound);
    // The copy is made while the lock is held, because another thread could delete the stored
    // object as soon as the lock is released.
    return CopyFoundObject(*it->second);
}

// Insertion and removal both compute the rectangle here. The bounds of a stored object must
// therefore not change, or RemoveLocked would look in the index under a rectangle other than the
// one used to insert it.
TRect CMemoryMapDataBase::IndexRect(const MPath& object)
{
    // Points and straight horizontal or vertical lines get an area.
    return object.Bounds().Thickened();
}

// Tries the running counter first, then the number after the largest identifier, and searches for
// a gap only when the largest is already UINT64_MAX. The counter moves by one per call even if its
// candidate is taken, so a later call may return to it.
uint64_t CMemoryMapDataBase::ChooseIdLocked()
{
    CData& data = *m_data;
    // The counter wraps to 0 after UINT64_MAX. InsertObject reads 0 as a request to choose an
    // identifier, so 0 is skipped.
    if (data.nextId == 0)
        data.nextId = 1;
    const uint64_t candidate = data.nextId++;
    if (!data.objects.count(candidate))
        return candidate;
    const uint64_t largest = data.objects.rbegin()->first;
    if (largest != UINT64_MAX)
        return largest + 1;
    // Finds the lowest unused identifier from 1 upwards. With 1, 2, 5 and UINT64_MAX in use, the
    // loop passes 1 and 2, then sees 2 + 1 < 5 and returns 3.
    uint64_t previous = 0;
    for (const auto& entry : data.objects)
    {
        if (previous + 1 < entry.first)
            return previous + 1;
        previous = entry.first;
    }
    return largest + 1;
}

// Returns the name already in the table when the text matches, so objects of one layer share it. A
// new name raises the layer version, which makes RefreshLayers reload the table in each database
// object over this store.
TLayerName CMemoryMapDataBase::SharedLayerLocked(const MString& layer)
{
    for (const TLayerName& name : m_data->layerNames)
        if (*name == layer)
            return name;
    TLayerName name = MakeLayerName(layer);
    m_data->layerNames.push_back(name);
    ++m_data->layerVersion;
    return name;
}

// Needs the lock because it may add the layer to the shared table. Geometry with off-curve points
// goes into CBasicMapObject, all other geometry into COnCurveMapObject. The extra value starts at
// UINT64_MAX, the same value that Search gives to an object found without a test.
std::unique_ptr<CMapObject> CMemoryMapDataBase::BuildObject(int32_t type, const MString& layer, const MPath& geometry,
                                                            const MString& stringAttributes,
                                                            uint32_t integerAttribute, uint64_t id)
{
    TLayerName name = SharedLayerLocked(layer);
    if (geometry.HasOffCurvePoints())
    {
        auto object = std::make_unique<CBasicMapObject>(std::move(name), type, Projection(), id, UINT64_MAX);
        CopyContours(*object, geometry);
        object->SetStringAttributes(stringAttributes);
        object->SetIntegerAttribute(integerAttribute);
        return object;
    }
    auto object = std::make_unique<COnCurveMapObject>(std::move(name), type, Projection(), id, UINT64_MAX);
    CopyContours(*object, geometry);
    object->SetStringAttributes(stringAttributes);
    object->SetIntegerAttribute(integerAttribute);
    return object;
}

// An `id` of 0 asks for a free identifier, which is written back to the caller. If a given
// identifier is in use and `replace` is false, the stored object stays and the new one is dropped
// without an error.
void CMemoryMapDataBase::InsertObject(int32_t type, const MString& layer, const MPath& geometry,
                                      const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id,
                                      bool replace)
{
    if (type < 0 || type > KMapObjectPolygon)
        throw TResult(KErrorUnimplemented);
    if (geometry.IsEmpty())
        throw TResult(KErrorInvalidArgument);
    TLock lock(m_data->mutex);
    if (id == 0)
        id = ChooseIdLocked();
    PlainInsertLocked(BuildObject(type, layer, geometry, stringAttributes, integerAttribute, id), replace);
}

void CMemoryMapDataBase::InsertMapObject(int32_t type, const MString& layer, const MPath& geometry,
                                         const MString& stringAttributes, uint32_t integerAttribute)
{
    if (type < 0 || type > KMapObjectPolygon)
        throw TResult(KErrorUnimplemented);
    if (geometry.IsEmpty())
        throw TResult(KErrorInvalidArgument);
    TLock lock(m_data->mutex);
    const uint64_t id = ChooseIdLocked();
    MergingInsertLocked(BuildObject(type, layer, geometry, stringAttributes, integerAttribute, id));
}

void CMemoryMapDataBase::PlainInsertLocked(std::unique_ptr<CMapObject> object, bool replace)
{
    CData& data = *m_data;
    bool touched = false;
    // The old object must leave both the map and the index before the new one enters, since
    // emplace does not overwrite an existing key.
    auto existing = data.objects.find(object->Id());
    if (existing != data.objects.end())
    {
        if (!replace)
            return;
        touched = RemoveLocked(existing);
    }
    // The pointer is taken before the object moves into the map. It stays valid afterwards, as the
    // map's unique_ptr keeps the object at the same address.
    CMapObject* raw = object.get();
    const TRect rect = IndexRect(*raw);
    auto entry = data.objects.emplace(raw->Id(), std::move(object)).first;
    try
    {
        data.index.Insert(rect, raw);
    }
    catch (...)
    {
        // If the index cannot take the object, its map entry is removed again so that both
        // structures hold the same objects. A replaced object is already gone by then, so the
        // extent may still have to shrink.
        data.objects.erase(entry);
        if (touched)
            RecomputeExtentLocked();
        throw;
    }
    // This runs only after the new object is indexed, so the recomputed extent includes it.
    // Without a removal at an edge the extent can only grow, and combining the one rectangle is
    // enough.
    if (touched)
        RecomputeExtentLocked();
    else
    {
        data.extent.Combine(rect);
        ++data.extentVersion;
    }
}

void CMemoryMapDataBase::MergingInsertLocked(std::unique_ptr<CMapObject> object)
{
    const int32_t tolerance = PointFormat() == KPointFormat32ndMapUnits ? 64 : 2;
    const TText label = object->Label();
    const uint32_t attribute = object->IntegerAttribute();
    bool duplicate = false;
    // The callback returns nothing and so cannot end the search; once a duplicate is found, the
    // flag just skips the comparisons for the remaining candidates.
    m_data->index.SearchWithTolerance(object->Bounds(), tolerance, [&](CMapObject* candidate) {
        if (!duplicate && candidate->IntegerAttribute() == attribute && candidate->Label() == label)
            duplicate = true;
    });
    if (!duplicate)
        PlainInsertLocked(std::move(object), true);
}

// Leaves the extent as it is and only reports whether it may shrink, so that a caller removing
// many objects can recompute once.
bool CMemoryMapDataBase::RemoveLocked(std::map<uint64_t, std::unique_ptr<CMapObject>>::iterator it)
{
    CData& data = *m_data;
    CMapObject* raw = it->second.get();
    // The extent is the union of the index rectangles, so it is those that are compared.
    const TRect rect = IndexRect(*raw);
    // An object strictly inside cannot affect the union. With an extent from 0 to 100 on x, an
    // object from 20 to 30 leaves that axis alone, while one from 0 to 10 may have been the only
    // one reaching 0.
    const bool touched = rect.minX == data.extent.minX || rect.minY == data.extent.minY ||
                         rect.maxX == data.extent.maxX || rect.maxY == data.extent.maxY;
    // The index entry goes first because erasing the map entry destroys the object that `raw`
    // points to.
    data.index.Remove(rect, raw);
    data.objects.erase(it);
    return touched;
}

void CMemoryMapDataBase::RecomputeExtentLocked()
{
    m_data->extent = m_data->index.Cover();
    ++m_data->extentVersion;
}

// The index is emptied before the map because it points to objects the map owns. The layer table
// and the identifier counter are kept, so numbering goes on from where it was.
size_t CMemoryMapDataBase::ClearLocked()
{
    CData& data = *m_data;
    const size_t count = data.objects.size();
    data.index.Clear();
    data.objects.clear();
    data.extent = TRect();
    ++data.extentVersion;
    return count;
}

size_t CMemoryMapDataBase::Clear()
{
    TLock lock(m_data->mutex);
    return ClearLocked();
}

void CMemoryMapDataBase::DeleteObjectRange(uint64_t first, uint64_t last, uint64_t& deleted,
                                           const MString* condition)
{
    deleted = 0;
    const bool anyCondition = condition && condition->Length();
    // This shortcut comes before the lock below, because Clear takes the same non-recursive mutex.
    if (first == 0 && last == UINT64_MAX && !anyCondition)
    {
        deleted = Clear();
        return;
    }
    std::optional<CMapAttributeTest> test;
    if (anyCondition)
    {
        test.emplace();
        test->SetCondition(*condition);
    }
    TLock lock(m_data->mutex);
    deleted = RemoveMatchingLocked(first, last,
                                   [&](const CMapObject& object) { return !test || test->Matches(object); });
}

// Only the objects go; the layer's name stays in the table.
size_t CMemoryMapDataBase::DeleteLayer(const MString& layer)
{
    TLock lock(m_data->mutex);
    return RemoveMatchingLocked(0, UINT64_MAX, [&](const CMapObject& object) { return object.Layer() == layer; });
}

size_t CMemoryMapDataBase::RemoveMatchingLocked(uint64_t first, uint64_t last,
                                                const std::function<bool(const CMapObject&)>& accept)
{
    size_t removed = 0;
    bool touched = false;
    auto& objects = m_data->objects;
    // Both ends are inclusive, so a `last` of UINT64_MAX also covers an object with that very
    // identifier.
    for (auto it = objects.lower_bound(first); it != objects.end() && it->first <= last;)
    {
        if (!accept(*it->second))
        {
            ++it;
            continue;
        }
        // Taken before the removal, which invalidates `it` but no other iterator of the map.
        auto next = std::next(it);
        touched |= RemoveLocked(it);
        ++removed;
        it = next;
    }
    // One recomputation for all the removed objects that reached the extent's edges.
    if (touched)
        RecomputeExtentLocked();
    return removed;
}

// The version is compared without the lock, so an unchanged store costs only an atomic read. The
// extent itself is read under the mutex together with its version, so the remembered number
// belongs to the extent that was copied.
void CMemoryMapDataBase::RefreshExtent()
{
    if (m_data->extentVersion.load(std::memory_order_relaxed) == m_seenExtentVersion)
        return;
    TLock lock(m_data->mutex);
    SetExtent(m_data->extent);
    m_seenExtentVersion = m_data->extentVersion;
}

// Returns true only when the layer table was copied anew.
bool CMemoryMapDataBase::RefreshLayers()
{
    if (m_data->layerVersion.load(std::memory_order_relaxed) == m_seenLayerVersion)
        return false;
    TLock lock(m_data->mutex);
    Layers() = m_data->layerNames;
    m_seenLayerVersion = m_data->layerVersion;
    return true;
}

void CMemoryMapDataBase::Load(MInputStream& stream, int32_t type)
{
    if (type == KMapDataKml)
    {
        // Each placemark is inserted under the store's lock on its own.
        ReadKml(*this, stream);
        return;
    }
    if (type != KMapDataSerialized)
        throw TResult(KErrorUnimplemented);
    // The lock is held for the whole read, so other threads see the store either before or after
    // it, unlike a KML load, which they can observe between placemarks.
    TLock lock(m_data->mutex);
    ReadSerialized(stream);
}

void CMemoryMapDataBase::Save(const MString& fileName, int32_t type)
{
    SaveMapDataBase(*this, fileName, type, CString());
}

void CMemoryMapDataBase::Search(const TLayerQuery& query, std::vector<std::unique_ptr<CMapObject>>& results)
{
    results.clear();
    if (!query.layer)
        return;
    // Objects are collected apart from `results`, so an exception leaves the caller with an empty
    // vector. The inner block ends the lock before sorting, which no longer needs the store.
    std::vector<std::unique_ptr<CMapObject>> found;
    {
        TLock lock(m_data->mutex);
        const CData& data = *m_data;
        if (std::none_of(data.layerNames.begin(), data.layerNames.end(),
                         [&](const TLayerName& name) { return *name == *query.layer; }))
            return;
        TClipRegion region = query.clipRegion;
        // An empty clip rectangle means no restriction: the store's whole extent is searched.
        if (region.Rect().IsEmpty())
            region = TClipRegion(data.extent);
        if (!Overlaps(data.extent, region.Rect()))
            return;

        const int32_t clipMode = query.clipMode;
        TObjectAction action = [&](CMapObject& object, const CMapAttributeTest* test) -> uint32_t {
            std::unique_ptr<CMapObject> taken;
            if (clipMode == 0)
                taken = CopyFoundObject(object);
            else
            {
                std::unique_ptr<CMapObject> clipped;
                // A return of 0 means the object is taken whole. Otherwise the clipped part is
                // used, and an object with no part left is skipped without stopping the search.
                if (object.ClipToRegion(region, clipped, nullptr, clipMode == 2) == 0)
                    taken = CopyFoundObject(object);
                else if (clipped)
                    taken = std::move(clipped);
                else
                    return 0;
            }
            taken->SetExtraValue(test ? test->UserValue() : UINT64_MAX);
            found.push_back(std::move(taken));
            return 0;
        };
        const TSearchHandler handler(action, *query.layer, query.tests);
        uint32_t code = 0;
        // Returning false ends the index search, so the first nonzero code is the one that is kept
        // and thrown.
        data.index.Search(region.Rect(), [&](CMapObject* object) {
            code = handler(*object);
            return code == 0;
        });
        // A stopped search is a failure, never a shorter result.
        if (code)
            throw TResult(code);
    }
    // The index yields objects in an order that depends on its structure; sorting by identifier
    // makes the result order independent of it.
    std::stable_sort(found.begin(), found.end(),
                     [](const std::unique_ptr<CMapObject>& a, const std::unique_ptr<CMapObject>& b) {
                         return a->Id() < b->Id();
                     });
    results = std::move(found);
}

bool CMemoryMapDataBaseContext::StartQuery()
{
    m_results.clear();
    m_next = 0;
    m_database.Search(Query(), m_results);
    return !m_results.empty();
}

std::unique_ptr<CMapObject> CMemoryMapDataBaseContext::NextObject()
{
    if (m_next >= m_results.size())
        return nullptr;
    // Moves the object out and leaves a null slot, so the caller owns it and it cannot be handed
    // out again until StartQuery runs a new search.
    return std::move(m_results[m_next++]);
}

} // namespace Galdrimon
