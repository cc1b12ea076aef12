// Matching waypoints to roads, headings as map vectors, and the vehicle restrictions of roads.
#include "geometry/Projection.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/Geometry.h"
#include "mapdata/MemoryMapDataBase.h"
#include "routing/LocationMatchParam.h"
#include "routing/RoadObjects.h"
#include "routing/RoutingMap.h"
#include "routing/VehicleType.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace Galdrimon;

namespace
{

// A road from (0, 0) to (100, 0) with a label and a one-way code.
std::unique_ptr<CBasicMapObject> Road(uint32_t oneWay, const char* attributes = "Mill Lane")
{
    auto road = std::make_unique<CBasicMapObject>(MakeLayerName("road/minor"), KMapObjectLine, nullptr);
    CContour& contour = road->AppendContour();
    contour.AppendPoint(TOutlinePoint(0, 0));
    contour.AppendPoint(TOutlinePoint(100, 0));
    road->SetIntegerAttribute(0x400 | oneWay);
    road->SetStringAttributes(CString(attributes));
    return road;
}

TWaypointLocation At(int32_t x, int32_t y, TPoint heading = TPoint(0, 0))
{
    TWaypointLocation location;
    location.point = TPoint(x, y);
    location.heading = heading;
    return location;
}

// A map whose address at every point has one street (none when empty), counting the lookups.
class CStreetMap : public Router::MRoutingMap
{
public:
    explicit CStreetMap(const char* street) : m_street(street) {}
    std::vector<CMapDataBase*> MapDataBases() const override { return {}; }
    void Find(const Router::TMapQuery&, std::vector<std::unique_ptr<CMapObject>>&) const override {}
    const TAbbreviationDictionary* Abbreviations(const std::string&) const override { return nullptr; }
    bool GetAddressAtPoint(const TPoint&, CString& street) const override
    {
        lookups++;
        street = m_street;
        return true;
    }
    mutable int lookups = 0;

private:
    CString m_street;
};

} // namespace

TEST(LocationMatchParam, NormalizeTakesDefaultsAndLimits)
{
    TLocationMatchParam zero;
    zero.Normalize();
    EXPECT_EQ(zero.heading_match_distance, 8);
    EXPECT_EQ(zero.heading_tolerance, 22.5);
    EXPECT_EQ(zero.max_road_distance, 100);
    TLocationMatchParam wild{5000, 0.01, 1};
    wild.Normalize();
    EXPECT_EQ(wild.heading_match_distance, 1000);
    EXPECT_EQ(wild.heading_tolerance, 0.1);
    EXPECT_EQ(wild.max_road_distance, 5);
}

