/*
 * Checks the XML form of a route profile in both directions: the exact text the writer gives, how
 * the reader fills gaps, and which documents it refuses. The helpers turn a profile into a string
 * through a memory stream and back, so a round trip is one nested call compared with the original.
 * Speeds and gradients missing from a document are taken from the car profile, and the writer
 * relies on that when it leaves out gradient classes that are zero in the car too. Failures of
 * reading and writing both come back as result codes, not as exceptions.
 */
#include "routing/RouteProfileXml.h"
#include "DeepXml.h"

#include "base/MemoryStream.h"
#include "base/Result.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// A failed write is reported as a test failure, yet whatever reached the stream is still returned,
// so the caller's own checks run on it.
std::string Write(const TRouteProfile& profile)
{
    CMemoryOutputStream stream;
    EXPECT_EQ(profile.WriteAsXml(stream), TResult());
    return std::string(stream.Data().begin(), stream.Data().end());
}

// getline drops the line ends and adds no empty string after a final one, so a document that
// finishes with a line end gives as many strings as it has line ends.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// rfind with start position 0 can match only at the front of the line, and a match adds 1. The
// prefixes passed in end with a space, which keeps a count of gradient elements from including
// gradients_apply_to.
size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

// Reads a document; result receives the code.
TRouteProfile Read(const std::string& text, TResult& result)
{
    TRouteProfile profile;
    TMemoryInputStream stream(text.data(), int64_t(text.size()));
    result = ReadRouteProfile(profile, stream);
    return profile;
}

// For documents that must be accepted: an error fails the test and shows the document, but the
// profile is still returned and the test goes on.
TRouteProfile Read(const std::string& text)
{
    TResult result;
    TRouteProfile profile = Read(text, result);
    EXPECT_EQ(result, TResult()) << text;
    return profile;
}

} // namespace

TEST(RouteProfileXml, CarDocument)
{
    const std::vector<std::string> lines = Lines(Write(TRouteProfile()));
    // 1 root start, 1 vehicle, 32 roads, 10 gradients_apply_to, 3 gradients and 1 root end make
    // 48.
    ASSERT_EQ(lines.size(), 48u);
    EXPECT_EQ(lines[0], "<GaldrimonRouteProfile name='car' turn_time='4' u_turn_time='300' "
                        "cross_traffic_turn_time='12' traffic_light_time='10' shortest='false' "
                        "shortest_by_time='false' obey_one_way='true' toll_penalty='0'>");
    EXPECT_EQ(lines[1], "<vehicle type='car'/>");
    EXPECT_EQ(lines[2], "<road type='motorway' speed='100' bonus='30'/>");
    EXPECT_EQ(lines[33], "<road type='other_road_type_7' speed='0' bonus='0'/>");
    EXPECT_EQ(CountPrefix(lines, "<road "), 32u);
    // The car's mask 0x3FF has bits 0 to 9 set, which gives ten lines from motorway to
    // unclassified in bit order.
    EXPECT_EQ(lines[34], "<gradients_apply_to type='motorway'/>");
    EXPECT_EQ(lines[43], "<gradients_apply_to type='unclassified'/>");
    EXPECT_EQ(CountPrefix(lines, "<gradients_apply_to "), 10u);
    // Only the three gradient classes that are not zero in the car are written; the others are
    // left out.
    EXPECT_EQ(lines[44], "<gradient type='up1' speed='-4' bonus='0'/>");
    EXPECT_EQ(lines[45], "<gradient type='up2' speed='-8' bonus='0'/>");
    EXPECT_EQ(lines[46], "<gradient type='up3' speed='-12' bonus='0'/>");
    EXPECT_EQ(lines[47], "</GaldrimonRouteProfile>");
}

