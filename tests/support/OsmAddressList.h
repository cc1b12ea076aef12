// The addresses and named streets of an OpenStreetMap XML file, read line by line, for tests
// and benchmarks of the address search: every node, way or relation with addr:street and
// addr:housenumber, and every way with highway and name, each with the rectangle in degrees
// of its nodes (for a relation, of its member nodes and the nodes of its member ways).
// Expects the usual layout of one element or tag per line; attribute values are unescaped.
#pragma once

#include <algorithm>
#include <cfloat>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace Galdrimon::Test
{

struct TOsmFeature
{
    char kind = 'n'; // 'n' node, 'w' way, 'r' relation
    unsigned long long id = 0;
    std::map<std::string, std::string> tags;
    double minLon = DBL_MAX, minLat = DBL_MAX, maxLon = -DBL_MAX, maxLat = -DBL_MAX;

    void Add(double lon, double lat)
    {
        minLon = std::min(minLon, lon);
        maxLon = std::max(maxLon, lon);
        minLat = std::min(minLat, lat);
        maxLat = std::max(maxLat, lat);
    }
    void Add(const TOsmFeature& other)
    {
        if (other.minLon <= other.maxLon)
        {
            Add(other.minLon, other.minLat);
            Add(other.maxLon, other.maxLat);
        }
    }
    std::string Tag(const std::string& key) const
    {
        const auto found = tags.find(key);
        return found == tags.end() ? std::string() : found->second;
    }
};

struct TOsmAddressList
{
    std::vector<TOsmFeature> addresses;
    std::vector<TOsmFeature> namedHighways;
};

inline std::string OsmAttribute(const std::string& line, const char* name)
{
    const std::string key = std::string(" ") + name + "=";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size() + 1;
    const size_t end = line.find(line[at + key.size()], start);
    std::string value = line.substr(start, end - start);
    static const std::pair<const char*, const char*> KEntities[] = {
        {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [entity, text] : KEntities)
        for (size_t p = value.find(entity); p != std::string::npos; p = value.find(entity, p + 1))
            value.replace(p, std::char_traits<char>::length(entity), text);
    return value;
}

// Reads the file; an unreadable file gives empty lists.
inline TOsmAddressList ReadOsmAddressList(const std::string& path)
{
    std::ifstream in(path);
    std::map<unsigned long long, std::pair<double, double>> nodes;
    std::map<unsigned long long, TOsmFeature> ways;
    TOsmAddressList list;
    TOsmFeature current;
    bool open = false;
    const auto finish = [&] {
        if (!open)
            return;
        open = false;
        if (!current.Tag("addr:street").empty() && !current.Tag("addr:housenumber").empty())
            list.addresses.push_back(current);
        if (current.kind == 'w')
        {
            if (!current.Tag("highway").empty() && !current.Tag("name").empty())
                list.namedHighways.push_back(current);
            ways[current.id] = current;
        }
    };
    std::string line;
    while (std::getline(in, line))
    {
        const size_t start = line.find('<');
        if (start == std::string::npos)
            continue;
        const std::string element = line.substr(start + 1, line.find_first_of(" />", start + 1) - start - 1);
        const bool selfClosing = line.find("/>") != std::string::npos;
        if (element == "node" || element == "way" || element == "relation")
        {
            finish();
            current = TOsmFeature();
            current.kind = element[0];
            current.id = std::stoull(OsmAttribute(line, "id"));
            if (current.kind == 'n')
            {
                const double lat = std::stod(OsmAttribute(line, "lat"));
                const double lon = std::stod(OsmAttribute(line, "lon"));
                nodes[current.id] = {lon, lat};
                current.Add(lon, lat);
            }
            open = true;
            if (selfClosing)
                finish();
        }
        else if (element == "tag" && open)
            current.tags[OsmAttribute(line, "k")] = OsmAttribute(line, "v");
        else if (element == "nd" && open)
        {
            const auto found = nodes.find(std::stoull(OsmAttribute(line, "ref")));
            if (found != nodes.end())
                current.Add(found->second.first, found->second.second);
        }
        else if (element == "member" && open)
        {
            const unsigned long long ref = std::stoull(OsmAttribute(line, "ref"));
            const std::string type = OsmAttribute(line, "type");
            if (type == "node" && nodes.count(ref))
                current.Add(nodes[ref].first, nodes[ref].second);
            else if (type == "way" && ways.count(ref))
                current.Add(ways[ref]);
        }
        else if (element == "/node" || element == "/way" || element == "/relation")
            finish();
    }
    finish();
    return list;
}

} // namespace Galdrimon::Test
