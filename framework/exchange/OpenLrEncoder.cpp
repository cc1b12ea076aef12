/*
 * Writes one OpenLR XML document per call for each kind of location. The Encode calls here convert
 * points to degrees and pass them to the virtual Write calls, which in CXmlEncoder prepare their
 * input and hand Document a body that emits the elements. Document writes the outer frame, while
 * Open and Close share the stack m_open, from which Document closes what a failing body left open.
 * Routes are turned into LRPs by RouteLrps before the document starts. Since m_open belongs to the
 * document in progress, an encoder can write just one at a time.
 */
#include "framework/exchange/OpenLrEncoder.h"

#include "base/XmlCharacters.h"
#include "framework/Framework.h"
#include "framework/exchange/LocationReferencePoints.h"
#include "routing/Route.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

namespace Galdrimon::OpenLR
{

namespace
{

constexpr const char* KFormOfWay[] = {"UNDEFINED",  "MOTORWAY", "MULTIPLE_CARRIAGEWAY", "SINGLE_CARRIAGEWAY",
                                      "ROUNDABOUT", "TRAFFICSQUARE", "SLIPROAD", "OTHER"};
// Indexed by TSideOfRoad, as the next table is by TRoadOrientation: a new enum value needs an
// entry here and a wider range check in WritePointAlongLine.
constexpr const char* KSideOfRoad[] = {"ON_ROAD_OR_UNKNOWN", "RIGHT", "LEFT", "BOTH"};
constexpr const char* KOrientation[] = {"NO_ORIENTATION_OR_UNKNOWN", "WITH_LINE_DIRECTION", "AGAINST_LINE_DIRECTION",
                                        "BOTH"};

// Rounds half away from zero; a negative result throws 10.
long long NonNegativeRounded(double value)
{
    double r = std::round(value);
    // The negated comparison also catches a value that is not a number, and the upper limit keeps
    // the cast within long long. -0.4 rounds to zero and passes; -0.5 rounds to -1 and throws.
    if (!(r >= 0) || r > 1e15)
        throw TResult(KErrorCorrupt);
    return (long long)r;
}

int32_t BearingValue(double a)
{
    if (a < 0)
        a += 360;
    // Rounding can reach a full circle, which is written as 0: 359.6 gives trunc(360.1) = 360,
    // then 0. At most one turn is added above, so -400 becomes -40 and throws.
    double r = a >= 0 ? std::trunc(a + 0.5) : std::trunc(a - 0.5);
    if (r == 360)
        r = 0;
    if (!(r >= 0 && r < 360))
        throw TResult(KErrorCorrupt);
    return int32_t(r);
}

bool SameRoad(const TRouteSegment& a, const TRouteSegment& b)
{
    return a.type == b.type && a.name == b.name && a.ref == b.ref;
}

double SquaredDistanceToPath(const MContour& path, const TPoint& p)
{
    // Stays infinite for a path of fewer than 2 points, so such a segment is never picked as the
    // nearest. The result is in squared map units, fit for comparing but not as metres.
    double best = INFINITY;
    for (size_t i = 0; i + 1 < path.PointCount(); i++)
    {
        TOutlinePoint a = path.PointAt(i), b = path.PointAt(i + 1);
        double dx = double(b.x) - a.x, dy = double(b.y) - a.y, len2 = dx * dx + dy * dy;
        double f = len2 > 0 ? std::clamp(((p.x - double(a.x)) * dx + (p.y - double(a.y)) * dy) / len2, 0.0, 1.0) : 0;
        double ex = a.x + dx * f - p.x, ey = a.y + dy * f - p.y;
        best = std::min(best, ex * ex + ey * ey);
    }
    return best;
}

} // namespace

TDegreePoint TPointList::operator[](size_t i) const
{
    // The stride counts bytes, hence the char pointers: with x and y stored as pairs of 8-byte
    // doubles it is 16, and point 3 starts 48 bytes on. The index is not checked against count.
    const double* px = reinterpret_cast<const double*>(reinterpret_cast<const char*>(x) + i * stride);
    const double* py = reinterpret_cast<const double*>(reinterpret_cast<const char*>(y) + i * stride);
    return TDegreePoint(*px, *py);
}

TDegreePoint CEncoder::ToDegrees(TDegreePoint point, int32_t coordType) const
{
    if (coordType != 0)
        if (TResult r = m_converter(point.x, point.y, coordType, 0))
            throw r;
    return point;
}

TDegreePoint CEncoder::ToMapUnits(TDegreePoint point, int32_t coordType) const
{
    if (coordType != 2)
        if (TResult r = m_converter(point.x, point.y, coordType, 2))
            throw r;
    return point;
}

void CEncoder::EncodeGeoCoordinate(const MString& id, const TDegreePoint& point, int32_t coordType)
{
    // Conversion comes before the write, as in the forms below, so a point that cannot be
    // converted throws with nothing written.
    WriteGeoCoordinate(id, ToDegrees(point, coordType));
}

void CEncoder::EncodeCircle(const MString& id, const TDegreePoint& centre, int32_t coordType, double radiusMetres)
{
    WriteCircle(id, ToDegrees(centre, coordType), radiusMetres);
}

void CEncoder::EncodeRectangle(const MString& id, const TDegreePoint& first, const TDegreePoint& second,
                               int32_t coordType)
{
    // The corners are not sorted: the first is written as the lower left and the second as the
    // upper right, so the caller's order matters.
    WriteRectangle(id, ToDegrees(first, coordType), ToDegrees(second, coordType));
}

void CEncoder::EncodeGrid(const MString& id, const TDegreePoint& first, const TDegreePoint& second, int32_t coordType,
                          int32_t columns, int32_t rows)
{
    WriteGrid(id, ToDegrees(first, coordType), ToDegrees(second, coordType), columns, rows);
}

void CEncoder::EncodePolygon(const MString& id, const TPointList& points, int32_t coordType)
{
    if (points.count < 3)
        throw TResult(KErrorInvalidArgument);
    std::vector<TDegreePoint> corners;
    for (size_t i = 0; i < points.count; i++)
        corners.push_back(ToDegrees(points[i], coordType));
    WritePolygon(id, corners);
}

// The converter keeps a reference to the framework, which must outlive the encoder.
CXmlEncoder::CXmlEncoder(CFramework& framework, MOutputStream& output, bool writeDeclaration)
    : CEncoder([&framework](double& x, double& y, int32_t from, int32_t to)
               { return framework.ConvertPoint(x, y, from, to); },
               &framework),
      m_output(output), m_writeDeclaration(writeDeclaration)
{
}

CXmlEncoder::CXmlEncoder(TPointConverter converter, MOutputStream& output, bool writeDeclaration)
    : CEncoder(std::move(converter), nullptr), m_output(output), m_writeDeclaration(writeDeclaration)
{
}

void CXmlEncoder::Text(std::string_view text)
{
    m_output.Write(text.data(), text.size());
}

void CXmlEncoder::Open(const char* name)
{
    Text(fmt::format("<{}>\n", name));
    m_open.emplace_back(name);
}

void CXmlEncoder::Close()
{
    // Needs an open element. Its name leaves the stack before the end tag is written, so if that
    // write fails, the cleanup in Document goes on with the next outer element instead of
    // repeating this one.
    std::string name = std::move(m_open.back());
    m_open.pop_back();
    Text(fmt::format("</{}>\n", name));
}

void CXmlEncoder::Coordinates(const char* name, const TDegreePoint& point)
{
    // Ten significant digits: 13.4049541234 is written as 13.40495412. The element opens and
    // closes in one write and never enters m_open.
    Text(fmt::format("<{}>\n<Longitude>{:.10g}</Longitude>\n<Latitude>{:.10g}</Latitude></{}>\n", name, point.x,
                     point.y, name));
}

template <class F>
void CXmlEncoder::Document(const MString& id, F&& body)
{
    // An identifier must reach the reader as it was given: one holding a character XML
    // cannot carry is refused rather than changed.
    if (id.Length() == 0 || !IsXmlText(id))
        throw TResult(KErrorInvalidArgument);
    m_open.clear();
    if (m_writeDeclaration)
        Text("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n");
    Text(fmt::format("<OpenLR xmlns='{}'>\n<LocationID>", KNamespace));
    m_output.WriteXmlText(id);
    Text("</LocationID>\n<XMLLocationReference>\n");
    try
    {
        body();
    }
    catch (...)
    {
        // Close what is open; a stream that fails again leaves the first code to report.
        try
        {
            while (!m_open.empty())
                Close();
        }
        catch (...)
        {
        }
        // The inner handler has ended by now, so this rethrows what body threw, not a failure of
        // the cleanup.
        throw;
    }
    Text("</XMLLocationReference>\n</OpenLR>\n");
}

// The last flag and the bearing are passed apart from the LRP because WritePointAlongLine can
// close on one from mid-route, whose own flag is false and whose bearing looks forward.
void CXmlEncoder::Lrp(const TLocationReferencePoint& lrp, bool last, double bearing)
{
    if (lrp.fow < 0 || lrp.fow > 7)
        throw TResult(KErrorCorrupt);
    int32_t bear = BearingValue(bearing);
    Open(last ? "LastLocationReferencePoint" : "LocationReferencePoint");
    Coordinates("Coordinates", lrp.position);
    Text(fmt::format("<LineAttributes><FRC>FRC{}</FRC>\n<FOW>{}</FOW>\n<BEAR>{}</BEAR>\n</LineAttributes>", lrp.frc,
                     KFormOfWay[lrp.fow], bear));
    if (!last)
        Text(fmt::format("<PathAttributes><LFRCNP>FRC{}</LFRCNP>\n<DNP>{}</DNP>\n</PathAttributes>", lrp.frc,
                         NonNegativeRounded(lrp.distance)));
    Close();
}

void CXmlEncoder::WriteLine(const MString& id, const CRoute& route)
{
    if (id.Length() == 0)
        throw TResult(KErrorInvalidArgument);
    // Everything that can fail is worked out before anything is written.
    std::vector<TLocationReferencePoint> lrps = RouteLrps(route, m_converter);
    // Pieces walks a continuation under the same length test, so the LRPs reach past the location
    // itself and the offsets tell how much to take off at each end.
    double posOff = route.Segments().empty() ? 0 : route.StartContinuation().length;
    double negOff = route.Segments().empty() ? 0 : route.EndContinuation().length;
    Document(id,
             [&]
             {
                 Open("LineLocationReference");
                 for (const TLocationReferencePoint& lrp : lrps)
                     Lrp(lrp, lrp.last, lrp.bearing);
                 if (posOff > 0 || negOff > 0)
                 {
                     Open("Offsets");
                     if (posOff > 0)
                         Text(fmt::format("<PosOff>{}</PosOff>", NonNegativeRounded(posOff)));
                     if (negOff > 0)
                         Text(fmt::format("<NegOff>{}</NegOff>", NonNegativeRounded(negOff)));
                     Close();
                 }
                 Close();
             });
}

void CXmlEncoder::WriteClosedLine(const MString& id, const CRoute& route)
{
    if (id.Length() == 0)
        throw TResult(KErrorInvalidArgument);
    // A closed line runs over its segments alone.
    std::unique_ptr<CRoute> ring = route.Copy();
    // Cleared on the copy, which leaves the caller's route as it was. Otherwise RouteLrps would
    // walk the continuations too, and the LRPs would not start and end on the ring.
    ring->StartContinuation() = TRoadContinuation();
    ring->EndContinuation() = TRoadContinuation();
    std::vector<TLocationReferencePoint> lrps = RouteLrps(*ring, m_converter);
    const TLocationReferencePoint& closing = lrps.back();
    if (closing.fow < 0 || closing.fow > 7)
        throw TResult(KErrorCorrupt);
    int32_t closingBear = BearingValue(closing.bearing);
    Document(id,
             [&]
             {
                 Open("AreaLocationReference");
                 Open("ClosedLineLocationReference");
                 for (size_t i = 0; i + 1 < lrps.size(); i++)
                     Lrp(lrps[i], false, lrps[i].bearing);
                 // The last LRP is written without its position, since a closed line ends where it
                 // began.
                 Text(fmt::format("<LastLine><FRC>FRC{}</FRC>\n<FOW>{}</FOW>\n<BEAR>{}</BEAR>\n</LastLine>\n",
                                  closing.frc, KFormOfWay[closing.fow], closingBear));
                 Close();
                 Close();
             });
}

void CXmlEncoder::WriteGeoCoordinate(const MString& id, const TDegreePoint& point)
{
    Document(id,
             [&]
             {
                 Open("PointLocationReference");
                 Open("GeoCoordinate");
                 Coordinates("Coordinates", point);
                 Close();
                 Close();
             });
}

void CXmlEncoder::WritePointAlongLine(const MString& id, const CRoute& route, const TPoint& point,
                                      const std::optional<TDegreePoint>& poi, TSideOfRoad side,
                                      TRoadOrientation orientation)
{
    if (id.Length() == 0)
        throw TResult(KErrorInvalidArgument);
    // Trim a copy of the route to the segment nearest the point, joined with the one before
    // when that continues the same road.
    std::unique_ptr<CRoute> copy = route.Copy();
    auto& segments = copy->Segments();
    int32_t k = -1;
    double best = INFINITY;
    for (size_t s = 0; s < segments.size(); s++)
    {
        double d = SquaredDistanceToPath(segments[s]->path, point);
        if (d < best)
        {
            best = d;
            k = int32_t(s);
        }
    }
    if (k < 0)
        throw TResult(KErrorInvalidArgument);
    if (k > 0 && SameRoad(*segments[k - 1], *segments[k]))
    {
        TRouteSegment& previous = *segments[k - 1];
        // Starts at 1 because the segment's first point is taken to repeat the last point of the
        // one before.
        for (size_t i = 1; i < segments[k]->path.PointCount(); i++)
            previous.path.AppendPoint(segments[k]->path.PointAt(i));
        previous.distance += segments[k]->distance;
        // k now names the joined segment; the one whose points were moved follows it and is erased
        // with the tail. With 5 segments and k = 3 on the same road as 2, k becomes 2, then 3 and
        // 4 go, then 0 and 1.
        k--;
    }
    if (size_t(k) + 1 < segments.size())
    {
        // The tail goes before the head, because erasing the head shifts the segments and k would
        // no longer name the kept one. A continuation is dropped together with the segments at its
        // end.
        segments.erase(segments.begin() + k + 1, segments.end());
        copy->EndContinuation() = TRoadContinuation();
    }
    if (k > 0)
    {
        segments.erase(segments.begin(), segments.begin() + k);
        copy->StartContinuation() = TRoadContinuation();
    }

    // The point location is the one step (at most 15 km) of the line that holds the point,
    // the positive offset counted from that step's start.
    std::vector<TLocationReferencePoint> lrps = RouteLrps(*copy, m_converter);
    double along = GroundDistanceAlong(*copy, point, m_converter);
    size_t step = 0;
    double stepStart = 0;
    // On a line of 20,000 m with the point at 16,200, the first step of 15,000 is passed and step
    // 1 holds the point, 1200 m from its start. The size test keeps lrps[step + 1] valid and
    // leaves a point at the very end in the last step.
    while (step + 2 < lrps.size() && along >= stepStart + lrps[step].distance)
        stepStart += lrps[step++].distance;
    const TLocationReferencePoint& first = lrps[step];
    // A copy, because it takes the class of the step it closes, not that of the road that may
    // follow.
    TLocationReferencePoint end = lrps[step + 1];
    end.frc = first.frc;
    end.fow = first.fow;
    double posOff = std::max(0.0, along - stepStart);
    if (int32_t(side) < 0 || int32_t(side) > 3 || int32_t(orientation) < 0 || int32_t(orientation) > 3)
        throw TResult(KErrorCorrupt);

    Document(id,
             [&]
             {
                 Open("PointLocationReference");
                 Open(poi ? "PoiWithAccessPoint" : "PointAlongLine");
                 if (poi)
                     Coordinates("Coordinates", *poi);
                 Lrp(first, false, first.bearing);
                 // The closing point needs the bearing that looks back over the step; that of a
                 // mid-route LRP looks onward.
                 Lrp(end, true, end.back_bearing);
                 if (posOff > 0)
                 {
                     long long value = (long long)(posOff + 0.5);
                     // An offset under half a metre leaves out the Offsets element: 0.4 + 0.5 is
                     // cut to 0.
                     if (value > 0)
                     {
                         Open("Offsets");
                         Text(fmt::format("<PosOff>{}</PosOff>", value));
                         Close();
                     }
                 }
                 Text(fmt::format("<SideOfRoad>{}</SideOfRoad>\n", KSideOfRoad[int32_t(side)]));
                 Text(fmt::format("<Orientation>{}</Orientation>\n", KOrientation[int32_t(orientation)]));
                 Close();
                 Close();
             });
}

void CXmlEncoder::WriteCircle(const MString& id, const TDegreePoint& centre, double radiusMetres)
{
    if (id.Length() == 0)
        throw TResult(KErrorInvalidArgument);
    // Rounded before Document, so a negative radius throws 10 with nothing written; 0.4 is
    // accepted as 0.
    long long radius = NonNegativeRounded(radiusMetres);
    Document(id,
             [&]
             {
                 Open("AreaLocationReference");
                 Open("CircleLocationReference");
                 Open("GeoCoordinate");
                 Coordinates("Coordinates", centre);
                 Close();
                 Text(fmt::format("<Radius>{}</Radius>\n", radius));
                 Close();
                 Close();
             });
}

void CXmlEncoder::WriteRectangle(const MString& id, const TDegreePoint& lowerLeft, const TDegreePoint& upperRight)
{
    Document(id,
             [&]
             {
                 Open("AreaLocationReference");
                 Open("RectangleLocationReference");
                 Open("Rectangle");
                 Coordinates("LowerLeft", lowerLeft);
                 Coordinates("UpperRight", upperRight);
                 Close();
                 Close();
                 Close();
             });
}

void CXmlEncoder::WriteGrid(const MString& id, const TDegreePoint& lowerLeft, const TDegreePoint& upperRight,
                            int32_t columns, int32_t rows)
{
    if (columns < 1 || columns > 32767 || rows < 1 || rows > 32767)
        throw TResult(KErrorInvalidArgument);
    Document(id,
             [&]
             {
                 Open("AreaLocationReference");
                 Open("GridLocationReference");
                 Open("Rectangle");
                 Coordinates("LowerLeft", lowerLeft);
                 Coordinates("UpperRight", upperRight);
                 Close();
                 Text(fmt::format("<NumColumns>{}</NumColumns><NumRows>{}</NumRows>\n", columns, rows));
                 Close();
                 Close();
             });
}

void CXmlEncoder::WritePolygon(const MString& id, const std::vector<TDegreePoint>& corners)
{
    if (corners.size() < 3)
        throw TResult(KErrorInvalidArgument);
    Document(id,
             [&]
             {
                 Open("AreaLocationReference");
                 Open("PolygonLocationReference");
                 Open("PolygonCorners");
                 // Corners go out as given: the ring is not closed here, and a first corner
                 // repeated at the end is written twice.
                 for (const TDegreePoint& corner : corners)
                     Coordinates("Coordinates", corner);
                 Close();
                 Close();
                 Close();
             });
}

} // namespace Galdrimon::OpenLR
