/*
 * Turns a profile into XML text and back. Writing composes the text in memory and hands it to the
 * stream in one call. Reading parses the stream into a handler that fills the target directly: the
 * root element resets it to car values, child elements replace or add to them, and the end of the
 * root settles the vehicle. One flag per known element records what is open and decides whether
 * the next may start, while the road index ties an override to the road around it. The name is
 * derived last.
 */
#include "routing/RouteProfileXml.h"

#include "base/InputStream.h"
#include "base/OutputStream.h"
#include "base/StringMatch.h"
#include "base/XmlAttributeText.h"
#include "base/XmlReader.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace Galdrimon
{

namespace
{

// The ten vehicle types in the order they are written.
constexpr struct
{
    // AppendVehicleXml tests these bits and VehicleTypeBits returns them, so one table keeps
    // written and read names in step.
    uint32_t bits;
    const char* name;
} KVehicleTypeNames[] = {{KVehicleBicycle, "bicycle"},
                         {KVehicleMotorcycle, "motorcycle"},
                         {KVehicleCar, "car"},
                         {KVehicleHighOccupancy, "high_occupancy"},
                         {KVehicleLightGoods, "light_goods"},
                         {KVehicleHeavyGoods, "heavy_goods"},
                         {KVehicleBus, "bus"},
                         {KVehicleTaxi, "taxi"},
                         {KVehiclePedestrian, "pedestrian"},
                         {KVehicleEmergency, "emergency"}};

// The bits a vehicle-type name stands for when read; 0 for an unknown name.
uint32_t VehicleTypeBits(const MString& name)
{
    if (name == "all")
        return KVehicleAll;
    if (name == "all_motor")
        return KVehicleAllMotor;
    if (name == "other" || name == "hazardous")
        return KVehicleHasLimits;
    for (const auto& entry : KVehicleTypeNames)
        if (name == entry.name)
            return entry.bits;
    return 0;
}

const char* Bool(bool value) { return value ? "true" : "false"; }

// "true" or "yes".
bool IsTrue(const MString& value) { return value == "true" || value == "yes"; }

// Equality with an ASCII name, ignoring the case of ASCII letters only.
bool EqualsIgnoringAsciiCase(const MString& text, const char* name)
{
    const std::string_view expected(name);
    if (text.Length() != expected.size())
        return false;
    for (size_t i = 0; i < expected.size(); i++)
    {
        // Only the text is folded, so the name it is compared with must be lower case, as the road
        // and gradient names are. For "UP1", 'U' is 85 and 85 + 32 = 117 is 'u'.
        char16_t unit = text[i];
        if (unit >= u'A' && unit <= u'Z')
            unit = char16_t(unit + 32);
        if (unit != char16_t(expected[i]))
            return false;
    }
    return true;
}

int32_t RoadTypeIgnoringCase(const MString& value)
{
    for (int32_t i = 0; i < KRouteRoadTypeCount; i++)
        if (EqualsIgnoringAsciiCase(value, RoadTypeName(i)))
            return i;
    return -1;
}

void AppendVehicleXml(std::string& out, const TVehicleType& vehicle, const char* elementName)
{
    TVehicleType v = vehicle;
    v.Normalize();
    // The short form needs the mask to match exactly; with one bit more or fewer the types are
    // listed one by one below.
    if (v.access_flags == KVehicleAll || v.access_flags == KVehicleAllMotor)
    {
        fmt::format_to(std::back_inserter(out), "<{} type='{}'/>\n", elementName,
                       v.access_flags == KVehicleAll ? "all" : "all_motor");
        return;
    }
    // The one-way bit has no entry in the table; WriteAsXml puts it in an obey_one_way attribute
    // instead.
    for (const auto& entry : KVehicleTypeNames)
        if (v.access_flags & entry.bits)
            fmt::format_to(std::back_inserter(out), "<{} type='{}'/>\n", elementName, entry.name);
    if (v.access_flags & KVehicleHasLimits)
        fmt::format_to(std::back_inserter(out),
                       "<vehicle weight='{}' axleload='{}' doubleaxleload='{}' tripleaxleload='{}' height='{}' "
                       "width='{}' length='{}' hazmat='{}'/>",
                       v.weight, v.axleload, v.doubleaxleload, v.tripleaxleload, v.height, v.width, v.length,
                       Bool(v.hazmat));
}

} // namespace

void TRouteProfile::WriteVehicleXml(MOutputStream& stream, const TVehicleType& vehicle, const char* elementName)
{
    std::string out;
    AppendVehicleXml(out, vehicle, elementName);
    stream.Write(out.data(), out.size());
}

TResult TRouteProfile::WriteAsXml(MOutputStream& stream) const
{
    return CatchResult([&] {
        std::string out;
        out += "<GaldrimonRouteProfile name='";
        // The name is the one value of free text; the others are numbers, true or false, and names
        // from fixed tables, which need no escaping.
        AppendXmlAttributeText(out, name);
        fmt::format_to(std::back_inserter(out),
                       "' turn_time='{}' u_turn_time='{}' cross_traffic_turn_time='{}' traffic_light_time='{}' "
                       "shortest='{}' shortest_by_time='{}' obey_one_way='{}' toll_penalty='{}'>\n",
                       turn_time, u_turn_time, cross_traffic_turn_time, traffic_light_time, Bool(shortest),
                       Bool(shortest_by_time), Bool(vehicle.access_flags & KVehicleObeysOneWay), toll_penalty);
        AppendVehicleXml(out, vehicle, "vehicle");
        for (int32_t i = 0; i < KRouteRoadTypeCount; i++)
        {
            // A missing obey_one_way reads back as obeying, so a road type without override bits
            // needs neither the attribute nor child elements.
            if (override_flags[i] == 0)
            {
                fmt::format_to(std::back_inserter(out), "<road type='{}' speed='{}' bonus='{}'/>\n", RoadTypeName(i),
                               speed[i], bonus[i]);
                continue;
            }
            // The override bit lifts the rule, so the attribute is its inverse: a set bit gives
            // 'false'.
            fmt::format_to(std::back_inserter(out), "<road type='{}' speed='{}' bonus='{}' obey_one_way='{}'>\n",
                           RoadTypeName(i), speed[i], bonus[i],
                           Bool(!(override_flags[i] & KVehicleObeysOneWay)));
            TVehicleType overrides;
            overrides.access_flags = override_flags[i];
            AppendVehicleXml(out, overrides, "override");
            out += "</road>\n";
        }
        // The reader starts from no road types and adds those named, so a profile with no bits set
        // writes nothing here. The mask 0xFFDF3FFF gives 29 elements, one for each set bit.
        if (gradients_apply_to == 0xFFFFFFFF)
            out += "<gradients_apply_to type='all'/>\n";
        else
            for (int32_t i = 0; i < KRouteRoadTypeCount; i++)
                if (gradients_apply_to & (1u << i))
                    fmt::format_to(std::back_inserter(out), "<gradients_apply_to type='{}'/>\n", RoadTypeName(i));
        // A class missing from the document reads as the car profile's, so a class whose car
        // value is not zero is written even when it is zero here.
        static const TRouteProfile car;
        // For instance, up1 at 0 is written because the car has -4 there, while up0 at 0 is left
        // out and still reads back as 0.
        for (int32_t j = 0; j < KRouteGradientClassCount; j++)
            if (gradient_speed[j] != 0 || gradient_bonus[j] != 0 || car.gradient_speed[j] != 0 ||
                car.gradient_bonus[j] != 0)
                fmt::format_to(std::back_inserter(out), "<gradient type='{}' speed='{}' bonus='{}'/>\n",
                               GradientClassName(j), gradient_speed[j], gradient_bonus[j]);
        out += "</GaldrimonRouteProfile>\n";
        stream.Write(out.data(), out.size());
    });
}

void ParseRoutingXml(MInputStream& stream, Sax::MContentHandler& handler, const std::function<bool()>& misplaced)
{
    Sax::CXmlReader reader;
    reader.SetContentHandler(&handler);
    try
    {
        reader.Parse(stream);
    }
    catch (const TResult&)
    {
        if (misplaced())
            throw TResult(KErrorCorrupt);
        throw;
    }
}

TRouteProfile TRouteProfile::ReadFromXml(MInputStream& stream)
{
    // The root element overwrites this start. It remains as the result when the document holds no
    // profile element, and is then named "car".
    TRouteProfile profile = Empty();
    CRouteProfileHandler handler(profile);
    ParseRoutingXml(stream, handler, [&] { return handler.Misplaced(); });
    // Runs after the parse because the choice needs the final vehicle bits and, for pedestrians,
    // the speeds of two road types.
    if (profile.name.empty())
        profile.NameAfterVehicle();
    return profile;
}

void CRouteProfileHandler::Misplace()
{
    // Set before the throw, since ParseRoutingXml asks for it once the exception arrives.
    m_misplaced = true;
    throw TResult(KErrorCorrupt);
}

void CRouteProfileHandler::StartElement(const TText&, const TText&, const TText& qualifiedName,
                                        const Sax::MAttributes& attributes)
{
    // Whether only the root is open (unknown elements aside).
    const bool onlyRoot =
        m_inRoot && !m_inVehicle && !m_inRoad && !m_inOverride && !m_inGradientsApplyTo && !m_inGradient;
    // Each branch checks the place before its Start method runs, so a misplaced element changes
    // nothing in the target. Unknown elements match no branch and set no flag, so a profile
    // element may itself sit inside one.
    if (qualifiedName == "GaldrimonRouteProfile")
    {
        if (m_inRoot || m_inVehicle || m_inRoad || m_inOverride || m_inGradientsApplyTo || m_inGradient)
            Misplace();
        StartRoot(attributes);
    }
    else if (qualifiedName == "vehicle")
    {
        if (!onlyRoot)
            Misplace();
        StartVehicle(attributes);
    }
    else if (qualifiedName == "road")
    {
        if (!onlyRoot)
            Misplace();
        StartRoad(attributes);
    }
    else if (qualifiedName == "override")
    {
        if (!m_inRoot || !m_inRoad || m_inVehicle || m_inOverride || m_inGradientsApplyTo || m_inGradient)
            Misplace();
        StartOverride(attributes);
    }
    else if (qualifiedName == "gradients_apply_to")
    {
        if (!onlyRoot)
            Misplace();
        StartGradientsApplyTo(attributes);
    }
    else if (qualifiedName == "gradient")
    {
        if (!onlyRoot)
            Misplace();
        StartGradient(attributes);
    }
}

// A plain flag per element is enough, with no depth count: StartElement refuses a known element
// inside another of the same name, so an end tag closes the only one open.
void CRouteProfileHandler::EndElement(const TText&, const TText&, const TText& qualifiedName)
{
    if (qualifiedName == "GaldrimonRouteProfile")
    {
        m_inRoot = false;
        // A document that names no vehicle type describes a car; without a word on one-way
        // rules it obeys them, so that the profile does not drive against one-way streets.
        uint32_t& flags = m_target.vehicle.access_flags;
        // With neither a vehicle nor obey_one_way the result is a car that obeys; with
        // obey_one_way='false' the car does not. When vehicle elements have set a type, nothing is
        // added here, not even the one-way bit.
        if ((flags & KVehicleTypeMask) == 0)
        {
            flags |= KVehicleCar;
            if (!m_rootSetsOneWay)
                flags |= KVehicleObeysOneWay;
        }
    }
    else if (qualifiedName == "vehicle")
        m_inVehicle = false;
    else if (qualifiedName == "road")
        m_inRoad = false;
    else if (qualifiedName == "override")
        m_inOverride = false;
    else if (qualifiedName == "gradients_apply_to")
        m_inGradientsApplyTo = false;
    else if (qualifiedName == "gradient")
        m_inGradient = false;
}

void CRouteProfileHandler::StartRoot(const Sax::MAttributes& attributes)
{
    m_inRoot = true;
    m_rootSetsOneWay = false;
    TRouteProfile& p = m_target;
    // Car values are the fallback for what the document leaves out: without a motorway element its
    // speed stays 100 and its bonus 30. The name is emptied so that a missing one gets derived,
    // and the two masks because elements only add bits to them, so leftovers would survive.
    p = TRouteProfile(TRouteProfile::KCar);
    p.name.clear();
    p.vehicle.access_flags = 0;
    p.gradients_apply_to = 0;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "name")
            p.name = value.ToUtf8();
        else if (key == "turn_time")
            p.turn_time = value.ToInt32();
        else if (key == "u_turn_time")
            p.u_turn_time = value.ToInt32();
        else if (key == "cross_traffic_turn_time")
            p.cross_traffic_turn_time = value.ToInt32();
        else if (key == "traffic_light_time")
            p.traffic_light_time = value.ToInt32();
        else if (key == "shortest")
            p.shortest |= IsTrue(value);
        else if (key == "shortest_by_time")
            p.shortest_by_time |= IsTrue(value);
        else if (key == "obey_one_way")
        {
            // Recorded for any value, so that an explicit 'false' is not overruled at the end of
            // the root.
            m_rootSetsOneWay = true;
            if (IsTrue(value))
                p.vehicle.access_flags |= KVehicleObeysOneWay;
        }
        else if (key == "toll_penalty")
            p.toll_penalty = value.ToDouble();
    }
}

