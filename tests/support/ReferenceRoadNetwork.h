/*
A road network read straight from an OpenStreetMap XML file (plain or gzip-compressed), with
a small expat parser of its own, for the reference router of the routing cross-check
(ReferenceRouter.h). It shares nothing with the import rules, the compiler or the road graph:
it reads the highway ways, their one-way and access tags and the turn restrictions itself.
Only the cost of a piece of road and of a turn is asked of the library (a compiled route
profile and its junction rule), so that a route is judged under the routers' own cost model.

What it reads:
- ferries (ways with route=ferry: for passengers only where motor_vehicle=no), and ways
  with highway = motorway ... tertiary_link, unclassified, residential, road,
  living_street, mini_roundabout, turning_circle, track, service, pedestrian, path,
  footway, cycleway, bridleway, steps (area=yes ways are squares, not roads); a living
  street and the like count as unclassified roads, a path as a track, a residential or
  lesser road with an unpaved surface as an unpaved road;
- one-way: motorways, their links and roundabouts are one-way forward; oneway = yes, true
  or 1 forward, -1 backward, no, false or 0 two-way (other values, such as reversible, keep
  what the road had);
- access for the profile's traveller, each key in turn, a later key overriding: a car reads
  access, vehicle, motor_vehicle, motorcar; a walker access, foot. yes, permissive or
  designated open, no or private close. Paths start closed to motor vehicles, motorways and
  their links to walkers. Footways, cycleways, bridleways and steps (the map's path layer)
  read no access key: always closed to motor vehicles and open to walkers; pedestrian roads
  are closed to motor vehicles whatever their keys say;
- maxspeed: a number with an optional unit (km/h, kph, mph, knots) or a country's named
  limit;
- turn restrictions (relations of type restriction with from and to ways and a via node,
  both ways roads of the file through that node; of several from ways, each that passes
  through it), which bind motor vehicles: a no_*
  restriction bans its turn, and the only_* restrictions of one arriving way at one node
  name together the exits allowed;
- highway=traffic_signals on a junction's node.
Throws std::runtime_error when the file cannot be read or is not well-formed XML.
*/
#pragma once

#include "routing/CompiledProfile.h"
#include "routing/Junction.h"
#include "routing/RouteFlags.h"
#include "routing/RouteProfile.h"
#include "routing/VehicleType.h"

