// Writing the objects of a map database as a KML 2.2 document: one Style per layer (all
// alike, grey), then per layer in table order one Placemark per point object, per contour of
// a line object and per polygon object (array objects are not written). ReadKml reads such a
// document back into the same layers, labels, attributes and geometry (coordinates rounded
// to map units; a line of several contours comes back as one line per contour).
//
// Texts are escaped with the five XML entities. A text holding characters that XML cannot
// carry at all (control characters other than tab, line feed and carriage return, unpaired
// surrogates, U+FFFE and U+FFFF; compiled maps store coded relation members "_R" so) is left
// out with its element, so that the document stays well formed.
#pragma once

#include <cstdint>
#include <functional>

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
A layer filter, when given, leaves out the layers (their styles and objects) it refuses.
*/
using TLayerFilter = std::function<bool(const MString& layer)>;
void WriteKml(CMapDataBase& database, MOutputStream& output, const TLayerFilter& acceptLayer = {});

// The steps of the writer, each writing to the same stream.

// "<Placemark>" with styleUrl, name, description and ExtendedData of the object, up to the
// start tag of the geometry element (with the object's identifier as its id). The integer
// attribute, when not 0, is written as the Data "Type": the number for contour 0, else
// "N-k" for contour k, which reads back as a string attribute.
void WriteKmlPlacemarkStart(TDataOutputStream& stream, const CMapObject& object, const char* geometryElement,
                            uint64_t contourNumber);
// "<coordinates>" with one "longitude,latitude,0 " tuple per point, the first point repeated
// at the end of a closed contour, each number the shortest text that reads back as the same
// double.
void WriteKmlCoordinates(TDataOutputStream& stream, const MContour& contour, const CProjection& projection);
// A whole polygon placemark: rings of positive area as outer boundaries, the others as
// inner boundaries written in reverse order.
void WriteKmlPolygon(TDataOutputStream& stream, const CMapObject& object, const CProjection& projection);

// Whether XML 1.0 can hold every character of the text.
bool IsXmlText(const MString& text);

} // namespace Galdrimon