void CRouteProfileHandler::StartVehicle(const Sax::MAttributes& attributes)
{
    m_inVehicle = true;
    TVehicleType& v = m_target.vehicle;
    // Several vehicle elements build one vehicle: type bits and hazmat accumulate, while a limit
    // is assigned only by an element that carries its attribute.
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "type")
            v.access_flags |= VehicleTypeBits(value);
        else if (key == "weight")
            v.weight = value.ToDouble();
        else if (key == "axleload")
            v.axleload = value.ToDouble();
        else if (key == "doubleaxleload")
            v.doubleaxleload = value.ToDouble();
        else if (key == "tripleaxleload")
            v.tripleaxleload = value.ToDouble();
        else if (key == "height")
            v.height = value.ToDouble();
        else if (key == "width")
            v.width = value.ToDouble();
        else if (key == "length")
            v.length = value.ToDouble();
        else if (key == "hazmat")
            v.hazmat |= IsTrue(value);
    }
    // Follows the loop so that it works on all attributes of the element, whatever their order.
    v.Normalize();
}

void CRouteProfileHandler::StartRoad(const Sax::MAttributes& attributes)
{
    m_inRoad = true;
    // Cleared first, so that an unknown type does not send its overrides to the road before it.
    m_roadIndex = -1;
    // These start at 0, not at the car's values: a motorway element without a speed attribute
    // stores 0, which closes motorways to the profile.
    double speed = 0;
    double bonus = 0;
    // Only an explicit "false" or "no" lifts the rule; with another value, or none, it is obeyed.
    bool ignoresOneWay = false;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "type")
        {
            if (m_roadIndex < 0)
                m_roadIndex = RoadTypeIgnoringCase(value);
        }
        else if (key == "speed")
            speed = value.ToDouble();
        else if (key == "bonus")
            bonus = value.ToDouble();
        else if (key == "obey_one_way")
            ignoresOneWay = value == "false" || value == "no";
    }
    // m_inRoad stays set, so overrides inside an unknown road type are still accepted as well
    // placed and then ignored.
    if (m_roadIndex < 0)
        return;
    m_target.speed[m_roadIndex] = speed;
    m_target.bonus[m_roadIndex] = bonus;
    uint32_t& overrides = m_target.override_flags[m_roadIndex];
    // Changes the one-way bit alone: a second element for the same road type replaces speed and
    // bonus but keeps the overrides gathered so far.
    overrides = ignoresOneWay ? overrides | KVehicleObeysOneWay : overrides & ~uint32_t(KVehicleObeysOneWay);
}

