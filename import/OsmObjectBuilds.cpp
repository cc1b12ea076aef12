#include "import/OsmObjectBuilds.h"

#include "import/OsmRawObjects.h"
#include "import/StackMapObject.h"

#include <algorithm>

namespace Galdrimon
{

size_t TOsmObjectPlan::Bytes() const
{
    return pointObject ? sizeof(CStackSinglePointMapObject) : CStackSingleContourMapObject::Bytes(count);
}

CMapObject* TOsmObjectPlan::Place(CMemoryArena& arena)
{
    place = arena.Allocate(Bytes());
    // Both kinds of object begin with their map object (the first, non-virtual base of
    // every arena object): the object's address is its place.
    return static_cast<CMapObject*>(place);
}

CMapObject* TOsmObjectPlan::Build() const
{
    CMapObject* object;
    if (pointObject)
        object = CStackSinglePointMapObject::CreateAt(place, *layerName, KMapObjectPoint, codeList, point,
                                                      integerAttribute);
    else
        object = CStackSingleContourMapObject::CreateAt(place, *layerName, type, codeList, points, count,
                                                        integerAttribute);
    SetOsmLayerIndex(*object, layerIndex);
    object->SetId(uint64_t(id));
    return object;
}

void COsmObjectBuilds::Start()
{
    if (m_job || m_plans.empty())
        return;
    const size_t tasks = (m_plans.size() + KTaskObjects - 1) / KTaskObjects;
    // The reader's thread waits for these builds a batch later. Queued behind the parse's
    // pieces and the rules, they were mostly left to it, the busiest thread; ahead of them,
    // the workers build the objects while it reads on.
    m_job = CThreadPool::Shared().StartAhead(tasks, [this](size_t task) {
        const size_t end = std::min(m_plans.size(), (task + 1) * KTaskObjects);
        for (size_t i = task * KTaskObjects; i < end; i++)
            m_plans[i].Build();
    });
}

void COsmObjectBuilds::Wait()
{
    if (m_job)
    {
        // Building writes memory taken beforehand and never throws.
        CThreadPool::Shared().Wait(*m_job);
        m_job.reset();
    }
    else
        for (const TOsmObjectPlan& plan : m_plans)
            plan.Build();
    m_plans.clear();
}

} // namespace Galdrimon
