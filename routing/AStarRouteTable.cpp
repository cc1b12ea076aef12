#include "routing/AStarRouteTable.h"

#include "base/Logger.h"
#include "base/MemoryStream.h"
#include "base/OutputStream.h"
#include "base/Result.h"
#include "base/Tokenizer.h"
#include "geometry/Path.h"
#include "mapdata/MapDataBase.h"
#include "routing/RoadGraph.h"
#include "routing/RouteFlags.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace Galdrimon
{

std::vector<CString> SplitRouteLayerNames(const MString& text)
{
    TTextTokenizer tokenizer(text, u", ", nullptr, true);
    std::vector<CString> names;
    for (TText name = tokenizer.Next(); name.Length() || tokenizer.LastTokenQuoted(); name = tokenizer.Next())
        if (name.Length())
            names.emplace_back(name);
    return names;
}

namespace
{

// The road graph of the route table over the map's roads; throws 6 when it has no arcs.
std::unique_ptr<CRoadGraph> BuildAStarGraph(CMapDataBase& database, const std::vector<CString>& routeLayers,
                                            Router::TStandardFilter& filter)
{
    filter.layers = routeLayers;
    auto graph = std::make_unique<CRoadGraph>(std::vector<CMapDataBase*>{&database}, false, &filter, true, nullptr,
                                              nullptr);
    if (graph->Arcs().empty())
        throw TResult(KErrorNotFound);
    Logger.Info("road graph: %zu nodes, %zu arcs, %zu extended road types%s", graph->Nodes().size(),
                graph->Arcs().size(), graph->ExtendedRoadTypes() ? graph->ExtendedRoadTypes()->size() : size_t(0),
                graph->HasHeights() ? ", with gradients" : "");
    return graph;
}

} // namespace

uint64_t WriteAStarRouteTable(CMapDataBase& database, const std::vector<CString>& routeLayers,
                              const std::string& fileName)
{
    Router::TStandardFilter filter;
    const std::unique_ptr<CRoadGraph> graph = BuildAStarGraph(database, routeLayers, filter);
    uint64_t tailPosition = 0;
    try
    {
        CFileOutputStream file(fileName);
        graph->Write(file, tailPosition);
        Logger.Info("route table (a-star): %lld bytes", static_cast<long long>(file.Position()));
        file.Close();
    }
    catch (const TResult&)
    {
        throw TResult(KErrorIo);
    }
    return tailPosition;
}

uint64_t WriteAStarRouteTable(CMapDataBase& database, const std::vector<CString>& routeLayers,
                              std::vector<uint8_t>& table)
{
    Router::TStandardFilter filter;
    const std::unique_ptr<CRoadGraph> graph = BuildAStarGraph(database, routeLayers, filter);
    CMemoryOutputStream stream;
    // Room for the table but its restriction lists (an arc record takes at most 52 bytes, a
    // node 10 and an arc's type 5), so that the vector is rarely moved as it grows; pages
    // never written are never touched.
    stream.Data().reserve(graph->Nodes().size() * 10 + graph->Arcs().size() * 57 + 65536);
    uint64_t tailPosition = 0;
    graph->Write(stream, tailPosition);
    table = std::move(stream.Data());
    Logger.Info("route table (a-star): %lld bytes", static_cast<long long>(table.size()));
    return tailPosition;
}

uint64_t WriteAStarRouteTable(CMapDataBase& database, const std::vector<CString>& routeLayers,
                              MOutputStream& destination, uint64_t& size)
{
    Router::TStandardFilter filter;
    const std::unique_ptr<CRoadGraph> graph = BuildAStarGraph(database, routeLayers, filter);
    // Counts the bytes on their way.
    class TCounted final : public MOutputStream
    {
    public:
        explicit TCounted(MOutputStream& to) : m_to(to) {}
        using MOutputStream::Write;
        void Write(const void* data, size_t length) override
        {
            m_to.Write(data, length);
            m_count += length;
        }
        uint64_t m_count = 0;

    private:
        MOutputStream& m_to;
    } counted(destination);
    uint64_t tailPosition = 0;
    graph->Write(counted, tailPosition);
    size = counted.m_count;
    Logger.Info("route table (a-star): %lld bytes", static_cast<long long>(size));
    return tailPosition;
}

double GreatCirclePathLength(const CMapDataBase& database, const MPath& path)
{
    if (path.ContourCount() == 0)
        return 0;
    const TContour contour = path.ContourAt(0);
    if (contour.PointCount() < 2)
        return 0;
    constexpr double KRadians = std::numbers::pi / 180;
    double length = 0;
    TPointFP previous = database.MapPointToDegrees(contour.XY(0));
    for (size_t i = 1; i < contour.PointCount(); i++)
    {
        const TPointFP next = database.MapPointToDegrees(contour.XY(i));
        const double phi1 = previous.y * KRadians;
        const double phi2 = next.y * KRadians;
        const double cosine = std::cos(phi1) * std::cos(phi2) * std::cos((next.x - previous.x) * KRadians) +
                              std::sin(phi1) * std::sin(phi2);
        if (cosine < 1)
            length += 6378137 * std::acos(std::max(cosine, -1.0));
        previous = next;
    }
    return length;
}

} // namespace Galdrimon
