/*
 * Checks how a CBasicMapObject interprets its own layer name, integer attribute, string attributes
 * and contours: categories, descriptions, speeds, heights, names by language, text matches, and
 * measures in degrees and metres. Object builds each subject from those parts, and nearly every
 * test is a table or a series of such objects with the expected answer. Label and key=value
 * attributes share one string separated by null characters, so literals containing them are built
 * with an explicit length. Objects get a projection, through Metres, just where a test measures
 * them.
 */
#include "ContourText.h"

#include "base/StringMatch.h"
#include "geometry/Projection.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/Geometry.h"
#include "mapdata/IntegerAttribute.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

using Test::MakeOutline;

// The projection is created on the first call and then shared by every object that asks for it.
std::shared_ptr<CProjection> Metres()
{
    static const std::shared_ptr<CProjection> projection =
        std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters));
    return projection;
}

// Polygons get closed contours and other types open ones. The default single point suits tests
// that look at attributes alone; a null projection leaves the object unable to convert to degrees.
std::unique_ptr<CBasicMapObject> Object(const char* layer, int32_t type, uint32_t attribute,
                                        const std::u16string& attributes = u"", const char* points = "0,0",
                                        std::shared_ptr<CProjection> projection = nullptr)
{
    auto object = std::make_unique<CBasicMapObject>(MakeLayerName(layer), type, std::move(projection));
    COutline outline = MakeOutline(points, type == KMapObjectPolygon);
    object->SetContours(outline);
    object->SetIntegerAttribute(attribute);
    // The size is passed because the text may contain null characters, and a conversion that stops
    // at the first one would keep just the label.
    object->SetStringAttributes(CString(attributes.data(), attributes.size()));
    return object;
}

TEST(MapObjectDescription, FeatureCategories)
{
    struct TCase
    {
        const char* layer;
        int32_t type;
        uint32_t attribute;
        int32_t category;
    };
    // The category depends on layer, type and attribute together. The code "bor" gives 36 in a
    // place layer but 35 in a shop layer, and "gar" gives 23 for land but 3 for an amenity. An
    // administrative boundary counts only as a polygon and with a suitable level: 4 gives 40, 11
    // gives 0. Several layers, such as waterway and tourism, have a category even when the
    // attribute is 0.
    const TCase cases[] = {
        {"road/major", KMapObjectLine, KRoadTypeAccessRamp, 15},
        {"road/major", KMapObjectLine, KRoadTypeTrunkRoad + KRoadLinkOffset, 19},
        {"mid-road", KMapObjectLine, KRoadTypeVehicularFerry, 9},
        {"boundary/admin", KMapObjectPolygon, 4, 40},
        {"boundary/admin", KMapObjectLine, 4, 0},
        {"boundary/admin", KMapObjectPolygon, 11, 0},
        {"place/town", KMapObjectPoint, PackOsmType('b', 'o', 'r'), 36},
        {"shop/bakery", KMapObjectPoint, PackOsmType('b', 'o', 'r'), 35},
        {"place/town", KMapObjectPoint, PackOsmType('s', 'c', 'h'), 0},
        {"land/green", KMapObjectPolygon, PackOsmType('g', 'a', 'r'), 23},
        {"amenity", KMapObjectPoint, PackOsmType('g', 'a', 'r'), 3},
        {"railway/station", KMapObjectPoint, PackOsmType('s', 't', 'n'), 3},
        {"railway", KMapObjectLine, 0, 10},
        {"path/hiking", KMapObjectLine, PackOsmType('h', 'i', 'k'), 21},
        {"path", KMapObjectLine, 0, 5},
        {"waterway/river", KMapObjectLine, 0, 24},
        {"_position", KMapObjectPoint, 0, 1},
        {"tourism", KMapObjectPoint, 0, 25},
        {"postcode/area", KMapObjectPolygon, 0, 27},
        {"amenity", KMapObjectPoint, PackOsmType('c', 'i', 't'), 37},
        {"amenity", KMapObjectPoint, 0, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.layer) + " " + std::to_string(c.attribute));
        EXPECT_EQ(Object(c.layer, c.type, c.attribute)->FeatureCategory(), c.category);
    }
}