#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Galdrimon::Test
{

// The OpenStreetMap objects the reference needs, as read.
class COsmRoadData
{
public:
    struct TNode
    {
        double lon = 0, lat = 0;
        bool traffic_signals = false;
    };
    struct TWay
    {
        int64_t id = 0;
        std::vector<int64_t> nodes;
        std::map<std::string, std::string> tags;
        std::string Tag(const char* key) const
        {
            const auto found = tags.find(key);
            return found == tags.end() ? std::string() : found->second;
        }
    };
    struct TRestriction
    {
        int64_t from = 0, via = 0, to = 0;
        // True for only_*, false for no_*.
        bool only = false;
    };

    explicit COsmRoadData(const std::string& path)
    {
        gzFile file = gzopen(path.c_str(), "rb");
        if (!file)
            throw std::runtime_error("cannot open " + path);
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &COsmRoadData::Start, &COsmRoadData::End);
        char buffer[65536];
        bool ok = true;
        for (;;)
        {
            const int n = gzread(file, buffer, sizeof buffer);
            if (n < 0)
            {
                ok = false;
                break;
            }
            if (XML_Parse(parser, buffer, n, n == 0) != XML_STATUS_OK)
            {
                ok = false;
                break;
            }
            if (n == 0)
                break;
        }
        const std::string error = ok ? "" : std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                                                std::to_string(XML_GetCurrentLineNumber(parser));
        XML_ParserFree(parser);
        gzclose(file);
        if (!ok)
            throw std::runtime_error(path + ": " + error);
    }

    std::unordered_map<int64_t, TNode> nodes;
    std::vector<TWay> ways;
    std::vector<TRestriction> restrictions;

private:
    static const char* Attribute(const char** attributes, const char* name)
    {
        for (size_t i = 0; attributes[i]; i += 2)
            if (std::string_view(attributes[i]) == name)
                return attributes[i + 1];
        return "";
    }

    static void Start(void* self, const char* name, const char** attributes)
    {
        auto& data = *static_cast<COsmRoadData*>(self);
        const std::string_view element(name);
        if (element == "node")
        {
            data.m_in = KNode;
            data.m_nodeId = std::strtoll(Attribute(attributes, "id"), nullptr, 10);
            data.m_node = TNode{std::strtod(Attribute(attributes, "lon"), nullptr),
                                std::strtod(Attribute(attributes, "lat"), nullptr), false};
        }
        else if (element == "way")
        {
            data.m_in = KWay;
            data.m_way = TWay();
            data.m_way.id = std::strtoll(Attribute(attributes, "id"), nullptr, 10);
        }
        else if (element == "relation")
        {
            data.m_in = KRelation;
            data.m_relationTags.clear();
            data.m_members.clear();
        }
        else if (element == "nd" && data.m_in == KWay)
            data.m_way.nodes.push_back(std::strtoll(Attribute(attributes, "ref"), nullptr, 10));
        else if (element == "member" && data.m_in == KRelation)
            data.m_members.push_back({Attribute(attributes, "type"), Attribute(attributes, "role"),
                                      std::strtoll(Attribute(attributes, "ref"), nullptr, 10)});
        else if (element == "tag")
        {
            const std::string k = Attribute(attributes, "k"), v = Attribute(attributes, "v");
            if (data.m_in == KNode && k == "highway" && v == "traffic_signals")
                data.m_node.traffic_signals = true;
            else if (data.m_in == KWay)
                data.m_way.tags[k] = v;
            else if (data.m_in == KRelation)
                data.m_relationTags[k] = v;
        }
    }

    static void End(void* self, const char* name)
    {
        auto& data = *static_cast<COsmRoadData*>(self);
        const std::string_view element(name);
        if (element == "node" && data.m_in == KNode)
            data.nodes[data.m_nodeId] = data.m_node;
        else if (element == "way" && data.m_in == KWay)
        {
            const auto route = data.m_way.tags.find("route");
            if ((data.m_way.tags.count("highway") || (route != data.m_way.tags.end() && route->second == "ferry")) &&
                data.m_way.nodes.size() >= 2)
                data.ways.push_back(std::move(data.m_way));
        }
        else if (element == "relation" && data.m_in == KRelation)
            data.EndRelation();
        else
            return;
        data.m_in = KNone;
    }

    void EndRelation()
    {
        const auto type = m_relationTags.find("type");
        const auto value = m_relationTags.find("restriction");
        if (type == m_relationTags.end() || type->second != "restriction" || value == m_relationTags.end())
            return;
        TRestriction r;
        if (value->second.rfind("only_", 0) == 0)
            r.only = true;
        else if (value->second.rfind("no_", 0) != 0)
            return;
        int vias = 0, tos = 0;
        std::vector<int64_t> froms;
        for (const TMember& m : m_members)
        {
            if (m.role == "from" && m.type == "way")
                froms.push_back(m.ref);
            else if (m.role == "to" && m.type == "way")
                r.to = m.ref, tos++;
            else if (m.role == "via")
            {
                vias++;
                if (m.type == "node")
                    r.via = m.ref;
            }
        }
        // Restrictions through a way, or with several to ways, are left out. Several from ways
        // (a mapper's chain of ways leading to the node) each bind where they reach the node.
        if (froms.empty() || tos != 1 || vias != 1 || r.via == 0)
            return;
        for (const int64_t from : froms)
        {
            r.from = from;
            restrictions.push_back(r);
        }
    }

    enum
    {
        KNone,
        KNode,
        KWay,
        KRelation
    } m_in = KNone;
    int64_t m_nodeId = 0;
    TNode m_node;
    TWay m_way;
    struct TMember
    {
        std::string type, role;
        int64_t ref;
    };
    std::map<std::string, std::string> m_relationTags;
    std::vector<TMember> m_members;
};

/*
The road network of the OpenStreetMap data for one route profile: vertices at the ways'
nodes, edges along the ways between junctions (nodes of two or more ways, or of one way
twice, and the ways' ends), each with route flags for travel from its first vertex to its
last, its length on the ground and its headings.
*/
class CReferenceRoadNetwork
{
public:
    struct TVertex
    {
        double lon = 0, lat = 0;
        // Spherical Mercator metres, in which headings are measured as a map would.
        double x = 0, y = 0;
        bool traffic_signals = false;
        bool junction = false;
        std::vector<uint32_t> edges;
    };
    struct TEdge
    {
        uint32_t from = 0, to = 0;
        std::vector<uint32_t> points;
        // Position in COsmRoadData::ways.
        uint32_t way = 0;
        double metres = 0;
        // Route flags for travel from `from` to `to`: road type, one-way bits, access bits
        // of the travellers the way is closed to, maximum speed.
        uint32_t flags = 0;
        // Radians: the direction leaving `from`, and arriving at `to`.
        double start_heading = 0, end_heading = 0;
    };