void CRouteProfileHandler::StartOverride(const Sax::MAttributes& attributes)
{
    m_inOverride = true;
    if (m_roadIndex < 0)
        return;
    for (int i = 0; i < attributes.Count(); i++)
        if (attributes.QualifiedName(i) == "type")
            m_target.override_flags[m_roadIndex] |= VehicleTypeBits(attributes.Value(i));
}

void CRouteProfileHandler::StartGradientsApplyTo(const Sax::MAttributes& attributes)
{
    m_inGradientsApplyTo = true;
    for (int i = 0; i < attributes.Count(); i++)
    {
        if (!(attributes.QualifiedName(i) == "type"))
            continue;
        const TText value = attributes.Value(i);
        if (value == "all")
        {
            // Takes in the ferries and steps too, which the built-in profiles leave out.
            m_target.gradients_apply_to = 0xFFFFFFFF;
            continue;
        }
        // Case counts here, unlike in road elements: "residential" sets bit 10, "Residential" sets
        // nothing.
        for (int32_t road = 0; road < KRouteRoadTypeCount; road++)
            if (value == RoadTypeName(road))
            {
                m_target.gradients_apply_to |= 1u << road;
                break;
            }
    }
}

void CRouteProfileHandler::StartGradient(const Sax::MAttributes& attributes)
{
    m_inGradient = true;
    int32_t gradientClass = -1;
    double speed = 0;
    double bonus = 0;
    for (int i = 0; i < attributes.Count(); i++)
    {
        const TText key = attributes.QualifiedName(i);
        const TText value = attributes.Value(i);
        if (key == "type")
        {
            for (int32_t j = 0; j < KRouteGradientClassCount && gradientClass < 0; j++)
                if (EqualsIgnoringAsciiCase(value, GradientClassName(j)))
                    gradientClass = j;
        }
        else if (key == "speed")
            speed = value.ToDouble();
        else if (key == "bonus")
            bonus = value.ToDouble();
    }
    if (gradientClass < 0)
        return;
    // Both values are replaced together, so up2 without a speed attribute becomes 0 rather than
    // keeping the car's -8.
    m_target.gradient_speed[gradientClass] = speed;
    m_target.gradient_bonus[gradientClass] = bonus;
}

} // namespace Galdrimon