TEST(MapObjectDescription, Descriptions)
{
    // The link offset is dropped in the short description and kept in the verbose one, so both
    // have to be checked.
    const auto trunkLink = Object("road/major", KMapObjectLine, KRoadTypeTrunkRoad + KRoadLinkOffset);
    EXPECT_EQ(trunkLink->FeatureDescription(), CString("trunk road"));
    EXPECT_NE(trunkLink->VerboseDescription().find("trunk road link"), std::string::npos);
    // For this code the result is the layer name itself, whereas "atm" and "pws" below have
    // wording of their own. An unknown road type such as 0xE00 falls back to "road".
    EXPECT_EQ(Object("amenity/school", 0, PackOsmType('s', 'c', 'h'))->FeatureDescription(), CString("amenity/school"));
    EXPECT_EQ(Object("amenity", 0, PackOsmType('a', 't', 'm'))->FeatureDescription(), CString("cash dispenser"));
    EXPECT_EQ(Object("amenity", 0, PackOsmType('p', 'w', 's'))->FeatureDescription(), CString("power station"));
    EXPECT_EQ(Object("road/x", 1, 0xE00)->FeatureDescription(), CString("road"));

    // An access bit that is set means the road is closed to that kind of traveller, hence "no
    // access for cars" in the expected text. The explicit length 9 covers "Rue", the null
    // separator and "_s=30".
    const auto left = Object("road/minor", KMapObjectLine,
                             uint32_t(KRoadTypeResidentialRoad) | KRoadTwoWayLeft | KAccessCar | KAccessHighOccupancyVehicle,
                             std::u16string(u"Rue\0_s=30", 9));
    EXPECT_EQ(left->VerboseDescription(), "Rue, residential road, drive on left, no access for cars, high occupancy "
                                          "vehicles, int-attrib=0x1804b0; _s=30; layer=road/minor [line]");
    // Everything is forbidden except walking, cycling and wheelchairs, which is summed up in one
    // phrase instead of a list. With only buses and taxis left open, the description below turns
    // round and names those who may pass.
    const auto walk = Object("road/minor", KMapObjectLine, KRoadAccessMask & ~uint32_t(KAccessPedestrian | KAccessBicycle | KAccessWheelChair));
    EXPECT_NE(walk->VerboseDescription().find("no vehicular access"), std::string::npos);
    const auto busOnly = Object("road/minor", KMapObjectLine, KRoadAccessMask & ~uint32_t(KAccessBus | KAccessTaxi));
    EXPECT_NE(busOnly->VerboseDescription().find("access for buses, taxis only"), std::string::npos);

    // A turn restriction member: identifier 12345, role via, split over two units.
    const uint32_t v = 12345u << 3 | 1;
    // The leading null character makes the label empty, so the text starts directly with the _R
    // attribute.
    const std::u16string restriction{u'\0', u'_', u'R', u'=', char16_t(((v >> 15) << 1) | 1),
                                     char16_t(((v & 0x7FFF) << 1) | 1)};
    const auto restricted = Object("road/major", KMapObjectLine, uint32_t(KRoadTypeMotorway) | KRoadRestrictedTurn, restriction);
    EXPECT_EQ(restricted->VerboseDescription(),
              "motorway, restricted turn, drive on right, int-attrib=0x108; _R=[id=12345 role=via]; "
              "layer=road/major [line]");
    // Three things share the integer: the packed letters in the upper bits, the tunnel flag, and
    // the level, where 0x2000 reads back as level 2.
    const auto tunnel = Object("path/foot", KMapObjectLine, PackOsmType('f', 'o', 'o') | KRoadTunnel | 0x2000);
    EXPECT_EQ(tunnel->VerboseDescription(),
              "footpath, level=2, tunnel, three-letter-code=foo, int-attrib=0x2b9c2001; layer=path/foot [line]");
}

