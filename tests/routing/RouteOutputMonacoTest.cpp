// Route outputs on real routes: car and walking routes found by the A* router on the Monaco
// extract compiled by skelbor, worded in all six languages, written as route XML that reads
// back and writes again byte for byte, and as GPX that the GPX 1.1 schema accepts.
#include "GpxSchemaCheck.h"
#include "MonacoRouterFixture.h"

#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/AStarRouter.h"
#include "routing/Route.h"
#include "routing/RouteProfile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

constexpr const char* KLanguages[] = {"en", "de", "fr", "es", "se", "pt"};
constexpr int KPairs = 20;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// The "[hh:mm:ss]" stamp that starts an instruction line; empty for other lines.
std::string Stamp(const std::string& line)
{
    if (line.size() >= 10 && line[0] == '[' && line[3] == ':' && line[6] == ':' && line[9] == ']')
        return line.substr(0, 10);
    return {};
}

std::string Bytes(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

class RouteOutputMonaco : public Galdrimon::Test::TMonacoRouterFixture
{
protected:
    void SetUp() override
    {
        TMonacoRouterFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_db->Projection());
    }

    // Routes between random graph nodes until KPairs are found (pairs that are not
    // connected are passed over).
    std::vector<std::unique_ptr<CRoute>> Routes(int32_t profileType)
    {
        EXPECT_EQ(m_router->SetProfile(TRouteProfile(profileType), true), TResult());
        const auto& nodes = m_router->Graph().Nodes();
        std::mt19937 random(uint32_t(1000 + profileType));
        std::uniform_int_distribution<size_t> pick(0, nodes.size() - 1);
        std::vector<std::unique_ptr<CRoute>> routes;
        for (int attempt = 0; attempt < 20 * KPairs && int(routes.size()) < KPairs; attempt++)
        {
            TRoutePoint start;
            TRoutePoint end;
            const auto& a = nodes[pick(random)];
            const auto& b = nodes[pick(random)];
            start.point = TPoint(a.x, a.y);
            end.point = TPoint(b.x, b.y);
            if (start.point == end.point)
                continue;
            const uint32_t code = CatchResult([&] {
                m_router->FindPath(start, end, 0, nullptr, nullptr);
                routes.push_back(m_router->CreateRoute());
            });
            EXPECT_TRUE(code == 0 || code == KErrorRouteStartAndEndNotConnected || code == KErrorNoRoadsNearStartOfRoute ||
                        code == KErrorNoRoadsNearEndOfRoute)
                << code;
        }
        EXPECT_EQ(int(routes.size()), KPairs);
        return routes;
    }

    void CheckRoutes(int32_t profileType)
    {
        const CProjection& projection = *m_db->Projection();
        const std::string schemaUnavailable = Galdrimon::Test::GpxSchemaCheckUnavailable();
        int index = 0;
        for (const auto& route : Routes(profileType))
        {
            SCOPED_TRACE(testing::Message() << "route " << index++);
            ASSERT_FALSE(route->Segments().empty());

            // Texts: the same lines in every language, with the same stamps.
            std::vector<std::vector<std::string>> texts;
            for (const char* language : KLanguages)
                texts.push_back(Lines(route->InstructionsAsText(*m_map, language, true, false).ToUtf8()));
            const auto& english = texts[0];
            // Stamps never go back, and the last is within the route's time.
            size_t stamped = 0;
            int previous = 0;
            for (const auto& line : english)
            {
                const std::string stamp = Stamp(line);
                if (stamp.empty())
                    continue;
                stamped++;
                const int seconds = std::stoi(stamp.substr(1, 2)) * 3600 + std::stoi(stamp.substr(4, 2)) * 60 +
                                    std::stoi(stamp.substr(7, 2));
                EXPECT_GE(seconds, previous) << line;
                previous = seconds;
            }
            EXPECT_LE(previous, route->Time() + 0.5);
            EXPECT_GE(stamped, 1u);
            EXPECT_EQ(Stamp(english.back()).empty(), false);
            for (size_t l = 1; l < texts.size(); l++)
            {
                SCOPED_TRACE(KLanguages[l]);
                ASSERT_EQ(texts[l].size(), english.size());
                for (size_t i = 0; i < english.size(); i++)
                    EXPECT_EQ(Stamp(texts[l][i]), Stamp(english[i])) << i;
            }

            // Route XML: read back, then written again byte for byte.
            CMemoryOutputStream xml;
            ASSERT_EQ(route->WriteAsXml(xml, projection), TResult());
            TMemoryInputStream in(xml.Data().data(), int64_t(xml.Data().size()));
            std::unique_ptr<CRoute> read;
            ASSERT_EQ(CatchResult([&] { read = std::make_unique<CRoute>(in, projection); }), 0u);
            CMemoryOutputStream again;
            ASSERT_EQ(read->WriteAsXml(again, projection), TResult());
            EXPECT_EQ(Bytes(again.Data()), Bytes(xml.Data()));
            EXPECT_EQ(read->Path().Points(), route->Path().Points());

            // GPX: one route point per path point, valid against the schema; the read route
            // writes the same.
            CMemoryOutputStream gpx;
            ASSERT_EQ(route->WriteAsGpx(gpx, projection), TResult());
            const std::string gpxText = Bytes(gpx.Data());
            size_t points = 0;
            for (size_t at = 0; (at = gpxText.find("<rtept ", at)) != std::string::npos; at++)
                points++;
            EXPECT_EQ(points, route->Path().Points().size());
            CMemoryOutputStream gpxAgain;
            ASSERT_EQ(read->WriteAsGpx(gpxAgain, projection), TResult());
            EXPECT_EQ(Bytes(gpxAgain.Data()), gpxText);
            if (schemaUnavailable.empty())
            {
                EXPECT_EQ(Galdrimon::Test::GpxSchemaErrors(gpx.Data(), "monaco_route"), "");
            }
        }
        if (!schemaUnavailable.empty())
            GTEST_SKIP() << "GPX not checked against the schema: " << schemaUnavailable;
    }
};

} // namespace

TEST_F(RouteOutputMonaco, CarRoutes) { CheckRoutes(TRouteProfile::KCar); }

TEST_F(RouteOutputMonaco, WalkingRoutes) { CheckRoutes(TRouteProfile::KWalk); }
