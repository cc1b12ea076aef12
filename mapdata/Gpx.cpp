#include "mapdata/Gpx.h"

#include "base/InputStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/WritableMapDataBase.h"

#include <rapidxml/rapidxml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace Galdrimon
{

namespace
{

using TNode = rapidxml::xml_node<char>;

// The XML error number of a malformed document.
constexpr uint32_t KXmlErrorSyntax = 2;

// Integer attribute of the objects made from GPX entries.
constexpr uint32_t KGpxIntegerAttribute = 0x4000;

std::string_view LocalName(const TNode& node)
{
    const std::string_view name(node.name(), node.name_size());
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The child elements with a local name, in document order.
template <class TVisit>
void ForEachChild(const TNode& parent, std::string_view name, TVisit&& visit)
{
    for (const TNode* child = parent.first_node(); child; child = child->next_sibling())
        if (child->type() == rapidxml::node_element && LocalName(*child) == name)
            visit(*child);
}

double ReadCoordinate(const TNode& node, const char* attributeName)
{
    const rapidxml::xml_attribute<char>* attribute = node.first_attribute(attributeName);
    if (!attribute)
        throw TResult(KErrorCorrupt);
    std::string_view text(attribute->value(), attribute->value_size());
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '+'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        throw TResult(KErrorCorrupt);
    return value;
}

TPoint ReadPoint(const TNode& node, const CProjection& projection)
{
    const double latitude = ReadCoordinate(node, "lat");
    const double longitude = ReadCoordinate(node, "lon");
    const TPointFP map = projection.DegreesToMapPoint(TPointFP(longitude, latitude));
    const double x = std::round(map.x), y = std::round(map.y);
    if (!(x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX))
        throw TResult(KErrorProjectionOverflow);
    return TPoint(int32_t(x), int32_t(y));
}

CString ReadName(const TNode& node)
{
    CString name;
    ForEachChild(node, "name", [&](const TNode& element) {
        if (!name.IsEmpty())
            return;
        std::string text;
        for (const TNode* part = element.first_node(); part; part = part->next_sibling())
            if (part->type() == rapidxml::node_data || part->type() == rapidxml::node_cdata)
                text.append(part->value(), part->value_size());
        name = CString(text.c_str(), text.size());
    });
    return name;
}

// The line and column of a position in the document, both counted from 1.
uint32_t SyntaxErrorCode(const std::vector<char>& text, const char* where)
{
    uint32_t line = 1, column = 1;
    const char* end = where && where >= text.data() && where <= text.data() + text.size() ? where : text.data();
    for (const char* p = text.data(); p < end; ++p)
    {
        if (*p == '\n')
        {
            ++line;
            column = 1;
        }
        else
            ++column;
    }
    return XmlErrorCode(KXmlErrorSyntax, column, line);
}

} // namespace

void ReadGpx(TGpxData& result, const CProjection& projection, MInputStream& stream)
{
    result = TGpxData();
    std::vector<char> text;
    while (!stream.EndOfData())
    {
        const uint8_t* data = nullptr;
        size_t length = 0;
        stream.Read(data, length);
        if (!length)
            break;
        text.insert(text.end(), data, data + length);
    }
    // The parser works in place on a zero-terminated copy.
    text.push_back('\0');
    rapidxml::xml_document<char> document;
    try
    {
        document.parse<rapidxml::parse_default>(text.data());
    }
    catch (const rapidxml::parse_error& error)
    {
        text.pop_back();
        throw TResult(SyntaxErrorCode(text, error.where<char>()));
    }
    const TNode* root = nullptr;
    ForEachChild(document, "gpx", [&](const TNode& node) {
        if (!root)
            root = &node;
    });
    if (!root)
        return;
    ForEachChild(*root, "wpt", [&](const TNode& node) {
        TGpxEntry& entry = result.waypoints.emplace_back();
        entry.points.push_back(ReadPoint(node, projection));
        entry.name = ReadName(node);
    });
    ForEachChild(*root, "trk", [&](const TNode& node) {
        TGpxEntry& entry = result.tracks.emplace_back();
        ForEachChild(node, "trkseg", [&](const TNode& segment) {
            ForEachChild(segment, "trkpt", [&](const TNode& point) { entry.points.push_back(ReadPoint(point, projection)); });
        });
        entry.name = ReadName(node);
    });
    ForEachChild(*root, "rte", [&](const TNode& node) {
        TGpxEntry& entry = result.routes.emplace_back();
        ForEachChild(node, "rtept", [&](const TNode& point) { entry.points.push_back(ReadPoint(point, projection)); });
        entry.name = ReadName(node);
    });
}

void CMapDataBase::LoadGpx(MInputStream& stream)
{
    MWritableMapDataBase* writable = Writable();
    if (!writable)
        throw TResult(KErrorReadOnlyMapDataBase);
    const std::shared_ptr<CProjection> projection = Projection();
    if (!projection)
        throw TResult(KErrorNoProjection);
    TGpxData data;
    ReadGpx(data, *projection, stream);

    std::vector<std::unique_ptr<CMapObject>> objects;
    const auto add = [&](const std::vector<TGpxEntry>& entries, const char* layerName, int32_t type) {
        const TLayerName layer = MakeLayerName(layerName);
        for (const TGpxEntry& entry : entries)
        {
            // An element without points (an empty track or route) makes no object.
            if (entry.points.empty())
                continue;
            auto object = std::make_unique<CBasicMapObject>(layer, type, projection, 0, UINT64_MAX);
            CContour& contour = object->AppendContour();
            // Every point is kept, also one repeating the point before it (a receiver standing
            // still).
            contour.Points().reserve(entry.points.size());
            for (const TPoint& point : entry.points)
                contour.Points().push_back(TOutlinePoint(point));
            object->SetIntegerAttribute(KGpxIntegerAttribute);
            object->SetStringAttributes(entry.name);
            objects.push_back(std::move(object));
        }
    };
    add(data.waypoints, "gpx/wpt", KMapObjectPoint);
    add(data.tracks, "gpx/trk", KMapObjectLine);
    add(data.routes, "gpx/rte", KMapObjectLine);
    writable->InsertObjects(objects, false);
}

} // namespace Galdrimon
