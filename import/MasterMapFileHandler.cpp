/*
 * Fills the database's road links and their restrictions from the events of a GML document. Start
 * tags open a record, reset its fields or choose where the following text goes; end tags turn the
 * gathered text into fields, and the end tag of a record writes them to the link. A road link is
 * created at its start tag, while a restriction looks its links up at its end tag, so the
 * identifier index must exist by then. Unusable structure or numbers throw a corrupt result, a bad
 * measure or an oversized code throws with its own message, and a reference to an unknown link
 * only logs a warning.
 */
#include "import/MasterMapFileHandler.h"

#include "base/Logger.h"
#include "base/NumberParsing.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "import/GeneratedObjectId.h"

#include <cmath>
#include <string_view>

namespace Galdrimon
{

namespace
{

using namespace std::literals;

// Turn-restriction codes travel in two 15-bit halves of the "R" attribute.
constexpr uint32_t KRestrictionCodeLimit = 1u << 30;
// Longitudes and latitudes further out than this are no positions of the grid.
constexpr double KDegreeLimit = 1000;

// Sets no message, so ReadDocument describes the failure by the parser's position.
[[noreturn]] void Corrupt()
{
    throw TResult(KErrorCorrupt);
}

// The value of the attribute with that qualified name; false when absent.
bool FindAttribute(const Sax::MAttributes& attributes, std::u16string_view name, std::u16string_view& value)
{
    // The name is compared as written, prefix included. When it is absent, value keeps what it
    // held before.
    for (int i = 0; i < attributes.Count(); i++)
        if (attributes.QualifiedName(i).View() == name)
        {
            value = attributes.Value(i).View();
            return true;
        }
    return false;
}

// "osgb" followed by decimal digits only: the number; 0 for anything else (also overflow).
int64_t ParseOsgbId(std::u16string_view text)
{
    if (!text.starts_with(u"osgb"sv) || text.size() == 4)
        return 0;
    int64_t id = 0;
    for (char16_t unit : text.substr(4))
    {
        // The limit is tested before the multiplication: with id at most (INT64_MAX - 9) / 10, id
        // * 10 + 9 still fits. Since 0 stands for "invalid", "osgb0" is refused as well.
        if (unit < u'0' || unit > u'9' || id > (INT64_MAX - 9) / 10)
            return 0;
        id = id * 10 + (unit - u'0');
    }
    return id;
}

// The gml:id of a restriction: optional; when present and beginning "osgb" it must be a
// valid identifier.
int64_t RestrictionId(const Sax::MAttributes& attributes)
{
    // An identifier that begins differently counts as absent and gives 0. The number is used in
    // messages, so a restriction can do without it.
    std::u16string_view value;
    if (!FindAttribute(attributes, u"gml:id", value) || !value.starts_with(u"osgb"sv))
        return 0;
    const int64_t id = ParseOsgbId(value);
    if (id == 0)
        Corrupt();
    return id;
}

// A whole text as a double; false when it is not wholly a number.
bool ParseWholeDouble(std::u16string_view text, double& value)
{
    if (text.empty())
        return false;
    const char16_t* end = nullptr;
    value = ParseDouble(text.data(), text.size(), &end);
    // The number must reach the end of the text: "12.5m" stops at the "m" and is refused, although
    // value has been overwritten by then.
    return end == text.data() + text.size();
}

// A whole text as a base-10 integer, limited to -8 ... 7.
int32_t ParseGrade(std::u16string_view text)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == u'-';
    if (negative)
        i++;
    // An empty text and a lone minus sign are no numbers.
    if (i == text.size())
        Corrupt();
    int64_t value = 0;
    for (; i < text.size(); i++)
    {
        if (text[i] < u'0' || text[i] > u'9')
            Corrupt();
        // Once the value has reached 100 further digits are checked but not added, so a long
        // number cannot overflow: 12345 stops at 123 and is then limited to 7.
        if (value < 100)
            value = value * 10 + (text[i] - u'0');
    }
    if (negative)
        value = -value;
    // These limits are what four bits hold in two's complement, the space EndRoadLink has for the
    // grade in the road word.
    return int32_t(value < -8 ? -8 : value > 7 ? 7 : value);
}

// The text must match an entry exactly, including case and spaces. An unknown text returns
// current, so the caller's field keeps its value instead of falling back to 0.
int32_t LookUp(std::u16string_view text, std::initializer_list<std::pair<std::u16string_view, int32_t>> table,
               int32_t current)
{
    for (const auto& [name, code] : table)
        if (text == name)
            return code;
    return current;
}

// The last two texts share the code 11, so RoadTypeBits gives both the same road type.
int32_t RouteHierarchy(std::u16string_view text, int32_t current)
{
    return LookUp(text,
                  {{u"Motorway", 1},
                   {u"A Road Primary", 2},
                   {u"A Road", 3},
                   {u"B Road Primary", 4},
                   {u"B Road", 5},
                   {u"Minor Road", 6},
                   {u"Local Road", 7},
                   {u"Local Access Road", 8},
                   {u"Restricted Local Access Road", 9},
                   {u"Shared Use Road", 10},
                   {u"Secondary Access Road", 11},
                   {u"Restricted Secondary Access Road", 11}},
                  current);
}

int32_t FormOfWay(std::u16string_view text, int32_t current)
{
    return LookUp(text,
                  {{u"Single Carriageway", 1},
                   {u"Dual Carriageway", 2},
                   {u"Slip Road", 3},
                   {u"Roundabout", 4},
                   {u"Service Road", 5},
                   {u"Enclosed Traffic Area", 6},
                   {u"Traffic Island Link At Junction", 7},
                   {u"Guided Busway", 8},
                   {u"Layby", 9},
                   {u"Track", 10},
                   {u"Canal Path", 11},
                   {u"Shared Use Carriageway", 12},
                   {u"Footbridge", 13},
                   {u"Path With Steps", 14},
                   {u"Subway", 15},
                   {u"Collapsed Dual Carriageway", 16},
                   {u"Path With Level Crossing", 17},
                   {u"Path With Ford", 18}},
                  current);
}

// These three must stay equal to the codes that FormOfWay gives for the same texts.
constexpr int32_t KSlipRoad = 3;
constexpr int32_t KRoundabout = 4;
constexpr int32_t KServiceRoad = 5;

// A slip road adds 0x40 to the type of hierarchies 1 to 5: "A Road" is 3 and gives 0x280, as a
// slip road 0x2C0. For 7 to 9 only a service road makes a difference. Hierarchy 6, and 0 for a
// link that names none, end in the default 0x400.
uint32_t RoadTypeBits(int32_t hierarchy, int32_t formOfWay)
{
    const bool slip = formOfWay == KSlipRoad;
    switch (hierarchy)
    {
        case 1: return slip ? 0x140 : 0x100;
        case 2: return slip ? 0x240 : 0x200;
        case 3: return slip ? 0x2C0 : 0x280;
        case 4: return slip ? 0x340 : 0x300;
        case 5: return slip ? 0x3C0 : 0x380;
        case 7:
        case 8:
        case 9: return formOfWay == KServiceRoad ? 0x700 : 0x480;
        // A pedestrian road, with the access bits of all motor vehicles.
        case 10: return 0xA00 | 0x5FC00000;
        case 11: return 0x700;
        default: return 0x400;
    }
}

// Serves the direction of a road link as well as that of a member in a turn restriction; 2 means
// against the order of the link's points.
int32_t Direction(std::u16string_view title, int32_t current)
{
    return LookUp(title, {{u"both directions", 0}, {u"in direction", 1}, {u"in opposite direction", 2}}, current);
}

// The goods-vehicle weight limit that an access restriction's vehicle text carries, or 0.
double VehicleWeight(std::u16string_view text)
{
    // General texts such as "All Vehicles" count as 3.5. A text without an entry, such as "Buses",
    // gives 0, which the caller takes as no limit.
    static const std::pair<std::u16string_view, double> KWeights[] = {
        {u"Goods Vehicles Exceeding 3T", 3},
        {u"Goods Vehicles", 3.5},
        {u"Goods Vehicles Exceeding 3.5T", 3.5},
        {u"Heavy Goods Vehicles", 3.5},
        {u"All Vehicles", 3.5},
        {u"Motor Vehicles", 3.5},
        {u"Motor Vehicles Including Pedal Cycles", 3.5},
        {u"Goods Vehicles Exceeding 5T", 5},
        {u"Goods Vehicles Exceeding 7.5T", 7.5},
        {u"Goods Vehicles Exceeding 16.5T", 16.5},
        {u"Goods Vehicles Exceeding 17T", 17},
        {u"Goods Vehicles Exceeding 17.5T", 17.5},
        {u"Goods Vehicles Exceeding 18T", 18},
        {u"Goods Vehicles Exceeding 26T", 26},
        {u"Goods Vehicles Exceeding 33T", 33}};
    for (const auto& [name, weight] : KWeights)
        if (text == name)
            return weight;
    return 0;
}

// The bit of a vehicle text in the access word (bits 0 to 33 for the known texts, bit 34
// for any other).
uint64_t VehicleBit(std::u16string_view text)
{
    // The place in this table is the bit number: "Goods Vehicles" is entry 1 and gives the value
    // 2. The 34 entries fill bits 0 to 33, so the order must stay, and one more entry would
    // collide with the bit for other texts.
    static const std::u16string_view KVehicles[] = {
        u"Goods Vehicles Exceeding 3T", u"Goods Vehicles", u"Goods Vehicles Exceeding 3.5T", u"Heavy Goods Vehicles",
        u"All Vehicles", u"Motor Vehicles", u"Motor Vehicles Including Pedal Cycles", u"Goods Vehicles Exceeding 5T",
        u"Goods Vehicles Exceeding 7.5T", u"Goods Vehicles Exceeding 16.5T", u"Goods Vehicles Exceeding 17T",
        u"Goods Vehicles Exceeding 17.5T", u"Goods Vehicles Exceeding 18T", u"Goods Vehicles Exceeding 26T",
        u"Goods Vehicles Exceeding 33T", u"Articulated Vehicles", u"Buses", u"Coaches", u"Emergency Vehicles",
        u"Horse Drawn Vehicles", u"Large Vehicles", u"Long Vehicles", u"Light Goods Vehicles", u"Mopeds",
        u"Motor Cycles", u"Pedal Cycles", u"Pedestrians", u"Ridden Or Accompanied Horses", u"Towed Caravans",
        u"Tracked Vehicles", u"Trailers", u"Tramcars", u"Wide Vehicles", u"Empty Vehicles"};
    for (size_t i = 0; i < std::size(KVehicles); i++)
        if (text == KVehicles[i])
            return uint64_t(1) << i;
    return uint64_t(1) << 34;
}

// Bits of the access word for the exemption, load and restriction-kind texts.
constexpr uint64_t KAccessUse = uint64_t(1) << 40;
constexpr uint64_t KAccessLoad = uint64_t(1) << 41;
constexpr uint64_t KAccessRestrictionKind = uint64_t(1) << 42;

// Returns the link's one record, made on first use, so that several restrictions of a link gather
// in it. Merely having a record keeps the link from being joined with others in BuildObjects.
TVehicleType& VehicleRecord(TMasterMapRoadLink& link)
{
    if (!link.vehicle)
    {
        link.vehicle = std::make_unique<TVehicleType>();
        link.vehicle->access_flags = 0x900000;
    }
    return *link.vehicle;
}

} // namespace

