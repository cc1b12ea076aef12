/*
 * Turns the accepted layers of a map database into one KML document. WriteKml writes a style per
 * layer first, then passes each object to WriteObject, which picks the form by object type.
 * Points, lines and polygons share WriteKmlPlacemarkStart for the names and attributes and
 * WriteKmlCoordinates for the geometry; the start leaves the placemark and geometry elements open,
 * and whoever called it must close them. The layout matches what ReadKml expects, so the ids, the
 * Type values and the ring directions have to stay in step with that reader.
 */
#include "mapdata/KmlWriter.h"

#include "base/DataOutputStream.h"
#include "base/MemoryArena.h"
#include "base/Result.h"
#include "base/XmlCharacters.h"
#include "geometry/Contour.h"
#include "geometry/Projection.h"
#include "mapdata/ArenaInstallation.h"
#include "mapdata/Gpx.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataBaseSave.h"
#include "mapdata/MapObject.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

namespace Galdrimon
{

namespace
{

constexpr char KKmlNamespace[] = "http://www.opengis.net/kml/2.2";

// Writes the text as it stands, without escaping, so it is for markup and numbers; names and
// attribute values go through WriteXmlText.
void Put(TDataOutputStream& stream, std::string_view text)
{
    stream.Write(text.data(), text.size());
}

// The contours as KML holds them: KML knows straight segments only, so curves (the control
// points of a circle inserted as a polygon, for instance) are flattened into `flat` to within
// a map unit, which the coordinates are rounded to anyway; a flattened closed contour ends
// without the repeat of its first point, since the writer closes rings itself. An object
// without curves is its own geometry.
const MPath& KmlGeometry(const CMapObject& object, COutline& flat)
{
    // The result refers either to the object or to `flat`, so both must outlive it. Callers can
    // compare addresses to learn whether flattening took place.
    if (!object.HasOffCurvePoints())
        return object;
    flat = object.Flatten(1);
    for (size_t k = 0; k < flat.ContourCount(); ++k)
    {
        CContour& contour = flat.Contour(k);
        std::vector<TOutlinePoint>& points = contour.Points();
        if (contour.IsClosed() && points.size() > 1 && points.back().x == points.front().x &&
            points.back().y == points.front().y)
            points.pop_back();
    }
    return flat;
}

// The elevations of the object's first contour, or none.
std::vector<double> Altitudes(const CMapObject& object)
{
    if (object.ContourCount() == 0)
        return {};
    // The attribute is parsed against the point count of contour 0, so its values belong to that
    // contour alone.
    const TText text = object.StringAttributes().Attribute("_ele");
    if (text.IsEmpty())
        return {};
    return ParseElevationAttribute(text, object.ContourAt(0).PointCount());
}

void WriteObject(TDataOutputStream& stream, const CMapObject& object, const CMapDataBase& database)
{
    // Looked up only when a geometry needs it, so a database without a projection fails at the
    // first object that has to be converted, not at one that is skipped.
    const auto projection = [&]() -> const CProjection& {
        if (!database.Projection())
            throw TResult(KErrorNoProjection);
        return *database.Projection();
    };
    switch (object.Type())
    {
        case KMapObjectPoint:
            // Tested before anything is written, because a placemark once started would have to be
            // completed with coordinates.
            if (object.ContourCount() == 0 || object.ContourAt(0).PointCount() == 0)
                return;
            WriteKmlPlacemarkStart(stream, object, "Point", 0);
            WriteKmlCoordinates(stream, object.ContourAt(0), projection(), Altitudes(object));
            Put(stream, "</Point>\n</Placemark>\n");
            return;
        case KMapObjectLine:
        {
            // Declared outside the loop because `lines` may refer to it until the last contour is
            // written.
            COutline flat;
            const MPath& lines = KmlGeometry(object, flat);
            // Flattening curves changes the points, and the elevations no longer fit them.
            const std::vector<double> altitudes = &lines == &object ? Altitudes(object) : std::vector<double>();
            for (size_t k = 0; k < lines.ContourCount(); ++k)
            {
                const TContour contour = lines.ContourAt(k);
                if (contour.PointCount() == 0)
                    continue;
                // Each contour becomes a placemark of its own, all with the same object id, by
                // which ReadKml joins them again. The number passed is the contour's index, so it
                // keeps growing even when empty contours are skipped.
                WriteKmlPlacemarkStart(stream, object, "LineString", k);
                Put(stream, "<tessellate>1</tessellate>");
                WriteKmlCoordinates(stream, contour, projection(), k == 0 ? altitudes : std::vector<double>());
                Put(stream, "</LineString>\n</Placemark>\n");
            }
            return;
        }
        case KMapObjectPolygon:
            WriteKmlPolygon(stream, object, projection());
            return;
        default:
            // Arrays (raster data) have no KML form here.
            return;
    }
}

} // namespace

void WriteKmlPlacemarkStart(TDataOutputStream& stream, const CMapObject& object, const char* geometryElement,
                            uint64_t contourNumber)
{
    Put(stream, "<Placemark>\n<styleUrl>#");
    stream.WriteXmlText(object.Layer());
    Put(stream, "</styleUrl>\n");
    const TText label = object.Label();
    // Text that XML cannot hold is left out, since escaping could not make it valid and it would
    // spoil the whole document.
    if (!label.IsEmpty() && IsXmlText(label))
    {
        Put(stream, "<name>");
        stream.WriteXmlText(label);
        Put(stream, "</name>\n");
    }
    const TText attributes = object.StringAttributes();
    const TText description = attributes.Attribute("desc");
    if (!description.IsEmpty() && IsXmlText(description))
    {
        Put(stream, "<description>");
        stream.WriteXmlText(description);
        Put(stream, "</description>\n");
    }
    // Records whether the ExtendedData element is open, so that it is opened at most once, by the
    // Type value or by the first attribute written, and closed only if opened.
    bool extendedData = false;
    if (object.IntegerAttribute() != 0)
    {
        extendedData = true;
        // An attribute of 256 is written as "256" for contour 0 and "256-2" for contour 2; ReadKml
        // takes the first as the integer attribute and the second as a continuation of the line.
        const std::string value = contourNumber == 0
                                      ? fmt::format("{}", object.IntegerAttribute())
                                      : fmt::format("{}-{}", object.IntegerAttribute(), contourNumber);
        Put(stream, "<ExtendedData>\n<Data name='Type'><value>");
        Put(stream, value);
        Put(stream, "</value></Data>\n");
    }
    size_t position = 0;
    TText key, value;
    while (object.NextStringAttribute(position, key, value))
    {
        // The description already has its own element above, so repeating it here would give the
        // object a second copy when read back.
        if (key.IsEmpty() || key.View() == u"desc" || !IsXmlText(key) || !IsXmlText(value))
            continue;
        if (!extendedData)
        {
            Put(stream, "<ExtendedData>\n");
            extendedData = true;
        }
        Put(stream, "<Data name='");
        stream.WriteXmlText(key);
        Put(stream, "'><value>");
        stream.WriteXmlText(value);
        Put(stream, "</value></Data>\n");
    }
    if (extendedData)
        Put(stream, "</ExtendedData>\n");
    // The id goes on the geometry element, not on the placemark, because that is where ReadKml
    // looks for it.
    Put(stream, fmt::format("<{} id='{}'>\n", geometryElement, object.Id()));
}

void WriteKmlCoordinates(TDataOutputStream& stream, const MContour& contour, const CProjection& projection,
                         const std::vector<double>& altitudes)
{
    fmt::memory_buffer buffer;
    const size_t count = contour.PointCount();
    // A closed contour repeats its first point as KML rings require: 4 points give 5 tuples, and
    // index 4 % 4 is point 0 again. An empty contour gives no tuples, so the remainder is never
    // taken by zero.
    const size_t tuples = count + (contour.IsClosed() && count > 0 ? 1 : 0);
    fmt::format_to(std::back_inserter(buffer), "<coordinates>");
    for (size_t i = 0; i < tuples; ++i)
    {
        const TOutlinePoint point = contour.PointAt(i % count);
        const TPointFP degrees = projection.MapPointToDegrees(TPointFP(point.x, point.y));
        // Elevations are used only if there is exactly one per point; otherwise every altitude is
        // 0. A NaN also becomes 0, as it is no valid coordinate.
        double altitude = altitudes.size() == count ? altitudes[i % count] : 0;
        if (std::isnan(altitude))
            altitude = 0;
        // Longitude comes before latitude, and the space after each tuple is what separates it
        // from the next. The plain {} format gives the shortest digits that read back as the same
        // double.
        fmt::format_to(std::back_inserter(buffer), "{},{},{} ", degrees.x, degrees.y, altitude);
    }
    fmt::format_to(std::back_inserter(buffer), "</coordinates>\n");
    stream.Write(buffer.data(), buffer.size());
}

void WriteKmlPolygon(TDataOutputStream& stream, const CMapObject& object, const CProjection& projection)
{
    WriteKmlPlacemarkStart(stream, object, "Polygon", 0);
    COutline flat;
    const MPath& rings = KmlGeometry(object, flat);
    // The orientation of the largest ring is that of the outer rings: maps store outer rings
    // with a positive area, but a circle inserted as a polygon may turn the other way, and a
    // polygon of inner boundaries only is no polygon.
    double largest = 0;
    for (size_t k = 0; k < rings.ContourCount(); ++k)
    {
        // Areas are signed and compared by size: with rings of -100 and 30, largest ends as -100,
        // so negative rings are written as outer and the ring of 30 as inner.
        const double area = rings.ContourAt(k).Area();
        if (std::fabs(area) > std::fabs(largest))
            largest = area;
    }
    // Written as a negation so that positive stays the outer direction when no ring has an area.
    const bool outerPositive = !(largest < 0);
    for (size_t k = 0; k < rings.ContourCount(); ++k)
    {
        const TContour contour = rings.ContourAt(k);
        if (contour.PointCount() == 0)
            continue;
        const double area = contour.Area();
        if (outerPositive ? area > 0 : area < 0)
        {
            Put(stream, "<outerBoundaryIs>\n<LinearRing>\n");
            WriteKmlCoordinates(stream, contour, projection);
            Put(stream, "</LinearRing>\n</outerBoundaryIs>\n");
        }
        else
        {
            // Reversed, so that reading it back restores the stored orientation.
            CContour reversed(contour);
            std::reverse(reversed.Points().begin(), reversed.Points().end());
            Put(stream, "<innerBoundaryIs>\n<LinearRing>\n");
            WriteKmlCoordinates(stream, reversed, projection);
            Put(stream, "</LinearRing>\n</innerBoundaryIs>\n");
        }
    }
    Put(stream, "</Polygon>\n</Placemark>\n");
}

void WriteKml(CMapDataBase& database, MOutputStream& output, const TLayerFilter& acceptLayer,
              const TKmlStyleSource& styles)
{
    TDataOutputStream stream(output);
    Put(stream, "<?xml version='1.0' encoding='UTF-8'?>\n<kml xmlns='");
    Put(stream, KKmlNamespace);
    Put(stream, "'>\n<Document>\n");
    if (!database.DataSetName().IsEmpty() && IsXmlText(database.DataSetName()))
    {
        Put(stream, "<name>");
        stream.WriteXmlText(database.DataSetName());
        Put(stream, "</name>");
    }
    database.ForEachLayer([&](const TLayerName& layer) {
        // An empty filter accepts every layer. The same filter selects the objects below, so the
        // styles written match the layers whose placemarks refer to them.
        if (acceptLayer && !acceptLayer(*layer))
            return true;
        Put(stream, "<Style id='");
        stream.WriteXmlText(*layer);
        const TKmlLayerStyle style = styles ? styles(*layer) : TKmlLayerStyle();
        // A negative, infinite or NaN width is replaced by 2, which keeps the number in the
        // document valid.
        const double width = std::isfinite(style.lineWidth) && style.lineWidth >= 0 ? style.lineWidth : 2;
        Put(stream, fmt::format("'>\n<LineStyle><color>{:08X}</color><width>{}</width></LineStyle>\n"
                                "<PolyStyle><color>{:08X}</color></PolyStyle>\n</Style>\n",
                                style.lineColor, width, style.polygonColor));
        return true;
    });
    {
        // The arena is declared before its installation so that it is destroyed after it, and the
        // block ends the use of both once the objects are written.
        CMemoryArena arena;
        TArenaInstallation installation(database, arena);
        ForEachObjectOfLayers(database, acceptLayer,
                              [&](std::unique_ptr<CMapObject> object) { WriteObject(stream, *object, database); });
    }
    Put(stream, "</Document>\n</kml>\n");
}

} // namespace Galdrimon
