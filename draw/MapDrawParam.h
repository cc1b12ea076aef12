// CMapDrawParam: the per-draw options shared between the framework and a draw - objects and
// layers to hide, and eight option bytes.
#pragma once

#include "base/String.h"

#include <array>
#include <cstdint>
#include <set>

namespace Galdrimon
{

// Indices of the option bytes (a value other than 0 means on).
enum : size_t
{
    // The background is drawn (default 1).
    KDrawOptionBackground = 0,
    // The target is cleared before the background or instead of it (default 1).
    KDrawOptionClearFirst = 1,
    // The background is limited to the map's data extent (default 0).
    KDrawOptionBackgroundInExtent = 2,
    // Map objects are drawn; when 0 no object gets a style (default 1).
    KDrawOptionObjects = 3,
    // Labels and icons are placed and drawn (default 1).
    KDrawOptionLabels = 4,
    // Polygons with heights are extruded (default 1); flat when 0.
    KDrawOptionExtruded = 5,
    // Belongs to the framework, which sets it while a navigation update notifies; not read
    // by drawing (default 0).
    KDrawOptionFramework = 6,
    // Icons are tested with clipping at the view's edge (default 1).
    KDrawOptionIconsCutAtEdge = 7,
    KDrawOptionCount = 8
};

class CMapDrawParam
{
public:
    // Ordered by UTF-16 code units, a proper prefix first.
    struct TNameLess
    {
        bool operator()(const CString& a, const CString& b) const { return a.View() < b.View(); }
    };
    using TLayerNameSet = std::set<CString, TNameLess>;

    CMapDrawParam() = default;
    virtual ~CMapDrawParam() = default;

    void InsertObjectId(uint32_t id) { m_hiddenIds.insert(id); }
    void EraseObjectId(uint32_t id) { m_hiddenIds.erase(id); }
    // True when the id is not hidden.
    bool ObjectIdAbsent(uint32_t id) const { return m_hiddenIds.find(id) == m_hiddenIds.end(); }
    void InsertLayerName(const MString& name) { m_hiddenLayers.insert(CString(name)); }
    void EraseLayerName(const MString& name) { m_hiddenLayers.erase(CString(name)); }
    // True when no layer is hidden or this one is not.
    bool TestLayerName(const MString& name) const
    {
        return m_hiddenLayers.empty() || m_hiddenLayers.find(CString(name)) == m_hiddenLayers.end();
    }

    const std::set<uint32_t>& HiddenObjectIds() const { return m_hiddenIds; }
    // The hidden-layer set as a whole.
    void SetHiddenLayers(const TLayerNameSet& layers) { m_hiddenLayers = layers; }
    const TLayerNameSet& HiddenLayers() const { return m_hiddenLayers; }

    // The hidden-map set: the handles of map databases that are neither drawn nor searched.
    // It is the id set above, keyed by the handle.
    void HideMap(int32_t handle) { InsertObjectId(uint32_t(handle)); }
    void ShowMap(int32_t handle) { EraseObjectId(uint32_t(handle)); }
    bool MapShown(int32_t handle) const { return ObjectIdAbsent(uint32_t(handle)); }
    void ShowAllMaps() { m_hiddenIds.clear(); }
    bool AnyMapHidden() const { return !m_hiddenIds.empty(); }

    // Indexed by KDrawOption*.
    std::array<uint8_t, KDrawOptionCount> options{1, 1, 0, 1, 1, 1, 0, 1};

private:
    std::set<uint32_t> m_hiddenIds;
    TLayerNameSet m_hiddenLayers;
};

} // namespace Galdrimon
