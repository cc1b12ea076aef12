// OSM XML of generated street grids for tests that need a road network whose contraction
// hierarchy grows dense.
#pragma once

#include <cstdio>
#include <string>

namespace Galdrimon::Test
{

// OSM XML of a square street grid: n x n junctions about 100 m apart, one two-way way per row
// and per column, every fifth a secondary road. Contracting it, nearly every node gains
// shortcuts and the upper levels grow dense.
inline std::string StreetGridOsm(int n)
{
    std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n";
    char line[160];
    for (int row = 0; row < n; row++)
        for (int column = 0; column < n; column++)
        {
            std::snprintf(line, sizeof(line), "<node id='%d' version='1' lat='%.7f' lon='%.7f'/>\n",
                          row * n + column + 1, 48.0 + row * 0.0009, 11.0 + column * 0.00135);
            xml += line;
        }
    int way = 1;
    for (const bool across : {false, true})
        for (int street = 0; street < n; street++)
        {
            xml += "<way id='" + std::to_string(way++) + "' version='1'>";
            for (int step = 0; step < n; step++)
                xml += "<nd ref='" + std::to_string((across ? step * n + street : street * n + step) + 1) + "'/>";
            xml += std::string("<tag k='highway' v='") + (street % 5 == 0 ? "secondary" : "residential") +
                   "'/></way>\n";
        }
    return xml + "</osm>\n";
}

} // namespace Galdrimon::Test