TEST(RouteProfileXml, WalkDocument)
{
    const std::string text = Write(TRouteProfile(TRouteProfile::KWalk));
    const std::vector<std::string> lines = Lines(text);
    EXPECT_NE(lines[0].find("obey_one_way='false'"), std::string::npos);
    EXPECT_EQ(lines[1], "<vehicle type='pedestrian'/>");
    // The walk mask 0xDF3FFC has 19 bits set: 7 in DF, 2 in 3 and 10 in FFC.
    EXPECT_EQ(CountPrefix(lines, "<gradients_apply_to "), 19u);
    EXPECT_EQ(CountPrefix(lines, "<gradient "), 6u);
    EXPECT_NE(text.find("<gradient type='up1' speed='-0.5' bonus='0'/>"), std::string::npos);
}

// What the writer makes of vehicles, overrides and numbers.
TEST(RouteProfileXml, WriterForms)
{
    // Each case changes a car profile and looks for one piece of the output. Pieces that begin
    // with the end of the line before, or finish with the start of the next element, also show
    // that nothing else is written in between.
    struct TCase
    {
        const char* what;
        // Lambdas that capture nothing convert to this plain function pointer.
        void (*change)(TRouteProfile&);
        // The words all and all_motor stand for exactly 0x5FE00000 and 0x5FC00000, which differ by
        // the bicycle bit 0x200000. With the one-way bit added, 0x5FF00000 matches neither, and
        // its nine vehicles are written one by one.
        const char* expected;
    } cases[] = {
        {"all", [](TRouteProfile& p) { p.vehicle.access_flags = 0x5FE00000; }, "'>\n<vehicle type='all'/>\n<road "},
        {"all_motor", [](TRouteProfile& p) { p.vehicle.access_flags = 0x5FC00000; },
         "'>\n<vehicle type='all_motor'/>\n<road "},
        {"all with one-way listed one by one",
         [](TRouteProfile& p) { p.vehicle.access_flags = 0x5FF00000; },
         "<vehicle type='bicycle'/>\n<vehicle type='motorcycle'/>\n<vehicle type='car'/>\n"
         "<vehicle type='high_occupancy'/>\n<vehicle type='light_goods'/>\n<vehicle type='heavy_goods'/>\n"
         "<vehicle type='bus'/>\n<vehicle type='taxi'/>\n<vehicle type='emergency'/>\n<road "},
        {"limits line without line end",
         [](TRouteProfile& p) { p.vehicle.height = 3.5; },
         "<vehicle type='car'/>\n<vehicle weight='0' axleload='0' doubleaxleload='0' tripleaxleload='0' "
         "height='3.5' width='0' length='0' hazmat='false'/><road type='motorway'"},
        {"one-way override only",
         [](TRouteProfile& p) { p.override_flags[KRouteTrack] = 0x100000; },
         "<road type='track' speed='30' bonus='-30' obey_one_way='false'>\n</road>\n"},
        {"override bit 31 is dropped",
         [](TRouteProfile& p) { p.override_flags[KRouteTrack] = 0x80800000; },
         "<road type='track' speed='30' bonus='-30' obey_one_way='true'>\n<override type='car'/>\n</road>\n"},
        {"gradients everywhere", [](TRouteProfile& p) { p.gradients_apply_to = 0xFFFFFFFF; },
         "<gradients_apply_to type='all'/>\n<gradient "},
        {"no gradients", [](TRouteProfile& p) { p.gradients_apply_to = 0; }, "'/>\n<gradient type='up1'"},
        {"zero gradient where the car has one", [](TRouteProfile& p) { p.gradient_speed[2] = 0; },
         "<gradient type='up2' speed='0' bonus='0'/>\n"},
        {"shortest reals", [](TRouteProfile& p) { p.toll_penalty = 1e-5; p.speed[0] = 1e16; p.bonus[0] = 0.1; },
         "toll_penalty='1e-05'>"},
        {"large real", [](TRouteProfile& p) { p.speed[0] = 1e16; }, "<road type='motorway' speed='1e+16' "},
        {"escaped name", [](TRouteProfile& p) { p.name = "Tom's <fast> & \"car\""; },
         "name='Tom&apos;s &lt;fast&gt; &amp; &quot;car&quot;' "},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh car profile for each case, so that changes do not add up. The car also decides
        // what must be written: its up2 speed is -8, so a zero there has to appear, as leaving it
        // out would read back as -8.
        TRouteProfile p;
        // The changes do not call Normalize, so the limits line in the height case comes from the
        // height itself and not from a limits bit set beforehand.
        c.change(p);
        const std::string text = Write(p);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    }
}

