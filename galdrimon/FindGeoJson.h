// Found places as GeoJSON points with their names and addresses, for the find subcommand
// and the web page's search box.
#pragma once

#include "framework/Framework.h"

#include <string>
#include <vector>

namespace Galdrimon::Program
{

// One place found.
struct TFoundPlace
{
    // The object's label (may be empty), and its address or text as the search shows it.
    std::string name;
    std::string address;
    // The layer the object lies in.
    std::string layer;
    // The object's centre in degrees: the point of a point object, the middle of a line, the
    // centroid of an area.
    double lon = 0;
    double lat = 0;
    // Its bounds in degrees: west, south, east, north.
    double bounds[4] = {0, 0, 0, 0};
};

/*
The places of the grouped search result (CFramework::FindGroups), best first: one per group,
named by the first object's label, addressed by the group's text (the useful address, else
the text matched, the label or a description), placed at the first object's centre. Objects
whose position cannot be converted to degrees are left out.
*/
std::vector<TFoundPlace> FoundPlaces(const std::vector<TMapObjectGroup>& groups);

/*
The places as a GeoJSON FeatureCollection of points:

    {"type":"FeatureCollection","features":[
      {"type":"Feature","geometry":{"type":"Point","coordinates":[lon,lat]},
       "properties":{"name":"...","address":"...","layer":"...","bbox":[w,s,e,n]}},...]}

Coordinates have 7 decimals.
*/
std::string FoundPlacesToGeoJson(const std::vector<TFoundPlace>& places);

} // namespace Galdrimon::Program
