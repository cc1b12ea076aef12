/*
 * Writes a route as route XML or GPX and rebuilds one from route XML. Writers gather text in one
 * string and pass it to the stream in pieces, while the profile writes to the stream itself, so
 * pending text must go out before it. Reading runs the XML parser over a CRouteHandler, whose
 * place flags decide which elements are allowed and when events go to the profile's handler
 * instead. A segment joins the route at its start tag, and the turn and points that follow fill
 * the route's last segment. The two name tables serve both directions.
 */
#include "routing/RouteXml.h"

#include "base/InputStream.h"
#include "base/OutputStream.h"
#include "base/StringMatch.h"
#include "base/XmlAttributeText.h"
#include "geometry/Point.h"
#include "geometry/Projection.h"
#include "routing/Route.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

namespace Galdrimon
{

namespace
{

// Indexed by turn type minus ETurnAhead, for writing and for reading, so the order must follow the
// enumeration from ETurnAhead to ETurnBearLeft without gaps: ETurnAhead + 2 is "right".
constexpr const char* KTurnTypeNames[] = {"ahead", "bear-right", "right", "sharp-right",
                                          "around", "sharp-left", "left", "bear-left"};
// Indexed by state minus ERoundaboutEnter, under the same rule of order.
constexpr const char* KRoundaboutNames[] = {"enter", "continue", "exit"};

// Output is handed to the stream in pieces of about this size, so that a long route is not
// held twice in memory.
constexpr size_t KWriteChunk = 65536;

// A value outside the table gives "unknown" instead of reading past its end. StartTurn finds no
// such name, so on reading the field stays as it was.
const char* TurnTypeName(int32_t type)
{
    return type >= ETurnAhead && type <= ETurnBearLeft ? KTurnTypeNames[type - ETurnAhead] : "unknown";
}

const char* RoundaboutName(int32_t state)
{
    return state >= ERoundaboutEnter && state <= ERoundaboutExit ? KRoundaboutNames[state - ERoundaboutEnter]
                                                                  : "unknown";
}

// Without always, text stays in out until it reaches KWriteChunk. Callers force it out before
// something else writes to the same stream and at the end of the document, where the rest is
// usually shorter than a chunk.
void Flush(MOutputStream& stream, std::string& out, bool always)
{
    if (always || out.size() >= KWriteChunk)
    {
        stream.Write(out.data(), out.size());
        out.clear();
    }
}

void AppendPoint(std::string& out, const char* element, const TPoint& point, const CProjection& projection)
{
    // Degrees come back with longitude in x and latitude in y, hence the swapped order below. Ten
    // significant digits turn 43.7312345678 into 43.73123457.
    const TPoint2<double> degrees = projection.MapPointToDegrees(TPoint2<double>(point.x, point.y));
    fmt::format_to(std::back_inserter(out), "<{} lat='{:.10g}' lon='{:.10g}'/>\n", element, degrees.y, degrees.x);
}

// A real written in its shortest exact form, read back to the same double: the text is
// converted with correct rounding, so a route reads and writes again byte for byte. Leading
// white space and a plus sign are skipped; what does not start with a number reads as 0.
double ReadReal(const MString& value)
{
    std::string ascii;
    ascii.reserve(value.Length());
    size_t i = 0;
    // Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
    while (i < value.Length() && (value[i] == ' ' || (value[i] >= 9 && value[i] <= 13)))
        i++;
    // std::from_chars accepts a minus sign but no plus sign, so the plus has to go first.
    if (i < value.Length() && value[i] == '+')
        i++;
    // Copying ends at the first character outside ASCII, which could not belong to a number
    // anyway; narrowing such a character to char could turn it into a digit.
    for (; i < value.Length() && value[i] < 0x80; i++)
        ascii += char(value[i]);
    double result = 0;
    // The conversion ignores the locale and stops at the first character that does not fit, so "50
    // km" reads as 50. It also accepts "nan" and "inf", which StartPoint has to reckon with.
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), result);
    (void)end;
    // A number too large for a double, such as "1e999", is reported as an error too and reads as
    // 0.
    return error == std::errc() ? result : 0;
}

