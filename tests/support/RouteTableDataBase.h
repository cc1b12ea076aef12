// A map database that holds nothing but one route-table section, served from memory: for
// the routers' tests of bad tables and their fuzz targets.
#pragma once

#include "base/DataInputStream.h"
#include "base/MemoryStream.h"
#include "mapdata/MemoryMapDataBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon::Test
{

class CRouteTableDataBase : public CMemoryMapDataBase
{
public:
    // The section of the given kind holds bytes; it starts at file position 0.
    CRouteTableDataBase(int32_t kind, std::vector<uint8_t> bytes)
        : m_kind(kind), m_bytes(std::move(bytes)), m_source(m_bytes.data(), int64_t(m_bytes.size())),
          m_reader(std::make_unique<TDataInputStream>(m_source))
    {
    }

    TDataInputStream* RouteTableReader(int32_t kind) override
    {
        if (kind != m_kind)
            return nullptr;
        m_reader->Seek(0);
        return m_reader.get();
    }
    TSectionPosition SectionLookup(uint32_t code) override
    {
        return int32_t(code) == m_kind ? TSectionPosition{0, m_bytes.size()} : TSectionPosition{};
    }

private:
    int32_t m_kind;
    std::vector<uint8_t> m_bytes;
    TMemoryInputStream m_source;
    std::unique_ptr<TDataInputStream> m_reader;
};

} // namespace Galdrimon::Test
