/*
 * Checks how a view state and the perspective settings inside it are written to XML, read back,
 * compared and ordered. Most tests build a record or a piece of text, pass it through ToXml and
 * ReadFromXml, and compare the result field by field or as a whole. ReadFromXml reports bad text
 * by a code and leaves the record as it was, while the constructor from text throws a TResult.
 * Records are therefore filled with values other than the defaults wherever a test must show that
 * they were kept or replaced. The tests share only constant text and a helper, so they can run in
 * any order.
 */
#include "framework/ViewState.h"

#include "DeepXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

using namespace Galdrimon;

namespace
{

// Pins the exact output, including attribute order, quotes and number format, so a changed default
// or a reordered attribute fails the comparison.
const char KDefaultViewStateText[] =
    "<GaldrimonViewState width_in_pixels='256' height_in_pixels='256' view_center_degrees='0,0' "
    "scale_denominator='0' rotation_degrees='0' perspective='false'>"
    "<GaldrimonPerspectiveParam position_degrees='0,0' auto_position='true' height_in_meters='0' "
    "azimuth_degrees='0' auto_azimuth='true' declination_degrees='30' rotation_degrees='0' "
    "field_of_view_degrees='22.5'/></GaldrimonViewState>";

// Both parts are inserted as they are, without escaping, so callers supply the quotes and
// well-formed content.
std::string ViewStateText(const std::string& attributes, const std::string& content = "")
{
    return "<GaldrimonViewState " + attributes + ">" + content + "</GaldrimonViewState>";
}

} // namespace

TEST(ViewStateXml, TheDefaultStateIsWrittenExactlyAndReadBack)
{
    const TViewState state;
    EXPECT_EQ(state.ToXml(), KDefaultViewStateText);
    EXPECT_EQ(TViewState(KDefaultViewStateText), state);

    TViewState rotated;
    // 0.1 has no exact binary form. Seventeen significant digits are enough to bring any double
    // back unchanged, which is why the text ends in 01 and the exact comparison below holds.
    rotated.rotationDegrees = 0.1;
    EXPECT_NE(rotated.ToXml().find("rotation_degrees='0.10000000000000001'"), std::string::npos);
    EXPECT_EQ(TViewState(rotated.ToXml().c_str()).rotationDegrees, 0.1);
}