// Every built-in profile and profiles with limits, overrides and odd names read back equal.
TEST(RouteProfileXml, RoundTrip)
{
    std::vector<TRouteProfile> profiles;
    for (int32_t type = 0; type < 4; type++)
        profiles.emplace_back(type);
    TRouteProfile odd;
    // Markup characters and UTF-8 sequences of two and three bytes, so both escaping and
    // multi-byte text must survive.
    odd.name = "Tom's <fast> & car \xC3\xA9\xE2\x82\xAC";
    odd.vehicle.access_flags = KVehicleHeavyGoods | KVehicleObeysOneWay;
    odd.vehicle.weight = 7.5;
    odd.vehicle.height = 4.1;
    odd.vehicle.hazmat = true;
    // Sets the limits bit, which reading a document with limits sets too; without this call the
    // flags would differ after the round trip.
    odd.vehicle.Normalize();
    // The one-way bit travels in the road's obey_one_way attribute and the vehicle bit in a nested
    // override element, so both parts must be read to get this value back.
    odd.override_flags[KRouteTrack] = 0x100000 | KVehicleHeavyGoods;
    odd.override_flags[KRouteFootway] = KVehicleAll;
    // 1/3 and -1e-7 have no exact binary form, and the comparison below allows no tolerance, so
    // they come back equal only if enough digits are written.
    odd.speed[KRouteOtherRoadType0 + 3] = 1.0 / 3;
    odd.bonus[KRouteOtherRoadType0 + 3] = -1e-7;
    odd.shortest = true;
    odd.shortest_by_time = true;
    odd.toll_penalty = 0.25;
    odd.turn_time = -3;
    odd.gradient_bonus[6] = 2;
    odd.gradients_apply_to = 0xFFFFFFFF;
    profiles.push_back(odd);
    // Gradient classes left out of a document read as the car profile's: zero ones must be
    // written where the car's are not.
    TRouteProfile empty = TRouteProfile::Empty();
    empty.name = "nothing"; // a profile without a name is named on reading
    profiles.push_back(empty);
    TRouteProfile flat = TRouteProfile(TRouteProfile::KBicycle);
    flat.gradient_speed[2] = 0;
    profiles.push_back(flat);
    TRouteProfile spaced;
    // XML readers turn a raw tab or line end inside an attribute value into a space, so these
    // characters survive only when written as character references.
    spaced.name = "two\tlines\nand\r\n  spaces";
    profiles.push_back(spaced);
    TRouteProfile pedestrianAll = TRouteProfile(TRouteProfile::KHike);
    // The name stays hike although the vehicles are now motor vehicles: a name given in the
    // document is kept and not derived again.
    pedestrianAll.vehicle.access_flags = KVehicleAllMotor;
    // An empty mask writes no gradients_apply_to element, and its absence has to read back as 0,
    // not as the car's 0x3FF.
    pedestrianAll.gradients_apply_to = 0;
    profiles.push_back(pedestrianAll);
    for (const TRouteProfile& profile : profiles)
    {
        SCOPED_TRACE(profile.name);
        EXPECT_EQ(Read(Write(profile)), profile);
    }
}