    CReferenceRoadNetwork(const COsmRoadData& osm, const TRouteProfile& profile) : m_osm(osm), m_profileValue(profile)
    {
        m_profile.Compile(profile, nullptr, false, nullptr);
        m_walker = (profile.vehicle.access_flags & KVehiclePedestrian) != 0;
        Build();
    }

    const std::vector<TVertex>& Vertices() const { return m_vertices; }
    const std::vector<TEdge>& Edges() const { return m_edges; }
    const TCompiledProfile& Profile() const { return m_profile; }
    const TRouteProfile& RouteProfile() const { return m_profileValue; }
    const COsmRoadData& Osm() const { return m_osm; }
    int64_t WayId(uint32_t edge) const { return m_osm.ways[m_edges[edge].way].id; }

    // The route flags of travel along an edge forwards or backwards, with the wrong-way bit
    // when that goes against a one-way rule.
    uint32_t DirectedFlags(uint32_t edge, bool forward) const
    {
        uint32_t flags = m_edges[edge].flags;
        const uint32_t oneWay = flags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
        if (!forward && (oneWay == KRouteFlagOneWayForward || oneWay == KRouteFlagOneWayBackward))
            flags ^= KRouteFlagOneWayForward | KRouteFlagOneWayBackward;
        if ((flags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward)) == KRouteFlagOneWayBackward)
            flags |= KRouteFlagWrongWay;
        return flags;
    }

    // The cost of a metre of an edge travelled one way under the profile (cost units, not
    // rounded to whole metres); infinity where it may not be travelled (restricted pieces only
    // with allowRestricted).
    double Price(uint32_t edge, bool forward, bool allowRestricted) const
    {
        constexpr uint32_t metres = 100000;
        const uint32_t c = m_profile.ArcCost(-1, DirectedFlags(edge, forward), metres, allowRestricted, true);
        return c == KImpassable ? KNoPrice : double(c) / metres;
    }
    static constexpr double KNoPrice = std::numeric_limits<double>::infinity();
    // Whether the profile may use the edge that way without restriction.
    bool Open(uint32_t edge, bool forward) const { return Price(edge, forward, false) != KNoPrice; }
    bool OpenEitherWay(uint32_t edge) const { return Open(edge, true) || Open(edge, false); }
    // Whether the profile may use the edge at least one way, restricted or not.
    bool Usable(uint32_t edge) const
    {
        return Price(edge, true, true) != KNoPrice || Price(edge, false, true) != KNoPrice;
    }

    // Seconds to drive `metres` of an edge at the profile's speed on it (its maximum speed
    // where lower); 0 for a road type without speed.
    double Seconds(uint32_t edge, double metres) const
    {
        const uint32_t flags = m_edges[edge].flags;
        double speed = m_profile.Entry(flags).speed;
        const uint32_t limit = (flags & KRouteFlagMaxSpeedMask) >> KRouteFlagMaxSpeedShift;
        if (limit != 0 && limit < speed)
            speed = limit;
        return speed > 0 ? metres / (speed / 3.6) : 0;
    }

    /*
    The turn at vertex `node` arriving along edge `in` (forwards when inForward) and leaving
    along `out`: its cost by the junction rule, or by the compact search's form of it, and
    whether a turn restriction bans it for the profile's vehicle.
    */
    struct TTurn
    {
        uint32_t cost = 0;
        uint32_t compact_cost = 0;
        bool banned = false;
    };
    TTurn Turn(uint32_t node, uint32_t in, bool inForward, uint32_t out, bool outForward) const
    {
        TTurn turn;
        const TVertex& v = m_vertices[node];
        std::vector<TJunctionWay> ways;
        size_t inWay = SIZE_MAX, outWay = SIZE_MAX;
        for (uint32_t e : v.edges)
        {
            const TEdge& edge = m_edges[e];
            // A loop meets the vertex at both ends.
            for (int end = 0; end < 2; end++)
            {
                const bool leavesForward = end == 0;
                if ((leavesForward ? edge.from : edge.to) != node)
                    continue;
                TJunctionWay way;
                way.direction = leavesForward ? edge.start_heading : Reversed(edge.end_heading);
                way.flags = DirectedFlags(e, leavesForward);
                if (e == in && leavesForward == !inForward && inWay == SIZE_MAX)
                    inWay = ways.size();
                if (e == out && leavesForward == outForward && outWay == SIZE_MAX)
                    outWay = ways.size();
                ways.push_back(way);
            }
        }
        if (inWay == SIZE_MAX || outWay == SIZE_MAX)
            return turn;
        TJunction junction;
        junction.Build(ways, inWay, outWay, m_profile, nullptr, v.traffic_signals);
        turn.cost = junction.turn_cost;
        turn.compact_cost = TurnCostOnly(junction.TurnFlags(), m_profile);
        turn.banned = !m_walker && Banned(node, in, out);
        return turn;
    }

    static double Reversed(double heading) { return heading > 0 ? heading - M_PI : heading + M_PI; }

    // Metres on the ground between two positions (degrees).
    static double Metres(double lon1, double lat1, double lon2, double lat2)
    {
        constexpr double r = 6371008.8, d = M_PI / 180;
        const double a = std::sin((lat2 - lat1) * d / 2), b = std::sin((lon2 - lon1) * d / 2);
        const double h = a * a + std::cos(lat1 * d) * std::cos(lat2 * d) * b * b;
        return 2 * r * std::asin(std::min(1.0, std::sqrt(h)));
    }