CMasterMapFileHandler::CMasterMapFileHandler(CMasterMapDataBase& database) : m_database(&database)
{
}

// The message is stored before the throw because ReadDocument reads it from the handler
// afterwards; a text there replaces the message with the parser's position.
void CMasterMapFileHandler::Fatal(const std::string& message)
{
    m_fatalMessage = message;
    throw TResult(KErrorErrorMessage);
}

void CMasterMapFileHandler::StartText()
{
    // Without this the text of the element before would stand in front of the new one.
    m_buffer.clear();
    m_target = KTargetBuffer;
}

void CMasterMapFileHandler::StartElement(const TText&, const TText&, const TText& qualifiedName,
                                         const Sax::MAttributes& attributes)
{
    // Elements are told apart by their names as written, prefix included; a start tag that matches
    // no branch changes nothing.
    const std::u16string_view name = qualifiedName.View();
    std::u16string_view value;
    if (name == u"highway:RoadLink")
        StartRoadLink(attributes);
    else if (name == u"highway:name" || name == u"highway:roadName")
        m_target = m_link ? KTargetName : KTargetNone;
    else if (name == u"highway:roadClassificationNumber")
        m_target = m_link ? KTargetReference : KTargetNone;
    else if (name == u"highway:routeHierarchy" || name == u"highway:formOfWay" || name == u"highway:roadStructure" ||
             name == u"highway:startGradeSeparation" || name == u"highway:endGradeSeparation" ||
             name == u"ram:restriction" || name == u"tn:restriction" || name == u"tn:measure" ||
             name == u"ram:vehicle" || name == u"ram:use" || name == u"ram:load")
        StartText();
    else if (name == u"highway:directionality" || name == u"net:applicableDirection")
    {
        // Without the attribute, or with an unknown title, the direction set before stays in
        // force.
        if (FindAttribute(attributes, u"xlink:title", value))
            m_direction = Direction(value, m_direction);
    }
    else if (name == u"net:centrelineGeometry")
    {
        // The flag is cleared at the end tag, so finding it set means that the element is nested
        // in itself, which is refused. The other flags of this kind work alike.
        if (m_inCentreline)
            Corrupt();
        m_inCentreline = true;
    }
    else if (name == u"gml:LineString")
    {
        if (m_inLineString)
            Corrupt();
        m_inLineString = true;
    }
    else if (name == u"gml:posList")
    {
        if (m_inPosList)
            Corrupt();
        m_inPosList = true;
        // The dimension is needed to cut the list into positions, so it has no default;
        // AppendPositions has room for three numbers at most.
        if (!FindAttribute(attributes, u"srsDimension", value) || (value != u"2" && value != u"3"))
            Corrupt();
        m_dimension = value == u"2" ? 2 : 3;
        StartText();
    }
    else if (name == u"ram:TurnRestriction")
    {
        if (m_inTurnRestriction)
            Corrupt();
        m_inTurnRestriction = true;
        // One handler reads all restrictions of a document, so whatever the previous one left is
        // reset here.
        m_restrictionId = RestrictionId(attributes);
        m_turnType = 0;
        m_members.clear();
    }
    else if (name == u"ram:RestrictionForVehicles")
    {
        if (m_inVehicleRestriction)
            Corrupt();
        m_inVehicleRestriction = true;
        m_restrictionId = RestrictionId(attributes);
        m_linkedId = 0;
        m_measureType = 0;
        m_measure = 0;
    }
    else if (name == u"ram:AccessRestriction")
    {
        if (m_inAccessRestriction)
            Corrupt();
        m_inAccessRestriction = true;
        m_restrictionId = RestrictionId(attributes);
        m_linkedId = 0;
        m_accessBits = 0;
        m_accessWeight = 0;
    }
    else if (name == u"net:LinkReference")
    {
        // Each member starts in the direction of its link, so that the one before does not pass
        // its direction on. Outside a turn restriction the direction belongs to the road link and
        // is left alone.
        if (m_inTurnRestriction)
            m_direction = 1;
    }
    else if (name == u"net:element")
    {
        m_linkedId = 0;
        if (!FindAttribute(attributes, u"xlink:href", value) || !value.starts_with(u'#'))
            Corrupt();
        // The first character is the "#" of the reference: "#osgb123" gives 123.
        m_linkedId = ParseOsgbId(value.substr(1));
        if (m_linkedId == 0)
            Corrupt();
    }
    else if (name == u"tn:restrictionType")
    {
        // An unknown title leaves the type at 0, for which EndVehicleRestriction stores no
        // measure.
        if (FindAttribute(attributes, u"xlink:title", value))
            m_measureType = LookUp(value,
                                   {{u"maximum width", 1},
                                    {u"maximum length", 2},
                                    {u"maximum height", 3},
                                    {u"maximum total weight", 4},
                                    {u"maximum single axle weight", 5},
                                    {u"maximum double axle weight", 6},
                                    {u"maximum triple axle weight", 7}},
                                   m_measureType);
    }
}

