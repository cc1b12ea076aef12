// The spatial tree of one layer of a map being compiled: a space partition with two
// children per cut. A node is cut in two along one axis at a position that balances its
// objects; objects crossing the cut stay in the node, the others go down into the
// children, which are cut again until they are small enough. The map writer writes each
// node's objects and children and, for each child, its split key.
#pragma once

#include "geometry/Path.h"
#include "geometry/Rect.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CLayerBuilder;

// Index of an object in the map's object table.
using TObjectIndex = uint32_t;

// Per-type object counts of a layer: point, line, polygon, array.
using TLayerCounts = std::array<int32_t, 4>;

// What the tree needs to know of the objects its nodes refer to by index. The object
// table implements it; tests may supply their own.
class MLayerTreeObjects
{
public:
    // The object's geometry, or null when the entry no longer holds an object.
    virtual const MPath* TreeObject(TObjectIndex index) const = 0;
    // The object type (0 to 3) of a held object.
    virtual int32_t TreeObjectType(TObjectIndex index) const = 0;
    // The integer attribute of a held object.
    virtual uint32_t TreeObjectAttribute(TObjectIndex index) const = 0;
    // The estimated size in bytes of the object's record in the map file.
    virtual size_t EstimatedRecordSize(TObjectIndex index) const = 0;
    // The object's label as UTF-8.
    virtual std::string TreeObjectLabel(TObjectIndex index) const = 0;

protected:
    ~MLayerTreeObjects() = default;
};

class CLayerTreeNode
{
public:
    // An empty node over the objects of `objects`; `builder` (may be null) only names the
    // objects in messages. Both must outlive the node.
    CLayerTreeNode(const CLayerBuilder* builder, const MLayerTreeObjects& objects);
    CLayerTreeNode(const CLayerTreeNode&) = delete;
    CLayerTreeNode& operator=(const CLayerTreeNode&) = delete;

    // Splits the node recursively. A node smaller than 256 units either way is never cut;
    // one holding at most `maxObjects` objects and no wider or higher than `maxExtent` is
    // cut only when its records add up to more than 256 KiB. The cut is across x for a
    // node wider than high when `byShape` is set, else across x when `axis` is 1 and
    // across y when it is 0 (children alternate). Objects in neither child are dropped
    // from the tree with a notice, and `counts` is decreased for them; their table entries
    // stay. Only reads the objects; safe to run on several nodes of different trees at
    // once.
    void Subdivide(TLayerCounts& counts, int32_t maxObjects, int32_t maxExtent, bool byShape, int32_t axis);

    // Removes the indices of emptied entries from every node and counts the remaining
    // objects by type into `counts` (which is reset first).
    void Recount(TLayerCounts& counts);

    // Sorts the index list of every node by the objects' integer attributes as signed
    // 32-bit values, ascending, ties by index.
    void SortObjects();

    // Calls f(node) for this node and every descendant, parents before children, children
    // in order.
    template <class F>
    void Walk(F&& f)
    {
        f(*this);
        for (auto& child : m_children)
            child->Walk(f);
    }
    template <class F>
    void Walk(F&& f) const
    {
        f(*this);
        for (auto& child : m_children)
            static_cast<const CLayerTreeNode&>(*child).Walk(f);
    }

    const TRect& Rect() const { return m_rect; }
    void SetRect(const TRect& rect) { m_rect = rect; }
    // The split key written for this node by its parent: the cut position for a first
    // child, the parent's maximum on the cut axis for a second child.
    int32_t Key() const { return m_key; }
    uint64_t FilePosition() const { return m_filePosition; }
    void SetFilePosition(uint64_t position) { m_filePosition = position; }
    const std::vector<std::unique_ptr<CLayerTreeNode>>& Children() const { return m_children; }
    const std::vector<TObjectIndex>& Objects() const { return m_objects; }
    std::vector<TObjectIndex>& Objects() { return m_objects; }

private:
    // An object of the node being cut, with what the cut asks of it again and again worked
    // out once: the box of its points and its record size estimate.
    struct TPlacedObject;
    using TPlacedObjects = std::vector<TPlacedObject>;

    TPlacedObject Place(TObjectIndex index) const;
    // Whether the object would be taken by the half-open rectangle: the same answer as
    // MPath::BoundsIntersectRect, from the box alone when it lies wholly inside or outside.
    bool Takes(const TPlacedObject& object, const TRect& rect) const;
    bool NeedsCut(const TPlacedObjects& objects, int32_t maxObjects, int32_t maxExtent) const;
    // Subdivide for a node whose m_objects are the indices of `objects`.
    void SubdividePlaced(TPlacedObjects& objects, TLayerCounts& counts, int32_t maxObjects, int32_t maxExtent,
                         bool byShape, int32_t axis);

    uint64_t m_filePosition = 0;
    const CLayerBuilder* m_builder = nullptr;
    const MLayerTreeObjects* m_table = nullptr;
    TRect m_rect;
    int32_t m_key = 0;
    std::vector<std::unique_ptr<CLayerTreeNode>> m_children;
    std::vector<TObjectIndex> m_objects;
};

} // namespace Galdrimon
