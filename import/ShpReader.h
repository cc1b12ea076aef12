// The reader of a shapefile set: the main file (.shp), the optional index (.shx), the
// attribute table (.dbf) and the coordinate system (.prj).
//
// The .shp and .shx headers and record headers are big-endian, everything else little-
// endian. The main file starts with a 100-byte header (file code 9994, file length, version
// 1000, shape type, bounding box); records follow, each an 8-byte header (record number,
// content length in 16-bit words) and content that starts with the shape type. The .shx
// holds, after its own 100-byte header, one 8-byte entry per record (offset and content
// length in words); when present it is checked against the records read, and gaps between
// records that it shows are skipped with one warning.
//
// Coordinates come out as longitude and latitude in 2^-21 degree, converted from the .prj's
// system (a geographic WGS84 system is taken as it is). A bounding box in a projected
// system is converted along its outline, not by its two corners: the edges of a projected
// rectangle are curves in longitude and latitude, which may bulge beyond the corners. A
// latitude limit, when set, moves points beyond it onto it (a Mercator map cannot hold
// the poles); the points moved are counted.
//
// Problems that end the reading are thrown: TShpFailure for those with a message of their
// own (logged at error level by the program), TResult codes for the rest (3 for a file that
// ends inside a record, 7 for an unsupported shape type, 10 corrupt, 16 a wrong version).
#pragma once

