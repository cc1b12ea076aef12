/*
 * Turns GPX text into map objects in two stages. ReadGpx loads the whole stream into memory,
 * checks the nesting depth, parses the text in place and gathers waypoints, tracks and routes with
 * their points already in map units. CMapDataBase::LoadGpx then builds one object per entry and
 * hands them over in a single insertion at the end, so an error while reading or building leaves
 * the database as it was. Damaged coordinates abort the load by throwing a TResult, whereas an
 * unreadable elevation becomes NaN. Elevations run parallel to the points throughout and are
 * stored as comma-separated text that ParseElevationAttribute can read back.
 */
#include "mapdata/Gpx.h"

#include "base/InputStream.h"
#include "base/Result.h"
#include "base/XmlDepth.h"
#include "base/XmlReader.h"
#include "geometry/Projection.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/WritableMapDataBase.h"

#include <fmt/format.h>
#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace Galdrimon
{

namespace
{

using TNode = rapidxml::xml_node<char>;

// Integer attribute of the objects made from GPX entries.
constexpr uint32_t KGpxIntegerAttribute = 0x4000;

bool HasName(const TNode& node, std::string_view name)
{
    return std::string_view(node.name(), node.name_size()) == name;
}

// The child elements of that name (exactly as written, prefix included), in document order.
template <class TVisit>
void ForEachChild(const TNode& parent, std::string_view name, TVisit&& visit)
{
    for (const TNode* child = parent.first_node(); child; child = child->next_sibling())
        if (child->type() == rapidxml::node_element && HasName(*child, name))
            visit(*child);
}

// Gives the first attribute with exactly this name, or null; the caller decides whether a missing
// one is an error.
const rapidxml::xml_attribute<char>* FindAttribute(const TNode& node, std::string_view name)
{
    for (const rapidxml::xml_attribute<char>* attribute = node.first_attribute(); attribute;
         attribute = attribute->next_attribute())
        if (std::string_view(attribute->name(), attribute->name_size()) == name)
            return attribute;
    return nullptr;
}

// A coordinate in decimal degrees. A value that is not a number (or has more after the
// number than blanks) is corrupt rather than 0: a point silently moved to the equator or
// the prime meridian would be data lost without a word.
double ReadCoordinate(const rapidxml::xml_attribute<char>& attribute)
{
    std::string_view text(attribute.value(), attribute.value_size());
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are removed first: "
    // +47.5 " is read as 47.5.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '+'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses "47.5N" and also "47,5", where parsing stops at the comma. The finite
    // check is needed because from_chars accepts "inf" and "nan" as numbers.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        throw TResult(KErrorCorrupt);
    return value;
}

TPoint ReadPoint(const TNode& node, const CProjection& projection)
{
    const rapidxml::xml_attribute<char>* latitude = FindAttribute(node, "lat");
    const rapidxml::xml_attribute<char>* longitude = FindAttribute(node, "lon");
    if (!latitude || !longitude)
        throw TResult(KErrorCorrupt);
    // Longitude is x and latitude is y, the reverse of the order in which the attributes are
    // looked up.
    const TPointFP map = projection.DegreesToMapPoint(TPointFP(ReadCoordinate(*longitude), ReadCoordinate(*latitude)));
    const double x = std::round(map.x), y = std::round(map.y);
    // The range is tested before the casts because converting a double that does not fit into
    // int32_t is undefined. The condition is written as a negation so that NaN, for which every
    // comparison is false, is refused too.
    if (!(x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX))
        throw TResult(KErrorProjectionOverflow);
    return TPoint(int32_t(x), int32_t(y));
}

// The text of the first "name" child (its character data and CDATA sections joined).
CString ReadName(const TNode& node)
{
    const TNode* element = node.first_node();
    while (element && !(element->type() == rapidxml::node_element && HasName(*element, "name")))
        element = element->next_sibling();
    if (!element)
        return CString();
    // The parser keeps character data and CDATA sections as separate child nodes, so they are
    // joined here: "A" followed by a CDATA section holding "&B" gives "A&B". Elements nested
    // inside the name are left out.
    std::string text;
    for (const TNode* part = element->first_node(); part; part = part->next_sibling())
        if (part->type() == rapidxml::node_data || part->type() == rapidxml::node_cdata)
            text.append(part->value(), part->value_size());
    return CString(text.c_str(), text.size());
}

// The number of the first "ele" child, NaN without one or when it holds no number: the
// elevation is kept where it is readable and the point stands without it otherwise.
double ReadElevation(const TNode& node)
{
    const TNode* element = node.first_node();
    while (element && !(element->type() == rapidxml::node_element && HasName(*element, "ele")))
        element = element->next_sibling();
    if (!element)
        return std::numeric_limits<double>::quiet_NaN();
    // An element's own value in rapidxml is its first piece of character data, so a number inside
    // a CDATA section is not seen and counts as no elevation.
    std::string_view text(element->value(), element->value_size());
    // The cast matters: std::isspace is undefined for negative char values, which UTF-8 bytes can
    // be. Unlike for coordinates, line breaks around the number are accepted as well.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

// Tells whether an elevation attribute is worth writing; without this test three points lacking
// elevations would be stored as ",,".
bool AnyElevation(const std::vector<double>& elevations)
{
    return std::any_of(elevations.begin(), elevations.end(), [](double e) { return !std::isnan(e); });
}

} // namespace

CString ElevationAttribute(const std::vector<double>& elevations)
{
    std::string text;
    for (size_t i = 0; i < elevations.size(); i++)
    {
        // The comma depends on the position, not on the value, so a missing elevation still holds
        // its place: 100.5, NaN, 99.5 becomes "100.5,,99.5".
        if (i)
            text += ',';
        if (!std::isnan(elevations[i]))
            text += fmt::format("{}", elevations[i]);
    }
    return CString(text.c_str(), text.size());
}

std::vector<double> ParseElevationAttribute(const MString& text, size_t count)
{
    const std::string utf8 = text.ToUtf8();
    std::vector<double> elevations;
    size_t start = 0;
    // The comparison includes the end of the text so that a trailing comma yields one last empty
    // entry. "100.5," has size 6: the first entry ends at 5, start becomes 6, and the second entry
    // is NaN. An empty text likewise gives one NaN entry, which fits an object with one point.
    while (start <= utf8.size())
    {
        size_t end = utf8.find(',', start);
        if (end == std::string::npos)
            end = utf8.size();
        double value = std::numeric_limits<double>::quiet_NaN();
        if (end > start)
        {
            const auto [stop, error] = std::from_chars(utf8.data() + start, utf8.data() + end, value);
            // One bad entry discards the whole list, since the others could no longer be trusted
            // to match their points.
            if (error != std::errc() || stop != utf8.data() + end || !std::isfinite(value))
                return {};
        }
        elevations.push_back(value);
        start = end + 1;
    }
    if (elevations.size() != count)
        return {};
    return elevations;
}

void ReadGpx(TGpxData& result, const CProjection& projection, MInputStream& stream, TXmlErrorLocation& errorLocation)
{
    result = TGpxData();
    std::vector<char> text;
    // Rewinds first, so the document is read whole whatever position the caller left the stream
    // at.
    stream.Seek(0);
    while (!stream.EndOfData())
    {
        const uint8_t* data = nullptr;
        size_t length = 0;
        stream.Read(data, length);
        if (!length)
            break;
        text.insert(text.end(), data, data + length);
    }
    // This test must come before the terminator is appended, after which the text is never empty.
    if (text.empty())
        throw TResult(KErrorInvalidArgument);
    // The parser works in place on a zero-terminated text.
    text.push_back('\0');
    // The size includes the terminator, so a document of nothing but the byte-order mark passes
    // this test, is parsed as empty text and fails below for want of a root element.
    const size_t start = text.size() > 3 && uint8_t(text[0]) == 0xEF && uint8_t(text[1]) == 0xBB &&
                                 uint8_t(text[2]) == 0xBF
                             ? 3
                             : 0;
    // The parser descends into nested elements by recursion: a document that would take it
    // too deep is refused where it would, like a document that is not well formed.
    if (const char* deep = InMemoryXmlTooDeep(text.data() + start, KMaxXmlElementDepth))
    {
        errorLocation.column = -1;
        errorLocation.line = -1;
        // Offsets count from the start of the buffer, not from `start`, so they match positions in
        // the stream.
        errorLocation.byteIndex = deep - text.data();
        throw TResult(KErrorCorrupt);
    }
    // The nodes point into `text` instead of owning their strings, so the buffer must neither
    // change size nor go away while the document is in use.
    rapidxml::xml_document<char> document;
    try
    {
        // Closing tags are checked too: a document whose end tags do not match is not well
        // formed.
        document.parse<rapidxml::parse_validate_closing_tags>(text.data() + start);
    }
    catch (const rapidxml::parse_error& error)
    {
        const char* where = error.where<char>();
        errorLocation.column = -1;
        errorLocation.line = -1;
        errorLocation.byteIndex = -1;
        // An error at the very end points at the terminator, which gives an offset equal to the
        // document's length.
        if (where > text.data() && where < text.data() + text.size())
            errorLocation.byteIndex = where - text.data();
        throw TResult(KErrorCorrupt);
    }
    // With these parse flags rapidxml creates no nodes for the XML declaration, comments or the
    // document type, so they do not get in the way of the root element.
    const TNode* root = document.first_node();
    if (!root || !HasName(*root, "gpx"))
        throw TResult(KErrorCorrupt);
    // The three kinds are gathered in separate passes, so a failure in a track leaves the
    // waypoints complete and the routes empty. A waypoint is added only once its point has been
    // read.
    ForEachChild(*root, "wpt", [&](const TNode& node) {
        const TPoint point = ReadPoint(node, projection);
        result.waypoints.push_back(TGpxWaypoint{point, ReadName(node), ReadElevation(node)});
    });
    ForEachChild(*root, "trk", [&](const TNode& node) {
        // The entry is added before it is filled, so a point that throws leaves the track in the
        // list with the points read so far.
        TGpxTrack& track = result.tracks.emplace_back();
        track.name = ReadName(node);
        ForEachChild(node, "trkseg", [&](const TNode& segment) {
            ForEachChild(segment, "trkpt", [&](const TNode& point) {
                // ReadPoint comes first: if it throws, neither list has grown, and both keep the
                // same length.
                track.points.push_back(ReadPoint(point, projection));
                track.elevations.push_back(ReadElevation(point));
            });
        });
        // The entry is still the last one here, so pop_back removes exactly this track, name
        // included.
        if (track.points.empty())
            result.tracks.pop_back();
    });
    ForEachChild(*root, "rte", [&](const TNode& node) {
        TGpxTrack& route = result.routes.emplace_back();
        route.name = ReadName(node);
        // Route points sit directly under "rte", with no segment level between.
        ForEachChild(node, "rtept", [&](const TNode& point) {
            route.points.push_back(ReadPoint(point, projection));
            route.elevations.push_back(ReadElevation(point));
        });
        if (route.points.empty())
            result.routes.pop_back();
    });
}

void CMapDataBase::LoadGpx(MInputStream& stream, TXmlErrorLocation* errorLocation)
{
    // Both preconditions are checked before the stream is touched.
    MWritableMapDataBase* writable = Writable();
    if (!writable)
        throw TResult(KErrorReadOnlyMapDataBase);
    const std::shared_ptr<CProjection> projection = Projection();
    if (!projection)
        throw TResult(KErrorNoProjection);
    TGpxData data;
    TXmlErrorLocation location;
    // The caller may pass no error location; the local one then receives the details, which are
    // dropped.
    ReadGpx(data, *projection, stream, errorLocation ? *errorLocation : location);

    std::vector<std::unique_ptr<CMapObject>> objects;
    // Builds one object with a single empty contour and returns that contour for the caller to
    // fill. The reference stays valid while `objects` grows, because the vector moves the owning
    // pointers and not the objects themselves.
    const auto newObject = [&](const TLayerName& layer, int32_t type, const CString& name,
                               const std::vector<double>& elevations) -> CContour& {
        auto object = std::make_unique<CBasicMapObject>(layer, type, projection, 0, UINT64_MAX);
        object->SetIntegerAttribute(KGpxIntegerAttribute);
        CString attributes(name);
        // The attribute is set only if at least one point has an elevation, so its absence means
        // that none was readable.
        if (AnyElevation(elevations))
            attributes.SetAttribute("_ele", ElevationAttribute(elevations));
        object->SetStringAttributes(attributes);
        objects.push_back(std::move(object));
        // `object` has been moved from by now, so the object is reached through the vector; the
        // downcast holds because the entry just added is a CBasicMapObject.
        return static_cast<CBasicMapObject&>(*objects.back()).AppendContour();
    };
    const TLayerName waypointLayer = MakeLayerName("gpx/wpt");
    // The elevation is passed as a list of one, so a waypoint at 412.5 metres gets "_ele" =
    // "412.5" in the same format as a line.
    for (const TGpxWaypoint& waypoint : data.waypoints)
        newObject(waypointLayer, KMapObjectPoint, waypoint.name, {waypoint.elevation}).Points().push_back(TOutlinePoint(waypoint.point));
    const auto addLines = [&](const std::vector<TGpxTrack>& tracks, const char* layerName) {
        const TLayerName layer = MakeLayerName(layerName);
        for (const TGpxTrack& track : tracks)
        {
            // All segments of a track end up in this one contour, which keeps the elevation
            // entries in step with its points.
            CContour& contour = newObject(layer, KMapObjectLine, track.name, track.elevations);
            // Every point is kept, also one repeating the point before it (a receiver standing
            // still).
            contour.Points().reserve(track.points.size());
            for (const TPoint& point : track.points)
                contour.Points().push_back(TOutlinePoint(point));
        }
    };
    addLines(data.tracks, "gpx/trk");
    addLines(data.routes, "gpx/rte");
    writable->InsertObjects(objects, false);
}

} // namespace Galdrimon
