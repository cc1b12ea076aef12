// CMapObjectEditor: a line or polygon being drawn point by point in a writable map. While it
// is edited the object lives in the map itself, in the layer "edit", and every change that
// alters its shape or attributes stores it again there under the same identifier; inserting
// it moves it to a layer of the caller's choice and ends the editing.
//
// Every operation throws its code. An operation that needs an edited object throws 6 when
// nothing is being edited (identifier 0).
#pragma once

#include "base/String.h"
#include "geometry/Outline.h"
#include "geometry/Rect.h"

#include <cstdint>

namespace Galdrimon
{

class CMapDataBase;
class MWritableMapDataBase;

class CMapObjectEditor
{
public:
    // Kinds of edited object.
    static constexpr int32_t KLine = 1;
    static constexpr int32_t KPolygon = 2;

    // Over the database (not owned); throws 56 when it cannot be written.
    explicit CMapObjectEditor(CMapDataBase& database);

    // Edits in another database from now on (56, editor unchanged, when it cannot be
    // written). The object being edited stays in the old map's layer "edit".
    void SetMap(CMapDataBase& database);
    // A line of two copies of the point (the second current), or a polygon of three (the
    // third current), stored under a new identifier with no attributes.
    void NewLineObject(const TPoint& point);
    void NewPolygonObject(const TPoint& point);
    // Inserts a copy of the current point after it and makes it current; stores nothing.
    void AddPoint();
    void MoveCurrentPoint(const TPoint& point);
    // Removes the current point, the one before it becoming current (the first point stays
    // current when it was). Throws 1 when a line would keep fewer than two points or a
    // polygon fewer than three.
    void DeleteCurrentPoint();
    void SetIntAttribute(uint32_t value);
    // An empty value removes the attribute.
    void SetStringAttribute(const MString& key, const MString& value);
    // Stores the object in the layer (15 for an empty layer or "edit") under the identifier
    // (0: a new one, written back). Only when that succeeds is the object in "edit" deleted
    // and the editing ended; a failure leaves everything as it was.
    // Under the edited object's own identifier the edited object is deleted first (and stored
    // again when the insertion fails); another object's identifier without replacement throws
    // 23 (duplicate), since the map would drop the new object.
    void InsertObject(const MString& layer, uint64_t& id, bool replace);
    // Deletes the edited object from the map and ends the editing.
    void DeleteObject();
    // The geodesic area (square metres, no sign) and length or perimeter (metres).
    void AreaAndLength(double& area, double& length) const;
    // Edits the line or polygon of layer "edit" nearest the centre of the rectangle (map
    // units) whose nearest point lies in it; its nearest point becomes current, a new point
    // being inserted there when it lies between two points. Throws 6 when there is none.
    void SelectNearestObject(const TRect& rect);

    CMapDataBase& MapDataBase() const { return *m_database; }
    uint64_t Id() const { return m_id; }
    int32_t Kind() const { return m_kind; }
    const COutline& Outline() const { return m_outline; }
    const CString& StringAttributes() const { return m_stringAttributes; }
    uint32_t IntAttribute() const { return m_intAttribute; }
    size_t CurrentContour() const { return m_currentContour; }
    size_t CurrentPoint() const { return m_currentPoint; }

private:
    void RequireObject() const;
    void NewObject(const TPoint& point, int32_t kind, size_t copies);
    void Store();
    // Whether the map holds an object of that identifier.
    bool Holds(uint64_t id) const;

    CMapDataBase* m_database;
    MWritableMapDataBase* m_writable;
    uint64_t m_id = 0;
    int32_t m_kind = KLine;
    COutline m_outline;
    CString m_stringAttributes;
    uint32_t m_intAttribute = 0;
    size_t m_currentContour = 0;
    size_t m_currentPoint = 0;
};

} // namespace Galdrimon