int32_t ReadInteger(const MString& value) { return value.ToInt32(10); }

} // namespace

// Errors thrown inside the lambda become the returned result. Pieces handed over before an error
// stay in the stream, so after a failure it can hold the beginning of a document.
TResult CRoute::WriteAsXml(MOutputStream& stream, const CProjection& projection) const
{
    return CatchResult([&] {
        std::string out = fmt::format("<GaldrimonRoute distance='{}' time='{}'>\n", m_distance, m_time);
        // The profile writes straight to the stream, so the root's start tag must leave the buffer
        // now; otherwise it would land behind the profile.
        Flush(stream, out, true);
        if (const TResult result = m_profile.WriteAsXml(stream))
            throw result;
        for (const auto& segment : m_segments)
        {
            out += "<segment name='";
            AppendXmlAttributeText(out, segment->name.ToUtf8());
            out += "' ref='";
            AppendXmlAttributeText(out, segment->ref.ToUtf8());
            // The road word is unsigned but written signed: 0x80000001 becomes -2147483647.
            // StartSegment casts it back to the same bits.
            fmt::format_to(std::back_inserter(out), "' type='{}' distance='{}' time='{}' turntime='{}' section='{}'",
                           int32_t(segment->type), segment->distance, segment->time, segment->turntime,
                           segment->section);
            if (segment->maxspeed > 0)
                fmt::format_to(std::back_inserter(out), " maxspeed='{}'", segment->maxspeed);
            if (segment->restricted)
                out += " restricted='true'";
            out += ">\n";
            const TTurn& turn = segment->turn;
            // A segment without a turn gets no element, and reading then leaves the new segment's
            // turn as it was constructed.
            if (turn.type != ETurnNone)
            {
                out += "<turn type='";
                out += TurnTypeName(turn.type);
                out += "'";
                if (turn.roundabout != ERoundaboutNone)
                    fmt::format_to(std::back_inserter(out), " roundabout='{}'", RoundaboutName(turn.roundabout));
                if (turn.exit != 0)
                    fmt::format_to(std::back_inserter(out), " exit='{}'", turn.exit);
                fmt::format_to(std::back_inserter(out), " angle='{}'", turn.angle);
                if (turn.continue_)
                    out += " continue='yes'";
                out += "/>\n";
            }
            for (const TPoint& point : segment->path.Points())
            {
                AppendPoint(out, "point", point, projection);
                // Checked after each point, because a single segment can be long enough to fill
                // many chunks.
                Flush(stream, out, false);
            }
            out += "</segment>\n";
            Flush(stream, out, false);
        }
        out += "</GaldrimonRoute>\n";
        Flush(stream, out, true);
    });
}

// Takes the points from the route's whole path and not from the segments, so a junction shared by
// two segments appears once. Names, turns and the profile are not written.
TResult CRoute::WriteAsGpx(MOutputStream& stream, const CProjection& projection) const
{
    return CatchResult([&] {
        std::string out = "<gpx creator='Galdrimon' version='1.1' xmlns='http://www.topografix.com/GPX/1/1' "
                          "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
                          "xsi:schemaLocation='http://www.topografix.com/GPX/1/1 "
                          "http://www.topografix.com/GPX/1/1/gpx.xsd'>\n<rte>\n";
        for (const TPoint& point : m_path.Points())
        {
            AppendPoint(out, "rtept", point, projection);
            Flush(stream, out, false);
        }
        out += "</rte>\n</gpx>\n";
        Flush(stream, out, true);
    });
}

// The scale is 2 to the power of minus the unit shift: a shift of 5 gives 1/32. The lambda lets
// the parsing function ask whether a corrupt result came from the handler's own checks or from the
// XML itself.
CRoute::CRoute(MInputStream& stream, const CProjection& projection)
    : m_scale(1.0 / std::ldexp(1.0, projection.UnitShift()))
{
    CRouteHandler handler(*this, projection);
    ParseRoutingXml(stream, handler, [&] { return handler.Misplaced(); });
}

