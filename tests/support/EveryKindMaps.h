// A small OpenStreetMap file compiled by skelbor with every route-table kind (RouterKinds.h)
// into a temporary folder of its own: "<kind's -route value>.qvf1" for each kind.
#pragma once

#include "RouterKinds.h"
#include "TemporaryFolder.h"
#include "TiledMaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Galdrimon::Test
{

class CEveryKindMaps
{
public:
    // Compiles osm once per kind; the folder's name begins with stem.
    CEveryKindMaps(const std::string& stem, const std::string& osm) : m_folder(stem)
    {
        for (const TRouterKind& kind : RouterKinds())
            m_status.push_back(
                RunSkelborIn(m_folder, "-route=" + std::string(kind.route) + " '" + osm + "' " + kind.route + ".qvf1"));
    }

    // The path of the map of kind (an index into RouterKinds()); a failed compilation fails
    // the calling test with skelbor's messages.
    std::string Map(size_t kind) const
    {
        EXPECT_EQ(m_status[kind], 0) << FileContents(m_folder / "log.txt");
        return m_folder / (std::string(RouterKinds()[kind].route) + ".qvf1");
    }

private:
    CTemporaryFolder m_folder;
    std::vector<int> m_status;
};

} // namespace Galdrimon::Test
