// A memory database that also holds the bytes of one route table, and the compact
// turn-expanded table of a router written into such a database with its route layer.
#pragma once

#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/MemoryStream.h"
#include "geometry/Outline.h"
#include "mapdata/MapObject.h"
#include "mapdata/MemoryMapDataBase.h"
#include "routing/TurnExpandedRouter.h"

#include <memory>
#include <string>

namespace Galdrimon::Test
{

class CTableDataBase : public CMemoryMapDataBase
{
public:
    TDataInputStream* RouteTableReader(int32_t kind) override
    {
        if (kind != m_kind)
            return nullptr;
        m_source = std::make_unique<TMemoryInputStream>(m_bytes.data(), int64_t(m_bytes.size()));
        m_stream = std::make_unique<TDataInputStream>(*m_source);
        m_stream->Seek(m_start);
        return m_stream.get();
    }
    // The table's bytes start at `start` of the data.
    void SetTable(int32_t kind, std::string bytes, int64_t start = 0)
    {
        m_kind = kind;
        m_bytes = std::move(bytes);
        m_start = start;
    }

private:
    int32_t m_kind = -1;
    std::string m_bytes;
    int64_t m_start = 0;
    std::unique_ptr<TMemoryInputStream> m_source;
    std::unique_ptr<TDataInputStream> m_stream;
};

// Adds the route layer of the router's graph to the database (one line per node pair, along
// node 2k) and the compact table, whose object positions are the objects' identifiers.
inline void AddCompactTable(CTableDataBase& database, CTurnExpandedRouter& router)
{
    for (uint32_t k = 0; k + 1 < router.StoredNodeCount(); k += 2)
    {
        COutline line;
        CContour& contour = line.AppendContour();
        for (const TOutlinePoint& point : router.NodeGeometry(k))
            contour.AppendPoint(point);
        uint64_t id = 0;
        database.InsertObject(KMapObjectLine, CString("_route"), line, CString(), 0xFFFFFFFF, id, false);
        router.SetObjectId(k, id);
        router.SetObjectId(k + 1, id);
    }
    CMemoryOutputStream out;
    TDataOutputStream stream(out);
    router.WriteRouteTable(stream, 18, 0);
    database.SetTable(18, std::string(out.Data().begin(), out.Data().end()));
}

} // namespace Galdrimon::Test
