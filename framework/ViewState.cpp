// Writing, reading and ordering view states and perspective settings.
#include "framework/ViewState.h"

#include "base/XmlDepth.h"

#include <fmt/format.h>
#include <rapidxml/rapidxml.hpp>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace Galdrimon
{

namespace
{

using TNode = rapidxml::xml_node<char>;
using TAttribute = rapidxml::xml_attribute<char>;

// The text parsed in memory: the copy stays alive as long as the document refers to it.
class TParsedText
{
public:
    explicit TParsedText(const char* text)
    {
        if (!text)
            throw TResult(KErrorCorrupt);
        // The parser descends one level of recursion per open element: a text that would take
        // it too deep is refused (a real one is two levels deep).
        if (InMemoryXmlTooDeep(text, KMaxXmlElementDepth))
            throw TResult(KErrorCorrupt);
        // The parser works in place, ending names and values with zeros inside the buffer and
        // pointing into it, so it gets a writable, zero-terminated copy.
        const std::string_view view(text);
        m_text.assign(view.begin(), view.end());
        m_text.push_back(0);
        try
        {
            m_document.parse<rapidxml::parse_default>(m_text.data());
        }
        catch (const rapidxml::parse_error&)
        {
            throw TResult(KErrorCorrupt);
        }
    }
    // Null for a text without a node; the readers check for that before they take the name.
    const TNode* Root() const { return m_document.first_node(); }

private:
    // Declared before the document and so destroyed after it, as nodes and attributes point into
    // this buffer. It must not be resized once parsed.
    std::vector<char> m_text;
    rapidxml::xml_document<char> m_document;
};

// A view into the parsed text, valid only while the TParsedText lives.
std::string_view Name(const TNode& node)
{
    return std::string_view(node.name(), node.name_size());
}

std::string_view Name(const TAttribute& attribute)
{
    return std::string_view(attribute.name(), attribute.name_size());
}

// The values are zero-terminated by the parser, so the C readers can take them as they are.
double ReadDouble(const TAttribute& attribute)
{
    return std::strtod(attribute.value(), nullptr);
}

int32_t ReadInteger(const TAttribute& attribute)
{
    // Stops at the first character that is no decimal digit: "256px" gives 256 and "0x10" gives 0.
    return static_cast<int32_t>(std::strtol(attribute.value(), nullptr, 10));
}

bool ReadBool(const TAttribute& attribute)
{
    // An exact comparison, so "TRUE" and "1" read as false; ToXml writes the lower-case words.
    return std::string_view(attribute.value(), attribute.value_size()) == "true";
}

void ReadPoint(const TAttribute& attribute, double& x, double& y)
{
    // Read into locals so that x and y change only when both numbers are there. "10.5,52.25" gives
    // 10.5 and 52.25; "10.5" and "10.5 52" stop after one number and throw, as the comma must
    // follow the first number directly.
    double a = 0, b = 0;
    if (std::sscanf(attribute.value(), "%lf,%lf", &a, &b) != 2)
        throw TResult(KErrorCorrupt);
    x = a;
    y = b;
}

// -1, 0 or 1 as the first value is less than, neither, or greater than the second: a NaN
// decides nothing.
template <class T> int Order(const T& a, const T& b)
{
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    return 0;
}

// Not being a template, this overload is preferred to the one above for perspective settings. That
// matters: the template's a < b would call operator<, which calls Order again, without end.
int Order(const TPerspectiveParam& a, const TPerspectiveParam& b)
{
    // All nine comparisons are made, then the first that is not 0 decides: with equal longitudes
    // and latitudes 10 and 20 the result is -1, whatever the later fields hold.
    for (const int order :
         {Order(a.positionLongitude, b.positionLongitude), Order(a.positionLatitude, b.positionLatitude),
          Order(a.autoPosition, b.autoPosition), Order(a.heightInMeters, b.heightInMeters),
          Order(a.azimuthDegrees, b.azimuthDegrees), Order(a.autoAzimuth, b.autoAzimuth),
          Order(a.declinationDegrees, b.declinationDegrees), Order(a.rotationDegrees, b.rotationDegrees),
          Order(a.fieldOfViewDegrees, b.fieldOfViewDegrees)})
        if (order)
            return order;
    return 0;
}

// Reads into a copy and assigns only when everything was read.
template <class T> TResult ReadInto(T& target, const char* text)
{
    // T(text) starts from the default values, so an attribute missing from the text ends as its
    // default and not as the target's former value. A throw leaves the assignment undone, and
    // CatchResult turns it into the returned code.
    return CatchResult([&] { target = T(text); });
}

} // namespace

// Writes straight into param, so a bad position leaves the attributes before it applied. The
// callers here pass a record still under construction, which the exception discards whole.
void ReadPerspectiveParamElement(TPerspectiveParam& param, const TNode* element)
{
    if (!element || Name(*element) != "GaldrimonPerspectiveParam")
        throw TResult(KErrorCorrupt);
    // Attributes may come in any order, unknown ones are skipped, and of a repeated one the last
    // wins.
    for (const TAttribute* a = element->first_attribute(); a; a = a->next_attribute())
    {
        const std::string_view name = Name(*a);
        if (name == "position_degrees")
            ReadPoint(*a, param.positionLongitude, param.positionLatitude);
        else if (name == "auto_position")
            param.autoPosition = ReadBool(*a);
        else if (name == "height_in_meters")
            param.heightInMeters = ReadDouble(*a);
        else if (name == "azimuth_degrees")
            param.azimuthDegrees = ReadDouble(*a);
        else if (name == "auto_azimuth")
            param.autoAzimuth = ReadBool(*a);
        else if (name == "declination_degrees")
            param.declinationDegrees = ReadDouble(*a);
        else if (name == "rotation_degrees")
            param.rotationDegrees = ReadDouble(*a);
        else if (name == "field_of_view_degrees")
            param.fieldOfViewDegrees = ReadDouble(*a);
    }
}

// --- Perspective settings ---

TPerspectiveParam::TPerspectiveParam(const char* text)
{
    const TParsedText parsed(text);
    ReadPerspectiveParamElement(*this, parsed.Root());
}

std::string TPerspectiveParam::ToXml() const
{
    // The names must match those ReadPerspectiveParamElement compares, and longitude comes first
    // in the position. 0.1 is written as 0.10000000000000001, which reads back as the same double.
    return fmt::format("<GaldrimonPerspectiveParam position_degrees='{:.17g},{:.17g}' auto_position='{}' "
                       "height_in_meters='{:.17g}' azimuth_degrees='{:.17g}' auto_azimuth='{}' "
                       "declination_degrees='{:.17g}' rotation_degrees='{:.17g}' field_of_view_degrees='{:.17g}'/>",
                       positionLongitude, positionLatitude, autoPosition, heightInMeters, azimuthDegrees, autoAzimuth,
                       declinationDegrees, rotationDegrees, fieldOfViewDegrees);
}

TResult TPerspectiveParam::ReadFromXml(const char* text)
{
    return ReadInto(*this, text);
}

bool TPerspectiveParam::operator<(const TPerspectiveParam& other) const
{
    return Order(*this, other) < 0;
}

// --- View state ---

TViewState::TViewState(const char* text)
{
    const TParsedText parsed(text);
    const TNode* root = parsed.Root();
    if (!root || Name(*root) != "GaldrimonViewState")
        throw TResult(KErrorCorrupt);
    for (const TAttribute* a = root->first_attribute(); a; a = a->next_attribute())
    {
        const std::string_view name = Name(*a);
        if (name == "width_in_pixels")
            widthInPixels = ReadInteger(*a);
        else if (name == "height_in_pixels")
            heightInPixels = ReadInteger(*a);
        else if (name == "view_center_degrees")
            ReadPoint(*a, viewCenterLongitude, viewCenterLatitude);
        else if (name == "scale_denominator")
            scaleDenominator = ReadDouble(*a);
        else if (name == "rotation_degrees")
            rotationDegrees = ReadDouble(*a);
        else if (name == "perspective")
            perspective = ReadBool(*a);
    }
    // Only the first perspective element counts and other children are passed over; without one
    // the settings keep their defaults.
    for (const TNode* child = root->first_node(); child; child = child->next_sibling())
        if (child->type() == rapidxml::node_element && Name(*child) == "GaldrimonPerspectiveParam")
        {
            ReadPerspectiveParamElement(perspectiveParam, child);
            break;
        }
}

std::string TViewState::ToXml() const
{
    return fmt::format("<GaldrimonViewState width_in_pixels='{}' height_in_pixels='{}' "
                       "view_center_degrees='{:.17g},{:.17g}' scale_denominator='{:.17g}' rotation_degrees='{:.17g}' "
                       "perspective='{}'>{}</GaldrimonViewState>",
                       widthInPixels, heightInPixels, viewCenterLongitude, viewCenterLatitude, scaleDenominator,
                       rotationDegrees, perspective, perspectiveParam.ToXml());
}

TResult TViewState::ReadFromXml(const char* text)
{
    return ReadInto(*this, text);
}

// Not the same as neither state ordering before the other: if the scale of one is NaN and all else
// is equal, operator< is false both ways, yet the states are unequal here. A new field has to be
// added here as well as to the ordering, the reader and the writer.
bool TViewState::operator==(const TViewState& o) const
{
    const TPerspectiveParam& p = perspectiveParam;
    const TPerspectiveParam& q = o.perspectiveParam;
    return widthInPixels == o.widthInPixels && heightInPixels == o.heightInPixels &&
           viewCenterLongitude == o.viewCenterLongitude && viewCenterLatitude == o.viewCenterLatitude &&
           scaleDenominator == o.scaleDenominator && rotationDegrees == o.rotationDegrees &&
           perspective == o.perspective && p.positionLongitude == q.positionLongitude &&
           p.positionLatitude == q.positionLatitude && p.autoPosition == q.autoPosition &&
           p.heightInMeters == q.heightInMeters && p.azimuthDegrees == q.azimuthDegrees &&
           p.autoAzimuth == q.autoAzimuth && p.declinationDegrees == q.declinationDegrees &&
           p.rotationDegrees == q.rotationDegrees && p.fieldOfViewDegrees == q.fieldOfViewDegrees;
}

bool TViewState::operator<(const TViewState& o) const
{
    // With widths 256 and 512 the first order is -1, so the result is true whatever the other
    // fields hold.
    for (const int order : {Order(widthInPixels, o.widthInPixels), Order(heightInPixels, o.heightInPixels),
                            Order(viewCenterLongitude, o.viewCenterLongitude),
                            Order(viewCenterLatitude, o.viewCenterLatitude), Order(scaleDenominator, o.scaleDenominator),
                            Order(rotationDegrees, o.rotationDegrees), Order(perspective, o.perspective)})
        if (order)
            return order < 0;
    // Reached only when the seven fields above decide nothing.
    return Order(perspectiveParam, o.perspectiveParam) < 0;
}

} // namespace Galdrimon