TEST(ViewStateXml, AttributesReadAsTheCLibraryReadsThem)
{
    struct TCase
    {
        const char* attributes;
        bool perspective;
        double longitude, latitude, scale;
        int32_t width;
    };
    // Only the exact word true sets a flag, and the first of two equal attributes wins. Numbers
    // are read as far as they make sense: 2500x gives 2500, 640.9 gives the width 640, and abc
    // gives 0 rather than the default 256. A third coordinate is ignored.
    const TCase cases[] = {
        {"perspective='true'", true, 0, 0, 0, 256},
        {"perspective='True'", false, 0, 0, 0, 256},
        {"perspective='1'", false, 0, 0, 0, 256},
        {"perspective='true' perspective='false'", false, 0, 0, 0, 256},
        {"view_center_degrees='10,20,30'", false, 10, 20, 0, 256},
        {"view_center_degrees=' 7.5,-3e1'", false, 7.5, -30, 0, 256},
        {"scale_denominator='abc'", false, 0, 0, 0, 256},
        {"scale_denominator='2500x' width_in_pixels='640.9' unknown='5'", false, 0, 0, 2500, 640},
        {"width_in_pixels='abc'", false, 0, 0, 0, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        // A new state for each case, so the columns for attributes the text does not name hold the
        // defaults.
        TViewState state;
        ASSERT_EQ(state.ReadFromXml(ViewStateText(c.attributes).c_str()).Code(), 0u);
        EXPECT_EQ(state.perspective, c.perspective);
        EXPECT_EQ(state.viewCenterLongitude, c.longitude);
        EXPECT_EQ(state.scaleDenominator, c.scale);
        EXPECT_EQ(state.widthInPixels, c.width);
        EXPECT_EQ(state.viewCenterLatitude, c.latitude);
    }
}

TEST(ViewStateXml, DressedDeepNestingGives10)
{
    // However the depth is dressed for the parser (the fuzz target once reached names that
    // start with a digit), both readers refuse the text and keep the record.
    for (const char* root : {"GaldrimonViewState", "GaldrimonPerspectiveParam"})
        for (const Galdrimon::Test::TDeepXml& document :
             Galdrimon::Test::DeepXmlDocuments(std::string("<") + root + ">", std::string("</") + root + ">"))
        {
            SCOPED_TRACE(std::string(root) + ", " + document.name);
            TViewState state;
            state.widthInPixels = 99;
            EXPECT_EQ(state.ReadFromXml(document.text.c_str()).Code(), uint32_t(KErrorCorrupt));
            EXPECT_EQ(state.widthInPixels, 99);
            // Each reader also gets the documents that carry its own root name, so a wrong root
            // cannot be the reason for every refusal.
            TPerspectiveParam param;
            param.heightInMeters = 12;
            EXPECT_EQ(param.ReadFromXml(document.text.c_str()).Code(), uint32_t(KErrorCorrupt));
            EXPECT_EQ(param.heightInMeters, 12);
        }
}

TEST(ViewStateXml, MalformedTextGives10AndKeepsTheRecord)
{
    const std::string deep = std::string(5000, '<') + "a";
    std::string nested;
    for (int i = 0; i < 2000; i++)
        nested += "<a>";
    // A coordinate pair is stricter than a single number: both values are needed and no space may
    // stand before the comma, though one before the first number is accepted. A bad pair in the
    // child refuses the whole state. The last two entries point into deep and nested, which must
    // stay unchanged while the array is used.
    const char* const texts[] = {
        "",
        "not xml",
        "<GaldrimonViewState width_in_pixels='1'>",
        "<GaldrimonViewStat/>",
        "<GaldrimonPerspectiveParam/>",
        "<GaldrimonViewState view_center_degrees='10'/>",
        "<GaldrimonViewState view_center_degrees='x,1'/>",
        "<GaldrimonViewState view_center_degrees='1 ,2'/>",
        "<GaldrimonViewState><GaldrimonPerspectiveParam position_degrees='1'/></GaldrimonViewState>",
        deep.c_str(),
        nested.c_str(),
    };
    TViewState kept;
    kept.widthInPixels = 99;
    kept.perspectiveParam.heightInMeters = 12;
    for (const char* text : texts)
    {
        // Cut to 80 characters because the deep text has 5001.
        SCOPED_TRACE(std::string(text).substr(0, 80));
        TViewState state = kept;
        EXPECT_EQ(state.ReadFromXml(text).Code(), uint32_t(KErrorCorrupt));
        EXPECT_EQ(state, kept);
        // The braces matter: with parentheses the statement would declare a variable named text
        // instead of calling the constructor.
        EXPECT_THROW(TViewState{text}, TResult);
    }
    EXPECT_EQ(kept.ReadFromXml(nullptr).Code(), uint32_t(KErrorCorrupt));

    TPerspectiveParam param;
    param.heightInMeters = 5;
    // The first text is well formed but has the wrong root for this reader, the second is cut off,
    // and the third lacks the latitude.
    for (const char* text : {"<GaldrimonViewState/>", "<a", "<GaldrimonPerspectiveParam position_degrees='3'/>"})
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(param.ReadFromXml(text).Code(), uint32_t(KErrorCorrupt));
        EXPECT_EQ(param.heightInMeters, 5);
    }
}

TEST(ViewStateXml, ThePerspectiveChildIsTheOnlySourceOfTheSettings)
{
    // A child of another name, or in another case, leaves the default settings; the first
    // matching child is read, later ones are not; the flag comes from the attribute alone.
    const TViewState other(ViewStateText("perspective='false'", "<galdrimonperspectiveparam height_in_meters='7'/>").c_str());
    EXPECT_EQ(other.perspectiveParam.heightInMeters, 0);
    const TViewState two(ViewStateText("", "<x/><GaldrimonPerspectiveParam height_in_meters='7' auto_position='no'/>"
                                           "<GaldrimonPerspectiveParam height_in_meters='8'/>")
                             .c_str());
    EXPECT_EQ(two.perspectiveParam.heightInMeters, 7);
    EXPECT_FALSE(two.perspectiveParam.autoPosition);
    // The presence of a perspective child does not turn the perspective on.
    EXPECT_FALSE(two.perspective);
    EXPECT_EQ(two.perspectiveParam.declinationDegrees, 30);

    TPerspectiveParam param;
    // Set to a value other than the default, so that the check below shows the field being reset
    // although the text does not mention it.
    param.fieldOfViewDegrees = 40;
    ASSERT_EQ(param.ReadFromXml("<GaldrimonPerspectiveParam position_degrees='1.5,2.5' declination_degrees='120'/>")
                  .Code(),
              0u);
    // Reading starts from the default settings; values are not clamped here.
    EXPECT_EQ(param.fieldOfViewDegrees, 22.5);
    EXPECT_EQ(param.declinationDegrees, 120);
    EXPECT_EQ(param.positionLongitude, 1.5);
    EXPECT_EQ(param.positionLatitude, 2.5);
}

