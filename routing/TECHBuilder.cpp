#include "routing/TECHBuilder.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapMetaData.h"
#include "routing/RoutingMap.h"
#include "routing/CompiledProfile.h"
#include "routing/DataBasesRoutingMap.h"
#include "routing/ExtendedRoadType.h"
#include "routing/TileCode.h"
#include "routing/TurnExpandedRouter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

namespace Galdrimon
{

namespace
{

constexpr uint32_t KNoCost = 0xFFFFFFFF;

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint32_t AddCost(uint32_t a, uint32_t b)
{
    const uint64_t sum = uint64_t(a) + b;
    return sum >= KNoCost ? KNoCost : uint32_t(sum);
}

} // namespace

TTECHArc::TTECHArc(TTECHNode* aFrom, TTECHNode* aTo, uint32_t turnCost, int32_t turnTime) :
    from(aFrom),
    to(aTo),
    cost(AddCost(turnCost, aTo->cost)),
    time(int32_t(uint32_t(turnTime) + uint32_t(aTo->time))),
    length(aTo->length)
{
    from->out_arcs.push_back(this);
    to->in_arcs.push_back(this);
}

TTECHArc::TTECHArc(TTECHArc* aFirst, TTECHArc* aSecond) :
    from(aFirst->from),
    to(aSecond->to),
    cost(AddCost(aFirst->cost, aSecond->cost)),
    time(int32_t(uint32_t(aFirst->time) + uint32_t(aSecond->time))),
    length(int32_t(uint32_t(aFirst->length) + uint32_t(aSecond->length))),
    flags(KShortcut),
    first(aFirst),
    second(aSecond)
{
}

CTECHRoadMapObject::CTECHRoadMapObject(TLayerName layer, CTurnExpandedRouter& router, const CRoadNode& node,
                                       int32_t dataVersion) :
    COnCurveMapObject(std::move(layer), KMapObjectLine, nullptr, 0, ~uint64_t(0))
{
    std::unique_ptr<CMapObject> source =
        node.map_database ? node.map_database->LoadObject(node.object_id) : nullptr;
    if (!source)
        throw TResult(KErrorCorrupt);
    const auto& types = *router.ExtendedRoadTypes();
    const uint32_t flags = node.road_type_index < types.size() ? types[node.road_type_index].flags : 0;
    SetIntegerAttribute(dataVersion >= 3 ? flags : source->IntegerAttribute());
    if (source->ContourCount() != 1)
        throw TResult(KErrorCorrupt);
    const uint32_t gradient = (flags >> 5) & 7;
    if (dataVersion < 3 && gradient != 0)
    {
        const char digit[2] = {char('0' + gradient), 0};
        m_attributes.SetAttribute("_g", digit);
    }
    const TContour contour = source->ContourAt(0);
    if (!(node.first_position >= 0) || !(node.last_position >= 0))
        throw TResult(KErrorCorrupt);
    const size_t first = size_t(node.first_position);
    const size_t last = size_t(node.last_position);
    if (last >= contour.PointCount() || last <= first)
        throw TResult(KErrorCorrupt);
    COnCurveContour& points = AppendContour();
    for (size_t i = first; i <= last; i++)
        points.AppendPoint(contour.PointAt(i));
}

CString TECHLayerName(size_t profileIndex)
{
    return CString(profileIndex == 0 ? std::string("_route") : "_route" + std::to_string(profileIndex));
}

void LogRoutingKitMessage(const std::string& message)
{
    // The library's lines already begin with its name.
    if (message.rfind("routingkit: ", 0) == 0)
        Logger.Info("%s", message.c_str());
    else
        Logger.Info("routingkit: %s", message.c_str());
}

CTECHBuilder::CTECHBuilder(bool hubLabels) :
    m_layerName(std::make_shared<CString>(TECHLayerName(0))),
    m_hubLabelsWanted(hubLabels)
{
}

CTECHBuilder::CTECHBuilder(int32_t tileSize, const std::vector<CMapDataBase*>& databases,
                           const std::vector<CString>& routeLayers, const TRouteProfile& profile, size_t profileIndex,
                           int32_t formatVersion, bool hubLabels, size_t threads) :
    m_databases(databases),
    m_profile(profile),
    m_layerName(std::make_shared<CString>(TECHLayerName(profileIndex))),
    m_formatVersion(formatVersion),
    m_hubLabelsWanted(hubLabels),
    m_threadCount(threads)
{
    const auto start = std::chrono::steady_clock::now();
    try
    {
        if (m_databases.empty() || !m_databases.front())
            throw TResult(KErrorGeneral);
        m_mainDataBase = m_databases.front();
        const std::unique_ptr<TMapMetaData> meta = m_mainDataBase->MetaData();
        if (!(meta && meta->drivingSideKnown))
            m_profile.cross_traffic_turn_time = m_profile.turn_time;
        TCompiledProfile compiled;
        compiled.Compile(m_profile, nullptr, m_mainDataBase->HasTerrainHeightLayer(), nullptr);

        Router::TDataBasesRoutingMap map(m_databases);
        CTurnExpandedRouter router(map, m_databases, routeLayers, &compiled, false,
                                   [](int32_t level, int32_t code, const std::string& message) {
                                       Logger.Log(level, TResult(code), "%s", message.c_str());
                                   });
        if (const TResult result = router.SetProfile(m_profile, true); result.Code() != 0)
            throw result;
        const std::vector<CRoadNode>& roadNodes = router.Nodes();
        const size_t count = router.StoredNodeCount();
        if (count == 0)
            throw TResult(KErrorNotFound);
        m_nodes.reserve(count);
        const TLayerName layer = m_layerName;
        const int32_t dataVersion = m_hubLabelsWanted ? 3 : 2;

        // One node per passable direction, one road object per arc with a passable direction.
        std::vector<TTECHNode*> byRoadNode(count, nullptr);
        for (size_t i = 0; i < count && roadNodes[i].object_id != 0; i++)
        {
            const CRoadNode& roadNode = roadNodes[i];
            bool restricted = false;
            const uint32_t cost = router.NodeCostAndRestricted(uint32_t(i), restricted);
            const int32_t time = router.NodeTime(uint32_t(i));
            if ((i & 1) == 0)
                m_roadObjects.push_back(
                    std::make_unique<CTECHRoadMapObject>(layer, router, roadNode, dataVersion));
            CTECHRoadMapObject* object = m_roadObjects.back().get();
            if (cost == KNoCost)
            {
                m_nodes.push_back(nullptr);
                if ((i & 1) && object && !object->forward_node)
                    m_roadObjects.back().reset();
                continue;
            }
            TTECHNode* node = NewNode(cost, time, int32_t(roadNode.length),
                                      uint8_t((restricted ? TTECHNode::KRestricted : 0) |
                                              ((i & 1) ? TTECHNode::KReverse : 0)));
            m_nodes.back() = node;
            // A piece belongs to the square that holds it: that of the middle of its bounds. A
            // piece of a road cut at a line of the grid has an end on the line, which belongs to
            // the square east or north of it, and a piece may leave the line and come back to
            // it: the square of where a node starts (and the lower code of the two ends) put a
            // piece west or south of a line into the square beyond it, whose road layer does not
            // reach the piece, and a point on it found no road.
            if (tileSize > 0)
            {
                TPoint middle;
                if (PieceMiddle(object, middle))
                {
                    const TPointFP degrees = m_mainDataBase->MapPointToDegrees(middle);
                    node->tile_code = TileCode(degrees.x, degrees.y, tileSize);
                }
                else
                    node->tile_code = TileCode(roadNode.longitude, roadNode.latitude, tileSize);
            }
            node->road_object = object;
            byRoadNode[i] = node;
            if (i & 1)
            {
                object->backward_node = node;
                // Both directions of a piece stay in one tile.
                if (TTECHNode* other = object->forward_node)
                    other->tile_code = node->tile_code = std::min(other->tile_code, node->tile_code);
            }
            else
                object->forward_node = node;
        }

        // One arc per allowed turn between kept nodes.
        for (size_t i = 0; i < count; i++)
        {
            TTECHNode* from = byRoadNode[i];
            if (!from)
                continue;
            const TRoadNodeArcs& turns = roadNodes[i].turns;
            for (size_t k = 0; k < turns.Size(); k++)
            {
                const uint32_t t = turns[k];
                const uint32_t target = router.Turns()[t].to;
                TTECHNode* to = target < count ? byRoadNode[target] : nullptr;
                if (!to)
                    continue;
                const uint32_t turnCost = router.TurnCost(t);
                if (turnCost == KNoCost)
                    continue;
                NewArc(from, to, turnCost, int32_t(router.Turns()[t].time));
            }
        }
    }
    catch (...)
    {
        FreeNodes();
        throw;
    }
    std::erase(m_nodes, nullptr);
    std::erase_if(m_roadObjects, [](const std::unique_ptr<CTECHRoadMapObject>& o) { return !o; });
    m_phaseSeconds.emplace_back("graph", SecondsSince(start));
    try
    {
        Finish();
    }
    catch (...)
    {
        FreeNodes();
        throw;
    }
}

CTECHBuilder::~CTECHBuilder()
{
    FreeNodes();
}

void CTECHBuilder::FreeNodes() noexcept
{
    // The arena frees the memory; the arc lists of the nodes are freed here.
    for (TTECHNode* node : m_nodes)
        if (node)
            node->~TTECHNode();
    m_nodes.clear();
    m_arcs.clear();
    m_shortcuts.clear();
    m_roadObjects.clear();
    m_arena.Clear();
}

TTECHNode* CTECHBuilder::NewNode(uint32_t cost, int32_t time, int32_t length, uint8_t flags)
{
    TTECHNode* node = m_arena.New<TTECHNode>();
    node->cost = cost;
    node->time = time;
    node->length = length;
    node->flags = flags;
    m_nodes.push_back(node);
    return node;
}

TTECHArc* CTECHBuilder::NewArc(TTECHNode* from, TTECHNode* to, uint32_t turnCost, int32_t turnTime)
{
    TTECHArc* arc = m_arena.New<TTECHArc>(from, to, turnCost, turnTime);
    m_arcs.push_back(arc);
    return arc;
}

void CTECHBuilder::Finish()
{
    // The hierarchy stored for routes keeps restricted nodes out, with or without labels: a
    // route opens them only near its ends, and never passes one inside a shortcut.
    bool anyRestricted = false;
    for (TTECHNode* node : m_nodes)
        if (node->flags & TTECHNode::KRestricted)
        {
            anyRestricted = true;
            node->flags |= TTECHNode::KExcluded;
            for (TTECHArc* arc : node->out_arcs)
                arc->flags |= TTECHArc::KExcluded;
            for (TTECHArc* arc : node->in_arcs)
                arc->flags |= TTECHArc::KExcluded;
        }
    const auto start = std::chrono::steady_clock::now();
    PruneAndReverse(Contract());
    m_phaseSeconds.emplace_back("contraction", SecondsSince(start));
    if (!m_hubLabelsWanted)
        return;
    // Without restricted nodes the labels' hierarchy is this one.
    if (!anyRestricted)
    {
        CreateHubLabels();
        return;
    }
    // Hub labels serve time and distance matrices with the roads closed to the vehicle open
    // (a private road, say): they are made over a hierarchy of their own, made after this one
    // so that this one is the hierarchy of a table without labels.
    const size_t n = m_nodes.size();
    for (size_t i = 0; i < n; i++)
        m_nodes[i]->index = uint32_t(i);
    m_hubLabels = LabelsWithRestrictedNodes();
    m_labelPositions.assign(n, 1);
}

std::vector<std::pair<THubLabel, THubLabel>> CTECHBuilder::LabelsWithRestrictedNodes()
{
    // A copy of the graph's nodes and turns, nothing excluded, contracted and labelled on its
    // own. The node list's positions are the nodes' indices.
    CTECHBuilder copy(true);
    copy.m_threadCount = m_threadCount;
    std::vector<TTECHNode*> copies(m_nodes.size());
    std::unordered_map<const TTECHNode*, uint32_t> origin;
    for (size_t i = 0; i < m_nodes.size(); i++)
    {
        const TTECHNode& node = *m_nodes[i];
        copies[i] = copy.NewNode(node.cost, node.time, node.length,
                                 uint8_t(node.flags & ~(TTECHNode::KExcluded | TTECHNode::KLoop)));
        origin[copies[i]] = uint32_t(i);
    }
    for (const TTECHArc* arc : m_arcs)
    {
        TTECHArc* made = copy.NewArc(copies[arc->from->index], copies[arc->to->index], 0, 0);
        made->cost = arc->cost;
        made->time = arc->time;
        made->length = arc->length;
    }
    const auto start = std::chrono::steady_clock::now();
    copy.PruneAndReverse(copy.Contract());
    m_phaseSeconds.emplace_back("label contraction", SecondsSince(start));
    copy.CreateHubLabels();
    for (const auto& phase : copy.PhaseSeconds())
        m_phaseSeconds.push_back(phase);
    // The copy's labels name its nodes by their positions in its own order.
    std::vector<uint32_t> toOrigin(copy.Nodes().size());
    for (size_t k = 0; k < copy.Nodes().size(); k++)
        toOrigin[k] = origin.at(copy.Nodes()[k]);
    std::vector<std::pair<THubLabel, THubLabel>> labels(m_nodes.size());
    for (size_t k = 0; k < copy.m_hubLabels.size(); k++)
    {
        auto& [forward, backward] = copy.m_hubLabels[k];
        for (THubLabel* label : {&forward, &backward})
        {
            for (THubLabelEntry& entry : *label)
                entry.hub = toOrigin[entry.hub];
            std::sort(label->begin(), label->end(),
                      [](const THubLabelEntry& a, const THubLabelEntry& b) { return a.hub < b.hub; });
        }
        labels[toOrigin[k]] = std::move(copy.m_hubLabels[k]);
    }
    return labels;
}

std::unique_ptr<CTECHBuilderList> BuildTECHGraphs(int32_t tileSize, const std::vector<CMapDataBase*>& databases,
                                                  const std::vector<CString>& routeLayers,
                                                  const std::vector<TRouteProfile>& profiles, int32_t formatVersion,
                                                  bool hubLabels, size_t threads)
{
    auto list = std::make_unique<CTECHBuilderList>();
    list->hub_labels = hubLabels;
    for (size_t i = 0; i < profiles.size(); i++)
        list->builders.push_back(std::make_unique<CTECHBuilder>(tileSize, databases, routeLayers, profiles[i], i,
                                                                formatVersion, hubLabels, threads));
    return list;
}

} // namespace Galdrimon