void CMasterMapFileHandler::StartRoadLink(const Sax::MAttributes& attributes)
{
    if (m_inRoadLink)
        Corrupt();
    std::u16string_view value;
    // A road link must have a valid identifier, unlike a restriction, because restrictions find it
    // by that number.
    const int64_t id = FindAttribute(attributes, u"gml:id", value) ? ParseOsgbId(value) : 0;
    if (id == 0)
        Corrupt();
    m_inRoadLink = true;
    auto& links = m_database->Links();
    links.push_back(std::make_unique<TMasterMapRoadLink>());
    if (links.size() % 10000 == 0)
        Logger.Notice("%d RoadLink objects read from MasterMap data", int(links.size()));
    // The pointer stays good while the list grows, since the list holds owning pointers and not
    // the links themselves.
    m_link = links.back().get();
    m_link->id = id;
    // A link that lacks one of these elements must get the default and not the value of the link
    // before it.
    m_routeHierarchy = 0;
    m_formOfWay = 0;
    m_structure = 0;
    m_direction = 0;
    m_startGrade = 0;
    m_endGrade = 0;
}

void CMasterMapFileHandler::Characters(const TText& text)
{
    // The parser may deliver one text in several pieces, hence the appending. m_link is not null
    // in the two link cases: those targets are chosen only while a link is open, and EndRoadLink
    // resets the target.
    switch (m_target)
    {
        case KTargetBuffer: m_buffer.append(text.View()); break;
        case KTargetName: m_link->name.Append(text); break;
        case KTargetReference: m_link->reference.Append(text); break;
        case KTargetNone: break;
    }
}

