// Instruction text: phrase tables, distances, durations, road names and turn phrases.
#include "routing/InstructionText.h"

#include "routing/Turn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Galdrimon;

namespace
{

// The tables below fill this by position and leave the tail to the defaults: {} is English and
// metric, {"en", false} is English with yards and miles, {"en", true, true} is metric and
// abbreviated. Three of the fields are bools, so reordering them would still compile and quietly
// change what the cases test.
struct TBuilderOptions
{
    const char* language = "en";
    bool metric = true;
    bool abbreviate = false;
    bool roundabouts = true;
};

CInstructionTextBuilder Builder(const TBuilderOptions& o, const TAbbreviationDictionary* dictionary = nullptr)
{
    return CInstructionTextBuilder(dictionary, o.language, o.metric, o.abbreviate, o.roundabouts);
}

// The junction texts are not set here; a test that needs them fills them in on the returned turn.
TTurn Turn(TTurnType type, TRoundaboutState roundabout = ERoundaboutNone, int32_t exit = 0)
{
    TTurn turn;
    turn.type = type;
    turn.roundabout = roundabout;
    turn.exit = exit;
    turn.continue_ = false;
    return turn;
}

} // namespace

TEST(InstructionPhraseTable, LanguageByFirstTwoCharacters)
{
    // Whatever follows the second character is ignored, so "de-AT" and "deu" are German. The match
    // is case-sensitive, and Swedish goes by "se", so "DE" and "sv" fall back to English, as do a
    // code that is too short, an empty one and a null pointer.
    const struct
    {
        const char* code;
        const char* straightAhead;
    } cases[] = {{"de", "fahren Sie geradeaus"}, {"de-AT", "fahren Sie geradeaus"}, {"deu", "fahren Sie geradeaus"},
                 {"fr", "allez tout droit"},      {"es", "siga recto"},             {"se", "kör rakt fram"},
                 {"pt_BR", "dirija em frente"},   {"en", "go straight ahead"},      {"sv", "go straight ahead"},
                 {"EN", "go straight ahead"},     {"DE", "go straight ahead"},      {"d", "go straight ahead"},
                 {"", "go straight ahead"},       {nullptr, "go straight ahead"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code ? c.code : "(null)");
        EXPECT_STREQ(InstructionPhraseTable(c.code)[KPhraseAhead], c.straightAhead);
    }
}

TEST(InstructionPhraseTable, MendedSpellings)
{
    const auto& german = InstructionPhraseTable("de");
    for (int32_t row = KPhraseFirstExit; row <= KPhraseFirstExit + 4; row++)
    {
        SCOPED_TRACE(row);
        EXPECT_NE(std::string(german[row]).find("Ausfahrt"), std::string::npos);
    }
    // The loop above wants the right word in five rows; this one wants the wrong spelling in none
    // of the whole table. It builds a std::string from each row, so no row may be null.
    for (int32_t row = 0; row < KPhraseCount; row++)
        EXPECT_EQ(std::string(german[row]).find("Ausfarht"), std::string::npos) << row;
    const auto& french = InstructionPhraseTable("fr");
    EXPECT_STREQ(french[1], "tournez légèrement à droite");
    EXPECT_STREQ(french[7], "tournez légèrement à gauche");
}

TEST(InstructionTextBuilder, Distances)
{
    // The unit is chosen before rounding: 999.6 is still below 1000 and reads "1000 metres", not
    // "1 km". Kilometres and miles get one decimal, dropped when it is 0: 1049 gives 1.0 and so "1
    // km", 1050 gives "1.1 km". Larger values have no decimal, as 200000 / 1609.344 = 124.3 shows.
    // Yards give way to miles between 402 m (439.6 yards) and 403 m (0.25 miles, printed as 0.3).
    // Only 1 takes the singular; 0 is plural.
    const struct
    {
        TBuilderOptions options;
        double metres;
        const char* expected;
    } cases[] = {
        {{}, 999.4, "999 metres"},
        {{}, 999.6, "1000 metres"},
        {{}, 1, "1 metre"},
        {{}, 0, "0 metres"},
        {{}, 1049, "1 km"},
        {{}, 1050, "1.1 km"},
        {{}, 1500, "1.5 km"},
        {{}, 2000, "2 km"},
        {{}, 99960, "100 km"},
        {{}, 150000, "150 km"},
        {{"de"}, 1500, "1,5 km"},
        {{"de"}, 5, "5 m"},
        {{"se"}, 1, "1 meter"},
        {{"en", true, true}, 1, "1 m"},
        {{"en", true, true}, 1500, "1.5 km"},
        {{"en", false}, 402, "440 yards"},
        {{"en", false}, 0.9144, "1 yard"},
        {{"en", false}, 403, "0.3 miles"},
        {{"en", false}, 1609.344, "1 mile"},
        {{"en", false}, 3218.688, "2 miles"},
        {{"en", false}, 200000, "124 miles"},
        {{"en", false, true}, 402, "440 yd"},
        {{"en", false, true}, 1609.344, "1 mi"},
        {{"de", false}, 1609.344 * 2.5, "2,5 Meilen"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.options.language) + " " + std::to_string(c.metres));
        auto builder = Builder(c.options);
        builder.AppendDistance(c.metres);
        EXPECT_EQ(builder.Text().ToUtf8(), c.expected);
    }
}

