// Inserting, copying and deleting objects of writable maps, the track object and the track
// as GPX.
#include "framework/Framework.h"

#include "base/MemoryStream.h"
#include "base/ReplacingFileWriter.h"
#include "draw/Map.h"
#include "geometry/Path.h"
#include "mapdata/MapObject.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

// Puts points, circles, envelopes and outlines into writable maps through the data set, and keeps
// the recorded track as one such object. Coordinates go from the caller's type through the map's
// conversion, with the perspective view passed along, to rounded 32-bit map units. Failures inside
// are thrown as TResult and become return codes in CatchResult. A successful change ends in
// ObjectsChanged, which resets m_drawn and tells the observers. The stored track object id ties
// together updating, hiding and clearing the track.
const CString& TrackLayer()
{
    static const CString layer("track");
    return layer;
}

// The integer attribute of the track object.
constexpr uint32_t KTrackIntegerAttribute = 0x6000;

// Rounded half away from zero; 17 outside the 32-bit range or for a value that is no number.
int32_t ToMapCoordinate(double value)
{
    const double rounded = RoundHalfAway(value);
    // Written as a negated range test so that NaN is refused as well; casting it to int32_t would
    // be undefined.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        throw TResult(KErrorOverflow);
    return int32_t(rounded);
}

// Lets calls that return a code be used where failure is thrown, so that the ObjectsChanged after
// them is reached only on success.
void ThrowIfFailed(TResult code)
{
    if (code)
        throw code;
}

} // namespace

void CFramework::ObjectsChanged()
{
    m_drawn = 0;
    NotifyObservers([](MFrameworkObserver& observer) { observer.OnDynamicDataChange(); });
}

// Unlike ObjectsChanged, this leaves m_drawn as it is.
void CFramework::NotifyDynamicDataChange()
{
    NotifyObservers([](MFrameworkObserver& observer) { observer.OnDynamicDataChange(); });
}

COutline CFramework::OutlineFromGeometry(const TGeometry& geometry) const
{
    if (geometry.CoordType() == KCoordTypeMap)
        return geometry.ToOutline();
    // ConvertGeometry works in place and the caller's geometry must not change, so a copy is
    // converted. Geometry already in map units skips this.
    TGeometry copy = geometry;
    m_map->ConvertGeometry(copy, KCoordTypeMap, ViewPerspective());
    COutline outline = copy.ToOutline();
    // Display pixels run down and map units up: a ring keeps its turning sense only when
    // its points are reversed.
    if (geometry.IsClosed() && geometry.CoordType() == KCoordTypeDisplay)
        for (CContour& contour : outline.Contours())
            std::reverse(contour.Points().begin(), contour.Points().end());
    return outline;
}

COutline CFramework::OutlineFromTrack() const
{
    // A copy is converted; m_track itself stays in degrees for later fixes and for the GPX output.
    TTrackSegments segments = m_track;
    for (auto& segment : segments)
    {
        // front() needs a point. An empty segment still gets its empty contour below, so contours
        // and segments match one to one.
        if (segment.empty())
            continue;
        TCoordArray coords;
        coords.x = &segment.front().longitude;
        coords.y = &segment.front().latitude;
        // The stride is a whole track point, so the conversion steps from one longitude to the
        // next over the latitude and time between. Afterwards both fields of the copy hold map
        // units despite their names.
        coords.stride = sizeof(TTrackPoint);
        coords.count = segment.size();
        m_map->ConvertCoords(coords, KCoordTypeDegrees, KCoordTypeMap, ViewPerspective());
    }
    COutline outline;
    for (const auto& segment : segments)
    {
        CContour& contour = outline.AppendContour();
        for (const TTrackPoint& point : segment)
            contour.Points().emplace_back(TPoint(ToMapCoordinate(point.longitude), ToMapCoordinate(point.latitude)));
    }
    return outline;
}

TResult CFramework::InsertMapObject(int32_t handle, const MString& layer, const TGeometry& geometry,
                                    const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id,
                                    bool replace)
{
    return CatchResult([&] {
        InsertMapObjectOrThrow(handle, layer, OutlineFromGeometry(geometry), stringAttributes, integerAttribute, id,
                               replace);
    });
}

// Takes a path already in map units and throws on failure, so callers need a CatchResult around
// it.
void CFramework::InsertMapObjectOrThrow(int32_t handle, const MString& layer, const MPath& path,
                                        const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id,
                                        bool replace)
{
    ThrowIfFailed(m_dataSet->InsertMapObject(handle, layer, path, stringAttributes, integerAttribute, id, replace));
    ObjectsChanged();
}

// x and y are the method's own copies, converted in place. A result outside 32 bits throws
// KErrorOverflow.
TPoint CFramework::DisplayToMapPoint(double x, double y) const
{
    m_map->ConvertPoint(x, y, KCoordTypeDisplay, KCoordTypeMap, ViewPerspective());
    return TPoint(ToMapCoordinate(x), ToMapCoordinate(y));
}