TEST(NearestPointOnRoad, ScoresByDistanceHeadingAndName)
{
    const TPoint east(1024, 0), west(-1024, 0), north(0, 1024);
    const CString sameName("mill LANE"), otherName("High Street");
    const struct
    {
        const char* name;
        uint32_t oneWay;
        TWaypointLocation location;
        const CString* preferredName;
        double score;
        TPoint direction;
    } cases[] = {
        {"3 m off a two-way road along the heading", 0, At(50, 3, east), nullptr, 0.15, TPoint(-100, 0)},
        {"3 m off, heading 90 degrees away", 0, At(50, 3, north), nullptr, 3, TPoint(-100, 0)},
        {"3 m off a two-way road against its drawing", 0, At(50, -3, west), nullptr, 0.15, TPoint(100, 0)},
        {"forward one-way, heading against it", 0x10, At(50, 3, west), nullptr, 3, TPoint(100, 0)},
        {"backward one-way, heading along the drawing", 0x20, At(50, 3, east), nullptr, 3, TPoint(-100, 0)},
        {"backward one-way, heading against the drawing", 0x20, At(50, -3, west), nullptr, 0.15, TPoint(-100, 0)},
        {"50 m off, the road's name in other letter case", 0, At(50, 50), &sameName, 25, TPoint(-100, 0)},
        {"50 m off, another name", 0, At(50, 50), &otherName, 75, TPoint(-100, 0)},
        {"beyond the maximum distance", 0, At(50, 101), nullptr, DBL_MAX, TPoint(0, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto road = Road(c.oneWay);
        TNearestRoadPoint result;
        const double score = NearestPointOnRoad(c.location, *road, road.get(), 1, c.preferredName, &result);
        EXPECT_NEAR(score, c.score, 1e-9);
        EXPECT_EQ(result.direction, c.direction);
        if (score < DBL_MAX)
        {
            EXPECT_EQ(result.x, c.location.point.x);
            EXPECT_EQ(result.y, 0);
            EXPECT_EQ(result.on_left, c.location.point.y > 0);
        }
    }
}

TEST(NearestPointOnRoad, OnePassScoresEqualEachOutcome)
{
    // A road with a bend, so that the outcomes can prefer different lines; one without a label.
    auto bent = std::make_unique<CBasicMapObject>(MakeLayerName("road/minor"), KMapObjectLine, nullptr);
    auto& bend = bent->AppendContour();
    for (const TOutlinePoint& p : {TOutlinePoint(0, 0), TOutlinePoint(100, 0), TOutlinePoint(100, 60)})
        bend.AppendPoint(p);
    bent->SetIntegerAttribute(0x400);
    bent->SetStringAttributes(CString("Mill Lane"));
    auto unnamed = Road(0x10, "");
    const struct
    {
        const char* name;
        const CBasicMapObject* road;
        TWaypointLocation location;
    } cases[] = {
        {"near the bend along the heading", bent.get(), At(95, 3, TPoint(1024, 0))},
        {"far from both lines", bent.get(), At(60, 40)},
        {"beyond the maximum distance", bent.get(), At(300, 300)},
        {"unnamed one-way road", unnamed.get(), At(50, 20, TPoint(-1024, 0))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TRoadCandidate candidate;
        ScoreNearestRoad(c.location, *c.road, c.road, 1, candidate);
        const auto score = [&](TStreetNameMatch match)
        { return NearestPointOnRoad(c.location, *c.road, c.road, 1, match, nullptr); };
        const bool labelled = c.road->Label().Length() != 0;
        EXPECT_EQ(candidate.none, score(TStreetNameMatch::None));
        EXPECT_EQ(candidate.different, score(labelled ? TStreetNameMatch::Different : TStreetNameMatch::None));
        EXPECT_EQ(candidate.same, score(labelled ? TStreetNameMatch::Same : TStreetNameMatch::None));
        EXPECT_EQ(candidate.label.Length(), c.road->Label().Length());
        // Scoring again, as for a second part of the road, keeps the best scores.
        const TRoadCandidate once = candidate;
        ScoreNearestRoad(c.location, *Road(0, "Mill Lane"), c.road, 1, candidate);
        EXPECT_LE(candidate.none, once.none);
        EXPECT_LE(candidate.same, once.same);
    }
}

TEST(ChooseNearestRoad, AsksForTheStreetOnceAndOnlyWhenItDecides)
{
    const CString labels[] = {CString("Mill Lane"), CString("High Street"), CString("HIGH STREET"), CString()};
    const auto candidate = [&](double none, size_t label)
    {
        TRoadCandidate c;
        c.label = TText(labels[label]);
        const bool named = c.label.Length() != 0;
        c.none = none;
        c.different = named ? 1.5 * none : none;
        c.same = named ? 0.5 * none : none;
        return c;
    };
    const std::vector<TRoadCandidate> roads{candidate(20, 0), candidate(30, 1), candidate(28, 2), candidate(25, 3)};
    const struct
    {
        const char* street;
        size_t road;
    } cases[] = {
        {"mill lane", 0},
        {"high street", 2}, // the last of the two equal names but for case that score lowest
        {"Station Road", 3},
        {"", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.street);
        CStreetMap map(c.street);
        CStreetAtPoint street(&map, TPoint(0, 0));
        EXPECT_EQ(ChooseNearestRoad(roads, &street), c.road);
        EXPECT_EQ(ChooseNearestRoad(std::vector<TRoadCandidate>(roads.begin(), roads.begin() + 3), &street),
                  c.street == std::string("high street") ? 2u : 0u);
        EXPECT_EQ(map.lookups, 1);
    }
    // One road, or a choice no street changes: no lookup.
    CStreetMap map("High Street");
    CStreetAtPoint street(&map, TPoint(0, 0));
    EXPECT_EQ(ChooseNearestRoad({candidate(20, 0)}, &street), 0u);
    EXPECT_EQ(ChooseNearestRoad({candidate(5, 0), candidate(90, 1)}, &street), 0u);
    EXPECT_EQ(map.lookups, 0);
    EXPECT_EQ(ChooseNearestRoad({candidate(DBL_MAX, 0)}, nullptr), SIZE_MAX);

    // Among the open roads alone a closed road is passed over; candidates past the roads (the
    // caller's own) count as open.
    TRoadObject open, closed;
    closed.restricted = true;
    const std::vector<const TRoadObject*> found{&open, &closed};
    const std::vector<TRoadCandidate> scored{candidate(30, 3), candidate(10, 3), candidate(20, 3)};
    EXPECT_EQ(ChooseNearestRoad(found, scored, true, nullptr), 1u);
    EXPECT_EQ(ChooseNearestRoad(found, scored, false, nullptr), 2u);
    EXPECT_EQ(ChooseNearestRoad(found, std::vector<TRoadCandidate>(scored.begin(), scored.begin() + 2), false,
                                nullptr),
              0u);
    EXPECT_EQ(ChooseNearestRoad({&closed}, {candidate(10, 3)}, false, nullptr), SIZE_MAX);
}

TEST(RoadObjects, HeadingToMapVector)
{
    CMemoryMapDataBase database;
    database.SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    const struct
    {
        double heading;
        int32_t coordinateType;
        TPoint vector;
    } cases[] = {
        {90, KCoordTypeDegrees, TPoint(1024, 0)},  {-90, KCoordTypeDegrees, TPoint(-1024, 0)},
        {0, KCoordTypeDegrees, TPoint(0, 1024)},   {180, KCoordTypeMap, TPoint(0, -1024)},
        {400, KCoordTypeDegrees, TPoint(0, 0)},    {90, 1, TPoint(0, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.heading);
        TPoint vector(5, 5);
        const double x = c.coordinateType == KCoordTypeMap ? 800000 : 7.4;
        const double y = c.coordinateType == KCoordTypeMap ? 5400000 : 43.7;
        HeadingToMapVector(vector, database, x, y, c.coordinateType, c.heading);
        EXPECT_EQ(vector, c.vector);
    }
    // Due east along the equator, in degrees and in map coordinates alike.
    EXPECT_NEAR(PointAzimuth(database, 0, 0, 1, 0, KCoordTypeDegrees), 90, 1e-9);
    EXPECT_NEAR(PointAzimuth(database, 0, 0, 1000, 0, KCoordTypeMap), 90, 1e-9);
    EXPECT_EQ(PointAzimuth(database, 0, 0, 1, 0, 1), 0);
}

TEST(RoadObjects, ReadExtendedRoadType)
{
    TVehicleType truck;
    truck.access_flags = KVehicleHeavyGoods;
    truck.height = 4;
    truck.width = 2.5;
    truck.weight = 30;
    truck.hazmat = true;
    // Attribute texts: the label (empty), then NUL-separated items.
    const std::vector<std::string> texts = {std::string(),
                                            std::string("\0_maxheight:physical=3.8", 24),
                                            std::string("\0_maxheight=3.9\0_maxheight:physical=3.7", 39),
                                            std::string("\0_maxheight=4.5\0_maxweight=7.5", 30),
                                            std::string("\0_hazmat=no", 11),
                                            std::string("\0_maxweight=40", 14)};
    const struct
    {
        bool restricted;
        double height;
        double weight;
        bool hazmat;
    } expected[] = {{false, 0, 0, false}, {true, 3.8, 0, false}, {true, 3.7, 0, false},
                    {true, 0, 7.5, false}, {true, 0, 0, true},   {false, 0, 0, false}};
    for (size_t i = 0; i < texts.size(); i++)
    {
        SCOPED_TRACE(i);
        auto road = Road(0);
        CString attributes;
        attributes.SetUtf8(texts[i].data(), int64_t(texts[i].size()));
        road->SetStringAttributes(attributes);
        TVehicleType limits;
        EXPECT_EQ(ReadExtendedRoadType(*road, truck, &limits), expected[i].restricted);
        EXPECT_EQ(ReadExtendedRoadType(*road, truck, nullptr), expected[i].restricted);
        EXPECT_EQ(limits.access_flags, 0x900000u);
        EXPECT_NEAR(limits.height, expected[i].height, 1e-9);
        EXPECT_NEAR(limits.weight, expected[i].weight, 1e-9);
        EXPECT_EQ(limits.hazmat, expected[i].hazmat);
    }
    EXPECT_FALSE(RoadObjectIsRestricted(nullptr, 7, truck));
}