TEST(MapObjectDescription, CompactDescriptionAndAttributeMap)
{
    // The parts in brackets are the layer, the integer as eight hex digits, the three-letter code
    // if there is one, and a sign for the type: a dot for a point, a dash for a line. The null
    // separator appears as a vertical bar.
    EXPECT_EQ(Object("amenity", KMapObjectPoint, 0x12260000, u"Bank")->CompactDescription(),
              "Bank[amenity,12260000,cit,.]");
    EXPECT_EQ(Object("road", KMapObjectLine, 0x1C0, std::u16string(u"A\0ref=1", 7))->CompactDescription(), "A|ref=1[road,000001c0,-]");
    // The label is stored under the empty key, and of the two values for "k" the later one wins,
    // so four pieces of text give three entries.
    const TStringAttributeMap map = Object("a", 0, 0, std::u16string(u"L\0k=1\0k=2\0j=3", 13))->StringAttributeMap();
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(CString("k")), CString("2"));
    EXPECT_EQ(map.at(CString()), CString("L"));
}

TEST(MapObjectDescription, SpeedsHeightsAndLanguages)
{
    // A bare number is already in km/h, and 30 mph is 30 * 1.609344 = 48.28032. The named British
    // limit stands for 60 mph. An unknown unit or country gives 0, not an error.
    const std::pair<const char16_t*, double> speeds[] = {
        {u"30 mph", 48.28032}, {u"50", 50}, {u"30 fps", 0}, {u"GB:nsl_single", 96.56064}, {u"XX:urban", 0}};
    for (const auto& [value, kph] : speeds)
    {
        std::u16string text = std::u16string(u"\0_s=", 4) + value;
        EXPECT_NEAR(Object("road", 1, 0, text)->SpeedLimitKph(), kph, 1e-9) << CString(value).ToUtf8();
    }
    // Heights are returned in metres: 3 ft is 3 * 0.3048 = 0.9144.
    const auto tower = Object("building", 2, 0, std::u16string(u"\0_t=10m\0_b=3ft", 14), "0,0 0,1 1,1");
    EXPECT_DOUBLE_EQ(tower->TopHeight(), 10);
    EXPECT_NEAR(tower->BottomHeight(), 0.9144, 1e-9);

    // The lookup goes from the exact tag to the language without its region, then to the plain
    // key. So "en-US" finds name:en, and "de" ends at name. For the empty key the label is
    // returned, also when the language is null.
    const std::u16string names(u"Name\0name=Nom\0name:en=English\0name:en-GB=British", 48);
    EXPECT_EQ(Object("a", 0, 0, names)->StringAttributeInLanguage(CString("name"), "en-GB"), CString("British"));
    EXPECT_EQ(Object("a", 0, 0, names)->StringAttributeInLanguage(CString("name"), "en-US"), CString("English"));
    EXPECT_EQ(Object("a", 0, 0, names)->StringAttributeInLanguage(CString("name"), "de"), CString("Nom"));
    EXPECT_EQ(Object("a", 0, 0, names)->StringAttributeInLanguage(CString(), "de"), CString("Name"));
    EXPECT_EQ(Object("a", 0, 0, names)->StringAttributeInLanguage(CString(), nullptr), CString("Name"));

    TText value;
    // The keys in the first argument are separated by semicolons and matched whole: "pco" does not
    // find pcol. The return value does not say whether a value was found, since the first call
    // returns false and still delivers AB1.
    const auto shop = Object("a", 0, 0, std::u16string(u"\0pcol=AB1\0name:fr=Boulangerie", 29));
    EXPECT_FALSE(shop->FindLabelAttribute(CString("pco;addr:postcode;pcol"), CString(), value));
    EXPECT_EQ(value, CString("AB1"));
    EXPECT_TRUE(shop->FindLabelAttribute(CString("pco;"), CString("name:fr"), value));
    EXPECT_EQ(value, CString("Boulangerie"));
    // The value still holds the previous result here, so this also shows that an unsuccessful
    // lookup clears it.
    EXPECT_FALSE(shop->FindLabelAttribute(CString("x"), CString("name"), value));
    EXPECT_TRUE(value.IsEmpty());
}

