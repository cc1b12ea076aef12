/*
 * Writes track segments as GPX and compares the text with exact expected documents, with itself
 * under other time zones, and with the GPX schema. Points are given as longitude, latitude and
 * time in seconds since 1970. The tests fix what is left out, what is brought into range and how
 * numbers are cut, and that a failing output stream ends the write with its own error.
 */
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "mapdata/GpxTrack.h"

#include "routing/GpxSchemaCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace Galdrimon
{
namespace
{

std::string Written(const TTrackSegments& track)
{
    CMemoryOutputStream out;
    WriteGpxTrack(track, out);
    return std::string(out.Data().begin(), out.Data().end());
}

constexpr char KRoot[] = "<gpx creator='Galdrimon' version='1.1' xmlns='http://www.topografix.com/GPX/1/1' "
                         "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
                         "xsi:schemaLocation='http://www.topografix.com/GPX/1/1 "
                         "http://www.topografix.com/GPX/1/1/gpx.xsd'>\n";

// Sets the time zone of the process for the life of the object.
class TTimeZone
{
public:
    explicit TTimeZone(const char* zone)
    {
        // The text getenv returns may be overwritten by the setenv below, so it is copied first.
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        // The 1 lets setenv replace an existing value; tzset then makes the C library read the
        // variable again.
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TTimeZone()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Has no value when TZ was not set, which the destructor must tell from a TZ set to an empty
    // text.
    std::optional<std::string> m_old;
};

TEST(GpxTrack, Document)
{
    // A time of exactly 0 means no time, so the second point gets no time element, while 0.5 is
    // cut down to 1970-01-01T00:00:00Z. The empty segment is still written as a pair of tags.
    const TTrackSegments track = {
        {{-0.123456789012, 51.5, 1625061909}, {7.25, 43.75, 0}},
        {},
        {{1, 2, 0.5}}};
    const std::string expected = std::string(KRoot) +
                                 "<trk>\n<trkseg>\n"
                                 "<trkpt lat='51.5' lon='-0.123456789'>\n<time>2021-06-30T14:05:09Z</time>\n</trkpt>\n"
                                 "<trkpt lat='43.75' lon='7.25'>\n</trkpt>\n"
                                 "</trkseg>\n<trkseg>\n</trkseg>\n<trkseg>\n"
                                 "<trkpt lat='2' lon='1'>\n<time>1970-01-01T00:00:00Z</time>\n</trkpt>\n"
                                 "</trkseg>\n</trk>\n</gpx>\n";
    EXPECT_EQ(Written(track), expected);
    EXPECT_EQ(Written({}), std::string(KRoot) + "<trk>\n</trk>\n</gpx>\n");
}

TEST(GpxTrack, TimesDoNotDependOnTheTimeZone)
{
    // 86399.9 has to be cut to 23:59:59; rounding it would give midnight of the next day.
    const TTrackSegments track = {{{7.42, 43.73, 1625061909}, {7.43, 43.74, 86399.9}}};
    std::string inUtc;
    {
        // The block ends the life of this zone before the loop sets others, so each object saves
        // and restores the real setting.
        TTimeZone zone("UTC");
        inUtc = Written(track);
    }
    EXPECT_NE(inUtc.find("<time>2021-06-30T14:05:09Z</time>"), std::string::npos);
    EXPECT_NE(inUtc.find("<time>1970-01-01T23:59:59Z</time>"), std::string::npos);
    for (const char* name : {"America/New_York", "Asia/Tokyo"})
    {
        SCOPED_TRACE(name);
        TTimeZone zone(name);
        EXPECT_EQ(Written(track), inUtc);
    }
}

TEST(GpxTrack, ValidForTheSchema)
{
    if (const std::string why = Galdrimon::Test::GpxSchemaCheckUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Coordinates are rounded by significant digits and not by decimals: with nine decimals
    // -89.999999999 would stay as it is, but it is written as -90. Of the last segment only {1, 2}
    // with its two unusable times and {540, 1} are written; latitude 90.5 drops its point.
    const TTrackSegments track = {
        {{-0.1234567890123, 51.5, 1625061909}, {7.25, 43.75, 0}, {179.99999999999, -89.999999999, -1}},
        {},
        // Values the schema has no text for are left out: the point of a coordinate that is
        // not a number, and the time of a time that is not or that lies beyond the year 9999.
        {{nan, 2, 5}, {1, 2, nan}, {1, 2, 1e15}, {1, 90.5, 0}, {540, 1, 0}}};
    const std::string text = Written(track);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    // A longitude that rounds to 180 is written as the same meridian -180; one beyond it is
    // brought back into range.
    EXPECT_NE(text.find("<trkpt lat='-90' lon='-180'>"), std::string::npos);
    // 540 less one turn is 180, which is written as -180.
    EXPECT_NE(text.find("<trkpt lat='1' lon='-180'>"), std::string::npos);
    EXPECT_EQ(text.find("90.5"), std::string::npos);
    EXPECT_EQ(Galdrimon::Test::GpxSchemaErrors(std::vector<uint8_t>(text.begin(), text.end()), "gpx_track"), "");
    const std::string empty = Written({});
    EXPECT_EQ(Galdrimon::Test::GpxSchemaErrors(std::vector<uint8_t>(empty.begin(), empty.end()), "gpx_track_empty"), "");
}

TEST(GpxTrack, StreamFailurePassesOn)
{
    struct TFailing : MOutputStream
    {
        void Write(const void*, size_t) override { throw TResult(KErrorIo); }
    } failing;
    EXPECT_EQ(CatchResult([&] { WriteGpxTrack({{{1, 2, 0}}}, failing); }), uint32_t(KErrorIo));
}

} // namespace
} // namespace Galdrimon
