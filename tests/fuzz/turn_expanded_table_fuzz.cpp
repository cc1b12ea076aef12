// fuzz-library: routing
// Reads arbitrary bytes as a stored turn-expanded route table: the first byte chooses the
// graph (even) or the compact table (odd), the rest is the table. A graph that reads is
// written again; a bad table must end in a thrown code, never a crash, a hang or an
// allocation out of proportion to the input.
#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "mapdata/MemoryMapDataBase.h"
#include "routing/RoutingMap.h"
#include "routing/TurnExpandedCompactGraph.h"
#include "routing/TurnExpandedRouter.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace Galdrimon;

namespace
{

// A memory database whose route table of one kind is the input.
class CTableDataBase : public CMemoryMapDataBase
{
public:
    CTableDataBase(int32_t kind, const uint8_t* data, size_t size) : m_kind(kind), m_source(data, int64_t(size))
    {
        SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    }
    TDataInputStream* RouteTableReader(int32_t kind) override
    {
        if (kind != m_kind)
            return nullptr;
        m_stream = std::make_unique<TDataInputStream>(m_source);
        m_stream->Seek(0);
        return m_stream.get();
    }

private:
    int32_t m_kind;
    TMemoryInputStream m_source;
    std::unique_ptr<TDataInputStream> m_stream;
};

class TMap final : public Router::MRoutingMap
{
public:
    explicit TMap(CMapDataBase& database) : m_database(&database) {}
    std::vector<CMapDataBase*> MapDataBases() const override { return {m_database}; }
    void Find(const Router::TMapQuery&, std::vector<std::unique_ptr<CMapObject>>&) const override {}
    const TAbbreviationDictionary* Abbreviations(const std::string&) const override { return nullptr; }
    bool GetAddressAtPoint(const TPoint&, CString&) const override { return false; }

private:
    CMapDataBase* m_database;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool compact = data[0] & 1;
    CTableDataBase database(compact ? 18 : 13, data + 1, size - 1);
    try
    {
        if (compact)
        {
            CTurnExpandedCompactGraph graph;
            graph.Read(database, CString("_route"));
        }
        else
        {
            TMap map(database);
            CTurnExpandedRouter router(map, {&database}, {}, nullptr, true);
            CMemoryOutputStream out;
            TDataOutputStream stream(out);
            router.WriteRouteTable(stream, 13, 0);
            router.WriteRouteTable(stream, 18, 0);
        }
    }
    catch (const TResult&)
    {
    }
    return 0;
}