TEST(MapObjectDescription, SummariesMatchesAndSameFeatures)
{
    TFeatureSummary summary;
    // A labelled building with a house number gets both in its name, joined by a comma.
    Object("building", 2, 0, std::u16string(u"Town Hall\0addr:housenumber=4\0addr:postcode=98000", 49), "0,0 0,1 1,1")
        ->GetFeatureSummary(summary, nullptr);
    EXPECT_EQ(summary.category, 3);
    EXPECT_EQ(summary.name, CString("Town Hall, 4"));
    EXPECT_EQ(summary.postcode, CString("98000"));
    // The road has no label, so its reference number serves as the name.
    Object("road/major", 1, KRoadTypePrimaryRoad, std::u16string(u"\0ref=D6007", 10), "0,0 5,5")
        ->GetFeatureSummary(summary, "fr");
    EXPECT_EQ(summary.category, 18);
    EXPECT_EQ(summary.name, CString("D6007"));
    Object("postcode/area", 2, 0, u"98000", "0,0 0,1 1,1")->GetFeatureSummary(summary, nullptr);
    EXPECT_EQ(summary.postcode, CString("98000"));

    const auto street = Object("road/minor", 1, KRoadTypeResidentialRoad, std::u16string(u"Main Street\0alt_name=Hauptstrasse", 33));
    TTextMatch match;
    const TStringMatchMethod foldCase(TStringMatchMethod::KFoldCase);
    const TStringMatchMethod prefix(TStringMatchMethod::KFoldCase, TStringMatchMethod::KPrefix);
    // Without the prefix flag and with the last argument false, the whole value has to match, and
    // "main" is just part of one. Code 6 means that nothing matched.
    EXPECT_EQ(street->FindTextMatch(match, CString("main"), foldCase, nullptr, false).Code(), 6u);
    ASSERT_EQ(street->FindTextMatch(match, CString("main"), prefix, nullptr, false).Code(), 0u);
    EXPECT_EQ(match.key, CString());
    EXPECT_EQ(match.start, 0u);
    EXPECT_EQ(match.end, 4u);
    // With the last argument true, a match may begin at a later word. The end position is
    // exclusive, so 5 to 11 covers the six letters of "Street". The next search fails because
    // "strasse" occurs only inside a longer word.
    ASSERT_EQ(street->FindTextMatch(match, CString("street"), foldCase, nullptr, true).Code(), 0u);
    EXPECT_EQ(match.start, 5u);
    EXPECT_EQ(match.end, 11u);
    EXPECT_EQ(street->FindTextMatch(match, CString("strasse"), foldCase, nullptr, true).Code(), 6u);
    // Key patterns restrict where the text is looked for: "alt_*" covers alt_name, while "$"
    // stands for the label alone.
    const CString keys("alt_*");
    ASSERT_EQ(street->FindTextMatch(match, CString("hauptstrasse"), foldCase, &keys, false).Code(), 0u);
    EXPECT_EQ(match.key, CString("alt_name"));
    const CString labelOnly("$");
    EXPECT_EQ(street->FindTextMatch(match, CString("hauptstrasse"), foldCase, &labelOnly, false).Code(), 6u);

    // This piece has other points, an added one-way flag and no alternative name, and still counts
    // as the same street. A different layer is enough to separate two objects.
    const auto piece = Object("road/minor", 1, uint32_t(KRoadTypeResidentialRoad) | KRoadOneWayForward, u"Main Street", "9,9 10,10");
    EXPECT_TRUE(street->IsSameFeature(*piece));
    EXPECT_FALSE(street->IsSameFeature(*Object("road/major", 1, KRoadTypeResidentialRoad, u"Main Street")));
    // A shared reference is sufficient without a label. With neither label nor reference there is
    // nothing to identify the feature by, so even identical objects are not considered the same.
    EXPECT_TRUE(Object("a", 0, 7, std::u16string(u"\0ref=1", 6))->IsSameFeature(*Object("a", 0, 7, std::u16string(u"\0ref=1", 6))));
    EXPECT_FALSE(Object("a", 0, 7, u"")->IsSameFeature(*Object("a", 0, 7, u"")));
}