TResult CFramework::InsertPointObject(int32_t handle, const MString& layer, double x, double y, int32_t coordType,
                                      const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id,
                                      bool replace)
{
    return CatchResult([&] {
        if (coordType != KCoordTypeMap)
            m_map->ConvertPoint(x, y, coordType, KCoordTypeMap, ViewPerspective());
        const TPoint point(ToMapCoordinate(x), ToMapCoordinate(y));
        ThrowIfFailed(
            m_dataSet->InsertPointObject(handle, layer, point, stringAttributes, integerAttribute, id, replace));
        ObjectsChanged();
    });
}

// InsertPointObject does the conversion and the notification, so ObjectsChanged is not called
// again here.
TResult CFramework::InsertPushPin(double x, double y, int32_t coordType, const MString& stringAttributes,
                                  const MString& color, uint32_t iconCharacter, uint64_t& id)
{
    return CatchResult([&] {
        CString attributes(stringAttributes);
        if (color.Length() > 0)
            attributes.SetAttribute("_color", color);
        if (iconCharacter != 0)
        {
            // The icon text is a single UTF-16 unit: 0x41 gives the text A.
            const char16_t unit = char16_t(iconCharacter & 0xFFFF);
            attributes.SetAttribute("_iconText", CString(&unit, 1));
        }
        ThrowIfFailed(InsertPointObject(0, CString("pushpin"), x, y, coordType, attributes, 0, id, true));
    });
}

// The radius is converted by measuring. A second point one radius to the right of the centre is
// converted too, and the distance between the results is the map radius. If centre (100, 100) and
// edge (150, 100) land on (1000, 2000) and (1300, 2400), it is hypot(300, 400) = 500.
TResult CFramework::InsertCircle(int32_t handle, const MString& layer, double x, double y, int32_t centreType,
                                 double radius, int32_t radiusType, const MString& stringAttributes,
                                 uint32_t integerAttribute, uint64_t& id, bool replace)
{
    return CatchResult([&] {
        // This form refuses NaN along with zero and negative radii.
        if (!(radius > 0))
            throw TResult(KErrorInvalidArgument);
        // The centre must be in the radius's coordinate type before the radius can be added to its
        // x.
        if (centreType != radiusType)
            m_map->ConvertPoint(x, y, centreType, radiusType, ViewPerspective());
        double edgeX = x + radius;
        double edgeY = y;
        if (radiusType != KCoordTypeMap)
        {
            m_map->ConvertPoint(x, y, radiusType, KCoordTypeMap, ViewPerspective());
            m_map->ConvertPoint(edgeX, edgeY, radiusType, KCoordTypeMap, ViewPerspective());
        }
        const TPoint centre(ToMapCoordinate(x), ToMapCoordinate(y));
        // Both differences count, because a rotated view turns a horizontal step into one with an
        // x and a y part.
        const int32_t mapRadius = ToMapCoordinate(std::hypot(edgeX - x, edgeY - y));
        ThrowIfFailed(m_dataSet->InsertCircle(handle, layer, centre, mapRadius, stringAttributes, integerAttribute, id,
                                              replace));
        ObjectsChanged();
    });
}

TResult CFramework::InsertEnvelope(int32_t handle, const MString& layer, const TGeometry& geometry, double radius,
                                   int32_t radiusType, const MString& stringAttributes, uint32_t integerAttribute,
                                   uint64_t& id, bool replace)
{
    return CatchResult([&] {
        // The first contour needs a point, because the radius is measured there.
        if (!(radius > 0) || geometry.Contours().empty() || geometry.Contours().front().empty())
            throw TResult(KErrorInvalidArgument);
        // The radius is measured at the first point of the geometry.
        double x = geometry.Contours().front().front().x;
        double y = geometry.Contours().front().front().y;
        if (geometry.CoordType() != radiusType)
            m_map->ConvertPoint(x, y, geometry.CoordType(), radiusType, ViewPerspective());
        double edgeX = x + radius;
        double edgeY = y;
        if (radiusType != KCoordTypeMap)
        {
            m_map->ConvertPoint(x, y, radiusType, KCoordTypeMap, ViewPerspective());
            m_map->ConvertPoint(edgeX, edgeY, radiusType, KCoordTypeMap, ViewPerspective());
        }
        const int32_t mapRadius = ToMapCoordinate(std::hypot(edgeX - x, edgeY - y));
        const COutline outline = OutlineFromGeometry(geometry);
        ThrowIfFailed(m_dataSet->InsertEnvelope(handle, layer, outline, mapRadius, stringAttributes, integerAttribute,
                                                id, replace));
        ObjectsChanged();
    });
}

