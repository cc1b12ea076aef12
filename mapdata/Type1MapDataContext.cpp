#include "mapdata/Type1MapDataContext.h"

#include "base/Result.h"
#include "mapdata/Type1MapDataBase.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace Galdrimon
{

CType1MapDataContext::CType1MapDataContext(CType1MapDataBase& database) : m_database(database) {}

CType1MapDataContext::~CType1MapDataContext()
{
    // The reader must not keep pointing at this context's region.
    TType1Reader& reader = m_database.Reader();
    if (m_clipRegion && &reader.ClipRegion() == m_clipRegion)
        reader.SetClip(TType1Reader::Everywhere(), 0);
}

bool CType1MapDataContext::StartQuery()
{
    m_objectsLeft = 0;
    m_byDirectory = false;
    m_layerIndex = -1;
    m_pending.clear();
    const TLayerQuery& query = Query();
    if (!query.layer)
        return false;
    const int32_t index = m_database.FindLayerIndex(*query.layer);
    if (index < 0 || size_t(index) >= m_database.Type1Layers().size())
        return false;
    const TLayerTreeEntry entry = m_database.FindTreeEntry(size_t(index), query.resolution, query.lowResolution);
    if (entry.treePosition == 0 || entry.treeSize == 0)
        return false;
    const TRect root = m_database.Structure().TreeRootRectangle(entry);

    const TRect& rect = query.clipRegion.Rect();
    const bool whole = rect.minX >= rect.maxX || rect.minY >= rect.maxY;
    if (whole)
    {
        // The whole layer: the root's rectangle, which covers every object box.
        if (!m_wholeRegion || m_wholeRegion->Rect() != root)
        {
            TType1Reader& reader = m_database.Reader();
            if (m_wholeRegion && &reader.ClipRegion() == m_wholeRegion.get())
                reader.SetClip(TType1Reader::Everywhere(), 0);
            m_wholeRegion = std::make_unique<TClipRegion>(root);
        }
        m_clipRegion = m_wholeRegion.get();
        m_clipMode = 0;
    }
    else
    {
        static constexpr std::u16string_view KBorderLayer = u"map-border";
        const TRect reference = query.layer->View() == KBorderLayer ? m_database.EnlargedExtent() : root;
        if (!rect.Intersects(reference))
            return false;
        m_clipRegion = &query.clipRegion;
        m_clipMode = query.clipMode;
    }
    m_searchRect = m_clipRegion->Rect();
    if (query.searchRect)
    {
        m_searchRect.Intersection(*query.searchRect);
        if (!m_searchRect.Intersects(root))
            return false;
    }
    m_layerIndex = index;
    m_sectionStart = entry.sectionStart;
    TType1TreeNode node;
    node.rectangle = root;
    node.splitY = true;
    node.position = entry.treePosition;
    // Nothing of the tree lies beyond its size: the next tree (or section) starts there.
    node.limit = entry.treePosition + entry.treeSize;
    PushPending(node);
    return true;
}

void CType1MapDataContext::PushPending(const TType1TreeNode& node)
{
    m_pending.push_back({node, m_order++});
    std::push_heap(m_pending.begin(), m_pending.end(), std::greater<TPending>());
}

std::unique_ptr<CMapObject> CType1MapDataContext::NextObject()
{
    if (m_layerIndex < 0)
        return nullptr;
    TType1Reader& reader = m_database.Reader();
    reader.SetClip(*m_clipRegion, m_clipMode);
    const bool byShape = m_database.Structure().SplitsByShape();
    for (;;)
    {
        while (m_objectsLeft == 0)
        {
            if (m_pending.empty())
            {
                m_layerIndex = -1;
                return nullptr;
            }
            std::pop_heap(m_pending.begin(), m_pending.end(), std::greater<TPending>());
            const TType1TreeNode node = m_pending.back().node;
            m_pending.pop_back();
            // The nodes left all lie at or beyond this one.
            if (node.position >= Query().nodesEnd)
            {
                m_pending.clear();
                m_layerIndex = -1;
                return nullptr;
            }
            m_children.clear();
            const uint32_t count = ReadType1TreeNode(reader, m_sectionStart, node, byShape, m_children);
            const int64_t resume = reader.Position();
            // A node's records come before its first child's record (or the end of its
            // subtree); counting them there keeps a search linear in the tree's size.
            m_recordsEnd = m_sectionStart + (m_children.empty() ? node.limit : m_children.front().position);
            for (const TType1TreeNode& child : m_children)
                if (child.rectangle.Intersects(m_searchRect))
                    PushPending(child);
            // A node before the range is read for its children only.
            m_objectsLeft = node.position >= Query().nodesFrom ? count : 0;
            m_byDirectory = false;
            if (m_objectsLeft == 0)
                continue;
            // The records' positions are copied: a callback may run another search on this
            // database between two objects, which may drop the directory from the cache.
            if (TType1NodeRecords* records =
                    m_database.NodeRecordCache().Get(reader, resume, count, m_recordsEnd))
            {
                m_byDirectory = true;
                m_candidates.clear();
                m_nextCandidate = 0;
                records->Find(m_searchRect, m_candidates);
                m_objectsLeft = uint32_t(m_candidates.size());
            }
            else
                reader.Seek(resume);
        }
        if (m_byDirectory)
            reader.Seek(m_candidates[m_nextCandidate++]);
        else if (reader.Position() >= m_recordsEnd)
            throw TResult(KErrorCorrupt);
        std::unique_ptr<CMapObject> object;
        const int status = m_database.ReadObject(size_t(m_layerIndex), this, object);
        m_objectsLeft--;
        if (status == CType1MapDataBase::KObjectAboveBound)
            m_objectsLeft = 0;
        if (object)
            return object;
    }
}

} // namespace Galdrimon