#include "base/DataInputStream.h"
#include "base/InputStream.h"
#include "base/String.h"
#include "geometry/Contour.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "import/DbfTable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Galdrimon
{

class CProjection;

// A failure with its message and result code.
struct TShpFailure
{
    uint32_t code = 0;
    std::string message;
};

// Shape types.
enum : int32_t
{
    KShpNull = 0,
    KShpPoint = 1,
    KShpPolyLine = 3,
    KShpPolygon = 5,
    KShpMultiPoint = 8,
    KShpPointZ = 11,
    KShpPolyLineZ = 13,
    KShpPolygonZ = 15,
    KShpMultiPointZ = 18,
    KShpPointM = 21,
    KShpPolyLineM = 23,
    KShpPolygonM = 25,
    KShpMultiPointM = 28,
    KShpMultiPatch = 31
};

// The header of one record.
struct TShpRecordHeader
{
    int32_t number = 0;
    int32_t shapeType = 0;
    // In 2^-21 degree; all zero for a null shape, one unit wide and high for a point.
    TRect rect;
    // The content bytes after what was read (shape type and box).
    int64_t bytesLeft = 0;
};

// The files of a set, open. The .shx may be null.
struct TShpStreams
{
    std::unique_ptr<MInputStream> shp;
    std::unique_ptr<MInputStream> shx;
    std::unique_ptr<MInputStream> dbf;
    // The text of the .cpg file beside the .dbf, when there is one.
    std::optional<std::string> cpg;
};

class CShpReader
{
public:
    // Takes over the streams. baseName: the data set's name (file name without directory
    // and extension). codePage: of the .dbf text, 0 when the input gives none; it is then
    // resolved when the headers are read (ResolveDbfCodePage).
    CShpReader(TShpStreams streams, const CString& baseName, int32_t codePage);
    virtual ~CShpReader();
    CShpReader(const CShpReader&) = delete;
    CShpReader& operator=(const CShpReader&) = delete;

    // One point of the .shp in 2^-21 degree.
    virtual TPoint ReadPoint() = 0;

    // Reads the main-file header and the .dbf header; throws 10 for a wrong file code, 16
    // for a wrong version.
    void ReadHeaders();
    // Reads the next record header (checked against the .shx when there is one). Throws 7
    // for an unsupported shape type, 10 for a content length too short for its shape type,
    // 3 when the record reaches beyond the end of the file.
    TShpRecordHeader ReadRecordHeader();
    // Reads a bounding box (four numbers: minimum x and y, maximum x and y) and converts it
    // with ConvertBox; an empty side grows by one unit.
    TRect ReadBox();
    // Reads n points into a contour (a point equal to the one before it is not appended).
    void ReadPoints(COnCurveContour& contour, int64_t n);
    // Reads row index of the .dbf (from 0). Throws 15 for an index not below the row count.
    void ReadDbfRecord(uint64_t index, TDbfValueList& values, bool& deleted);
    // Moves the .shp read position to the end of the current record.
    void SkipToRecordEnd();
    // True when the .shp has no more data.
    bool AtEnd() const { return m_shp.EndOfData(); }

    TDataInputStream& Stream() { return m_shp; }
    int32_t ShapeType() const { return m_shapeType; }
    const TRect& Extent() const { return m_extent; }
    const std::shared_ptr<const CString>& BaseName() const { return m_baseName; }
    const TDbfHeader& DbfHeader() const { return m_dbfHeader; }
    int32_t CodePage() const { return m_codePage; }
    // The position after the current record's content (the start of the next record).
    int64_t RecordEnd() const { return m_recordEnd; }

    // Latitudes beyond +-limit (2^-21 degree, positive) are moved onto it from now on; 0,
    // the start value, sets no limit.
    void SetLatitudeLimit(int32_t limit) { m_latitudeLimit = limit; }
    int32_t LatitudeLimit() const { return m_latitudeLimit; }
    // The points read by ReadPoint that were moved onto the latitude limit.
    uint64_t PointsMovedToLatitudeLimit() const { return m_pointsMoved; }

protected:
    // The rectangle in 2^-21 degree that holds the box given in the source system (an
    // empty side is not yet grown). This one converts the two corners as points of
    // longitude and latitude.
    virtual TRect ConvertBox(double minX, double minY, double maxX, double maxY);

    // Turns longitude and latitude in degrees into 2^-21 degree units, held to the latitude
    // limit (a point moved is counted when countMoved is set); warns and gives (0, 0) for
    // coordinates that are no numbers or fall outside the range of the units.
    TPoint FixedDegrees(double longitude, double latitude, bool countMoved = true);

private:
    std::unique_ptr<MInputStream> m_shpFile;
    TDataInputStream m_shp;
    std::unique_ptr<MInputStream> m_dbfFile;
    TDataInputStream m_dbf;
    std::unique_ptr<MInputStream> m_shxFile;
    std::unique_ptr<TDataInputStream> m_shx;
    int32_t m_codePage;
    std::optional<std::string> m_cpg;
    TRect m_extent;
    int32_t m_shapeType = 0;
    TDbfHeader m_dbfHeader;
    std::shared_ptr<const CString> m_baseName;
    bool m_paddingWarned = false;
    int64_t m_recordEnd = 100;
    int32_t m_latitudeLimit = 0;
    uint64_t m_pointsMoved = 0;
};

// The reader with the projection of the .prj file.
class CStandardShpReader : public CShpReader
{
public:
    // Opens the set named by any of its files' names (the extension is replaced). Throws
    // TShpFailure: "cannot open file '%s'" (.shp, .dbf), "could not open PRJ file '%s'"
    // with the code of the failure (9 when the file cannot be read; for text that is no
    // valid WKT, code 10 and the words "its text is not valid WKT" after the name),
    // "failed to translate PRJ '%s' file to proj-4 parameters", "cannot create projection
    // from these proj.4 parameters: '%s'". With codePage 0 the .dbf's code page is that
    // of a .cpg file beside it, else of its language-driver byte, else UTF-8.
    CStandardShpReader(const std::string& fileName, int32_t codePage);
    // Over streams, with the projection's PROJ parameters (empty: WGS84 longitude and
    // latitude).
    CStandardShpReader(TShpStreams streams, const CString& baseName, int32_t codePage, const std::string& proj);
    ~CStandardShpReader() override;

    TPoint ReadPoint() override;

    // The PROJ parameters in use.
    const std::string& ProjParameters() const { return m_projParameters; }

protected:
    // Without a projection as the base does; with one, the box's outline is sampled
    // (KBoxOutlineSteps points a side) and each point converted, so that the rectangle
    // takes in the curved edges.
    TRect ConvertBox(double minX, double minY, double maxX, double maxY) override;

private:
    void MakeProjection(const std::string& proj);

    std::unique_ptr<CProjection> m_projection;
    std::string m_projParameters;
};

// The name with its extension (from the last '.' after the last '/', ':' or '\', not the
// name's first character) replaced by `extension`.
std::string ReplaceShpExtension(const std::string& name, const char* extension);
// The code page of a .dbf when the input gives none (0): a .cpg beside it (file text), else
// the language-driver byte, else 0 (UTF-8). A non-zero given code page is kept.
int32_t ResolveDbfCodePage(int32_t given, const std::string* cpgText, uint8_t languageDriver);

} // namespace Galdrimon