// Uses the gathered text according to the element that ends. The end tag of an element not listed
// returns early and leaves the collecting on, so such an element inside a text does not cut the
// text short.
void CMasterMapFileHandler::EndElement(const TText&, const TText&, const TText& qualifiedName)
{
    const std::u16string_view name = qualifiedName.View();
    const std::u16string_view text = m_buffer;
    if (name == u"highway:RoadLink")
        EndRoadLink();
    else if (name == u"highway:name" || name == u"highway:roadName" || name == u"highway:roadClassificationNumber")
        m_target = KTargetNone;
    else if (name == u"highway:routeHierarchy")
        m_routeHierarchy = RouteHierarchy(text, m_routeHierarchy);
    else if (name == u"highway:formOfWay")
        m_formOfWay = FormOfWay(text, m_formOfWay);
    else if (name == u"highway:roadStructure")
        m_structure = LookUp(text, {{u"Road In Tunnel", 1}, {u"Road On Bridge", 2}}, m_structure);
    else if (name == u"highway:startGradeSeparation")
        m_startGrade = ParseGrade(text);
    else if (name == u"highway:endGradeSeparation")
        m_endGrade = ParseGrade(text);
    else if (name == u"net:centrelineGeometry")
        m_inCentreline = false;
    else if (name == u"gml:LineString")
        m_inLineString = false;
    else if (name == u"gml:posList")
    {
        m_inPosList = false;
        // Positions are used only in a line string of an open road link; the numbers of other
        // lists are ignored.
        if (m_inLineString && m_link)
            AppendPositions();
    }
    else if (name == u"ram:TurnRestriction")
        EndTurnRestriction();
    else if (name == u"net:LinkReference")
    {
        // Joins the identifier from net:element with the direction, both set since the start tag
        // of this reference. The members stay in document order, which EndTurnRestriction takes as
        // the order of travel.
        if (m_inTurnRestriction)
            m_members.push_back({m_linkedId, m_direction == 2});
    }
    else if (name == u"ram:restriction")
        m_turnType = LookUp(text, {{u"Mandatory Turn", 1}, {u"No Turn", 2}, {u"One Way", 3}}, m_turnType);
    else if (name == u"ram:RestrictionForVehicles")
        EndVehicleRestriction();
    else if (name == u"tn:measure")
        EndMeasure();
    else if (name == u"ram:AccessRestriction")
        EndAccessRestriction();
    else if (name == u"ram:vehicle")
    {
        m_accessBits |= VehicleBit(text);
        const double weight = VehicleWeight(text);
        // The smallest weight wins, with 0 meaning that none has been seen: "Goods Vehicles
        // Exceeding 7.5T" sets 7.5, and "Goods Vehicles" after it lowers that to 3.5.
        if (weight > 0 && (m_accessWeight == 0 || weight < m_accessWeight))
            m_accessWeight = weight;
    }
    else if (name == u"ram:use")
        m_accessBits |= KAccessUse;
    else if (name == u"ram:load")
        m_accessBits |= KAccessLoad;
    else if (name == u"tn:restriction")
        m_accessBits |= KAccessRestrictionKind;
    else
        return;
    // Text elements end their text.
    if (m_target == KTargetBuffer)
        m_target = KTargetNone;
}