TEST(RouteProfileXml, ReadingRules)
{
    // A road element of only a type (any case) sets speed and bonus to 0 and clears the
    // one-way override; gradients_apply_to compares exactly.
    TRouteProfile p = Read("<GaldrimonRouteProfile><vehicle type='car'/>"
                           "<road type='track' speed='1' obey_one_way='no'><override type='bus'/></road>"
                           "<road type='MOTORWAY'/><road type='nonsense' speed='99'/>"
                           "<gradients_apply_to type='Motorway'/><gradients_apply_to type='track'/>"
                           "<gradient type='UP1' speed='-1.5'/><gradient type='up9' speed='7'/>"
                           "<unknown><foo/></unknown></GaldrimonRouteProfile>");
    // MOTORWAY was matched despite its case, and the missing attributes replaced the car's speed
    // of 100 and bonus of 30 by 0.
    EXPECT_EQ(p.speed[KRouteMotorway], 0);
    EXPECT_EQ(p.bonus[KRouteMotorway], 0);
    EXPECT_EQ(p.speed[KRouteTrack], 1);
    // obey_one_way='no' gives 0x100000, and the nested override adds the bus bit to the same word.
    EXPECT_EQ(p.override_flags[KRouteTrack], 0x100000u | KVehicleBus);
    // The mask is built from the document alone: the car's 0x3FF is gone, and Motorway with a
    // capital letter added nothing.
    EXPECT_EQ(p.gradients_apply_to, 1u << KRouteTrack);
    EXPECT_EQ(p.gradient_speed[1], -1.5);
    // Classes missing from the document keep the car profile's values.
    EXPECT_EQ(p.gradient_speed[2], -8);
    // The car profile's speeds of roads not named stay.
    EXPECT_EQ(p.speed[KRoutePrimary], 80);
    // The document gives no name, so one is derived from the vehicle.
    EXPECT_EQ(p.name, "car");
    // A vehicle type is given and obey_one_way is not, so the one-way bit stays clear. It is set
    // by default only when the document names no vehicle type.
    EXPECT_EQ(p.vehicle.access_flags, uint32_t(KVehicleCar));

    // "all" never includes pedestrians; several vehicle elements add up; a later limit
    // replaces an earlier one; unknown names add nothing.
    p = Read("<?xml version='1.0'?><GaldrimonRouteProfile name='x' obey_one_way='yes' shortest='maybe'>"
             "<vehicle type='all'/><vehicle type='spaceship' weight='3'/><vehicle weight='4' hazmat='yes'/>"
             "</GaldrimonRouteProfile>");
    // 0x5FE00000 is what all stands for, yes counts as true, and the limits bit follows from the
    // weight and hazmat. The spaceship element adds no vehicle bit, and its weight of 3 gives way
    // to the 4 after it.
    EXPECT_EQ(p.vehicle.access_flags, 0x5FE00000u | KVehicleObeysOneWay | KVehicleHasLimits);
    EXPECT_EQ(p.vehicle.weight, 4);
    EXPECT_TRUE(p.vehicle.hazmat);
    // maybe is not a word for true, so the flag reads as false.
    EXPECT_FALSE(p.shortest);

    // Numbers that do not parse read as 0.
    p = Read("<GaldrimonRouteProfile turn_time='soon' toll_penalty='x'><vehicle type='car'/>"
             "</GaldrimonRouteProfile>");
    EXPECT_EQ(p.turn_time, 0);
    EXPECT_EQ(p.toll_penalty, 0);
}

// A document that names no vehicle type is a car that obeys one-way rules, unless it says
// it does not.
TEST(RouteProfileXml, NoVehicleTypeMeansCar)
{
    struct TCase
    {
        const char* document;
        // 0x900000 is the car bit 0x800000 with the one-way bit 0x100000. A limit adds 0x80000000,
        // so a height alone makes 0x80900000. The one-way default belongs to the missing vehicle
        // type: where a pedestrian or a bicycle is named, it is not added.
        uint32_t flags;
        const char* name;
    } cases[] = {
        {"<GaldrimonRouteProfile/>", 0x900000, "car"},
        {"<GaldrimonRouteProfile><vehicle height='3'/></GaldrimonRouteProfile>", 0x80900000, "car"},
        {"<GaldrimonRouteProfile obey_one_way='false'/>", 0x800000, "car"},
        {"<GaldrimonRouteProfile obey_one_way='true'/>", 0x900000, "car"},
        {"<GaldrimonRouteProfile><vehicle type='pedestrian'/></GaldrimonRouteProfile>", 0x20000000, "walk"},
        {"<GaldrimonRouteProfile name='mine'><vehicle type='bicycle'/></GaldrimonRouteProfile>", 0x200000, "mine"},
        // No root: the empty profile as prepared.
        {"<other/>", 0x900000, "car"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.document);
        const TRouteProfile p = Read(c.document);
        EXPECT_EQ(p.vehicle.access_flags, c.flags);
        EXPECT_EQ(p.name, c.name);
    }
}

