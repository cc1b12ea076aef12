// Small road networks for the TECH router: OpenStreetMap text laid out in metres near the
// equator, compiled by skelbor into a temporary folder, and the map opened with a TECH
// router over it.
#pragma once

#include "SkelborMonaco.h"
#include "TemporaryFolder.h"

#include "base/FileInputStream.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/TECHRouter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

namespace Galdrimon::Test
{

// Metres per degree along the equator.
constexpr double KTECHMetresPerDegree = 111319.49;

// OpenStreetMap text of nodes in metres, ways with tags and turn restrictions.
class TTECHOsmText
{
public:
    // The id of a new node at (x, y) metres.
    int Node(double x, double y)
    {
        const int id = ++m_nodes;
        m_text << "<node id='" << id << "' lat='" << y / KTECHMetresPerDegree << "' lon='" << x / KTECHMetresPerDegree
               << "'/>\n";
        return id;
    }
    // The id of a new way over the nodes; tags as key=value.
    int Way(const std::vector<int>& nodes, const std::vector<std::pair<std::string, std::string>>& tags)
    {
        const int id = ++m_ways;
        m_ways_text << "<way id='" << id << "'>";
        for (int node : nodes)
            m_ways_text << "<nd ref='" << node << "'/>";
        for (const auto& [key, value] : tags)
            m_ways_text << "<tag k='" << key << "' v='" << value << "'/>";
        m_ways_text << "</way>\n";
        return id;
    }
    // A turn restriction (e.g. "no_left_turn") from one way over a node onto another.
    void Restriction(int from, int via, int to, const std::string& kind)
    {
        m_ways_text << "<relation id='" << ++m_relations << "'><member type='way' ref='" << from
                    << "' role='from'/><member type='node' ref='" << via << "' role='via'/><member type='way' ref='"
                    << to << "' role='to'/><tag k='type' v='restriction'/><tag k='restriction' v='" << kind
                    << "'/></relation>\n";
    }
    std::string Text() const { return "<osm version='0.6'>\n" + m_text.str() + m_ways_text.str() + "</osm>\n"; }

private:
    std::ostringstream m_text, m_ways_text;
    int m_nodes = 0, m_ways = 0, m_relations = 0;
};

// The map skelbor compiles from the text with the options into the folder, under the name.
inline std::string CompileTECHOsm(const CTemporaryFolder& folder, const std::string& name, const std::string& osm,
                                  const std::string& options)
{
    const std::string source = folder / (name + ".osm");
    std::ofstream(source) << osm;
    const std::string map = folder / (name + ".qvf1");
    const std::string command = "'" + std::string(GALDRIMON_SKELBOR) + "' " + options + " '" + source + "' '" + map +
                                "' 2> '" + (folder / (name + ".log")) + "'";
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << command;
    return map;
}

// A point in map coordinates at (x, y) metres.
inline TPoint TECHPointAt(CMapDataBase& db, double x, double y)
{
    return db.DegreesToMapPointInt(x / KTECHMetresPerDegree, y / KTECHMetresPerDegree);
}

// One map file open with a TECH router over it.
struct TOpenTECHMap
{
    explicit TOpenTECHMap(const std::string& path) :
        stream(path, 65536, 64), db(stream, 6), map({&db}),
        router(map, {&db}, KSectionRouteTurnExpandedContractionHierarchy)
    {
    }
    CFileInputStream stream;
    CType1MapDataBase db;
    TDataBaseRoutingMap map;
    Router::CTECHRouter router;
};

} // namespace Galdrimon::Test