// A positive radius stores an envelope around the object; zero, negative or NaN stores its shape
// unchanged.
TResult CFramework::CopyMapObject(int32_t handle, const MString& layer, const CMapObject& object, double radius,
                                  int32_t radiusType, uint64_t& id, bool replace, const MString& furtherAttributes,
                                  const uint32_t* integerAttribute)
{
    return CatchResult([&] {
        CString attributes(object.StringAttributes());
        const CString sourceLayer = object.LayerName() ? *object.LayerName() : CString();
        attributes.SetAttribute("_copied_from_layer", sourceLayer);
        if (furtherAttributes.Length() > 0)
        {
            // The zero unit keeps the further attributes apart from the last one before them.
            attributes.Append(char16_t(0));
            attributes.Append(furtherAttributes);
        }
        // Passed as a pointer so that an explicit 0 differs from no value, which takes the source
        // object's attribute.
        const uint32_t integer = integerAttribute ? *integerAttribute : object.IntegerAttribute();
        if (radius > 0)
        {
            if (object.ContourCount() == 0 || object.ContourAt(0).PointCount() == 0)
                throw TResult(KErrorInvalidArgument);
            const TPoint first = object.ContourAt(0).PointAt(0);
            double x = first.x;
            double y = first.y;
            double edgeX = x + radius;
            double edgeY = y;
            if (radiusType != KCoordTypeMap)
            {
                // The object is in map units but the radius is not. The first point goes to the
                // radius's type, the edge is set there, and both come back to map units to be
                // measured.
                m_map->ConvertPoint(x, y, KCoordTypeMap, radiusType, ViewPerspective());
                edgeX = x + radius;
                edgeY = y;
                m_map->ConvertPoint(x, y, radiusType, KCoordTypeMap, ViewPerspective());
                m_map->ConvertPoint(edgeX, edgeY, radiusType, KCoordTypeMap, ViewPerspective());
            }
            const int32_t mapRadius = ToMapCoordinate(std::hypot(edgeX - x, edgeY - y));
            ThrowIfFailed(m_dataSet->InsertEnvelope(handle, layer, object, mapRadius, attributes, integer, id, replace));
        }
        else
            ThrowIfFailed(m_dataSet->InsertMapObject(handle, layer, object, attributes, integer, id, replace));
        ObjectsChanged();
    });
}

TResult CFramework::DeleteObjectRange(int32_t handle, uint64_t first, uint64_t last, uint64_t& deleted,
                                      const MString& condition)
{
    const TResult code = m_dataSet->DeleteObjectRange(handle, first, last, deleted, condition);
    // A successful call that matched nothing changes no map, so the observers are not told.
    if (!code && deleted != 0)
        ObjectsChanged();
    return code;
}

// --- The track ---

void CFramework::UpdateTrackObject()
{
    // Without a first point there is nothing to insert; Navigate calls again after each recorded
    // fix while the track is displayed.
    if (m_track.empty() || m_track.front().empty())
        return;
    const COutline outline = OutlineFromTrack();
    // The stored id is passed with replace set, so a longer track takes the place of the earlier
    // object instead of adding one.
    ThrowIfFailed(m_dataSet->InsertMapObject(0, TrackLayer(), outline, CString(), KTrackIntegerAttribute,
                                             m_trackObjectId, true));
    ObjectsChanged();
}

TResult CFramework::DisplayTrack(bool display)
{
    if (m_trackDisplayed == display)
        return TResult(KErrorNone);
    // Set before the object is made: with an empty track nothing is inserted yet, but the display
    // stays on and the next recorded fix draws it.
    m_trackDisplayed = display;
    if (display)
        return CatchResult([&] { UpdateTrackObject(); });
    uint64_t deleted = 0;
    // The range from the id to itself covers just the track object. The deletion stands before the
    // test of deleted, because it fills that count.
    if (m_trackObjectId != 0 && !m_dataSet->DeleteObjectRange(0, m_trackObjectId, m_trackObjectId, deleted, CString()) &&
        deleted != 0)
        ObjectsChanged();
    // With the id forgotten, the next display starts without an earlier object, and a repeated
    // deletion is skipped.
    m_trackObjectId = 0;
    return TResult(KErrorNone);
}

void CFramework::ClearTrack()
{
    // One empty segment remains, whether the track had none or several, so recording can go on
    // without a new StartTracking.
    m_track.resize(1);
    m_track.front().clear();
    uint64_t deleted = 0;
    if (m_trackObjectId != 0 && !m_dataSet->DeleteObjectRange(0, m_trackObjectId, m_trackObjectId, deleted, CString()) &&
        deleted != 0)
        ObjectsChanged();
}

TResult CFramework::WriteTrackAsGpx(const MString& fileName) const
{
    return CatchResult([&] {
        WriteFileReplacing(fileName, [&](MOutputStream& stream) { WriteGpxTrack(m_track, stream); });
    });
}

TResult CFramework::GetTrackAsGpx(std::string& text) const
{
    // Cleared first and assigned only after the whole track is written, so a failure while writing
    // leaves the text empty, not partial.
    text.clear();
    return CatchResult([&] {
        CMemoryOutputStream stream;
        WriteGpxTrack(m_track, stream);
        text.assign(stream.Data().begin(), stream.Data().end());
    });
}

} // namespace Galdrimon