TEST(RouteProfileXml, BadDocuments)
{
    struct TCase
    {
        const char* document;
        // Code 10 is given for known elements in the wrong place, whether nested wrongly or
        // outside the root. Unclosed and empty documents already fail as XML, and for them a range
        // of codes is accepted.
        uint32_t code; // 0: any XML code
    } cases[] = {
        {"<GaldrimonRouteProfile><road type='track'><road/></road></GaldrimonRouteProfile>", 10},
        {"<GaldrimonRouteProfile><road type='track'><vehicle/></road></GaldrimonRouteProfile>", 10},
        {"<GaldrimonRouteProfile><road><override><override/></override></road></GaldrimonRouteProfile>", 10},
        {"<GaldrimonRouteProfile><override/></GaldrimonRouteProfile>", 10},
        {"<GaldrimonRouteProfile><GaldrimonRouteProfile/></GaldrimonRouteProfile>", 10},
        {"<GaldrimonRouteProfile><gradient><gradient/></gradient></GaldrimonRouteProfile>", 10},
        {"<GaldrimonRouteProfile><vehicle><gradients_apply_to/></vehicle></GaldrimonRouteProfile>", 10},
        {"<vehicle type='car'/>", 10},
        {"<x><road/></x>", 10},
        {"<GaldrimonRouteProfile>", 0},
        {"<GaldrimonRouteProfile name='a></GaldrimonRouteProfile>", 0},
        {"", 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.document);
        TResult result;
        // Starts from hike and not from the default car, so that a read which reset the profile to
        // the car or the empty one before failing would be noticed.
        const TRouteProfile unchanged(TRouteProfile::KHike);
        TRouteProfile p = unchanged;
        // The length is counted up to the terminating null, so the empty document becomes a stream
        // of 0 bytes.
        TMemoryInputStream stream(c.document, int64_t(std::char_traits<char>::length(c.document)));
        result = ReadRouteProfile(p, stream);
        if (c.code)
            EXPECT_EQ(result.Code(), c.code);
        else
            EXPECT_TRUE((result.Code() >= KErrorXmlBase && result.Code() <= KErrorXmlLast) ||
                        result.Code() == KErrorEndOfData)
                << result.Code();
        // The caller's profile is left as it was.
        EXPECT_EQ(p, unchanged);
    }
}

namespace
{

// A stream that fails every write.
class TFailingStream : public MOutputStream
{
public:
    using MOutputStream::Write;
    // Throws the result by value on the first call. The using line above keeps the other Write
    // overloads of the base class visible, which this override would otherwise hide.
    void Write(const void*, size_t) override { throw TResult(KErrorIo); }
};

} // namespace

TEST(RouteProfileXml, WriteFailureIsReturned)
{
    TFailingStream stream;
    // What the stream throws does not leave WriteAsXml; it comes back as the return value.
    EXPECT_EQ(TRouteProfile().WriteAsXml(stream), TResult(KErrorIo));
}

TEST(RouteProfileXml, DeepNestingIsRefusedWhereItGoesTooDeep)
{
    Galdrimon::Test::ExpectDeepXmlRefused(
        [](const std::string& text) {
            // Takes the Read with a result argument so that the code reaches the caller; the other
            // form would report a refusal as a test failure.
            TResult result;
            Read(text, result);
            return result.Code();
        },
        "<GaldrimonRouteProfile>", "</GaldrimonRouteProfile>");
}