// Computes the road word only now, because the elements it depends on may come in any order within
// the link.
void CMasterMapFileHandler::EndRoadLink()
{
    if (m_link)
    {
        uint32_t word = RoadTypeBits(m_routeHierarchy, m_formOfWay);
        if (m_formOfWay == KRoundabout)
            word |= 0x4;
        if (m_direction == 1)
            word |= 0x10;
        else if (m_direction == 2)
            word |= 0x20;
        if (m_structure == 1)
            word |= 0x1;
        else if (m_structure == 2)
            word |= 0x10000;
        const int32_t s = m_startGrade;
        const int32_t e = m_endGrade;
        if (s != 0 || e != 0)
        {
            // The whole link gets the grade further from 0, and on a tie the one at its end: start
            // 1 and end -2 give -2, start -1 and end 1 give 1.
            const int32_t level = std::abs(s) <= std::abs(e) ? e : s;
            if (level > 0)
                word |= 0x10000;
            // The mask stores a negative grade in two's complement: -1 becomes 15 and adds 0xF000.
            word |= uint32_t(level & 0xF) << 12;
        }
        m_link->roadWord = word;
        // Links meeting at different grades must not share their end points.
        if (!m_link->points.empty())
        {
            // The shift is the grade itself in units of 2^-21 degree. Two links that meet at one
            // position with grades 0 and 1 thus differ by 1 in x, and BuildObjects, which compares
            // points exactly, does not join them.
            m_link->points.front().x += s;
            m_link->points.back().x += e;
        }
    }
    // From here on name, number and position elements have no effect until the next link starts.
    m_link = nullptr;
    m_inRoadLink = false;
    m_target = KTargetNone;
}

