#include "mapdata/Type1MapDataContext.h"

#include "base/Result.h"
#include "geometry/Outline.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapAttributeTest.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "mapdata/Type1StringTable.h"

namespace Galdrimon
{

CType1MapDataContext::CType1MapDataContext(CType1MapDataBase& database) : m_database(database) {}

bool CType1MapDataContext::StartQuery()
{
    m_objectsLeft = 0;
    m_layerIndex = -1;
    m_pending = {};
    const TLayerQuery& query = Query();
    if (!query.layer)
        return false;
    const int32_t index = m_database.LayerIndex(*query.layer);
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
        m_clipRegion = TClipRegion(root);
        m_clipMode = 0;
    }
    else
    {
        const TRect reference =
            *query.layer == "map-border" ? m_database.EnlargedExtent() : root;
        if (!rect.Intersects(reference))
            return false;
        m_clipRegion = query.clipRegion;
        m_clipMode = query.clipMode;
    }
    m_layerIndex = index;
    m_sectionStart = entry.sectionStart;
    TType1TreeNode node;
    node.rectangle = root;
    node.splitY = true;
    node.position = entry.treePosition;
    m_pending.push({node, m_order++});
    return true;
}

std::unique_ptr<CMapObject> CType1MapDataContext::NextObject()
{
    if (m_layerIndex < 0)
        return nullptr;
    TType1Reader& reader = m_database.Reader();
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
            const TType1TreeNode node = m_pending.top().node;
            m_pending.pop();
            m_children.clear();
            const uint32_t count = ReadType1TreeNode(reader, m_sectionStart, node, byShape, m_children);
            const int64_t resume = reader.Position();
            for (const TType1TreeNode& child : m_children)
                if (child.rectangle.Intersects(m_clipRegion.Rect()))
                    m_pending.push({child, m_order++});
            reader.Seek(resume);
            m_objectsLeft = count;
        }
        std::unique_ptr<CMapObject> object;
        const int status = ReadObject(object);
        m_objectsLeft--;
        if (status == KObjectAboveBound)
            m_objectsLeft = 0;
        if (object)
            return object;
    }
}

int CType1MapDataContext::ReadObject(std::unique_ptr<CMapObject>& object)
{
    TType1Reader& reader = m_database.Reader();
    const TType1RecordHeader header = ReadType1RecordHeader(reader);
    const int64_t end = header.position + int64_t(header.length);
    TRect box = header.box;
    if (!(header.flags & (KRecordTypeMask | KRecordCountField)))
    {
        box.maxX = box.minX + 1;
        box.maxY = box.minY + 1;
    }
    else
    {
        if (box.maxX == box.minX)
            box.maxX++;
        if (box.maxY == box.minY)
            box.maxY++;
    }
    auto skip = [&](int status) {
        reader.Seek(end);
        return status;
    };
    if (!box.Intersects(m_clipRegion.Rect()))
        return skip(KObjectOutside);
    const uint32_t integerAttribute = (header.flags & KRecordIntegerAttribute) ? reader.ReadUint32() : 0;
    const int32_t type = header.flags & KRecordTypeMask;
    if (int32_t(integerAttribute) > HighestAttributeBound())
        return skip(KObjectAboveBound);
    const CMapAttributeTestList* tests = Tests();
    const bool hasTests = tests && tests->HasTests();
    const MString& layerName = *m_database.LayerName(size_t(m_layerIndex));
    const CMapAttributeTest* match = nullptr;
    if (hasTests && (!(header.flags & KRecordAttributeText) || !tests->NeedsStringAttributes()))
    {
        match = tests->FindMatch(uint64_t(header.position), type, layerName, integerAttribute, nullptr);
        if (!match)
            return skip(KObjectRejected);
    }
    // Arrays are decoded by the array reader; this search does not hand them out.
    if (type == KRecordTypeArray)
        return skip(KObjectOutside);

    auto made = std::make_unique<CBasicMapObject>(m_database.LayerName(size_t(m_layerIndex)), type,
                                                  m_database.Projection(), uint64_t(header.position));
    made->SetIntegerAttribute(integerAttribute);
    if (header.flags & KRecordAttributeText)
    {
        CString text = reader.ReadMapString();
        if (CType1StringTable* table = m_database.StringTable())
            table->Expand(text, reader);
        made->WritableStringAttributes()->Set(text);
    }
    if (hasTests && !match)
    {
        match = tests->FindMatch(*made);
        if (!match)
            return skip(KObjectRejected);
    }
    made->SetExtraValue(hasTests ? match->UserValue() : UINT64_MAX);
    ReadGeometry(*made, header.flags, header.box, end);
    reader.Seek(end);

    if (m_clipMode == 0)
    {
        object = std::move(made);
        return KObjectFound;
    }
    std::unique_ptr<CMapObject> clipped;
    if (made->ClipToRegion(m_clipRegion, clipped, nullptr, m_clipMode == 2) == 0)
    {
        object = std::move(made);
        return KObjectFound;
    }
    if (!clipped)
        return KObjectOutside;
    object = std::move(clipped);
    return KObjectFound;
}

void CType1MapDataContext::ReadGeometry(CMapObject& object, uint8_t flags, const TRect& box, int64_t end)
{
    TType1Reader& reader = m_database.Reader();
    auto& contours = static_cast<CBasicMapObject&>(object).Contours();
    const int type = flags & KRecordTypeMask;
    const bool closed = type == KRecordTypePolygon;
    if (type == KRecordTypePoint && !(flags & KRecordCountField))
    {
        contours.emplace_back().AppendPoint(TOutlinePoint(box.minX, box.minY));
        return;
    }
    const int width = (flags & KRecordOver65535Points) ? 4 : (flags & KRecordOver255Points) ? 2 : 1;
    const bool deltas = (flags & KRecordDeltas) != 0;
    // Every point takes at least 4 bytes: a count beyond what the record holds is corrupt.
    const int64_t maxPoints = (end - reader.Position()) / 4 + 1;
    std::vector<uint32_t> totals;
    if (type != KRecordTypePoint && (flags & KRecordCountField))
    {
        const uint32_t count = reader.ReadUint(width);
        uint32_t previous = 0;
        for (uint32_t i = 0; i < count; i++)
        {
            const uint32_t t = reader.ReadUint(width);
            if (t < previous || int64_t(t) > maxPoints)
                throw TResult(KErrorCorrupt);
            totals.push_back(t);
            previous = t;
        }
    }
    else
    {
        const uint32_t n = reader.ReadUint(width);
        if (int64_t(n) > maxPoints)
            throw TResult(KErrorCorrupt);
        totals.push_back(n);
    }
    TPoint point;
    bool first = true;
    uint32_t done = 0;
    for (const uint32_t total : totals)
    {
        auto& contour = contours.emplace_back();
        contour.SetClosed(closed);
        for (; done < total; done++)
        {
            if (first || !deltas)
            {
                point.x = int32_t(reader.ReadUint32());
                point.y = int32_t(reader.ReadUint32());
                first = false;
            }
            else
            {
                point.x += int16_t(reader.ReadUint16());
                point.y += int16_t(reader.ReadUint16());
            }
            contour.AppendPoint(TOutlinePoint(point));
        }
    }
}

} // namespace Galdrimon
