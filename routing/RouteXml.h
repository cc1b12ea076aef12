// Route XML: a route saved with everything it holds, read back by CRouteHandler (through the
// CRoute constructor that takes a stream). CRoute::WriteAsXml writes it (RouteXml.cpp, where
// CRoute::WriteAsGpx also lives). UTF-8, no XML declaration, one element a line, attributes
// in single quotes:
//
//   <GaldrimonRoute distance='1500' time='150'>
//   <GaldrimonRouteProfile name='car' ...>       the route's profile (RouteProfileXml.h)
//   ...
//   </GaldrimonRouteProfile>
//   <segment name='High Street' ref='A1' type='1024' distance='1500' time='150' turntime='0'
//       section='0' maxspeed='50' restricted='true'>     (one line; the last two only when
//                                                         set; type is the road word, signed)
//   <turn type='right' roundabout='enter' exit='2' angle='90.5' continue='yes'/>
//                                                  only for a turn type other than 0;
//                                                  roundabout, exit and continue only when set
//   <point lat='43.73' lon='7.42'/>                one per point of the segment, degrees
//   </segment>
//   </GaldrimonRoute>
//
// Reals are written in their shortest exact form, point coordinates with ten significant
// digits. Names and references are escaped: the five XML special characters, and tab, line
// feed and carriage return as character references, which attribute reading would otherwise
// turn into spaces. Turn types: ahead, bear-right, right, sharp-right, around, sharp-left,
// left, bear-left; roundabout states: enter, continue, exit.
//
// Reading: element and attribute names are compared exactly; unknown elements and
// attributes are ignored; numbers that do not parse read as 0; unknown turn and roundabout
// names leave the field as it was. Each point is converted to map coordinates through the
// projection and rounded (halves away from zero). A segment's first point that equals the
// last point of the route's path is kept in the segment but not repeated in the path, as
// the routers build the path, so a route that is read writes the same GPX as it did.
#pragma once

#include "base/SaxHandler.h"
#include "routing/RouteProfileXml.h"

namespace Galdrimon
{

class CProjection;
class CRoute;

class CRouteHandler : public Sax::TDefaultHandler
{
public:
    // A handler that fills the route (not owned), converting degrees with the projection
    // (not owned); both must outlive the handler. It serves one document: the root element
    // empties the route and gives it the car profile.
    CRouteHandler(CRoute& route, const CProjection& projection);

    /*
    Throws 10 for an element out of place: a second root (or a root inside a segment or
    point); a profile outside the root or inside a segment or point; a segment outside the
    root or inside a segment or point; a turn outside a segment or inside a turn or point; a
    point outside a segment or inside a point; a point without lat or lon. Elements inside
    the profile go to the profile reader, which throws 10 for its own misplaced elements.
    Throws 13 for a point outside the 32-bit map coordinates.
    */
    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const Sax::MAttributes& attributes) override;
    void EndElement(const TText& uri, const TText& localName, const TText& qualifiedName) override;

    // True once the handler (or the profile reader inside it) has thrown 10: the XML reader
    // reports a handler's 10 as an XML code, and this tells the two apart.
    bool Misplaced() const { return m_misplaced || m_profileHandler.Misplaced(); }

private:
    [[noreturn]] void Misplace();
    void StartRoot(const Sax::MAttributes& attributes);
    void StartSegment(const Sax::MAttributes& attributes);
    void StartTurn(const Sax::MAttributes& attributes);
    void StartPoint(const Sax::MAttributes& attributes);

    CRoute& m_route;
    const CProjection& m_projection;
    CRouteProfileHandler m_profileHandler;
    bool m_inRoute = false;
    bool m_inProfile = false;
    bool m_inSegment = false;
    bool m_inTurn = false;
    bool m_inPoint = false;
    // The next point is the first of its segment.
    bool m_firstPointOfSegment = false;
    bool m_misplaced = false;
};

} // namespace Galdrimon
