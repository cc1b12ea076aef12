/*
 * Merges line objects that share a vertex and count as the same feature into one object with
 * several contours. MergeRoadObjects collects the vertices of the single-contour lines, sorts them
 * so that equal points are neighbours, and joins the pieces at each point in a union-find
 * structure. MergeGroup then builds one object per group, and the emptied slots are removed.
 * Objects before `start` are left untouched.
 */
#include "mapdata/MergeRoadObjects.h"

#include "base/StringMatch.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapObject.h"

#include <algorithm>
#include <numeric>
#include <string>

namespace Galdrimon
{

namespace
{

// Union-find over object indices; the root of a group is its first member in vector order.
size_t Root(std::vector<size_t>& parent, size_t i)
{
    // Each step also points `i` at its grandparent, which shortens the path for later calls. With
    // parents 3 to 2, 2 to 1 and 1 to 0, a call for 3 links 3 to 1 and then 1 to 0.
    while (parent[i] != i)
        i = parent[i] = parent[parent[i]];
    return i;
}

std::unique_ptr<CMapObject> MergeGroup(std::vector<std::unique_ptr<CMapObject>>& objects,
                                       const std::vector<size_t>& members)
{
    const CMapObject& first = *objects[members.front()];
    // The data of the first member is read here, before the loop moves that member out and
    // destroys it; `first` must not be used after that.
    auto merged = std::make_unique<CBasicMapObject>(first.LayerName(), first.Type(), first.Projection(), first.Id(),
                                                    first.ExtraValue());
    merged->SetIntegerAttribute(MapObjectTypeKey(first));
    CString attributes;
    for (const size_t index : members)
    {
        // Taking the member out leaves a null slot, which the caller later erases. Its contour is
        // added as a separate one, so pieces are not linked end to end.
        std::unique_ptr<CMapObject> member = std::move(objects[index]);
        const TContour view = member->ContourAt(0);
        CContour& contour = merged->AppendContour();
        contour.SetClosed(view.IsClosed());
        contour.AppendContour(view);
        size_t position = 0;
        TText key;
        TText value;
        while (member->NextStringAttribute(position, key, value))
        {
            // An empty value (also of an empty entry) gives nothing to agree or disagree on.
            if (value.IsEmpty())
                continue;
            const TText held = attributes.Attribute(key);
            if (held.IsEmpty())
                attributes.SetAttribute(key, value);
            else if (!(held == value))
                attributes.SetAttribute(key, TText());
        }
    }
    attributes.SetAttribute("_merged", std::to_string(members.size()).c_str());
    merged->SetStringAttributes(attributes);
    return merged;
}

} // namespace

void SortVertexRecords(std::span<TVertexRecord> records)
{
    std::sort(records.begin(), records.end(),
              [](const TVertexRecord& a, const TVertexRecord& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
}

void MergeRoadObjects(std::vector<std::unique_ptr<CMapObject>>& objects, size_t start)
{
    if (start >= objects.size())
        return;
    std::vector<TVertexRecord> records;
    for (size_t i = start; i < objects.size(); i++)
    {
        const CMapObject& object = *objects[i];
        // Other objects add no records, so they stay single in their own group and pass through
        // unchanged.
        if (object.Type() != KMapObjectLine || object.ContourCount() != 1)
            continue;
        const TContour contour = object.ContourAt(0);
        for (size_t p = 0; p < contour.PointCount(); p++)
        {
            const TOutlinePoint point = contour.PointAt(p);
            records.push_back({point.x, point.y, i});
        }
    }
    if (records.size() < 2)
        return;
    SortVertexRecords(records);
    std::vector<size_t> parent(objects.size());
    std::iota(parent.begin(), parent.end(), size_t(0));
    bool joined = false;
    // Every pair of pieces meeting at a point is tried, each piece once however many of its
    // vertices lie there; the pieces at one point are few.
    std::vector<size_t> atPoint;
    for (size_t runStart = 0; runStart < records.size();)
    {
        size_t runEnd = runStart + 1;
        while (runEnd < records.size() && records[runEnd].x == records[runStart].x &&
               records[runEnd].y == records[runStart].y)
            runEnd++;
        atPoint.clear();
        for (size_t r = runStart; r < runEnd; r++)
            atPoint.push_back(records[r].object);
        std::sort(atPoint.begin(), atPoint.end());
        atPoint.erase(std::unique(atPoint.begin(), atPoint.end()), atPoint.end());
        for (size_t a = 0; a < atPoint.size(); a++)
            for (size_t b = a + 1; b < atPoint.size(); b++)
            {
                const size_t ra = Root(parent, atPoint[a]);
                const size_t rb = Root(parent, atPoint[b]);
                // Pieces already in one group need no further comparison, so the root check comes
                // first.
                if (ra == rb || !objects[atPoint[a]]->IsSameFeature(*objects[atPoint[b]]))
                    continue;
                // The smaller index becomes the root, so a merged object takes the place of its
                // earliest piece. If pieces 4 and 7 join and 7 then joins 2, all three end under
                // root 2.
                parent[std::max(ra, rb)] = std::min(ra, rb);
                joined = true;
            }
        runStart = runEnd;
    }
    if (!joined)
        return;
    std::vector<std::vector<size_t>> groups(objects.size());
    for (size_t i = start; i < objects.size(); i++)
        groups[Root(parent, i)].push_back(i);
    // Only a root's slot has a filled group. The members are moved out during the call, and the
    // result is then stored in the slot the root left empty.
    for (size_t i = start; i < objects.size(); i++)
        if (groups[i].size() > 1)
            objects[i] = MergeGroup(objects, groups[i]);
    objects.erase(std::remove(objects.begin() + std::ptrdiff_t(start), objects.end(), nullptr), objects.end());
}

} // namespace Galdrimon