// Reads the gathered list number by number and appends a point for each full position. With
// dimension 3 the list "1 2 3 4 5 6" gives the positions (1, 2) and (4, 5): the third number must
// parse but is not used.
void CMasterMapFileHandler::AppendPositions()
{
    const CProjection& projection = m_database->GridProjection();
    const std::u16string_view text = m_buffer;
    double numbers[3];
    int32_t have = 0;
    size_t i = 0;
    for (;;)
    {
        while (i < text.size() && (text[i] == u' ' || text[i] == u','))
            i++;
        if (i == text.size())
            break;
        size_t end = i;
        while (end < text.size() && text[end] != u' ' && text[end] != u',')
            end++;
        if (!ParseWholeDouble(text.substr(i, end - i), numbers[have]))
            Corrupt();
        i = end;
        if (++have < m_dimension)
            continue;
        have = 0;
        const TPoint2<double> degrees = projection.MapPointToDegrees({numbers[0], numbers[1]});
        // Written as a negated test so that NaN, for which both comparisons are false, is refused
        // too. The limit also keeps the products below in range: 1000 * 2097152 is 2097152000,
        // less than the largest int32_t, 2147483647.
        if (!(std::fabs(degrees.x) <= KDegreeLimit && std::fabs(degrees.y) <= KDegreeLimit))
            Corrupt();
        // Degrees become whole units of 2^-21 degree, so -0.5 degree is stored as -1048576.
        m_link->points.push_back(TPoint(int32_t(std::lround(degrees.x * 2097152.0)),
                                        int32_t(std::lround(degrees.y * 2097152.0))));
    }
    // Numbers left over mean that the last position is incomplete, as with five numbers in
    // dimension 2.
    if (have != 0)
        Corrupt();
    m_target = KTargetNone;
}