TEST(MapObjectDescription, MeasuresThroughTheObjectsProjection)
{
    TResult result;
    // Without a projection the measures report code 24 through the result argument and return
    // zeros instead of throwing. The geometry is still delivered, but in map coordinates, so a
    // caller has to check its coordinate type.
    const auto bare = Object("land", KMapObjectPolygon, 0, u"", "0,0 0,1000 1000,1000");
    EXPECT_EQ(bare->GeodesicArea(result), 0);
    EXPECT_EQ(result.Code(), 24u);
    EXPECT_EQ(bare->BoundsInDegrees(result), (std::array<double, 4>{}));
    EXPECT_EQ(result.Code(), 24u);
    TGeometry geometry = bare->GeometryInDegrees(result);
    EXPECT_EQ(result.Code(), 24u);
    EXPECT_EQ(geometry.CoordType(), KCoordTypeMap);

    // A square of 1000 web-mercator metres at the equator.
    const auto square = Object("land", KMapObjectPolygon, 0, u"", "0,0 0,1000 1000,1000 1000,0", Metres());
    // The tolerance is one percent, 1e4 of 1e6 square metres, and likewise 40 of 4000 metres for
    // the length. The result held 24 before, so the code 0 below shows that a successful call
    // resets it.
    EXPECT_NEAR(square->GeodesicArea(result), 1000.0 * 1000.0, 1e4);
    EXPECT_EQ(result.Code(), 0u);
    EXPECT_NEAR(square->GeodesicLength(result), 4000, 40);
    const std::array<double, 4> box = square->BoundsInDegrees(result);
    EXPECT_DOUBLE_EQ(box[0], 0);
    // The box is ordered west, south, east, north. On a sphere of radius 6378137, 1000 metres are
    // 0.000157 radians, or about 0.00898 degrees.
    EXPECT_NEAR(box[2], 1000 / 6378137.0 * 180 / M_PI, 1e-9);
    const TPointFP centre = square->CenterInDegrees(result);
    EXPECT_NEAR(centre.x, box[2] / 2, 1e-9);
    geometry = square->GeometryInDegrees(result);
    EXPECT_EQ(result.Code(), 0u);
    EXPECT_EQ(geometry.CoordType(), KCoordTypeDegrees);
    EXPECT_TRUE(geometry.IsClosed());
    // Point 2 is the corner (1000,1000), so its latitude must be the northern edge of the box.
    EXPECT_NEAR(geometry.Contours()[0][2].y, box[3], 1e-12);

    // Moves the object itself: the corner (1000,1000) becomes (995,1007).
    square->Translate(-5, 7);
    EXPECT_EQ(square->ContourAt(0).PointAt(2), TOutlinePoint(995, 1007));
    // Appending moves the points out of the given contour and keeps its closed flag, so extra must
    // not be expected to hold any points afterwards.
    CContour extra = Galdrimon::Test::MakeContour("1,1 2,2", true);
    square->AppendContour(std::move(extra));
    ASSERT_EQ(square->ContourCount(), 2u);
    EXPECT_TRUE(square->ContourAt(1).IsClosed());
    EXPECT_EQ(extra.PointCount(), 0u);
}

} // namespace
} // namespace Galdrimon