CRouteHandler::CRouteHandler(CRoute& route, const CProjection& projection)
    : m_route(route), m_projection(projection), m_profileHandler(route.Profile())
{
}

// The flag is set before the throw and is not cleared again, so Misplaced stays true for the rest
// of the handler's life.
void CRouteHandler::Misplace()
{
    m_misplaced = true;
    throw TResult(KErrorCorrupt);
}

void CRouteHandler::StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                                 const Sax::MAttributes& attributes)
{
    // Inside the profile everything goes to its own handler, so an element there that happens to
    // be named like one of the route's cannot open a segment or point.
    if (m_inProfile)
    {
        m_profileHandler.StartElement(uri, localName, qualifiedName, attributes);
        return;
    }
    // A name that matches no branch sets no flag, so the children of an unknown element are judged
    // as if they stood directly in its parent: a point inside an unknown element of a segment is
    // still added to that segment.
    if (qualifiedName == "GaldrimonRoute")
    {
        if (m_inRoute || m_inSegment || m_inPoint)
            Misplace();
        StartRoot(attributes);
    }
    else if (qualifiedName == "GaldrimonRouteProfile")
    {
        if (!m_inRoute || m_inSegment || m_inPoint)
            Misplace();
        // Set before forwarding, and the profile's own start tag is forwarded as well, since its
        // attributes belong to the profile.
        m_inProfile = true;
        m_profileHandler.StartElement(uri, localName, qualifiedName, attributes);
    }
    else if (qualifiedName == "segment")
    {
        if (!m_inRoute || m_inSegment || m_inPoint)
            Misplace();
        StartSegment(attributes);
    }
    else if (qualifiedName == "turn")
    {
        if (!m_inRoute || !m_inSegment || m_inTurn || m_inPoint)
            Misplace();
        StartTurn(attributes);
    }
    else if (qualifiedName == "point")
    {
        if (!m_inRoute || !m_inSegment || m_inPoint)
            Misplace();
        StartPoint(attributes);
    }
}

void CRouteHandler::EndElement(const TText& uri, const TText& localName, const TText& qualifiedName)
{
    if (m_inProfile)
    {
        // The flag drops first, but the end tag still reaches the profile handler, which thus sees
        // both ends of its element.
        if (qualifiedName == "GaldrimonRouteProfile")
            m_inProfile = false;
        m_profileHandler.EndElement(uri, localName, qualifiedName);
        return;
    }
    // One flag per element is enough: StartElement refuses an element nested in another of its own
    // name, and well-formed XML pairs each end tag with its start tag.
    if (qualifiedName == "GaldrimonRoute")
        m_inRoute = false;
    else if (qualifiedName == "segment")
        m_inSegment = false;
    else if (qualifiedName == "turn")
        m_inTurn = false;
    else if (qualifiedName == "point")
        m_inPoint = false;
}

void CRouteHandler::StartRoot(const Sax::MAttributes& attributes)
{
    m_inRoute = true;
    // Must come before the attributes are read, or it would wipe the distance and time just set.
    m_route.Clear(true);
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        if (key == "distance")
            m_route.SetDistance(ReadReal(attributes.Value(i)));
        else if (key == "time")
            m_route.SetTime(ReadReal(attributes.Value(i)));
    }
}