TEST(ViewStateXml, RandomStatesRoundTripAndNaNIsUnequalToItself)
{
    // The fixed seed repeats the same number sequence in each run.
    std::mt19937_64 random(58);
    std::uniform_real_distribution<double> any(-1e6, 1e6);
    std::uniform_int_distribution<int32_t> size(-5, 100000);
    for (int i = 0; i < 200; i++)
    {
        TViewState state;
        state.widthInPixels = size(random);
        state.heightInPixels = size(random);
        state.viewCenterLongitude = any(random);
        // The factors here and below push values to about 1e-294 and 1e18, where a format with
        // fixed decimals would lose digits.
        state.viewCenterLatitude = any(random) * 1e-300;
        state.scaleDenominator = std::ldexp(any(random), 40);
        state.rotationDegrees = any(random);
        state.perspective = random() & 1;
        TPerspectiveParam& p = state.perspectiveParam;
        p.positionLongitude = any(random);
        p.positionLatitude = -0.0;
        p.autoPosition = random() & 1;
        p.heightInMeters = any(random);
        p.azimuthDegrees = std::numeric_limits<double>::infinity();
        p.autoAzimuth = random() & 1;
        p.declinationDegrees = any(random);
        p.rotationDegrees = std::numeric_limits<double>::denorm_min();
        p.fieldOfViewDegrees = any(random);
        const std::string text = state.ToXml();
        SCOPED_TRACE(text);
        TViewState read;
        ASSERT_EQ(read.ReadFromXml(text.c_str()).Code(), 0u);
        EXPECT_EQ(read, state);
        EXPECT_FALSE(read < state || state < read);
        // Comparing the texts can reveal what equality hides: 0 equals -0, so a latitude that lost
        // its sign would pass the check above.
        EXPECT_EQ(read.ToXml(), text);
        TPerspectiveParam param;
        ASSERT_EQ(param.ReadFromXml(p.ToXml().c_str()).Code(), 0u);
        EXPECT_EQ(param.ToXml(), p.ToXml());
    }

    TViewState nan;
    nan.rotationDegrees = std::nan("");
    EXPECT_FALSE(nan == nan);
    // Since NaN is unequal to itself, the state read back cannot be compared as a whole and the
    // field is tested alone.
    const TViewState read(nan.ToXml().c_str());
    EXPECT_TRUE(std::isnan(read.rotationDegrees));
    TViewState zero, negativeZero;
    negativeZero.scaleDenominator = -0.0;
    EXPECT_EQ(zero, negativeZero);
}

TEST(ViewStateXml, OrderingIsLexicographicAndNaNDecidesNothing)
{
    // The width decides first: 100 is less than 200, although the scales 9e9 and 1 are the other
    // way round.
    TViewState narrow, wide;
    narrow.widthInPixels = 100;
    narrow.scaleDenominator = 9e9;
    wide.widthInPixels = 200;
    wide.scaleDenominator = 1;
    EXPECT_TRUE(narrow < wide);
    EXPECT_FALSE(wide < narrow);

    TViewState a, b;
    // All other fields are equal, so 10 against the default 22.5 decides.
    a.perspectiveParam.fieldOfViewDegrees = 10;
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);

    // A NaN field passes the decision to the next field; false orders before true.
    a = b = TViewState();
    a.rotationDegrees = b.rotationDegrees = std::nan("");
    a.perspective = false;
    b.perspective = true;
    EXPECT_TRUE(a < b);
    // Here only one side is NaN. The heights decide nothing, and q comes first because its
    // autoAzimuth is false while p keeps the default true.
    TPerspectiveParam p, q;
    p.heightInMeters = std::nan("");
    q.autoAzimuth = false;
    EXPECT_TRUE(q < p);
    EXPECT_FALSE(p < q);
}
