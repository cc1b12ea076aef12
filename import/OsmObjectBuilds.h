// Raw objects of the OpenStreetMap reader made in two steps. The reader's thread settles, in
// document order, everything that depends on the order: the object's place in the arena,
// its identifier, its layer and its code list. The object itself, with its points, is
// written afterwards, on the pool, so that copying the points and touching fresh arena
// memory is not the reader's work. Nothing may read a planned object before the builds that
// hold its plan have been waited for.
#pragma once

#include "base/MemoryArena.h"
#include "base/ThreadPool.h"
#include "geometry/Point.h"
#include "mapdata/MapObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

// One object to be written.
struct TOsmObjectPlan
{
    // Memory of Bytes() bytes in the arena.
    void* place = nullptr;
    // The layer name the object shares; it must stay unchanged until the object is built.
    const TLayerName* layerName = nullptr;
    TCodeList* codeList = nullptr;
    // A point object has the one point; a line or polygon the points, kept unchanged by
    // their owner until the object is built.
    bool pointObject = true;
    TPoint point;
    const TPoint* points = nullptr;
    size_t count = 0;
    int64_t id = 0;
    int32_t type = 0;
    int32_t layerIndex = 0;
    uint32_t integerAttribute = 0;

    // The arena bytes of the object (std::bad_alloc for an impossible point count).
    size_t Bytes() const;
    // Takes the object's memory from the arena and returns the object that Build will make
    // there (to be read only after that).
    CMapObject* Place(CMemoryArena& arena);
    // Writes the object in its place.
    CMapObject* Build() const;
};

// The plans of one batch of elements, built together.
class COsmObjectBuilds
{
public:
    // Objects written by one task of the pool.
    static constexpr size_t KTaskObjects = 128;

    COsmObjectBuilds() = default;
    ~COsmObjectBuilds() { Wait(); }
    COsmObjectBuilds(const COsmObjectBuilds&) = delete;
    COsmObjectBuilds& operator=(const COsmObjectBuilds&) = delete;

    void Add(const TOsmObjectPlan& plan) { m_plans.push_back(plan); }
    // Starts building the plans added on the shared pool and returns at once.
    void Start();
    // Builds every plan not yet built (on this thread when they were never started), then
    // forgets the plans.
    void Wait();

private:
    std::vector<TOsmObjectPlan> m_plans;
    std::shared_ptr<CThreadPool::TJob> m_job;
};

} // namespace Galdrimon
