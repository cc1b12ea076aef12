// bench-library: routing
// Building the turn-expanded contraction hierarchy of one profile over a compiled map:
//
//   tech_bench [-profile=car|walk|bike|hike|<profile.xml>] [-hublabels] [-threads=<n>]
//              [-dump=<file>] <map.qvf1>
//
// Prints the seconds of each phase (graph, contraction, and with -hublabels the contraction
// of the labels' own hierarchy where the profile has restricted pieces, the labels and their
// pruning), the peak memory of the process, the nodes, arcs and shortcuts, and the
// mean label size. -threads sets the threads of the labels (default: every hardware thread).
// -dump writes the graph after contraction as text: per node
//   n <index> <rank or -1> <cost> <flags> <x0> <y0> <x1> <y1>
// (the first and last point of its piece in travel order), per arc, the turn arcs first and
// then the shortcuts,
//   a <index> <from> <to> <cost> <time> <length> <first> <second>
// (-1 -1 for a turn), and with labels per node an "f <node>" and a "b <node>" line of
// hub:cost:time:length items.
#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/Result.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/RouteProfile.h"
#include "routing/TECHBuilder.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>

using namespace Galdrimon;

namespace
{

int Usage()
{
    std::fprintf(stderr, "usage: tech_bench [-profile=car|walk|bike|hike|<file>] [-hublabels] [-threads=<n>] "
                         "[-dump=<file>] <map.qvf1>\n");
    return 2;
}

bool Dump(const CTECHBuilder& builder, const std::string& fileName)
{
    FILE* file = std::fopen(fileName.c_str(), "w");
    if (!file)
        return false;
    std::unordered_map<const TTECHNode*, size_t> nodeIndex;
    std::unordered_map<const TTECHArc*, size_t> arcIndex;
    const auto& nodes = builder.Nodes();
    for (size_t i = 0; i < nodes.size(); i++)
        nodeIndex[nodes[i]] = i;
    for (size_t i = 0; i < builder.Arcs().size(); i++)
        arcIndex[builder.Arcs()[i]] = i;
    for (size_t i = 0; i < builder.Shortcuts().size(); i++)
        arcIndex[builder.Shortcuts()[i]] = builder.Arcs().size() + i;
    for (size_t i = 0; i < nodes.size(); i++)
    {
        const TTECHNode& node = *nodes[i];
        const TContour line = node.road_object->ContourAt(0);
        TPoint first = line.XY(0), last = line.XY(line.PointCount() - 1);
        if (node.flags & TTECHNode::KReverse)
            std::swap(first, last);
        std::fprintf(file, "n %zu %lld %u %u %d %d %d %d\n", i,
                     node.key == 0xFFFFFFFF ? -1LL : (long long)node.key, node.cost, unsigned(node.flags), first.x,
                     first.y, last.x, last.y);
    }
    auto writeArc = [&](const TTECHArc* arc) {
        std::fprintf(file, "a %zu %zu %zu %u %d %d %lld %lld\n", arcIndex[arc], nodeIndex[arc->from],
                     nodeIndex[arc->to], arc->cost, arc->time, arc->length,
                     arc->first ? (long long)arcIndex[arc->first] : -1LL,
                     arc->second ? (long long)arcIndex[arc->second] : -1LL);
    };
    for (const TTECHArc* arc : builder.Arcs())
        writeArc(arc);
    for (const TTECHArc* arc : builder.Shortcuts())
        writeArc(arc);
    for (size_t i = 0; i < builder.Labels().size(); i++)
        for (int side = 0; side < 2; side++)
        {
            std::fprintf(file, "%c %zu", side == 0 ? 'f' : 'b', i);
            for (const THubLabelEntry& e : side == 0 ? builder.Labels()[i].first : builder.Labels()[i].second)
                std::fprintf(file, " %u:%u:%u:%u", e.hub, e.cost, e.time, e.length);
            std::fprintf(file, "\n");
        }
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string profileName = "car", dumpName, mapName;
    bool hubLabels = false;
    long threads = 0;
    for (int i = 1; i < argc; i++)
    {
        const std::string arg = argv[i];
        if (arg.rfind("-profile=", 0) == 0)
            profileName = arg.substr(9);
        else if (arg == "-hublabels")
            hubLabels = true;
        else if (arg.rfind("-threads=", 0) == 0)
        {
            char* end = nullptr;
            threads = std::strtol(arg.c_str() + 9, &end, 10);
            if (*end || threads < 1 || threads > 4096)
                return Usage();
        }
        else if (arg.rfind("-dump=", 0) == 0)
            dumpName = arg.substr(6);
        else if (arg[0] == '-' || !mapName.empty())
            return Usage();
        else
            mapName = arg;
    }
    if (mapName.empty())
        return Usage();
    try
    {
        TRouteProfile profile;
        if (profileName == "car")
            profile = TRouteProfile(TRouteProfile::KCar);
        else if (profileName == "walk")
            profile = TRouteProfile(TRouteProfile::KWalk);
        else if (profileName == "bike")
            profile = TRouteProfile(TRouteProfile::KBicycle);
        else if (profileName == "hike")
            profile = TRouteProfile(TRouteProfile::KHike);
        else
        {
            CFileInputStream stream(profileName, 65536, 4);
            profile = TRouteProfile::ReadFromXml(stream);
        }
        CFileInputStream stream(mapName, 65536, 64);
        CType1MapDataBase db(stream, 6);
        CTECHBuilder builder(0, {&db}, {}, profile, 0, 7, hubLabels, size_t(threads));
        double total = 0;
        for (const auto& [phase, seconds] : builder.PhaseSeconds())
        {
            std::printf("%-17s %9.3f s\n", phase.c_str(), seconds);
            total += seconds;
        }
        std::printf("%-17s %9.3f s\n", "total", total);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak memory       %9.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
        std::printf("nodes             %9zu (%zu contracted)\n", builder.Nodes().size(), builder.ContractedCount());
        std::printf("arcs              %9zu\n", builder.Arcs().size());
        std::printf("shortcuts         %9zu\n", builder.Shortcuts().size());
        if (hubLabels)
        {
            size_t entries = 0;
            for (const auto& [forward, backward] : builder.Labels())
                entries += forward.size() + backward.size();
            std::printf("mean label        %9.2f entries\n",
                        builder.Labels().empty() ? 0.0 : double(entries) / double(2 * builder.Labels().size()));
        }
        if (!dumpName.empty() && !Dump(builder, dumpName))
        {
            std::fprintf(stderr, "tech_bench: cannot write %s\n", dumpName.c_str());
            return 1;
        }
    }
    catch (const TResult& result)
    {
        std::fprintf(stderr, "tech_bench: failed with code %u\n", unsigned(result.Code()));
        return 1;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "tech_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
