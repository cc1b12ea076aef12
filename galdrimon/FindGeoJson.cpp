/*
 * Flattens grouped search results into plain TFoundPlace records, then writes such records as
 * GeoJSON. The records hold UTF-8 copies and degrees, so the writer needs no map objects. Both
 * steps keep the order they are given, which carries the ranking.
 */
#include "galdrimon/FindGeoJson.h"

#include "galdrimon/Json.h"

namespace Galdrimon::Program
{

std::vector<TFoundPlace> FoundPlaces(const std::vector<TMapObjectGroup>& groups)
{
    std::vector<TFoundPlace> places;
    for (const TMapObjectGroup& group : groups)
    {
        // Only the first object stands for its group; a group without one yields no place, so the
        // result can be shorter than groups.
        if (group.objects.empty() || !group.objects.front())
            continue;
        const CMapObject& object = *group.objects.front();
        TFoundPlace place;
        TResult code;
        const TPointFP centre = object.CenterInDegrees(code);
        if (code)
            continue;
        const auto bounds = object.BoundsInDegrees(code);
        if (code)
            continue;
        place.lon = centre.x;
        place.lat = centre.y;
        for (size_t i = 0; i < 4; i++)
            place.bounds[i] = bounds[i];
        place.name = CString(object.Label()).ToUtf8();
        place.address = group.text.ToUtf8();
        // An object without a layer name leaves layer empty, and the JSON then shows "".
        if (object.LayerName())
            place.layer = object.LayerName()->ToUtf8();
        places.push_back(std::move(place));
    }
    return places;
}

std::string FoundPlacesToGeoJson(const std::vector<TFoundPlace>& places)
{
    std::string json = R"({"type":"FeatureCollection","features":[)";
    bool first = true;
    for (const TFoundPlace& place : places)
    {
        if (!first)
            json += ',';
        first = false;
        // Text goes through JsonString, which adds the quotes itself, so none are written around
        // those values here.
        json += R"({"type":"Feature","geometry":{"type":"Point","coordinates":[)" + JsonNumber(place.lon, 7) + "," +
                JsonNumber(place.lat, 7) + R"(]},"properties":{"name":)" + JsonString(place.name) +
                ",\"address\":" + JsonString(place.address) + ",\"layer\":" + JsonString(place.layer) + ",\"bbox\":[" +
                JsonNumber(place.bounds[0], 7) + "," + JsonNumber(place.bounds[1], 7) + "," +
                JsonNumber(place.bounds[2], 7) + "," + JsonNumber(place.bounds[3], 7) + "]}}";
    }
    json += "]}";
    return json;
}

} // namespace Galdrimon::Program
