// Hand-written MasterMap Highways GML for the tests and benchmarks: road links and
// restrictions as small XML texts, and a folder of files named as the data's own are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Galdrimon::MasterMapFixture
{

// The reader matches prefixed names ("net:element") and never reads the namespace URIs: the
// declarations only make the document well-formed with namespaces.
inline const char KHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gml:FeatureCollection xmlns:gml=\"http://www.opengis.net/gml/3.2\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "xmlns:highway=\"http://namespaces.os.uk/mastermap/highwayNetwork/2.0\" "
    "xmlns:net=\"urn:x-inspire:gmlas:Network:3.2\" "
    "xmlns:tn=\"urn:x-inspire:gmlas:CommonTransportElements:3.0\" "
    "xmlns:ram=\"http://namespaces.os.uk/mastermap/routesAndManagement/2.0\">\n";
inline const char KFooter[] = "</gml:FeatureCollection>\n";

// One road link. Empty texts leave their element out; positions are easting northing pairs
// in metres.
struct TLink
{
    int64_t id;
    std::vector<std::pair<double, double>> positions;
    std::string hierarchy;
    std::string formOfWay;
    std::string name;
    std::string reference;
    std::string direction;
    int startGrade = 0;
    int endGrade = 0;
    std::string structure = std::string();
};

inline std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

inline std::string RoadLink(const TLink& link)
{
    std::string xml = "<gml:featureMember><highway:RoadLink gml:id=\"osgb" + std::to_string(link.id) + "\">\n";
    xml += "<net:centrelineGeometry><gml:LineString srsName=\"urn:ogc:def:crs:EPSG::27700\">"
           "<gml:posList srsDimension=\"2\" count=\"" + std::to_string(link.positions.size()) + "\">";
    for (size_t i = 0; i < link.positions.size(); i++)
        xml += (i ? " " : "") + Number(link.positions[i].first) + " " + Number(link.positions[i].second);
    xml += "</gml:posList></gml:LineString></net:centrelineGeometry>\n";
    if (link.startGrade)
        xml += "<highway:startGradeSeparation>" + std::to_string(link.startGrade) + "</highway:startGradeSeparation>";
    if (link.endGrade)
        xml += "<highway:endGradeSeparation>" + std::to_string(link.endGrade) + "</highway:endGradeSeparation>";
    if (!link.reference.empty())
        xml += "<highway:roadClassificationNumber>" + link.reference + "</highway:roadClassificationNumber>";
    if (!link.name.empty())
        xml += "<highway:roadName>" + link.name + "</highway:roadName>";
    if (!link.hierarchy.empty())
        xml += "<highway:routeHierarchy>" + link.hierarchy + "</highway:routeHierarchy>";
    if (!link.formOfWay.empty())
        xml += "<highway:formOfWay>" + link.formOfWay + "</highway:formOfWay>";
    if (!link.structure.empty())
        xml += "<highway:roadStructure>" + link.structure + "</highway:roadStructure>";
    if (!link.direction.empty())
        xml += "<highway:directionality xlink:title=\"" + link.direction + "\">" + link.direction +
               "</highway:directionality>";
    xml += "</highway:RoadLink></gml:featureMember>\n";
    return xml;
}

inline std::string LinkReference(int64_t link, const std::string& direction = "")
{
    std::string xml = "<net:networkRef><net:LinkReference><net:element xlink:href=\"#osgb" + std::to_string(link) + "\"/>";
    if (!direction.empty())
        xml += "<net:applicableDirection xlink:title=\"" + direction + "\">" + direction + "</net:applicableDirection>";
    return xml + "</net:LinkReference></net:networkRef>";
}

inline std::string TurnRestriction(int64_t id, const std::string& type, const std::vector<int64_t>& links)
{
    std::string xml = "<gml:featureMember><ram:TurnRestriction gml:id=\"osgb" + std::to_string(id) + "\">";
    for (int64_t link : links)
        xml += LinkReference(link, "in direction");
    return xml + "<ram:restriction>" + type + "</ram:restriction></ram:TurnRestriction></gml:featureMember>\n";
}

inline std::string VehicleRestriction(int64_t id, int64_t link, const std::string& type, const std::string& measure)
{
    return "<gml:featureMember><ram:RestrictionForVehicles gml:id=\"osgb" + std::to_string(id) + "\">" +
           LinkReference(link) + "<tn:measure uom=\"m\">" + measure + "</tn:measure><tn:restrictionType xlink:title=\"" +
           type + "\"/></ram:RestrictionForVehicles></gml:featureMember>\n";
}

inline std::string AccessRestriction(int64_t id, int64_t link, const std::vector<std::string>& vehicles)
{
    std::string xml = "<gml:featureMember><ram:AccessRestriction gml:id=\"osgb" + std::to_string(id) + "\">" +
                      LinkReference(link) + "<tn:restriction>Prohibited</tn:restriction><ram:inclusion>";
    for (const std::string& vehicle : vehicles)
        xml += "<ram:vehicle>" + vehicle + "</ram:vehicle>";
    return xml + "</ram:inclusion></ram:AccessRestriction></gml:featureMember>\n";
}

inline std::string Document(const std::string& features)
{
    return KHeader + features + KFooter;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The road links of the sample folder, round Trafalgar Square (metres of the grid).
inline std::vector<TLink> SampleLinks()
{
    return {
        {1, {{530000, 180000}, {530100, 180050}}, "Motorway", "Slip Road", "", "M1", "in direction"},
        // One road in two links, the second first in the file: joined end to start.
        {3, {{530200, 180200}, {530300, 180200}}, "Local Road", "Single Carriageway", "High Street", "", ""},
        {2, {{530100, 180200}, {530200, 180200}}, "Local Road", "Single Carriageway", "High Street", "", ""},
        {4, {{530400, 180400}, {530450, 180450}}, "Local Road", "Service Road", "Yard", "", ""},
        {5, {{530500, 180500}, {530550, 180500}}, "B Road", "Single Carriageway", "Back Lane", "B1", "in opposite direction"},
        {6, {{530600, 180600}, {530650, 180600}}, "A Road", "Single Carriageway", "Flyover", "A4", "", 1, 0},
        // The two links of a "No Turn" restriction: same road, kept apart.
        {7, {{530700, 180700}, {530750, 180700}}, "Minor Road", "Single Carriageway", "Mill Lane", "", ""},
        {8, {{530750, 180700}, {530800, 180700}}, "Minor Road", "Single Carriageway", "Mill Lane", "", ""},
        {9, {{530900, 180900}, {530950, 180900}}, "Minor Road", "Single Carriageway", "Access Lane", "", ""},
        {10, {{531000, 181000}, {531050, 181000}}, "Minor Road", "Single Carriageway", "Low Bridge Road", "", ""},
    };
}

// Writes the sample folder: road links, a "No Turn" 7 -> 8, an access restriction on 9
// (7.5 and 18 tonnes), a height limit of 4.2 on 10, and a road-link file in a subfolder
// that must not be read.
inline void WriteSampleFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "old");
    std::string links;
    for (const TLink& link : SampleLinks())
        links += RoadLink(link);
    WriteFile(folder / "Highways_RoadLink_FULL_001.gml", Document(links));
    WriteFile(folder / "old" / "Highways_RoadLink_FULL_002.gml",
              Document(RoadLink({99, {{531100, 181100}, {531200, 181100}}, "Motorway", "", "Old", "", ""})));
    WriteFile(folder / "Highways_TurnRestriction_FULL_001.gml", Document(TurnRestriction(500, "No Turn", {7, 8})));
    WriteFile(folder / "Highways_AccessRestriction_FULL_001.gml",
              Document(AccessRestriction(600, 9, {"Goods Vehicles Exceeding 7.5T", "Goods Vehicles Exceeding 18T"})));
    WriteFile(folder / "Highways_RestrictionForVehicles_FULL_001.gml",
              Document(VehicleRestriction(700, 10, "maximum height", "4.2")));
}

} // namespace Galdrimon::MasterMapFixture