private:
    // The road type (profile index) of a highway value and its layer: -1 for none.
    static int32_t RoadType(const std::string& highway, bool& pathLayer)
    {
        static const std::map<std::string, int32_t> road{
            {"motorway", KRouteMotorway},         {"motorway_link", KRouteMotorwayLink},
            {"trunk", KRouteTrunk},               {"trunk_link", KRouteTrunkLink},
            {"primary", KRoutePrimary},           {"primary_link", KRoutePrimaryLink},
            {"secondary", KRouteSecondary},       {"secondary_link", KRouteSecondaryLink},
            {"tertiary", KRouteTertiary},         {"tertiary_link", KRouteTertiary},
            {"unclassified", KRouteUnclassified}, {"road", KRouteUnclassified},
            {"living_street", KRouteUnclassified}, {"mini_roundabout", KRouteUnclassified},
            {"turning_circle", KRouteUnclassified}, {"residential", KRouteResidential},
            {"track", KRouteTrack},               {"service", KRouteServiceRoad},
            {"pedestrian", KRoutePedestrianRoad}, {"path", KRouteTrack}};
        static const std::map<std::string, int32_t> path{{"footway", KRouteFootway},
                                                         {"cycleway", KRouteCycleway},
                                                         {"bridleway", KRouteBridleway},
                                                         {"steps", KRouteSteps}};
        pathLayer = false;
        if (const auto found = road.find(highway); found != road.end())
            return found->second;
        if (const auto found = path.find(highway); found != path.end())
        {
            pathLayer = true;
            return found->second;
        }
        return -1;
    }

    // km/h of a maxspeed value, 0 for none or one not understood.
    static uint32_t MaxSpeed(const std::string& value)
    {
        static const std::map<std::string, double> named{
            {"AT:urban", 50}, {"AT:rural", 100}, {"AT:motorway", 130}, {"DE:urban", 50}, {"DE:rural", 100},
            {"FR:urban", 50}, {"FR:rural", 90},  {"IT:urban", 50},     {"IT:rural", 90}, {"IT:motorway", 130},
            {"RU:urban", 60}, {"RU:rural", 90}};
        double kph = 0;
        if (const auto found = named.find(value); found != named.end())
            kph = found->second;
        else
        {
            char* end = nullptr;
            kph = std::strtod(value.c_str(), &end);
            if (end == value.c_str())
                return 0;
            std::string unit(end);
            unit.erase(0, unit.find_first_not_of(' '));
            if (unit == "mph")
                kph *= 1.609344;
            else if (unit == "knots")
                kph *= 1.852;
            else if (!unit.empty() && unit != "km/h" && unit != "kph")
                return 0;
        }
        return kph > 0 && kph <= 255 ? uint32_t(std::lround(kph)) : 0;
    }

    // Whether the way is closed to the profile's traveller by its tags. Footways, cycleways,
    // bridleways and steps go to the map's path layer, whose roads carry no access keys:
    // motor vehicles may never use them, everyone else always. A pedestrian road is closed to
    // motor vehicles by its road type, which no access key opens. A path is a track whose
    // access keys first close it to motor vehicles, so that later keys may open it again.
    bool Closed(const COsmRoadData::TWay& way, const std::string& highway) const
    {
        const bool pathLayer =
            highway == "footway" || highway == "cycleway" || highway == "bridleway" || highway == "steps";
        if (pathLayer || (!m_walker && highway == "pedestrian"))
            return !m_walker;
        bool closed;
        std::vector<const char*> keys;
        if (m_walker)
        {
            closed = highway == "motorway" || highway == "motorway_link";
            keys = {"access", "foot"};
        }
        else
        {
            closed = highway == "path";
            keys = {"access", "vehicle", "motor_vehicle", "motorcar"};
        }
        for (const char* key : keys)
        {
            const std::string v = way.Tag(key);
            if (v == "yes" || v == "permissive" || v == "designated")
                closed = false;
            else if (v == "no" || v == "private")
                closed = true;
        }
        return closed;
    }

    uint32_t WayFlags(const COsmRoadData::TWay& way, bool& road) const
    {
        const std::string highway = way.Tag("highway");
        if (highway.empty())
        {
            // A ferry: for vehicles unless motor vehicles are refused.
            road = way.Tag("route") == "ferry";
            const bool passenger = way.Tag("motor_vehicle") == "no";
            uint32_t flags = uint32_t(passenger ? KRoutePassengerFerry : KRouteVehicularFerry);
            if (passenger && !m_walker)
                flags |= m_profile.vehicle.access_flags & KVehicleTypeMask;
            return flags;
        }
        bool pathLayer = false;
        int32_t type = RoadType(highway, pathLayer);
        road = type >= 0 && way.Tag("area") != "yes";
        if (!road)
            return 0;
        static const std::set<std::string> unpaved{"unpaved", "gravel", "ground", "dirt", "grass"};
        if (!pathLayer && type >= KRouteResidential && unpaved.count(way.Tag("surface")))
            type = KRouteUnpavedRoad;
        uint32_t flags = uint32_t(type);
        uint32_t oneWay = 0;
        if (highway == "motorway" || highway == "motorway_link" || way.Tag("junction") == "roundabout")
            oneWay = KRouteFlagOneWayForward;
        const std::string o = way.Tag("oneway");
        if (o == "yes" || o == "true" || o == "1")
            oneWay = KRouteFlagOneWayForward;
        else if (o == "-1")
            oneWay = KRouteFlagOneWayBackward;
        else if (o == "no" || o == "false" || o == "0")
            oneWay = 0;
        flags |= oneWay;
        if (Closed(way, highway))
            flags |= m_profile.vehicle.access_flags & KVehicleTypeMask;
        flags |= MaxSpeed(way.Tag("maxspeed")) << KRouteFlagMaxSpeedShift;
        return flags;
    }

    void Build()
    {
        std::unordered_map<int64_t, uint32_t> index;
        std::vector<uint32_t> uses;
        std::vector<uint32_t> wayFlags(m_osm.ways.size());
        std::vector<bool> isRoad(m_osm.ways.size());
        for (size_t w = 0; w < m_osm.ways.size(); w++)
        {
            bool road = false;
            wayFlags[w] = WayFlags(m_osm.ways[w], road);
            isRoad[w] = road;
            if (!road)
                continue;
            const auto& refs = m_osm.ways[w].nodes;
            for (size_t i = 0; i < refs.size(); i++)
            {
                const auto node = m_osm.nodes.find(refs[i]);
                if (node == m_osm.nodes.end())
                    continue;
                auto [at, added] = index.try_emplace(refs[i], uint32_t(m_vertices.size()));
                if (added)
                {
                    TVertex v;
                    v.lon = node->second.lon;
                    v.lat = node->second.lat;
                    constexpr double r = 6378137, d = M_PI / 180;
                    v.x = r * v.lon * d;
                    v.y = r * std::log(std::tan(M_PI / 4 + v.lat * d / 2));
                    v.traffic_signals = node->second.traffic_signals;
                    m_vertices.push_back(v);
                    uses.push_back(0);
                }
                uses[at->second]++;
                if (i == 0 || i + 1 == refs.size())
                    m_vertices[at->second].junction = true;
            }
        }
        for (size_t v = 0; v < m_vertices.size(); v++)
            if (uses[v] >= 2)
                m_vertices[v].junction = true;
        for (size_t w = 0; w < m_osm.ways.size(); w++)
        {
            if (!isRoad[w])
                continue;
            std::vector<uint32_t> points;
            for (int64_t ref : m_osm.ways[w].nodes)
                if (const auto found = index.find(ref); found != index.end())
                    points.push_back(found->second);
            TEdge edge;
            for (size_t i = 0; i < points.size(); i++)
            {
                if (!edge.points.empty() && edge.points.back() == points[i])
                    continue;
                edge.points.push_back(points[i]);
                if (edge.points.size() >= 2 && (m_vertices[points[i]].junction || i + 1 == points.size()))
                {
                    edge.way = uint32_t(w);
                    edge.flags = wayFlags[w];
                    AddEdge(edge);
                    edge.points = {points[i]};
                }
            }
        }
        // A restriction holds only where its from and to ways are roads of the data that pass
        // through its via node: an extract may cut the others off.
        std::unordered_map<int64_t, const COsmRoadData::TWay*> roads;
        for (size_t w = 0; w < m_osm.ways.size(); w++)
            if (isRoad[w])
                roads[m_osm.ways[w].id] = &m_osm.ways[w];
        const auto through = [&](int64_t way, int64_t node)
        {
            const auto found = roads.find(way);
            return found != roads.end() &&
                   std::find(found->second->nodes.begin(), found->second->nodes.end(), node) !=
                       found->second->nodes.end();
        };
        for (const COsmRoadData::TRestriction& r : m_osm.restrictions)
            if (const auto via = index.find(r.via);
                via != index.end() && through(r.from, r.via) && through(r.to, r.via))
                m_restrictions[via->second].push_back(r);
    }

    void AddEdge(TEdge& edge)
    {
        edge.from = edge.points.front();
        edge.to = edge.points.back();
        edge.metres = 0;
        for (size_t i = 1; i < edge.points.size(); i++)
        {
            const TVertex &a = m_vertices[edge.points[i - 1]], &b = m_vertices[edge.points[i]];
            edge.metres += Metres(a.lon, a.lat, b.lon, b.lat);
        }
        // Headings over 10 Mercator metres from each end, as the road graph measures them.
        const auto direction = [&](uint32_t p, uint32_t q)
        {
            const double dx = m_vertices[q].x - m_vertices[p].x, dy = m_vertices[q].y - m_vertices[p].y;
            return dx == 0 && dy == 0 ? 0.0 : std::atan2(dy, dx);
        };
        const auto squared = [&](uint32_t p, uint32_t q)
        { return std::pow(m_vertices[q].x - m_vertices[p].x, 2) + std::pow(m_vertices[q].y - m_vertices[p].y, 2); };
        const auto& pts = edge.points;
        const size_t n = pts.size();
        size_t k = 1;
        while (k + 1 < n && squared(pts[0], pts[k]) < 100)
            k++;
        edge.start_heading = direction(pts[0], pts[k]);
        size_t j = n - 2;
        while (j > 0 && squared(pts[n - 1], pts[j]) < 100)
            j--;
        edge.end_heading = direction(pts[j], pts[n - 1]);
        const uint32_t e = uint32_t(m_edges.size());
        m_vertices[edge.from].edges.push_back(e);
        if (edge.to != edge.from)
            m_vertices[edge.to].edges.push_back(e);
        m_edges.push_back(edge);
    }

    // Whether a turn restriction at the vertex bans going from edge in onto edge out.
    bool Banned(uint32_t node, uint32_t in, uint32_t out) const
    {
        const auto found = m_restrictions.find(node);
        if (found == m_restrictions.end())
            return false;
        const int64_t from = WayId(in), to = WayId(out);
        bool anyOnly = false, allowed = false;
        for (const COsmRoadData::TRestriction& r : found->second)
        {
            if (r.from != from)
                continue;
            if (!r.only && r.to == to)
                return true;
            if (r.only)
            {
                anyOnly = true;
                allowed |= r.to == to;
            }
        }
        return anyOnly && !allowed;
    }

    const COsmRoadData& m_osm;
    TRouteProfile m_profileValue;
    TCompiledProfile m_profile;
    bool m_walker = false;
    std::vector<TVertex> m_vertices;
    std::vector<TEdge> m_edges;
    std::unordered_map<uint32_t, std::vector<COsmRoadData::TRestriction>> m_restrictions;
};

} // namespace Galdrimon::Test
