// The map objects the system builds itself: copies, clipped and flattened results, objects
// of the in-memory database, objects decoded from serialized files.
//
// CContourMapObject<TContourType> holds what both kinds share: a vector of owned contours,
// the attribute text and the projection. COnCurveMapObject keeps plain points
// (COnCurveContour); CBasicMapObject allows curve points (CContour) and is built in
// BasicMapObject.h. COnCurveMapObjectWithAttribSet keeps its string attributes as a code
// list of the shared string table.
//
// The label is the attribute text up to its first NUL; it is read from the text on every
// call, so it stays right whatever changes the text (also edits made through
// WritableStringAttributes).
#pragma once

#include "mapdata/MapObject.h"

#include <utility>
#include <vector>

namespace Galdrimon
{

template <class TContourType>
class CContourMapObject : public CMapObject
{
public:
    size_t ContourCount() const override { return m_contours.size(); }
    TContour ContourAt(size_t index) const override { return m_contours[index].ContourAt(0); }
    bool SupportsCurves() const override { return true; }

    TText StringAttributes() const override { return TText(m_attributes); }
    TText Label() const override;
    TWritableContour WritableContour(size_t index) override { return TWritableContour(m_contours[index]); }
    CString* WritableStringAttributes() override { return &m_attributes; }
    void Normalize() override;
    void Simplify(int32_t resolution) override;
    std::shared_ptr<CProjection> Projection() const override { return m_projection; }

    // Sets, replaces or, for an empty value, removes one key=value entry.
    void SetStringAttribute(const MString& key, const MString& value) { m_attributes.SetAttribute(key, value); }
    // Replaces the whole attribute text by a copy of text.
    void SetStringAttributes(const MString& text) { m_attributes = text; }
    // Sets the label (the entry of the empty key).
    void SetLabel(const MString& text) { m_attributes.SetAttribute(TText(), text); }
    // Appends an empty, open contour and returns it for filling. The reference is valid
    // until the next contour is added or removed.
    TContourType& AppendContour() { return m_contours.emplace_back(); }
    // Takes over the contour's points and closed flag as the new last contour; the argument
    // is left empty.
    void AppendContour(TContourType&& contour) { m_contours.push_back(std::exchange(contour, TContourType())); }
    void SetProjection(std::shared_ptr<CProjection> projection) { m_projection = std::move(projection); }

    std::vector<TContourType>& Contours() { return m_contours; }
    const std::vector<TContourType>& Contours() const { return m_contours; }

protected:
    CContourMapObject(TLayerName layer, int32_t type, std::shared_ptr<CProjection> projection, uint64_t id,
                      uint64_t extraValue) :
        CMapObject(std::move(layer), type, id, extraValue), m_projection(std::move(projection))
    {
    }
    CContourMapObject(const CContourMapObject&) = default;
    CContourMapObject& operator=(const CContourMapObject&) = default;

    std::vector<TContourType> m_contours;
    CString m_attributes;
    std::shared_ptr<CProjection> m_projection;
};

extern template class CContourMapObject<COnCurveContour>;
extern template class CContourMapObject<CContour>;

// A map object of plain (on-curve) points.
class COnCurveMapObject : public CContourMapObject<COnCurveContour>
{
public:
    // An empty object: no contours, no attributes.
    COnCurveMapObject(TLayerName layer, int32_t type, std::shared_ptr<CProjection> projection = nullptr,
                      uint64_t id = 0, uint64_t extraValue = 0) :
        CContourMapObject(std::move(layer), type, std::move(projection), id, extraValue)
    {
    }

    // Appends a contour with the view's closed flag and all its points, repeated points
    // included.
    COnCurveContour& AppendContour(const TContour& source);
    // Reverses the order of the contours; each keeps its points and closed flag.
    void ReverseContourOrder();
    using CContourMapObject::AppendContour;
};

// An on-curve map object whose string attributes are a code list of the shared string
// table (or, while it has none, its own attribute text).
class COnCurveMapObjectWithAttribSet : public COnCurveMapObject
{
public:
    COnCurveMapObjectWithAttribSet(TLayerName layer, int32_t type, uint64_t id, uint64_t extraValue,
                                   TCodeList* codeList) :
        COnCurveMapObject(std::move(layer), type, nullptr, id, extraValue), m_codeList(codeList)
    {
    }

    // The copy shares the code list and has the same layer, type, identifier, extra value,
    // integer attribute and contours (as on-curve contours); no attribute text is copied.
    std::unique_ptr<CMapObject> Copy(TResult& result) const override;
    TCodeList** CodeList() override { return &m_codeList; }

private:
    TCodeList* m_codeList = nullptr;
};

// An empty on-curve object of a layer, type, projection, identifier and extra value.
std::unique_ptr<COnCurveMapObject> NewOnCurveMapObject(TLayerName layer, int32_t type,
                                                       std::shared_ptr<CProjection> projection, uint64_t id = 0,
                                                       uint64_t extraValue = UINT64_MAX);

} // namespace Galdrimon