// The rounding works on the printed unit, not on metres: 45 m is 49.2 yards, which 100 would round
// to 0, so 10 is used and gives 50 yards. In metres, 45 becomes 50 the same way, with the half
// rounded up, while 4 is 0 even in tens.
TEST(InstructionTextBuilder, RoundingUnit)
{
    // What the unit would round to 0 is rounded to 10 instead.
    const struct
    {
        bool metric;
        double metres;
        const char* expected;
        // What TellsDistance must answer for the same metres: false where the text would read 0,
        // so a caller can leave the distance out.
        bool told;
    } cases[] = {
        {true, 150, "200 metres", true},  {true, 45, "50 metres", true},   {true, 4, "0 metres", false},
        {true, 0, "0 metres", false},     {false, 45, "50 yards", true},   {false, 4, "0 yards", false},
        {true, 1200, "1.2 km", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.metres);
        auto builder = Builder({"en", c.metric});
        builder.SetRoundingUnit(100);
        builder.AppendDistance(c.metres);
        EXPECT_EQ(builder.Text().ToUtf8(), c.expected);
        EXPECT_EQ(builder.TellsDistance(c.metres), c.told);
    }
}

TEST(InstructionTextBuilder, Durations)
{
    // Seconds are cut, not rounded: 59.9 gives 59. From 60 on the text has minutes and seconds,
    // from 300 minutes alone, from 3600 hours and minutes, so the last second of 3661 is lost. The
    // smaller part stays even when it is 0, as in "1 minute 0 seconds", and each part takes its
    // own singular or plural.
    const struct
    {
        const char* language;
        double seconds;
        const char* expected;
    } cases[] = {{"en", 59.9, "59 seconds"},
                 {"en", 1, "1 second"},
                 {"en", 60, "1 minute 0 seconds"},
                 {"en", 150, "2 minutes 30 seconds"},
                 {"en", 299, "4 minutes 59 seconds"},
                 {"en", 300, "5 minutes"},
                 {"en", 3600, "1 hour 0 minutes"},
                 {"en", 7260, "2 hours 1 minute"},
                 {"en", 0, "0 seconds"},
                 {"de", 150, "2 Minuten 30 Sekunden"},
                 {"fr", 3661, "1 heure 1 minute"},
                 {"es", 1, "1 segundo"},
                 {"se", 7200, "2 timmar 0 minuter"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.seconds));
        auto builder = Builder({c.language});
        builder.AppendTime(c.seconds);
        EXPECT_EQ(builder.Text().ToUtf8(), c.expected);
    }
}

// No number makes the builder fail or misbehave.
TEST(InstructionTextBuilder, AnyNumber)
{
    // Converting a double to an integer type that cannot hold it is undefined in C++. NaN, the
    // infinities and 1e300 fit no integer type, and 1e19 is just beyond a signed 64-bit one. No
    // text is compared: the test fails on an exception or a crash.
    const double numbers[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), 1e300, -1e300, -5, 1e19};
    for (const bool metric : {true, false})
        for (const double x : numbers)
        {
            SCOPED_TRACE(x);
            auto builder = Builder({"en", metric});
            builder.AppendDistance(x);
            builder.AppendTime(x);
            builder.AppendDistanceAndTime(x, x);
            builder.AppendContinuePhrase(0, CString("A"), CString(), x, x);
        }
}

TEST(InstructionTextBuilder, DistanceAndTime)
{
    auto builder = Builder({});
    builder.AppendDistanceAndTime(150, 20);
    EXPECT_EQ(builder.Text().ToUtf8(), "after 150 metres (20 seconds)");
    auto noTime = Builder({});
    // A negative time means that none is known, and the brackets go with it.
    noTime.AppendDistanceAndTime(150, -1);
    EXPECT_EQ(noTime.Text().ToUtf8(), "after 150 metres");
}

