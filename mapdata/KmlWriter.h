// Writing the objects of a map database as a KML 2.2 document: one Style per layer (grey,
// or as the caller's style source gives it), then per layer in table order one Placemark per point object, per contour of
// a line object and per polygon object (array objects are not written). ReadKml reads such a
// document back into the same layers, labels, attributes and geometry (coordinates rounded
// to map units; a line of several contours comes back as one line per contour). The
// elevations of a point or line object (its attribute "_ele", as GPX documents give them,
// Gpx.h) become the altitudes of its first contour's coordinates, and stay in its extended
// data, which brings them back.
//
// Texts are escaped with the five XML entities. A text holding characters that XML cannot
// carry at all (control characters other than tab, line feed and carriage return, unpaired
// surrogates, U+FFFE and U+FFFF; compiled maps store coded relation members "_R" so) is left
// out with its element, so that the document stays well formed. A layer name cannot be left
// out: such characters in it are written as U+FFFD.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CMapObject;
class CProjection;
class MContour;
class MOutputStream;
class MString;
class TDataOutputStream;

/*
Writes the KML document of every object of the database. Coordinates go through the
database's projection to degrees. While it runs, a temporary object arena is installed in the
database (the previous one is put back afterwards, also on failure). Throws 24 when objects are
to be written and the database has no projection, and the codes of the database, its contexts,
the projection and the output stream; what was written up to a failure stays in the output.
A layer filter, when given, leaves out the layers (their styles and objects) it refuses; a
style source, when given, gives each layer's Style element.
*/
using TLayerFilter = std::function<bool(const MString& layer)>;

// How the document draws a layer: colours in KML's order (alpha, blue, green, red from the
// highest byte down, which is TColor's), the line width in pixels.
struct TKmlLayerStyle
{
    uint32_t lineColor = 0x80C0C0C0;
    double lineWidth = 2;
    uint32_t polygonColor = 0x80808080;
};
// The style of each layer, such as a style sheet draws it; none gives every layer the
// default (light grey lines 2 pixels wide, grey areas, both half transparent).
using TKmlStyleSource = std::function<TKmlLayerStyle(const MString& layer)>;

void WriteKml(CMapDataBase& database, MOutputStream& output, const TLayerFilter& acceptLayer = {},
              const TKmlStyleSource& styles = {});

// The steps of the writer, each writing to the same stream.

// "<Placemark>" with styleUrl, name, description and ExtendedData of the object, up to the
// start tag of the geometry element (with the object's identifier as its id). The integer
// attribute, when not 0, is written as the Data "Type": the number for contour 0, else
// "N-k" for contour k, which reads back as a string attribute.
void WriteKmlPlacemarkStart(TDataOutputStream& stream, const CMapObject& object, const char* geometryElement,
                            uint64_t contourNumber);
// "<coordinates>" with one "longitude,latitude,altitude " tuple per point, the first point
// repeated at the end of a closed contour, each number the shortest text that reads back as
// the same double. The altitude is the point's entry of `altitudes` (metres) when that holds
// one per point and the entry is a number, else 0.
void WriteKmlCoordinates(TDataOutputStream& stream, const MContour& contour, const CProjection& projection,
                         const std::vector<double>& altitudes = {});
// A whole polygon placemark: rings of positive area as outer boundaries, the others as
// inner boundaries written in reverse order.
void WriteKmlPolygon(TDataOutputStream& stream, const CMapObject& object, const CProjection& projection);

} // namespace Galdrimon
