// The profile-XML reader: a SAX content handler that fills a TRouteProfile from a
// GaldrimonRouteProfile document. TRouteProfile::ReadFromXml drives it over a stream; the
// route-XML reader hands it the profile element embedded in a route.
//
// The document (as TRouteProfile::WriteAsXml writes it; the writer lives beside the
// reader in RouteProfileXml.cpp):
//
//   <GaldrimonRouteProfile name='car' turn_time='4' u_turn_time='300'
//       cross_traffic_turn_time='12' traffic_light_time='10' shortest='false'
//       shortest_by_time='false' obey_one_way='true' toll_penalty='0'>     (one line)
//   <vehicle type='car'/>                      one per vehicle type, "all" or "all_motor"
//   <vehicle weight='..' axleload='..' doubleaxleload='..' tripleaxleload='..' height='..'
//       width='..' length='..' hazmat='false'/>    only with limits; no line end follows
//   <road type='motorway' speed='100' bonus='30'/>     32 of them, in road-type order
//   <road type='track' speed='30' bonus='-30' obey_one_way='false'>
//   <override type='car'/>                     when the road type has override bits
//   </road>
//   <gradients_apply_to type='motorway'/>      one per road type, or one of type "all"
//   <gradient type='up1' speed='-4' bonus='0'/>    classes whose speed or bonus is not 0, and
//                                              those the car profile gives a value (a class
//                                              left out reads as the car profile's)
//   </GaldrimonRouteProfile>
//
// Reals are written in their shortest exact form (4, 0.5, 1e+16). The name is escaped (the
// five XML special characters, and tab, line feed and carriage return as character
// references), so that any name reads back as it was. Element and attribute names are compared exactly; road types and gradient
// classes ignoring ASCII letter case, except in gradients_apply_to. Unknown elements and
// attributes are ignored, numbers that do not parse read as 0, unknown names add nothing.
#pragma once

#include "base/SaxHandler.h"
#include "routing/RouteProfile.h"

#include <functional>

namespace Galdrimon
{

// Parses an XML document into the handler. The XML reader reports a handler's 10 as an XML
// code with the position; when misplaced() then says the handler threw it for an element
// out of place, 10 is thrown as it is.
void ParseRoutingXml(MInputStream& stream, Sax::MContentHandler& handler, const std::function<bool()>& misplaced);

class CRouteProfileHandler : public Sax::TDefaultHandler
{
public:
    // A handler that fills `target` (not owned; it must outlive the handler). It serves one
    // document: the root element resets the target.
    explicit CRouteProfileHandler(TRouteProfile& target) : m_target(target) {}

    // Throws 10 for a known element in the wrong place: a second root; vehicle, road,
    // gradients_apply_to or gradient anywhere but directly in the root (unknown elements
    // between count as absent); override anywhere but in a road; any of them outside the
    // root. The XML reader reports such a 10 as an XML code; Misplaced tells it apart.
    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const Sax::MAttributes& attributes) override;
    // At the end of the root, a profile that named no vehicle type becomes a car, obeying
    // one-way rules unless the root said otherwise.
    void EndElement(const TText& uri, const TText& localName, const TText& qualifiedName) override;

    // True once StartElement has thrown 10 for a misplaced element.
    bool Misplaced() const { return m_misplaced; }

private:
    void StartRoot(const Sax::MAttributes& attributes);
    void StartVehicle(const Sax::MAttributes& attributes);
    void StartRoad(const Sax::MAttributes& attributes);
    void StartOverride(const Sax::MAttributes& attributes);
    void StartGradientsApplyTo(const Sax::MAttributes& attributes);
    void StartGradient(const Sax::MAttributes& attributes);
    [[noreturn]] void Misplace();

    TRouteProfile& m_target;
    bool m_inRoot = false;
    bool m_inVehicle = false;
    bool m_inRoad = false;
    bool m_inOverride = false;
    bool m_inGradientsApplyTo = false;
    bool m_inGradient = false;
    // The road type of the open road element; -1 for none or an unknown one.
    int32_t m_roadIndex = -1;
    bool m_rootSetsOneWay = false;
    bool m_misplaced = false;
};

} // namespace Galdrimon
