// The framework's maps: opening, creating and unloading them, their extent, and loading
// data into writable maps.
#include "framework/Framework.h"

#include "base/MemoryStream.h"
#include "draw/Map.h"
#include "draw/MapStyle.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataBaseSave.h"
#include "mapdata/WritableMapDataBase.h"

#include <algorithm>

namespace Galdrimon
{

TResult CFramework::LoadMap(const MString& fileName, const std::string* key)
{
    // A null key is passed on as an empty one. When loading fails, the framework returns before
    // any of its own state is touched.
    if (const TResult code = m_dataSet->LoadMap(fileName, key ? *key : std::string(), m_noClip))
        return code;
    return CatchResult([&] { UpdateForMapChange(); });
}

TResult CFramework::CreateWritableMap(int32_t kind, const MString& name)
{
    if (const TResult code = m_dataSet->CreateWritableMap(kind, name))
        return code;
    return CatchResult([&] { UpdateForMapChange(); });
}

TResult CFramework::UnloadMap(int32_t handle)
{
    if (const TResult code = m_dataSet->UnloadMap(handle))
        return code;
    // Marks the removed handle as shown, so that no hidden mark stays behind for a map that is
    // gone. This comes after the unload has succeeded, since a refused map keeps its state.
    m_drawParam->ShowMap(handle);
    return CatchResult([&] { UpdateForMapChange(); });
}

TResult CFramework::ShowAllMaps()
{
    // With nothing hidden there is no change to announce, so the navigator is kept and observers
    // are not called.
    if (!m_drawParam->AnyMapHidden())
        return 0;
    m_drawParam->ShowAllMaps();
    // UpdateForMapChange also resets this, but only near its end; doing it here makes the reset
    // hold even if that call throws earlier.
    m_drawn = 0;
    return CatchResult([&] { UpdateForMapChange(); });
}

// Brings the framework in line with a changed set of maps. The new extent is in place before
// observers are called, so that they can read it from their callbacks.
void CFramework::UpdateForMapChange()
{
    DropNavigator();

    TRect extent;
    for (const auto& database : *m_dataSet->MapDataBaseArray())
    {
        // A writable map's extent is refreshed before it is read below, as its objects may have
        // changed since the last time.
        if (MWritableMapDataBase* writable = database->Writable())
            writable->RefreshExtent();
        // Hidden maps count too, since nothing here looks at visibility. Extents of 0..100 and
        // 50..300 in x combine to 0..300.
        extent.Combine(database->Extent());
    }
    m_map->SetMapExtent(TRectFP(extent));
    m_drawn = 0;
    NotifyObservers([](MFrameworkObserver& observer) { observer.OnMainDataChange(); });
    NotifyObservers([](MFrameworkObserver& observer) { observer.OnViewChange(); });
}

TResult CFramework::MapExtent(double& minX, double& minY, double& maxX, double& maxY, int32_t coordType) const
{
    TRectFP extent;
    const TResult code = MapExtent(extent, coordType);
    // The four values are written whatever the code is, so a caller must look at the code before
    // using them.
    minX = extent.minX;
    minY = extent.minY;
    maxX = extent.maxX;
    maxY = extent.maxY;
    return code;
}

TResult CFramework::MapExtent(TRectFP& extent, int32_t coordType) const
{
    extent = TRectFP();
    return CatchResult([&] {
        if (coordType == KCoordTypeDegrees)
        {
            bool any = false;
            for (const auto& database : *m_dataSet->MapDataBaseArray())
            {
                const TRectFP degrees = database->ExtentInDegrees();
                // Skips a map whose extent has no width or no height, such as minX 10 with maxX
                // 10. If every map is skipped, the extent keeps its default value.
                if (degrees.minX >= degrees.maxX || degrees.minY >= degrees.maxY)
                    continue;
                // The first usable extent is taken as it is, because merging it with the starting
                // rectangle could stretch the result: maps over 10..20 and 15..40 must give
                // 10..40, not a range that begins at 0.
                if (!any)
                    extent = degrees;
                else
                {
                    extent.minX = std::min(extent.minX, degrees.minX);
                    extent.minY = std::min(extent.minY, degrees.minY);
                    extent.maxX = std::max(extent.maxX, degrees.maxX);
                    extent.maxY = std::max(extent.maxY, degrees.maxY);
                }
                any = true;
            }
            return;
        }
        const TRectFP& map = m_map->MapExtent();
        // The four corners in the order (minX, minY), (maxX, maxY), (minX, maxY), (maxX, minY);
        // each x[i] belongs with y[i], and ConvertPoint overwrites the pair.
        double x[4] = {map.minX, map.maxX, map.minX, map.maxX};
        double y[4] = {map.minY, map.maxY, map.maxY, map.minY};
        for (int i = 0; i < 4; i++)
            m_map->ConvertPoint(x[i], y[i], KCoordTypeMap, coordType);
        // A conversion can flip or turn the axes, so the extremes are looked for among all
        // corners. A square 0..10 turned by 45 degrees has its x extremes, about -7.07 and 7.07,
        // at the last two corners, while the first two both land on x = 0.
        extent = TRectFP(*std::min_element(x, x + 4), *std::min_element(y, y + 4), *std::max_element(x, x + 4),
                         *std::max_element(y, y + 4));
    });
}

double CFramework::PointUnitSize() const
{
    return m_dataSet->MainMapDataBase().PointUnitSize();
}

TResult CFramework::SaveMapFile(int32_t handle, const MString& fileName, int32_t fileType,
                                const MString& layers) const
{
    // Each layer as the style sheet draws a line and an area of it with no attributes; a
    // layer the sheet does not draw, or draws with a paint that is no plain colour, keeps the
    // grey of the default.
    const TKmlStyleSource styles = [this](const MString& layer) {
        TKmlLayerStyle result;
        const auto visible = [](const TPaint& paint) { return !paint.paintServer && paint.color.Alpha() != 0; };
        // If the polygon step throws, the line colour and width found before it are kept.
        try
        {
            const TLayerStyle* style = nullptr;
            if (m_map->DrawLegendSample(*m_drawParam, nullptr, KMapObjectLine, layer, 0, nullptr, &style) && style)
            {
                const TLineStyle& line = style->line;
                const bool fill = visible(line.fill) && line.width > 0;
                if (fill || (visible(line.border) && line.borderWidth > 0))
                {
                    // The line's own fill wins over its border; the border colour is used only
                    // when the fill would not show.
                    result.lineColor = (fill ? line.fill : line.border).color.value;
                    // The border lies on both sides of the line: width 3 with border 1 gives 5.
                    // Anything thinner than 1 is raised to 1.
                    result.lineWidth = std::max(1.0, line.width + 2 * line.borderWidth);
                }
            }
            // Cleared so that the line's style cannot be taken for the polygon's if the next call
            // sets none.
            style = nullptr;
            if (m_map->DrawLegendSample(*m_drawParam, nullptr, KMapObjectPolygon, layer, 0, nullptr, &style) && style &&
                visible(style->polygonFill))
                result.polygonColor = style->polygonFill.color.value;
        }
        catch (const TResult&)
        {
            // A style that cannot be compiled draws nothing: the default stays.
        }
        return result;
    };
    return m_dataSet->SaveMapFile(handle, fileName, fileType, layers, fileType == KFileTypeKml ? styles : nullptr);
}

TResult CFramework::LoadGpx(int32_t handle, const MString& fileName)
{
    if (const TResult code = m_dataSet->LoadGpx(handle, fileName))
        return code;
    // New objects in an existing map get a lighter update than a new map: the navigator stays, the
    // map extent is not recomputed, and observers hear only of dynamic data.
    m_drawn = 0;
    return CatchResult([&] { NotifyObservers([](MFrameworkObserver& observer) { observer.OnDynamicDataChange(); }); });
}

TResult CFramework::LoadMapData(int32_t handle, const uint8_t* begin, const uint8_t* end)
{
    if (const TResult code = m_dataSet->LoadMapData(handle, begin, end))
        return code;
    m_drawn = 0;
    return CatchResult([&] { NotifyObservers([](MFrameworkObserver& observer) { observer.OnDynamicDataChange(); }); });
}

TResult CFramework::LoadMapFile(int32_t handle, const MString& fileName, int32_t fileType)
{
    if (const TResult code = m_dataSet->LoadMapFile(handle, fileName, fileType))
        return code;
    // Reached only after a successful load, so a failed one neither resets this nor calls the
    // observers.
    m_drawn = 0;
    return CatchResult([&] { NotifyObservers([](MFrameworkObserver& observer) { observer.OnDynamicDataChange(); }); });
}

TResult CFramework::SaveMapData(int32_t handle, std::vector<uint8_t>& bytes, const TObjectQuery& query) const
{
    bytes.clear();
    return CatchResult([&] {
        // The conversions below change the geometry in place, so they work on a copy and leave the
        // caller's query as it was.
        TObjectQuery converted = query;
        m_map->ConvertGeometry(converted.clip, KCoordTypeMap, ViewPerspective());
        m_map->ConvertGeometry(converted.location, KCoordTypeMap, ViewPerspective());
        CMapDataBase* database = m_dataSet->MapDataBase(handle, false);
        CMemoryOutputStream stream;
        WriteSerializedMapData(*database, stream, converted);
        // bytes was cleared at the start and is filled only in this last step, so a failure leaves
        // it empty, never half written.
        bytes = std::move(stream.Data());
    });
}

} // namespace Galdrimon
