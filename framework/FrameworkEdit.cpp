// The framework's edit operations over its map-object editor: display points are turned
// into map units, the editor does the work, and the observers are told.
#include "framework/Framework.h"

#include "draw/Map.h"
#include "mapdata/MapDataBase.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

CMapObjectEditor& CFramework::RequireEditor()
{
    if (!m_editor)
    {
        // The editor works on the default writable map (a framework copy has its own); a data
        // set cut to its main map has none, and so no editor.
        CMapDataBase* database =
            DefaultWritableMapHandle() ? m_dataSet->MapDataBase(DefaultWritableMapHandle(), true) : nullptr;
        if (!database)
            throw TResult(KErrorNotFound);
        m_editor = std::make_unique<CMapObjectEditor>(*database);
    }
    return *m_editor;
}

TResult CFramework::Edit(const std::function<void(CMapObjectEditor&)>& operation, bool notify)
{
    const TResult code = CatchResult([&] { operation(RequireEditor()); });
    if (!code && notify)
        ObjectsChanged();
    return code;
}

TResult CFramework::EditNewLineObject(double x, double y)
{
    return Edit([&](CMapObjectEditor& editor) { editor.NewLineObject(DisplayToMapPoint(x, y)); });
}

TResult CFramework::EditNewPolygonObject(double x, double y)
{
    return Edit([&](CMapObjectEditor& editor) { editor.NewPolygonObject(DisplayToMapPoint(x, y)); });
}

TResult CFramework::EditAddPoint()
{
    return Edit([](CMapObjectEditor& editor) { editor.AddPoint(); });
}

TResult CFramework::EditMoveCurrentPoint(double x, double y)
{
    return Edit([&](CMapObjectEditor& editor) { editor.MoveCurrentPoint(DisplayToMapPoint(x, y)); });
}

TResult CFramework::EditDeleteCurrentPoint()
{
    return Edit([](CMapObjectEditor& editor) { editor.DeleteCurrentPoint(); });
}

TResult CFramework::EditSetIntAttribute(uint32_t value)
{
    return Edit([&](CMapObjectEditor& editor) { editor.SetIntAttribute(value); });
}

TResult CFramework::EditSetStringAttribute(const MString& key, const MString& value)
{
    return Edit([&](CMapObjectEditor& editor) { editor.SetStringAttribute(key, value); });
}

TResult CFramework::EditInsertObject(const MString& layer, uint64_t& id, bool replace)
{
    return Edit([&](CMapObjectEditor& editor) { editor.InsertObject(layer, id, replace); });
}

TResult CFramework::EditDeleteObject()
{
    return Edit([](CMapObjectEditor& editor) { editor.DeleteObject(); });
}

TResult CFramework::EditSelectNearestObject(double x, double y, double radiusMillimetres)
{
    return Edit([&](CMapObjectEditor& editor) {
        // The radius in display pixels at the view's resolution, no less than half a
        // millimetre, then in map units as the view has them at the point.
        const double dotsPerInch = 72.0 / m_map->PointsPerPixel();
        const double pixels = std::max(0.5, radiusMillimetres) * dotsPerInch / 25.4;
        double centreX = x, centreY = y, edgeX = x + pixels, edgeY = y;
        m_map->ConvertPoint(centreX, centreY, KCoordTypeDisplay, KCoordTypeMap, ViewPerspective());
        m_map->ConvertPoint(edgeX, edgeY, KCoordTypeDisplay, KCoordTypeMap, ViewPerspective());
        const double radius = std::hypot(edgeX - centreX, edgeY - centreY);
        editor.SelectNearestObject(
            TRectFP(centreX - radius, centreY - radius, centreX + radius, centreY + radius).Rounded());
    });
}

TResult CFramework::EditObjectAreaAndLength(double& area, double& length)
{
    area = 0;
    length = 0;
    return Edit([&](CMapObjectEditor& editor) { editor.AreaAndLength(area, length); }, false);
}

TResult CFramework::EditSetWritableMap(int32_t handle)
{
    return Edit(
        [&](CMapObjectEditor& editor) {
            CMapDataBase* database = m_dataSet->MapDataBase(handle, true);
            if (!database)
                throw TResult(KErrorInvalidArgument);
            editor.SetMap(*database);
        },
        false);
}

} // namespace Galdrimon
