/*
 * Moves map objects out of memory into an unnamed temporary file and rebuilds them in an arena
 * when they are wanted again. Writing reserves a range of the file, lays the records out in one
 * buffer, writes it and only then stores each object's offset and size in a table of atomic words,
 * one per object index. Reading sorts the wanted locations by offset, fetches neighbouring records
 * together and hands each rebuilt object to a callback. Layer names go through a numbered table
 * guarded by a mutex, and code lists are written as plain addresses, so the file means something
 * only to the process and object that wrote it.
 */
#include "compiler/SpilledObjects.h"

#include "base/Result.h"
#include "compiler/ParallelSlices.h"
#include "import/StackMapObject.h"
#include "platform/File.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <typeinfo>

namespace Galdrimon
{

namespace
{

enum : uint8_t
{
    KClassPoint = 0,
    KClassSingleContour = 1,
    KClassMultiContour = 2
};

// Copied to and from the file byte for byte. The small fields fill 16 bytes and the three 64-bit
// ones 24, which leaves no hidden padding.
struct TRecordHeader
{
    uint8_t objectClass;
    int8_t type;
    uint16_t unused;
    // The number LayerNumber gave the name, an index into m_layers.
    uint32_t layer;
    uint32_t integerAttribute;
    // The number of contours for a multi-contour object, whose point counts follow in a table of
    // their own; the number of points for the other classes.
    uint32_t count;
    uint64_t id;
    uint64_t extraValue;
    uint64_t codeList;
};
// A multiple of 8, so what follows the header keeps the 8-byte alignment of the record.
static_assert(sizeof(TRecordHeader) == 40);

// No real location can equal this: it would need an offset of 2^40 - 1, and WriteAt refuses ranges
// that reach that far.
constexpr uint64_t KNotHeld = ~uint64_t(0);
// A location packs the offset into the upper 40 bits and the record size into the lower 24. Offset
// 80 with size 56 becomes 80 * 2^24 + 56 = 1342177336. Files are thus limited to 1 TiB and records
// to 16777215 bytes.
constexpr unsigned KSizeBits = 24;
constexpr uint64_t KMaximumRecord = (uint64_t(1) << KSizeBits) - 1;
// Records are read back in runs of about this many bytes: one read for many small records.
constexpr size_t KReadRun = size_t(1) << 20;
// Records read back by one task of the pool at least, when they are read in parts.
constexpr uint64_t KReadPart = uint64_t(1) << 18;

size_t Padded(size_t n)
{
    // Rounds up to a multiple of 8: 12 becomes 16, while 0 and 16 stay as they are.
    return (n + 7) & ~size_t(7);
}

constexpr uint8_t KNoClass = 0xFF;

// The class of an importers' arena object, or KNoClass for any other object. The classes are
// final: comparing the type is enough, and cheaper than a cast.
uint8_t ClassOf(const CMapObject& object)
{
    const std::type_info& type = typeid(object);
    if (type == typeid(CStackSinglePointMapObject))
        return KClassPoint;
    if (type == typeid(CStackSingleContourMapObject))
        return KClassSingleContour;
    if (type == typeid(CStackMultiContourMapObject))
        return KClassMultiContour;
    return KNoClass;
}

size_t TotalPoints(const CMapObject& object)
{
    size_t points = 0;
    for (size_t c = 0; c < object.ContourCount(); c++)
        points += object.ContourAt(c).PointCount();
    return points;
}

// The record's bytes for an object of this class.
size_t RecordBytes(const CMapObject& object, uint8_t objectClass)
{
    // Has to agree with the layout WriteAt produces, since the buffer and the locations are sized
    // from it. Three contours add a table of 12 bytes, padded to 16.
    size_t bytes = sizeof(TRecordHeader) + TotalPoints(object) * sizeof(TPoint);
    if (objectClass == KClassMultiContour)
        bytes += Padded(object.ContourCount() * sizeof(uint32_t));
    return bytes;
}

} // namespace

// Returns null when no temporary file can be opened. Once it is open, a failing allocation would
// leave nobody to close it, because the destructor does not run for an object whose constructor
// threw; hence the catch.
std::unique_ptr<CSpilledObjects> CSpilledObjects::Create(size_t indexCount)
{
    const int file = Platform::OpenUnnamedTemporaryFile();
    if (file < 0)
        return nullptr;
    try
    {
        return std::unique_ptr<CSpilledObjects>(new CSpilledObjects(file, indexCount));
    }
    catch (...)
    {
        Platform::CloseFile(file);
        throw;
    }
}

CSpilledObjects::CSpilledObjects(int file, size_t indexCount)
    : m_file(file), m_locations(std::make_unique<std::atomic<uint64_t>[]>(indexCount)), m_indexCount(indexCount)
{
    // The array starts out as zeros, and zero would read as a held record at offset 0, so each
    // entry has to be marked.
    for (size_t i = 0; i < indexCount; i++)
        m_locations[i].store(KNotHeld, std::memory_order_relaxed);
}

CSpilledObjects::~CSpilledObjects()
{
    Platform::CloseFile(m_file);
}

bool CSpilledObjects::Spillable(const CMapObject& object)
{
    // Zero can stand for "cannot be spilled" because a real record has at least its 40 header
    // bytes.
    return RecordSize(object) != 0;
}

uint32_t CSpilledObjects::RecordSize(const CMapObject& object)
{
    const uint8_t objectClass = ClassOf(object);
    // The header keeps the type in one signed byte; a type outside -128 to 127 would come back
    // changed.
    if (objectClass == KNoClass || object.Type() < INT8_MIN || object.Type() > INT8_MAX)
        return 0;
    const size_t bytes = RecordBytes(object, objectClass);
    return bytes <= KMaximumRecord ? uint32_t(bytes) : 0;
}

size_t CSpilledObjects::MemoryBytes(const CMapObject& object)
{
    // An estimate, not an exact count: the single-contour class stands in for the fixed part of
    // all classes, and each contour of a multi-contour object is put at 32 bytes.
    size_t bytes = sizeof(CStackSingleContourMapObject) + TotalPoints(object) * sizeof(TPoint);
    if (ClassOf(object) == KClassMultiContour)
        bytes += object.ContourCount() * 32;
    return bytes;
}

uint32_t CSpilledObjects::LayerNumber(const TLayerName& name)
{
    std::lock_guard lock(m_layersMutex);
    // Names are told apart by address, not by text, and numbered 0, 1, 2 in order of first use.
    // The copy kept in m_layers holds the name alive, so its address cannot pass to another name
    // while the number is in use.
    const auto [found, added] = m_layerNumbers.try_emplace(name.get(), uint32_t(m_layers.size()));
    if (added)
        m_layers.push_back(name);
    return found->second;
}

TLayerName CSpilledObjects::Layer(uint32_t number)
{
    // The name is copied out under the lock, because a writer adding a layer may move the vector's
    // storage.
    std::lock_guard lock(m_layersMutex);
    // The number comes from the file, so one out of range is treated as a read error.
    if (number >= m_layers.size())
        throw TResult(KErrorIo);
    return m_layers[number];
}

// Expects objects that Spillable accepts; it does not test them again.
bool CSpilledObjects::Write(const TObjectIndex* indexes, const CMapObject* const* objects, size_t count)
{
    uint64_t total = 0;
    for (size_t i = 0; i < count; i++)
        total += RecordBytes(*objects[i], ClassOf(*objects[i]));
    uint64_t offset = 0;
    return Reserve(total, offset) && WriteAt(offset, indexes, objects, count);
}

bool CSpilledObjects::Reserve(uint64_t bytes, uint64_t& offset)
{
    // The atomic addition gives concurrent writers ranges that do not overlap, so they can write
    // side by side without a lock. The end is not moved back when the range turns out too far or a
    // later write fails.
    offset = m_end.fetch_add(bytes);
    return offset + bytes < (uint64_t(1) << (64 - KSizeBits));
}

// The range at the offset must have room for the sum of the objects' record sizes, and each index
// must be below the count given to Create. The first loop measures, the second fills the buffer,
// and the last publishes the locations.
bool CSpilledObjects::WriteAt(uint64_t offset, const TObjectIndex* indexes, const CMapObject* const* objects,
                              size_t count)
{
    std::vector<uint8_t> classes(count);
    std::vector<uint32_t> sizes(count);
    size_t total = 0;
    for (size_t i = 0; i < count; i++)
    {
        classes[i] = ClassOf(*objects[i]);
        sizes[i] = uint32_t(RecordBytes(*objects[i], classes[i]));
        total += sizes[i];
    }
    std::vector<char> buffer(total);
    char* out = buffer.data();
    const CString* lastLayer = nullptr;
    uint32_t lastLayerNumber = 0;
    for (size_t i = 0; i < count; i++)
    {
        // The object is only read through this reference.
        CMapObject& object = const_cast<CMapObject&>(*objects[i]);
        TRecordHeader header{};
        header.objectClass = classes[i];
        header.type = int8_t(object.Type());
        // Neighbouring objects often share a layer; comparing addresses spares them the mutex in
        // LayerNumber.
        if (object.LayerName().get() != lastLayer)
        {
            lastLayer = object.LayerName().get();
            lastLayerNumber = LayerNumber(object.LayerName());
        }
        header.layer = lastLayerNumber;
        header.integerAttribute = object.IntegerAttribute();
        header.count = uint32_t(classes[i] == KClassMultiContour ? object.ContourCount() : TotalPoints(object));
        header.id = object.Id();
        header.extraValue = object.ExtraValue();
        // The list itself stays in memory and only its address is written, so it has to outlive
        // the record.
        TCodeList** codeList = object.CodeList();
        header.codeList = uint64_t(reinterpret_cast<uintptr_t>(codeList ? *codeList : nullptr));
        std::memcpy(out, &header, sizeof header);
        char* p = out + sizeof header;
        if (classes[i] == KClassMultiContour)
        {
            // The table of point counts comes before all the points. With three contours it holds
            // 12 bytes of counts and 4 of zeros, and the points start 16 bytes after the header.
            const size_t padded = Padded(object.ContourCount() * sizeof(uint32_t));
            std::memset(p, 0, padded);
            for (size_t c = 0; c < object.ContourCount(); c++)
            {
                const uint32_t n = uint32_t(object.ContourAt(c).PointCount());
                std::memcpy(p + c * sizeof(uint32_t), &n, sizeof n);
            }
            p += padded;
        }
        for (size_t c = 0; c < object.ContourCount(); c++)
        {
            const TContour contour = object.ContourAt(c);
            // An empty contour may have no point array, and memcpy must not be given a null
            // pointer even for zero bytes.
            if (contour.PointCount())
                std::memcpy(p, contour.Points(), contour.PointCount() * sizeof(TPoint));
            p += contour.PointCount() * sizeof(TPoint);
        }
        out = p;
    }
    // The limit is tested here too, as the offset comes from the caller. An empty batch succeeds
    // without touching the file.
    if (offset + total >= (uint64_t(1) << (64 - KSizeBits)) ||
        (total && !Platform::WriteFileAt(m_file, buffer.data(), total, int64_t(offset))))
        return false;
    // Locations are stored only after the whole write succeeded, so after a failure the indexes
    // keep what they had. For records of 56 and 64 bytes written at 80, the stored offsets are 80
    // and 136. Writing an index again replaces its location and leaves the old bytes unused.
    uint64_t position = offset;
    for (size_t i = 0; i < count; i++)
    {
        m_locations[indexes[i]].store(position << KSizeBits | sizes[i], std::memory_order_relaxed);
        position += sizes[i];
    }
    return true;
}

bool CSpilledObjects::Holds(TObjectIndex index) const
{
    // An index beyond the table counts as not held, which the callers rely on instead of testing
    // the range themselves.
    return index < m_indexCount && m_locations[index].load(std::memory_order_relaxed) != KNotHeld;
}

uint64_t CSpilledObjects::HeldBytes(const std::vector<TObjectIndex>& indexes) const
{
    uint64_t bytes = 0;
    for (const TObjectIndex index : indexes)
        if (Holds(index))
            bytes += m_locations[index].load(std::memory_order_relaxed) & KMaximumRecord;
    return bytes;
}

// Only the table entry is cleared; the record's space in the file is not used again.
void CSpilledObjects::Forget(TObjectIndex index)
{
    if (index < m_indexCount)
        m_locations[index].store(KNotHeld, std::memory_order_relaxed);
}

// Indexes that are not held are left out without notice, and an index listed twice yields two
// entries, hence two objects.
std::vector<CSpilledObjects::TWanted> CSpilledObjects::Wanted(const std::vector<TObjectIndex>& indexes) const
{
    std::vector<TWanted> wanted;
    wanted.reserve(indexes.size());
    for (const TObjectIndex index : indexes)
        if (Holds(index))
        {
            const uint64_t location = m_locations[index].load(std::memory_order_relaxed);
            wanted.push_back({location >> KSizeBits, uint32_t(location & KMaximumRecord), index});
        }
    // The trees list their objects mostly in the order they were written in.
    const auto before = [](const TWanted& a, const TWanted& b) { return a.offset < b.offset; };
    // The linear test spares the sort in the usual case.
    if (!std::is_sorted(wanted.begin(), wanted.end(), before))
        std::sort(wanted.begin(), wanted.end(), before);
    return wanted;
}

// Objects reach the callback in file order, which may differ from the order of the indexes. Their
// records stay held until Forget is called or they are written anew.
void CSpilledObjects::Read(const std::vector<TObjectIndex>& indexes, CMemoryArena& arena,
                           const std::function<void(TObjectIndex, CMapObject*)>& place)
{
    const std::vector<TWanted> wanted = Wanted(indexes);
    ReadWanted(wanted.data(), wanted.size(), arena, place);
}

// With more than one part the callback runs on several threads at once and must allow for that.
// Each part fills an arena of its own, so the arenas need no lock, but they must all live as long
// as the objects placed.
void CSpilledObjects::ReadInParts(const std::vector<TObjectIndex>& indexes, std::vector<CMemoryArena>& arenas,
                                  size_t heapBlockBytes, const std::function<void(TObjectIndex, CMapObject*)>& place)
{
    const std::vector<TWanted> wanted = Wanted(indexes);
    uint64_t total = 0;
    for (const TWanted& w : wanted)
        total += w.size;
    // 600 KiB of records make two parts, 1 MiB makes four if there are that many threads, and
    // anything below 512 KiB stays whole.
    const size_t parts = size_t(std::clamp<uint64_t>(total / KReadPart, 1, ParallelThreadCount()));
    // Part p ends at the first record that takes the bytes read to p + 1 parts' share.
    std::vector<size_t> bounds{0};
    uint64_t sum = 0;
    for (size_t i = 0; i < wanted.size() && bounds.size() < parts; i++)
    {
        sum += wanted[i].size;
        // bounds.size() is the number of the part being closed. With records of 100, 300, 100 and
        // 100 KiB in two parts, the sum after the second is 400, and 400 * 2 reaches 600 * 1, so
        // the first part takes two records.
        if (sum * parts >= total * bounds.size())
            bounds.push_back(i + 1);
    }
    // A large last record can already have put the end in the list: a single record of 1 MiB gives
    // 0, 1, 1 on several threads, and the second part then reads nothing. With nothing wanted the
    // bounds are 0, 0, which is one empty part.
    bounds.push_back(wanted.size());
    const size_t used = bounds.size() - 1;
    // All arenas are made before the tasks start, since growing the vector would move those in
    // use.
    while (arenas.size() < used)
        arenas.push_back(heapBlockBytes ? CMemoryArena(heapBlockBytes) : CMemoryArena());
    if (used == 1)
    {
        ReadWanted(wanted.data(), wanted.size(), arenas[0], place);
        return;
    }
    RunTasksInParallel(used, [&](size_t p) {
        ReadWanted(wanted.data() + bounds[p], bounds[p + 1] - bounds[p], arenas[p], place);
    });
}

void CSpilledObjects::ReadWanted(const TWanted* wanted, size_t count, CMemoryArena& arena,
                                 const std::function<void(TObjectIndex, CMapObject*)>& place)
{
    std::vector<char> buffer;
    std::vector<CStackMultiContourMapObject::TContourSource> contours;
    // Each object holds its layer's name, which every object of the layer shares: the parts
    // read side by side on the pool, and the threads that let their objects go, all counted
    // their copies on the one count of each name, and waited for each other's (on the 385
    // MB input about 70 ms of processor time in this loop on eight threads, against 4 on
    // one). The objects of this read share each name through a holder of its own: the same
    // name, at the same address, counted apart.
    std::vector<TLayerName> names;
    uint32_t layerNumber = UINT32_MAX;
    TLayerName layerName;
    for (size_t first = 0; first < count;)
    {
        // A run of records that follow each other in the file, read at once.
        size_t last = first + 1;
        // Records of 56 bytes at 0 and 64 bytes at 56 are fetched as one read of 120 bytes; one at
        // 200 starts the next run. The size is tested before a record is added, so a run can pass
        // KReadRun by up to one record.
        uint64_t end = wanted[first].offset + wanted[first].size;
        while (last < count && wanted[last].offset == end && end - wanted[first].offset < KReadRun)
            end += wanted[last++].size;
        const size_t bytes = size_t(end - wanted[first].offset);
        buffer.resize(bytes);
        // A short read counts as a failure too, before any object of the run is built. Objects
        // placed from earlier runs stay placed.
        if (Platform::ReadFileAt(m_file, buffer.data(), bytes, int64_t(wanted[first].offset)) != int64_t(bytes))
            throw TResult(KErrorIo);
        const char* p = buffer.data();
        for (size_t i = first; i < last; i++)
        {
            const char* record = p;
            p += wanted[i].size;
            TRecordHeader header;
            std::memcpy(&header, record, sizeof header);
            const char* data = record + sizeof header;
            TCodeList* codeList = reinterpret_cast<TCodeList*>(uintptr_t(header.codeList));
            // The objects of a run mostly share their layer: its name is looked up once.
            if (header.layer != layerNumber)
            {
                if (header.layer >= names.size() || !names[header.layer])
                {
                    // Checked against the layers written before any room is made for it.
                    const TLayerName shared = Layer(header.layer);
                    if (header.layer >= names.size())
                        names.resize(size_t(header.layer) + 1);
                    // The new pointer has a count of its own and owns a copy of the shared one,
                    // which keeps the name alive. It still points at the original string, so
                    // LayerNumber finds the same number if the object is spilled again.
                    if (shared)
                        names[header.layer] = TLayerName(std::make_shared<TLayerName>(shared), shared.get());
                }
                layerName = names[header.layer];
                layerNumber = header.layer;
            }
            TLayerName layer = layerName;
            CMapObject* object = nullptr;
            // The points are read from the buffer, which holds records at any multiple of 8.
            if (header.objectClass == KClassPoint)
            {
                TPoint point;
                std::memcpy(&point, data, sizeof point);
                object = CStackSinglePointMapObject::Create(arena, std::move(layer), header.type, codeList, point,
                                                            header.integerAttribute);
            }
            else if (header.objectClass == KClassSingleContour)
                object = CStackSingleContourMapObject::Create(arena, std::move(layer), header.type, codeList,
                                                              reinterpret_cast<const TPoint*>(data), header.count,
                                                              header.integerAttribute);
            else
            {
                // Skips the padded table of counts, then walks the points contour by contour, as
                // WriteAt laid them out.
                const char* points = data + Padded(size_t(header.count) * sizeof(uint32_t));
                contours.resize(header.count);
                for (size_t c = 0; c < header.count; c++)
                {
                    uint32_t n;
                    std::memcpy(&n, data + c * sizeof(uint32_t), sizeof n);
                    // The sources point into the buffer, which the next run overwrites.
                    contours[c] = {reinterpret_cast<const TPoint*>(points), n};
                    points += size_t(n) * sizeof(TPoint);
                }
                object = CStackMultiContourMapObject::Create(arena, std::move(layer), header.type, codeList,
                                                             contours.data(), contours.size(), header.integerAttribute);
            }
            // Create does not take these two values, so they are restored before the callback sees
            // the object.
            object->SetId(header.id);
            object->SetExtraValue(header.extraValue);
            place(wanted[i].index, object);
        }
        first = last;
    }
}

} // namespace Galdrimon
