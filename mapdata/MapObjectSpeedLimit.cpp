/*
 * Turns the text of an object's "_s" attribute into a speed limit in kilometres per hour. Text
 * that starts with a number is read as a value with an optional unit; other text is looked up in a
 * table of named limits. The result is 0 when the attribute is empty or its name or unit is not
 * known.
 */
#include "mapdata/MapObject.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace Galdrimon
{

namespace
{

struct TNamedSpeedLimit
{
    std::string_view name;
    double kph;
};

// Limits given by name, sorted by name; 112.65408 is 70 miles per hour, 96.56064 is 60.
constexpr TNamedSpeedLimit KNamedSpeedLimits[] = {
    {"AT:motorway", 130},         {"AT:rural", 100},          {"AT:urban", 50},
    {"DE:rural", 100},            {"DE:urban", 50},           {"FR:rural", 90},
    {"FR:urban", 50},             {"GB:motorway", 112.65408}, {"GB:nsl_dual", 112.65408},
    {"GB:nsl_single", 96.56064},  {"IT:motorway", 130},       {"IT:rural", 90},
    {"IT:urban", 50},             {"RO:rural", 90},           {"RO:trunk", 100},
    {"RO:urban", 50},             {"RU:rural", 90},           {"RU:urban", 60},
    {"UK:motorway", 112.65408},   {"UK:nsl_dual", 112.65408}, {"UK:nsl_single", 96.56064}};

} // namespace

double CMapObject::SpeedLimitKph() const
{
    const TText value = StringAttributes().Attribute("_s");
    if (value.IsEmpty())
        return 0;
    size_t consumed = 0;
    const double number = value.ToDouble(&consumed);
    const std::string text = value.ToUtf8();
    if (consumed == 0)
    {
        // The binary search relies on the table staying sorted by name; a row added out of order
        // could make names unfindable. The match is exact: "DE:rural" gives 100, "de:rural" gives
        // 0.
        const auto found = std::lower_bound(std::begin(KNamedSpeedLimits), std::end(KNamedSpeedLimits), text,
                                            [](const TNamedSpeedLimit& entry, const std::string& name) {
                                                return entry.name < name;
                                            });
        return found != std::end(KNamedSpeedLimits) && found->name == text ? found->kph : 0;
    }
    // The number consumed only ASCII characters, so units and bytes coincide.
    std::string_view unit(text);
    // For "50 mph" the number takes two characters, the space is skipped and "mph" remains, giving
    // 50 * 1.609344 = 80.4672.
    unit.remove_prefix(std::min(consumed, unit.size()));
    while (!unit.empty() && unit.front() == ' ')
        unit.remove_prefix(1);
    if (unit.empty() || unit == "kph" || unit == "km/h")
        return number;
    if (unit == "mph")
        return number * 1.609344;
    if (unit == "knots")
        return number * 1.852;
    return 0;
}

} // namespace Galdrimon