void CRouteHandler::StartSegment(const Sax::MAttributes& attributes)
{
    m_inSegment = true;
    // Lets StartPoint leave this segment's first point out of the route's path when it repeats the
    // end of the previous segment.
    m_firstPointOfSegment = true;
    auto segment = std::make_unique<TRouteSegment>();
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "name")
            segment->name = value;
        else if (key == "ref")
            segment->ref = value;
        else if (key == "type")
            segment->type = uint32_t(ReadInteger(value));
        else if (key == "maxspeed")
            segment->maxspeed = ReadReal(value);
        else if (key == "distance")
            segment->distance = ReadReal(value);
        else if (key == "time")
            segment->time = ReadReal(value);
        else if (key == "turntime")
            segment->turntime = ReadReal(value);
        else if (key == "section")
            segment->section = ReadInteger(value);
        else if (key == "restricted")
            segment->restricted = value == "true";
    }
    // Appended at the start tag and not at the end tag, because StartTurn and StartPoint reach the
    // segment as the last one in the list.
    m_route.Segments().push_back(std::move(segment));
}

void CRouteHandler::StartTurn(const Sax::MAttributes& attributes)
{
    m_inTurn = true;
    // The list cannot be empty here: StartElement lets a turn in only within a segment. A second
    // turn in the same segment overwrites just the fields it names, apart from continue_, which
    // starts again from false.
    TTurn& turn = m_route.Segments().back()->turn;
    turn.continue_ = false;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "type")
        {
            // Searches the table the writer uses: "left" stands at index 6 and gives ETurnAhead +
            // 6. The loop runs on after a match, which does no harm as the names differ.
            for (int32_t t = ETurnAhead; t <= ETurnBearLeft; t++)
                if (value == KTurnTypeNames[t - ETurnAhead])
                    turn.type = TTurnType(t);
        }
        else if (key == "roundabout")
        {
            for (int32_t r = ERoundaboutEnter; r <= ERoundaboutExit; r++)
                if (value == KRoundaboutNames[r - ERoundaboutEnter])
                    turn.roundabout = TRoundaboutState(r);
        }
        else if (key == "continue")
        {
            if (value == "yes")
                turn.continue_ = true;
        }
        else if (key == "angle")
            turn.angle = ReadReal(value);
        else if (key == "exit")
            turn.exit = ReadInteger(value);
    }
}

void CRouteHandler::StartPoint(const Sax::MAttributes& attributes)
{
    m_inPoint = true;
    // Separate flags are needed because 0 is a valid latitude and longitude and cannot mark a
    // missing one.
    bool haveLat = false;
    bool haveLon = false;
    double lat = 0;
    double lon = 0;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        if (key == "lat")
        {
            haveLat = true;
            lat = ReadReal(attributes.Value(i));
        }
        else if (key == "lon")
        {
            haveLon = true;
            lon = ReadReal(attributes.Value(i));
        }
    }
    // Only absence counts: a lat that is present but unreadable has become 0 and is accepted.
    if (!haveLat || !haveLon)
        Misplace();

    const TPoint2<double> map = m_projection.DegreesToMapPoint(TPoint2<double>(lon, lat));
    // Rounded before the range check, so the check sees the value that will be stored:
    // 2147483647.4 still fits, while 2147483647.5 becomes 2147483648 and is refused.
    const double x = RoundHalfAway(map.x);
    const double y = RoundHalfAway(map.y);
    // Both limits are exact as doubles. The comparison has to precede the cast, since converting a
    // double outside the range to int32_t is undefined.
    constexpr double KLow = std::numeric_limits<int32_t>::min();
    constexpr double KHigh = std::numeric_limits<int32_t>::max();
    // Not-a-number fails both comparisons.
    if (!(x >= KLow && x <= KHigh && y >= KLow && y <= KHigh))
        throw TResult(KErrorProjectionOverflow);
    const TPoint point{int32_t(x), int32_t(y)};

    // The routers do not repeat a junction point in the route's path; neither does reading.
    auto& path = m_route.Path().Points();
    // Segments A, B and B, C give the path A, B, C, while the second segment keeps B, C. Only a
    // segment's first point is dropped this way; a point repeated later within a segment stays in
    // both lists.
    if (!(m_firstPointOfSegment && !path.empty() && path.back() == point))
        path.push_back(point);
    m_firstPointOfSegment = false;
    m_route.Segments().back()->path.Points().push_back(point);
}

} // namespace Galdrimon