void CMasterMapFileHandler::EndTurnRestriction()
{
    m_inTurnRestriction = false;
    // 0 means that no known kind was read, and 3 is "One Way"; neither gives the links any turn
    // codes.
    if (m_turnType == 0 || m_turnType == 3)
        return;
    if (m_members.size() < 2)
    {
        Logger.Warning("turn restriction %lld has fewer than two members", (long long)m_restrictionId);
        return;
    }
    // Called once for the whole restriction, before the loop that makes a code for each member.
    // The checks above come first, so a restriction they skip does not get this far.
    NextGeneratedObjectId();
    const bool mandatory = m_turnType == 1;
    TPoint previousExit;
    for (size_t i = 0; i < m_members.size(); i++)
    {
        const TMasterMapLinkMember& member = m_members[i];
        TMasterMapRoadLink* link = m_database->FindLink(member.id);
        if (!link)
        {
            Logger.Warning("link %lld referenced in turn restriction %lld not found", (long long)member.id,
                           (long long)m_restrictionId);
            return;
        }
        // The first member gets 0, the last 2 and those between 1: two members give 0 and 2, four
        // give 0, 1, 1, 2.
        const int32_t position = i == 0 ? 0 : i + 1 == m_members.size() ? 2 : 1;
        const uint32_t code = MakeGeneratedObjectId(position, mandatory);
        // RestrictionText has room for 30 bits of a code; a larger one would lose its upper bits
        // without notice, so the read ends here.
        if (code >= KRestrictionCodeLimit)
            Fatal("turn restriction " + std::to_string(m_restrictionId) + " gets the code " + std::to_string(code) +
                  ", which is too large for a road's restriction attribute (at most " +
                  std::to_string(KRestrictionCodeLimit - 1) + ")");
        link->turnRestrictionCodes.push_back(code);
        if (link->points.empty())
            continue;
        // A member travelled against its point order is entered at its last point and left at its
        // first.
        const TPoint entry = member.opposite ? link->points.back() : link->points.front();
        const TPoint exit = member.opposite ? link->points.front() : link->points.back();
        // A gap is only reported and the codes stay. The points compared include the shift by
        // grade from EndRoadLink.
        if (i > 0 && entry != previousExit)
            Logger.Warning("members of turn restriction %lld do not connect end to end", (long long)m_restrictionId);
        previousExit = exit;
    }
}

void CMasterMapFileHandler::EndMeasure()
{
    double value = 0;
    // The negated comparison refuses NaN along with zero and negative values. Zero must not pass,
    // because MakeInput reads it as a limit that is not set.
    if (!ParseWholeDouble(m_buffer, value) || !(value > 0))
    {
        CString text;
        text.Append(m_buffer.data(), m_buffer.size());
        Fatal("illegal measure '" + text.ToUtf8() + "' in vehicle restriction " + std::to_string(m_restrictionId));
    }
    m_measure = value;
}

void CMasterMapFileHandler::EndVehicleRestriction()
{
    m_inVehicleRestriction = false;
    // A restriction that held no net:element still has the identifier 0, which no link carries, so
    // it ends in the warning below.
    TMasterMapRoadLink* link = m_database->FindLink(m_linkedId);
    if (!link)
    {
        Logger.Warning("link %lld not found in vehicle restriction %lld", (long long)m_linkedId,
                       (long long)m_restrictionId);
        return;
    }
    TVehicleType& vehicle = VehicleRecord(*link);
    // Each kind of measure has its own field, so restrictions of different kinds on one link add
    // up, while a second one of the same kind replaces the first.
    switch (m_measureType)
    {
        case 1: vehicle.width = m_measure; break;
        case 2: vehicle.length = m_measure; break;
        case 3: vehicle.height = m_measure; break;
        case 4: vehicle.weight = m_measure; break;
        case 5: vehicle.axleload = m_measure; break;
        case 6: vehicle.doubleaxleload = m_measure; break;
        case 7: vehicle.tripleaxleload = m_measure; break;
        default: break;
    }
    vehicle.Normalize();
}

void CMasterMapFileHandler::EndAccessRestriction()
{
    m_inAccessRestriction = false;
    TMasterMapRoadLink* link = m_database->FindLink(m_linkedId);
    if (!link)
    {
        Logger.Warning("link %lld not found in access restriction %lld", (long long)m_linkedId,
                       (long long)m_restrictionId);
        return;
    }
    TVehicleType& vehicle = VehicleRecord(*link);
    // When no vehicle text carried a weight the link has still received its record above, so it
    // stays a line of its own and MakeInput marks its word with 0x20000000.
    if (m_accessWeight > 0)
        vehicle.weight = m_accessWeight;
    vehicle.Normalize();
}

} // namespace Galdrimon