TEST(InstructionTextBuilder, RoadNamesAndContinuePhrase)
{
    TAbbreviationDictionary dictionary;
    dictionary.emplace(CString("Street"), TAbbreviation{CString("St"), KAbbreviateAnywhere});
    // The reference follows the name in brackets for road words up to 0x37C and is left out at
    // 0x380; the top bit, which makes the word negative, does not change that. Without a name the
    // reference stands in for it, even at 0x400, and without either the phrase turns from "stay
    // on" to "continue". Bit 2 of the word adds "(toll)". A distance or time of 0 is left out. The
    // dictionary is passed in every case, but "Street" is shortened only where abbreviate is set.
    const struct
    {
        bool abbreviate;
        int32_t word;
        const char* name;
        const char* ref;
        double metres;
        double seconds;
        const char* expected;
    } cases[] = {
        {false, 0x100, "Western Avenue", "A40", 0, 0, "stay on Western Avenue (A40)"},
        {false, 0x37C, "Western Avenue", "A40", 0, 0, "stay on Western Avenue (A40)"},
        {false, 0x380, "Western Avenue", "A40", 0, 0, "stay on Western Avenue"},
        {false, int32_t(0x80000100), "Western Avenue", "A40", 0, 0, "stay on Western Avenue (A40)"},
        {false, 0x400, "", "B1", 0, 0, "stay on B1"},
        {false, 0x400, "", "", 1500, 150, "continue for 1.5 km (2 minutes 30 seconds)"},
        {false, 0x402, "High Street", "", 200, 0, "stay on High Street (toll) for 200 metres"},
        {true, 0x400, "High Street", "", 0, 30, "stay on High St (30 seconds)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        auto builder = Builder({"en", true, c.abbreviate}, &dictionary);
        builder.AppendContinuePhrase(c.word, CString(c.name), CString(c.ref), c.metres, c.seconds);
        EXPECT_EQ(builder.Text().ToUtf8(), c.expected);
    }
}

TEST(InstructionTextBuilder, JunctionPhrases)
{
    TTurn motorwayExit = Turn(ETurnBearRight);
    motorwayExit.junction_ref = CString("12");
    motorwayExit.junction_name = CString("Oxford");
    TTurn namedOnly = Turn(ETurnBearLeft);
    namedOnly.junction_name = CString("Oxford");
    // Small exit numbers are spelled as ordinals, while 7 is told as a number. On leaving a
    // roundabout the exit number is ignored. With roundabout phrases off, the same turn is told by
    // its type. "Take the next exit" off a major road needs a slight turn and a change of road
    // word: 0x100 to 0x140 qualifies, 0x100 to 0x100 does not, and neither does a full right turn.
    // The brackets hold reference and name, or the name alone, and vanish when both are empty.
    const struct
    {
        const char* label;
        TTurn turn;
        int32_t before;
        int32_t after;
        bool roundabouts;
        const char* expected;
    } cases[] = {
        {"enter, exit 2", Turn(ETurnRight, ERoundaboutEnter, 2), 0x400, 0x400, true,
         "enter the roundabout and take the second exit"},
        {"enter, exit 7", Turn(ETurnRight, ERoundaboutEnter, 7), 0x400, 0x400, true,
         "enter the roundabout and take exit number 7"},
        {"continue, exit 3", Turn(ETurnAhead, ERoundaboutContinue, 3), 0x400, 0x400, true, "take the third exit"},
        // A route that ends on the roundabout takes no exit.
        {"continue, no exit", Turn(ETurnAhead, ERoundaboutContinue, 0), 0x400, 0x400, true, ""},
        {"enter, no exit", Turn(ETurnRight, ERoundaboutEnter, 0), 0x400, 0x400, true, "enter the roundabout"},
        {"exit", Turn(ETurnRight, ERoundaboutExit, 3), 0x400, 0x400, true, "take the next exit"},
        {"roundabout without phrases", Turn(ETurnRight, ERoundaboutEnter, 2), 0x400, 0x400, false, "turn right"},
        {"motorway exit", motorwayExit, 0x100, 0x140, true, "take the next exit [12: Oxford]"},
        {"trunk exit, name only", namedOnly, 0x200, 0x400, true, "take the next exit [Oxford]"},
        {"motorway exit, no texts", Turn(ETurnBearRight), 0x100, 0x140, true, "take the next exit"},
        {"motorway to motorway", Turn(ETurnBearRight), 0x100, 0x100, true, "turn slightly right"},
        {"motorway, right", Turn(ETurnRight), 0x100, 0x140, true, "turn right"},
        {"around", Turn(ETurnAround), 0x400, 0x400, true, "turn around where possible"},
        {"no turn", Turn(ETurnNone), 0x400, 0x400, true, ""},
        {"unknown type", Turn(TTurnType(9)), 0x400, 0x400, true, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto builder = Builder({"en", true, false, c.roundabouts});
        builder.AppendJunctionPhrase(c.turn, c.before, c.after);
        EXPECT_EQ(builder.Text().ToUtf8(), c.expected);
    }
}
