// Reading KML 2.2 documents into an in-memory map database: every Placemark becomes one
// map object. Its layer is the name of its styleUrl (the text after '#'; "pushpin" for the
// "...ylw-pushpin" styles of common viewers), its label the text of its name element, its
// string attributes "desc" (the description) and one per ExtendedData/Data element, and its
// geometry the coordinates of its Point, LineString or Polygon. A Data element named "Type"
// holding a whole decimal number sets the integer attribute instead (what WriteKml writes).
//
// A line of several contours, which WriteKml writes as one placemark per contour, comes back
// as one object: a LineString placemark that follows another with the same id attribute on
// its LineString, in the same layer, with the same label and attributes, and (when the first
// has an integer attribute N) the Type "N-k" of a later contour k, adds its contour to the
// line of the first instead of making an object of its own.
#pragma once

#include "base/SaxHandler.h"
#include "base/String.h"
#include "geometry/Outline.h"

#include <cstdint>
#include <unordered_map>

namespace Galdrimon
{

class CMemoryMapDataBase;
class MInputStream;

/*
Parses the whole stream and inserts one object per placemark into the database
(CMemoryMapDataBase::InsertMapObject, which drops an object that repeats one already there;
placemarks of the document whose geometries carry different ids never repeat one another).
Coordinates are converted through the database's projection.

Throws:
- the XML error code of a document that is not well formed;
- XmlErrorCode(0, column, line) at the start tag of an element in a place KML does not allow
  it (a second kml or Document inside a Document, a Placemark inside a placemark, a geometry,
  ExtendedData or Data outside its parent, a LinearRing outside a boundary);
- 7 (unimplemented) after the whole document was read when one or more placemarks had no
  Point, LineString or Polygon (a name only, or a geometry of an extension such as a track):
  those are left out and every other placemark is inserted;
- 15 for a placemark whose coordinates hold no point, 24 without a projection and 13 for a
  point the projection cannot take; these end the read.
Objects inserted before a failure stay in the database.
*/
void ReadKml(CMemoryMapDataBase& database, MInputStream& input);

// Reverses the order of a contour's points in place.
void ReverseContour(CContour& contour);

// The SAX handler of ReadKml. Elements are told apart by their qualified names exactly as
// written (no namespace processing); elements of other names are ignored, but their
// character data still reaches the collected text.
class CKmlHandler : public Sax::TDefaultHandler
{
public:
    // The handler inserts into the database, which must outlive it.
    explicit CKmlHandler(CMemoryMapDataBase& database) : m_database(database) {}

    void Characters(const TText& text) override;
    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const Sax::MAttributes& attributes) override;
    void EndElement(const TText& uri, const TText& localName, const TText& qualifiedName) override;

    // Placemarks left out for want of a geometry the reader knows.
    int64_t SkippedPlacemarks() const { return m_skippedPlacemarks; }
    // Inserts the line held back for contours that may follow it; called at the end of the
    // document, and after a failure, so that what was read stays.
    void Flush();

    // The elements the handler knows, each with a depth counter.
    enum TElement : int
    {
        KKml,
        KDocument,
        KFolder,
        KStyle,
        KPlacemark,
        KStyleUrl,
        KName,
        KDescription,
        KExtendedData,
        KData,
        KValue,
        KPoint,
        KLineString,
        KPolygon,
        KOuterBoundaryIs,
        KInnerBoundaryIs,
        KLinearRing,
        KCoordinates,
        KElementCount,
        KUnknown = KElementCount
    };

private:
    static TElement ElementOf(const TText& name);
    bool Open(TElement element) const { return m_depth[element] > 0; }
    // Increments the counter; throws 10 when the element was already open.
    void EnterOnce(TElement element);
    void EndPlacemark();
    void EndData();
    void ParseCoordinates();
    // Whether the placemark just read is a further contour of the held-back line.
    bool ContinuesLine() const;
    // Inserts an object through the merging insert. Placemarks of this document whose
    // geometries carry different ids are different objects (the writer gives each the
    // object's identifier), so they are never dropped as repeats of one another, however
    // close they lie; a repeat of an object there before the document is dropped as ever.
    void Insert(int32_t type, const MString& layer, const MPath& outline, const MString& attributes,
                uint32_t integerAttribute, const CString& geometryId);

    CMemoryMapDataBase& m_database;
    int32_t m_depth[KElementCount] = {};
    CString m_text;
    CString m_layerName;
    CString m_dataName;
    CString m_dataValue;
    // -1 before a geometry element, then 0 point, 1 line, 2 polygon.
    int32_t m_objectType = -1;
    uint32_t m_integerAttribute = 0;
    CString m_label;
    // The string attributes without the label (NUL, key, '=', value for each).
    CString m_attributes;
    COutline m_outline;
    int64_t m_skippedPlacemarks = 0;
    // The id attribute of the placemark's geometry element.
    CString m_geometryId;
    // A Type value "N-k" of the placemark (contour k of a line of integer attribute N, as
    // WriteKml writes it), and where in the string attributes it stands when it is kept as
    // one; no value when there is none.
    CString m_continuationOf;
    uint64_t m_continuationContour = 0;
    size_t m_continuationAt = 0;
    bool m_continuation = false;

    // The last line placemark, held back until it is clear that no further contour follows.
    struct TLine
    {
        bool held = false;
        CString layer;
        CString geometryId;
        CString attributes;
        uint32_t integerAttribute = 0;
        uint64_t lastContour = 0;
        COutline outline;
    };
    TLine m_line;
    // The geometry id of each object this document inserted with one, by database identifier.
    std::unordered_map<uint64_t, CString> m_geometryIds;
};

} // namespace Galdrimon
