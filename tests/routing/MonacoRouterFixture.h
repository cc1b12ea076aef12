// A test fixture over the Monaco map compiled by skelbor with its A* table: the map read
// from its file, a routing map over it, and an A* router on that map. The test is skipped
// when the extract is absent.
#pragma once

#include "SkelborMonaco.h"

#include "base/FileInputStream.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/AStarRouter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Galdrimon::Test
{

class TMonacoRouterFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string map = CompiledMonacoMap();
        if (map.empty())
            GTEST_SKIP() << "the Monaco extract is not available";
        m_stream = std::make_unique<CFileInputStream>(map, 65536, 64);
        m_db = std::make_unique<CType1MapDataBase>(*m_stream, 6);
        m_map = std::make_unique<TDataBaseRoutingMap>(std::vector<CMapDataBase*>{m_db.get()});
        m_router =
            std::make_unique<AStar::CRouter>(*m_map, std::vector<CMapDataBase*>{m_db.get()}, true, nullptr, nullptr);
    }

    std::unique_ptr<CFileInputStream> m_stream;
    std::unique_ptr<CType1MapDataBase> m_db;
    std::unique_ptr<TDataBaseRoutingMap> m_map;
    std::unique_ptr<AStar::CRouter> m_router;
};

} // namespace Galdrimon::Test
