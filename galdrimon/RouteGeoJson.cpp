#include "galdrimon/RouteGeoJson.h"

#include "galdrimon/Json.h"
#include "routing/TurnInstruction.h"

namespace Galdrimon::Program
{

namespace
{

// The text of a line "[hh:mm:ss]words" after its stamp; false for a line without one.
bool StripTimeStamp(const std::string& line, std::string& words)
{
    constexpr size_t KStamp = 10;
    if (line.size() < KStamp || line[0] != '[' || line[3] != ':' || line[6] != ':' || line[9] != ']')
        return false;
    words = line.substr(KStamp);
    return true;
}

// The index of the first segment of each instruction: the text joins a segment to the
// instruction before it as long as they are on one leg, it does not enter a roundabout and
// the turn between them merges (TTurnInstruction::Merge), one line per group; a roundabout's
// entry takes in the road beyond its exit.
struct TGroup
{
    size_t first = 0;
    double distance = 0;
    double time = 0;
};

std::vector<TGroup> InstructionGroups(const CRoute& route)
{
    const auto& segments = route.Segments();
    const size_t count = segments.size();
    const auto next = [&](size_t k) { return k + 1 < count ? segments[k + 1].get() : nullptr; };
    // The instruction starting at segment `first`, its following segments taken in; returns
    // the segment after them.
    const auto gather = [&](size_t first, TTurnInstruction& instruction) {
        const TRouteSegment& start = *segments[first];
        instruction = TTurnInstruction(start, next(first), start.distance, start.time);
        size_t k = first + 1;
        for (; k < count && segments[k]->section == start.section && segments[k]->turn.roundabout != ERoundaboutEnter;
             k++)
        {
            const TRouteSegment& following = *segments[k];
            if (!instruction.Merge(TTurnInstruction(following, next(k), following.distance, following.time),
                                   route.Profile()))
                break;
        }
        return k;
    };
    std::vector<TGroup> groups;
    size_t i = 0;
    while (i < count)
    {
        const TRouteSegment& segment = *segments[i];
        TTurnInstruction instruction;
        size_t j = gather(i, instruction);
        // A roundabout is one line: its entry and the road beyond its exit, up to the next
        // instruction.
        if (segment.turn.roundabout == ERoundaboutEnter && j < count && segments[j]->section == segment.section &&
            segments[j]->turn.roundabout == ERoundaboutExit)
        {
            TTurnInstruction beyond;
            j = gather(j, beyond);
            instruction.distance += beyond.distance;
            instruction.time += beyond.time;
        }
        groups.push_back(TGroup{i, instruction.distance, instruction.time});
        i = j;
    }
    return groups;
}

std::pair<double, double> ToDegrees(const CFramework& framework, const TPoint& point)
{
    double xy[2] = {double(point.x), double(point.y)};
    if (const TResult code = framework.ConvertCoords(xy, 2, KCoordTypeMap, KCoordTypeDegrees))
        throw code;
    return {xy[0], xy[1]};
}

} // namespace

std::vector<TRouteInstruction> RouteInstructions(CFramework& framework, const CRoute& route)
{
    const std::string text = framework.InstructionsAsText(route).ToUtf8();
    const std::vector<TGroup> groups = InstructionGroups(route);
    std::vector<TRouteInstruction> instructions;
    double elapsed = 0;
    size_t start = 0;
    // Whether the line before was an instruction's: a line that follows it directly without a
    // time stamp goes on with it (a name that holds a line break, OpenStreetMap's "&#10;"),
    // while the name of a leg's start stands between blank lines.
    bool inInstruction = false;
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        TRouteInstruction instruction;
        const std::string line = text.substr(start, end - start);
        const bool stamped = StripTimeStamp(line, instruction.text);
        if (!stamped && inInstruction && !line.empty())
            instructions.back().text += "\n" + line;
        inInstruction = stamped || (inInstruction && !line.empty());
        if (stamped)
        {
            const size_t index = instructions.size();
            // The groups and the lines are made alike, one for one; were they ever to differ,
            // the lines beyond the groups are placed at the route's end.
            const TRouteSegment* segment = nullptr;
            if (index < groups.size())
            {
                segment = route.Segments()[groups[index].first].get();
                instruction.distance = groups[index].distance;
                instruction.time = groups[index].time;
            }
            else if (!route.Segments().empty())
                segment = route.Segments().back().get();
            if (segment && !segment->path.Points().empty())
            {
                const TPoint& point = index < groups.size() ? segment->path.Points().front()
                                                            : segment->path.Points().back();
                std::tie(instruction.lon, instruction.lat) = ToDegrees(framework, point);
            }
            instruction.elapsed = elapsed;
            elapsed += instruction.time;
            instructions.push_back(std::move(instruction));
        }
        start = end + 1;
    }
    return instructions;
}

std::vector<std::pair<double, double>> RoutePathInDegrees(const CFramework& framework, const CRoute& route)
{
    std::vector<TPoint> points = route.Path().Points();
    if (points.empty())
        for (const auto& segment : route.Segments())
            for (const TPoint& point : segment->path.Points())
                if (points.empty() || !(points.back() == point))
                    points.push_back(point);
    std::vector<double> xy;
    xy.reserve(points.size() * 2);
    for (const TPoint& point : points)
    {
        xy.push_back(point.x);
        xy.push_back(point.y);
    }
    if (const TResult code = framework.ConvertCoords(xy.data(), xy.size(), KCoordTypeMap, KCoordTypeDegrees))
        throw code;
    std::vector<std::pair<double, double>> path;
    path.reserve(points.size());
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
        path.emplace_back(xy[i], xy[i + 1]);
    return path;
}

std::string RouteToGeoJson(CFramework& framework, const CRoute& route)
{
    const auto position = [](double lon, double lat) {
        return "[" + JsonNumber(lon, 7) + "," + JsonNumber(lat, 7) + "]";
    };
    std::string json = R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[)";
    bool first = true;
    for (const auto& [lon, lat] : RoutePathInDegrees(framework, route))
    {
        if (!first)
            json += ',';
        first = false;
        json += position(lon, lat);
    }
    json += R"(]},"properties":{"distance":)" + JsonNumber(route.Distance(), 1) +
            ",\"time\":" + JsonNumber(route.Time(), 1) + ",\"profile\":" + JsonString(route.Profile().name) +
            ",\"instructions\":[";
    first = true;
    for (const TRouteInstruction& instruction : RouteInstructions(framework, route))
    {
        if (!first)
            json += ',';
        first = false;
        json += "{\"text\":" + JsonString(instruction.text) +
                ",\"position\":" + position(instruction.lon, instruction.lat) +
                ",\"elapsed\":" + JsonNumber(instruction.elapsed, 1) +
                ",\"distance\":" + JsonNumber(instruction.distance, 1) +
                ",\"time\":" + JsonNumber(instruction.time, 1) + "}";
    }
    json += "]}}";
    return json;
}

} // namespace Galdrimon::Program
