/*
 * Builds a road graph from a map database and serializes it as a route table. Each
 * WriteAStarRouteTable overload constructs a CAStarRouteTable, logs its graph and then writes it;
 * they differ in where the bytes go. The constructor throws when the graph has no arcs, so by then
 * no file is opened and no output replaced. The graph's own Write supplies the tail position,
 * while a counting stream around the destination supplies the size.
 */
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

namespace Galdrimon
{

std::vector<CString> SplitRouteLayerNames(const MString& text)
{
    TTextTokenizer tokenizer(text, u", ", nullptr, true);
    std::vector<CString> names;
    // An empty token ends the list only if it was unquoted: in a,'',b the quoted empty name is
    // skipped and b is still read.
    for (TText name = tokenizer.Next(); name.Length() || tokenizer.LastTokenQuoted(); name = tokenizer.Next())
        if (name.Length())
            names.emplace_back(name);
    return names;
}

CAStarRouteTable::CAStarRouteTable(CMapDataBase& database, const std::vector<CString>& routeLayers)
{
    // The graph is given the filter's address, so the layer names must be set before it is built.
    // Being declared ahead of m_graph, m_filter is also destroyed after it.
    m_filter.layers = routeLayers;
    m_graph = std::make_unique<CRoadGraph>(std::vector<CMapDataBase*>{&database}, false, &m_filter, true, nullptr,
                                           nullptr);
    if (m_graph->Arcs().empty())
        throw TResult(KErrorNotFound);
}

// Defined here because deleting the graph needs the complete CRoadGraph, which the header only
// declares.
CAStarRouteTable::~CAStarRouteTable() = default;

void CAStarRouteTable::LogGraph() const
{
    const CRoadGraph& graph = *m_graph;
    Logger.Info("road graph: %zu nodes, %zu arcs, %zu extended road types%s", graph.Nodes().size(),
                graph.Arcs().size(), graph.ExtendedRoadTypes() ? graph.ExtendedRoadTypes()->size() : size_t(0),
                graph.HasHeights() ? ", with gradients" : "");
}

uint64_t CAStarRouteTable::Write(MOutputStream& destination, uint64_t& size) const
{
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
    m_graph->Write(counted, tailPosition);
    // Reached only when the whole graph was written; if writing throws, the caller's size is left
    // as it was.
    size = counted.m_count;
    Logger.Info("route table (a-star): %lld bytes", static_cast<long long>(size));
    return tailPosition;
}

uint64_t WriteAStarRouteTable(CMapDataBase& database, const std::vector<CString>& routeLayers,
                              const std::string& fileName)
{
    const CAStarRouteTable table(database, routeLayers);
    table.LogGraph();
    uint64_t tailPosition = 0;
    try
    {
        CFileOutputStream file(fileName);
        uint64_t size = 0;
        tailPosition = table.Write(file, size);
        // Closed inside the try so that a failure on closing also becomes KErrorIo. Errors from
        // building the graph arise before the try and keep their own codes.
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
    const CAStarRouteTable built(database, routeLayers);
    built.LogGraph();
    const CRoadGraph& graph = built.Graph();
    CMemoryOutputStream stream;
    // Room for the table but its restriction lists (an arc record takes at most 52 bytes, a
    // node 10 and an arc's type 5), so that the vector is rarely moved as it grows; pages
    // never written are never touched.
    stream.Data().reserve(graph.Nodes().size() * 10 + graph.Arcs().size() * 57 + 65536);
    uint64_t size = 0;
    const uint64_t tailPosition = built.Write(stream, size);
    // The caller's vector changes only here, so an earlier exception leaves its old contents
    // intact.
    table = std::move(stream.Data());
    return tailPosition;
}

uint64_t WriteAStarRouteTable(CMapDataBase& database, const std::vector<CString>& routeLayers,
                              MOutputStream& destination, uint64_t& size)
{
    const CAStarRouteTable table(database, routeLayers);
    table.LogGraph();
    return table.Write(destination, size);
}

} // namespace Galdrimon
