/*
 * Reads a shapefile set record by record and turns its boxes and points into whole units of 2^-21
 * degree. The calls have an order: ReadHeaders first, which leaves the main file at its first
 * record, then for each record ReadRecordHeader, the content through ReadPoint, ReadPoints or
 * Stream, and SkipToRecordEnd. These calls share the read position and byte order of m_shp, and
 * m_recordEnd ties them together. Coordinates go through FixedDegrees, which applies the range
 * check and the latitude limit; CStandardShpReader first puts them through the inverse projection
 * when it has one.
 */
#include "import/ShpReader.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/Result.h"
#include "geometry/PrjFile.h"
#include "geometry/Projection.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace Galdrimon
{

namespace
{

// 2^21 units to a degree: 13.5 degrees become 28311552, and 180 degrees still fit a 32-bit integer
// with room to spare.
constexpr double KUnitsPerDegree = 2097152.0;
constexpr size_t KBufferSize = 65536;
// Points a side of a projected box converted to find its extent. The edges of a box a few
// tens of kilometres wide in a conic system bulge up to some 40 m beyond its corners; 16
// steps leave a bulge of a 256th of that between the samples.
constexpr int KBoxOutlineSteps = 16;

// The name without directory and extension.
CString BaseNameOf(const std::string& name)
{
    size_t start = name.find_last_of("/:\\");
    start = start == std::string::npos ? 0 : start + 1;
    std::string leaf = name.substr(start);
    size_t dot = leaf.rfind('.');
    // Only the last dot counts, so "maps/roads.v2.shp" gives "roads.v2". A leading dot is part of
    // the name, so ".shp" stays whole.
    if (dot != std::string::npos && dot > 0)
        leaf.resize(dot);
    return CString(leaf.c_str());
}

// False only when the file cannot be opened. An empty file gives true and an empty text: inserting
// nothing sets a fail bit on the string stream alone, and that is not tested.
bool ReadTextFile(const std::string& name, std::string& text)
{
    std::ifstream file(name, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream buffer;
    buffer << file.rdbuf();
    text = buffer.str();
    return true;
}

// Replaces the stream's own result code with a message that names the file, so the code of the
// original failure does not reach the caller.
std::unique_ptr<MInputStream> OpenOrFail(const std::string& name)
{
    try
    {
        return std::make_unique<CFileInputStream>(name, KBufferSize, 1);
    }
    catch (const TResult&)
    {
        throw TShpFailure{KErrorErrorMessage, "cannot open file '" + name + "'"};
    }
}

// True for PROJ parameters of WGS84 longitude and latitude in degrees from Greenwich.
bool IsPlainWgs84(const std::string& proj)
{
    // Every word has to be on the list, as any other may change the result: "+proj=longlat
    // +ellps=bessel" gives false and is then converted by a projection. The order of the words
    // does not matter.
    std::istringstream words(proj);
    std::string word;
    bool longLat = false;
    while (words >> word)
    {
        if (word == "+proj=longlat" || word == "+proj=latlong")
            longLat = true;
        else if (word != "+ellps=WGS84" && word != "+datum=WGS84" && word != "+pm=greenwich" && word != "+no_defs" &&
                 word != "+towgs84=0,0,0" && word != "+towgs84=0,0,0,0,0,0,0")
            return false;
    }
    return longLat || proj.empty();
}

TShpStreams OpenShpStreams(const std::string& fileName)
{
    // The .shp and .dbf are required and end the opening when they fail; the .shx and .cpg may be
    // absent. An absent .cpg leaves the optional unset, which differs from a .cpg with empty text.
    TShpStreams streams;
    streams.shp = OpenOrFail(ReplaceShpExtension(fileName, ".shp"));
    streams.dbf = OpenOrFail(ReplaceShpExtension(fileName, ".dbf"));
    try
    {
        streams.shx = std::make_unique<CFileInputStream>(ReplaceShpExtension(fileName, ".shx"), 4096, 1);
    }
    catch (const TResult&)
    {
        // A set without an index is read sequentially.
    }
    std::string cpg;
    if (ReadTextFile(ReplaceShpExtension(fileName, ".cpg"), cpg))
        streams.cpg = std::move(cpg);
    return streams;
}

} // namespace

std::string ReplaceShpExtension(const std::string& name, const char* extension)
{
    size_t separator = name.find_last_of("/:\\");
    size_t leafStart = separator == std::string::npos ? 0 : separator + 1;
    // The dot must lie in the leaf. In "maps.d/roads" the last dot is at 4 but the leaf starts at
    // 7, so the extension is appended and gives "maps.d/roads.shp"; cutting at the dot would name
    // a file in another directory.
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > leafStart)
        return name.substr(0, dot) + extension;
    return name + extension;
}

int32_t ResolveDbfCodePage(int32_t given, const std::string* cpgText, uint8_t languageDriver)
{
    if (given != 0)
        return given;
    if (cpgText)
    {
        // A negative code page means the text gave no answer, and the language-driver byte is
        // tried next. Zero is an answer and is returned.
        int32_t codePage = DbfCpgCodePage(*cpgText);
        if (codePage >= 0)
            return codePage;
    }
    int32_t codePage = DbfLanguageDriverCodePage(languageDriver);
    return codePage >= 0 ? codePage : 0;
}

// m_shp and m_dbf are built on the files that m_shpFile and m_dbfFile own, so those owners must
// stay declared before them in the class. Both pointers are dereferenced here and must not be
// null.
CShpReader::CShpReader(TShpStreams streams, const CString& baseName, int32_t codePage) :
    m_shpFile(std::move(streams.shp)),
    m_shp(*m_shpFile),
    m_dbfFile(std::move(streams.dbf)),
    m_dbf(*m_dbfFile),
    m_shxFile(std::move(streams.shx)),
    m_codePage(codePage),
    m_cpg(std::move(streams.cpg)),
    m_baseName(std::make_shared<const CString>(baseName))
{
    if (m_shxFile)
    {
        // A .shx too short for its header has no entries.
        if (m_shxFile->Size() >= 100)
        {
            // Entries start right after the index header. From here the index is read in step with
            // the records, one entry for each ReadRecordHeader call.
            m_shxFile->Seek(100);
            m_shx = std::make_unique<TDataInputStream>(*m_shxFile);
        }
    }
}

CShpReader::~CShpReader() = default;

void CShpReader::ReadHeaders()
{
    m_shp.Seek(0);
    m_shp.SetLittleEndian(false);
    if (m_shp.ReadUint32() != 9994)
        throw TResult(KErrorCorrupt);
    // Passes over bytes 4 to 23; the file length stands at byte 24, counted in 16-bit words, so a
    // stated 50 means 100 bytes.
    m_shp.Skip(20);
    // A file shorter than the length its header gives has been cut off: where the cut falls
    // between records (or in the header's unread ranges) the reading would otherwise end
    // without a fault, and the records after it would be lost without a word.
    const int64_t statedBytes = int64_t(m_shp.ReadUint32()) * 2;
    const int64_t bytes = int64_t(m_shpFile->Size());
    if (bytes >= 0 && statedBytes > bytes)
        throw TShpFailure{KErrorEndOfData, "the SHP file '" + m_baseName->ToUtf8() + ".shp' is cut off: it has " +
                                               std::to_string(bytes) + " bytes of the " + std::to_string(statedBytes) +
                                               " its header gives"};
    // From the version at byte 28 on, the header's numbers are little-endian. The switch has to
    // come between the length and the version.
    m_shp.SetLittleEndian(true);
    if (m_shp.ReadUint32() != 1000)
        throw TResult(KErrorUnknownVersion);
    m_shapeType = int32_t(m_shp.ReadUint32());
    // ReadBox converts through the virtual ConvertBox, so the extent uses the derived reader's
    // projection. A latitude limit affects the extent only if it was set before this call.
    m_extent = ReadBox();
    ReadDbfHeader(m_dbf, m_dbfHeader);
    // Needs the language-driver byte, so the .dbf header must be read first. The resolved value
    // replaces the one given to the constructor.
    m_codePage = ResolveDbfCodePage(m_codePage, m_cpg ? &*m_cpg : nullptr, m_dbfHeader.languageDriver);
    CheckDbfCodePage(m_codePage, m_baseName->ToUtf8());
    // The box ends at byte 68; the rest of the 100-byte header is not used.
    m_shp.Seek(100);
    m_recordEnd = 100;
}

TRect CShpReader::ReadBox()
{
    const double minX = m_shp.ReadDouble();
    const double minY = m_shp.ReadDouble();
    const double maxX = m_shp.ReadDouble();
    const double maxY = m_shp.ReadDouble();
    TRect box = ConvertBox(minX, minY, maxX, maxY);
    // One empty side makes both sides grow: x from 5 to 5 and y from 10 to 20 become 5 to 6 and 10
    // to 21. A bound already at INT32_MAX stays, since adding one would overflow.
    if (box.minX == box.maxX || box.minY == box.maxY)
    {
        box.maxX = box.maxX == INT32_MAX ? box.maxX : box.maxX + 1;
        box.maxY = box.maxY == INT32_MAX ? box.maxY : box.maxY + 1;
    }
    return box;
}

TShpRecordHeader CShpReader::ReadRecordHeader()
{
    // Zero stands for no length to compare with, either because there is no index or because its
    // entry states zero.
    int64_t expectedLength = 0;
    if (m_shx)
    {
        uint8_t entry[8];
        size_t copied = 0;
        try
        {
            m_shx->Read(entry, 8, copied);
        }
        catch (const TResult&)
        {
            copied = 0;
        }
        // An index that ends early or fails to read is dropped for good, and the remaining records
        // are read one after another.
        if (copied == 8)
        {
            // Both numbers are big-endian and count 16-bit words. The offset is doubled to bytes,
            // so 00 00 00 32 is 50 words, byte 100, the first possible record. The length stays in
            // words to match the record header.
            int64_t offset = int64_t((uint32_t(entry[0]) << 24) | (uint32_t(entry[1]) << 16) |
                                     (uint32_t(entry[2]) << 8) | entry[3]) * 2;
            expectedLength = int64_t((uint32_t(entry[4]) << 24) | (uint32_t(entry[5]) << 16) |
                                     (uint32_t(entry[6]) << 8) | entry[7]);
            int64_t position = m_shp.Position();
            // The comparison expects the main file to stand at the end of the previous record.
            // Content left unread there would look like padding and use up the one warning.
            if (offset < position)
                throw TShpFailure{KErrorErrorMessage, "position in SHX file is before position in SHP file"};
            if (offset > position)
            {
                if (!m_paddingWarned)
                {
                    Logger.Warning("padding between records found in SHP file");
                    m_paddingWarned = true;
                }
                m_shp.Seek(offset);
            }
        }
        else
            m_shx.reset();
    }

    TShpRecordHeader header;
    const int64_t start = m_shp.Position();
    // The previous record left the stream little-endian, while the number and length of a record
    // are big-endian.
    m_shp.SetLittleEndian(false);
    header.number = int32_t(m_shp.ReadUint32());
    const int64_t length = int64_t(m_shp.ReadUint32());
    if (expectedLength != 0 && expectedLength != length)
        throw TShpFailure{KErrorErrorMessage, "length in SHX file does not match length in SHP file"};
    // The 4 bytes taken off are the shape type. A plain point has 10 words of content: 20 bytes,
    // 16 of them left, and the record ends 28 bytes after its start.
    header.bytesLeft = length * 2 - 4;
    m_recordEnd = start + 8 + length * 2;
    // Content too short for its shape type, or a record beyond the file's end.
    if (header.bytesLeft < 0)
        throw TResult(KErrorCorrupt);
    if (m_recordEnd > m_shpFile->Size())
        throw TResult(KErrorEndOfData);
    m_shp.SetLittleEndian(true);
    header.shapeType = int32_t(m_shp.ReadUint32());
    switch (header.shapeType)
    {
        case KShpNull:
            header.rect = TRect(0, 0, 0, 0);
            break;
        case KShpPoint:
        case KShpPointZ:
        case KShpPointM:
        {
            // Two doubles are needed for x and y.
            if (header.bytesLeft < 16)
                throw TResult(KErrorCorrupt);
            // The point is read again as the shape: it is counted then.
            const uint64_t moved = m_pointsMoved;
            TPoint p = ReadPoint();
            m_pointsMoved = moved;
            header.rect = TRect(p.x, p.y, p.x == INT32_MAX ? p.x : p.x + 1, p.y == INT32_MAX ? p.y : p.y + 1);
            // Steps back over the two doubles, so the caller can read the point as content;
            // bytesLeft therefore still includes them. This relies on ReadPoint consuming exactly
            // 16 bytes.
            m_shp.Skip(-16);
            break;
        }
        case KShpPolyLine:
        case KShpPolygon:
        case KShpMultiPoint:
        case KShpPolyLineZ:
        case KShpPolygonZ:
        case KShpPolyLineM:
        case KShpPolygonM:
            if (header.bytesLeft < 32)
                throw TResult(KErrorCorrupt);
            header.rect = ReadBox();
            header.bytesLeft -= 32;
            break;
        // KShpMultiPointZ, KShpMultiPointM and KShpMultiPatch end here too. m_recordEnd is already
        // set at this point.
        default:
            throw TResult(KErrorUnimplemented);
    }
    return header;
}

// Each point is converted, limited and counted by ReadPoint. Two points of one longitude beyond
// the latitude limit come out equal, so the contour may end up with fewer than n points although
// both were counted as moved.
void CShpReader::ReadPoints(COnCurveContour& contour, int64_t n)
{
    for (int64_t i = 0; i < n; i++)
        contour.AppendPoint(TOutlinePoint(ReadPoint()));
}

void CShpReader::ReadDbfRecord(uint64_t index, TDbfValueList& values, bool& deleted)
{
    // The namespace is needed: the bare name would find this member function instead of the free
    // one.
    Galdrimon::ReadDbfRecord(m_dbf, m_dbfHeader, m_codePage, index, values, deleted);
}

void CShpReader::SkipToRecordEnd()
{
    // Seeks to an absolute position, so it does not matter how much of the content was read.
    m_shp.Seek(m_recordEnd);
}

TRect CShpReader::ConvertBox(double minX, double minY, double maxX, double maxY)
{
    // Scaling keeps the order of the values, so two corners are enough here. Corners are not map
    // points and must not raise the count of moved points.
    const TPoint low = FixedDegrees(minX, minY, false);
    const TPoint high = FixedDegrees(maxX, maxY, false);
    return TRect(low.x, low.y, high.x, high.y);
}

TPoint CShpReader::FixedDegrees(double longitude, double latitude, bool countMoved)
{
    double x = longitude * KUnitsPerDegree;
    double y = latitude * KUnitsPerDegree;
    // Within the 32-bit range (a little over 1000 degrees either way).
    constexpr double KLimit = 2147483647.0;
    // The comparisons are negated so that NaN, for which every comparison is false, is caught as
    // well. Values that pass fit int32_t after rounding.
    if (!(std::fabs(x) <= KLimit) || !(std::fabs(y) <= KLimit))
    {
        Logger.Warning("invalid floating-point number found in SHP file");
        return TPoint(0, 0);
    }
    TPoint point(int32_t(std::lround(x)), int32_t(std::lround(y)));
    // Only the latitude changes. With a limit of 178257920 (85 degrees), a point at 89 degrees
    // north moves to 85 and one at 89 south to -85.
    if (m_latitudeLimit > 0 && (point.y > m_latitudeLimit || point.y < -m_latitudeLimit))
    {
        point.y = point.y > 0 ? m_latitudeLimit : -m_latitudeLimit;
        if (countMoved)
            m_pointsMoved++;
    }
    return point;
}

// The base opens the .shp and .dbf before the .prj is looked at, so a failure there is reported
// first. The .prj is required in this constructor.
CStandardShpReader::CStandardShpReader(const std::string& fileName, int32_t codePage) :
    CShpReader(OpenShpStreams(fileName), BaseNameOf(fileName), codePage)
{
    const std::string prjName = ReplaceShpExtension(fileName, ".prj");
    std::unique_ptr<CPrjFile> prj;
    try
    {
        prj = std::make_unique<CPrjFile>(prjName);
    }
    catch (const TResult& result)
    {
        // The file was read but its text could not be parsed: say so, rather than that it
        // could not be opened.
        const bool unreadable = result.Code() == KErrorIo;
        throw TShpFailure{result.Code(), "could not open PRJ file '" + prjName + "'" +
                                             (unreadable ? "" : ": its text is not valid WKT")};
    }
    std::string proj;
    try
    {
        proj = prj->GetProj4();
    }
    catch (const TResult& result)
    {
        throw TShpFailure{result.Code(), "failed to translate PRJ '" + prjName + "' file to proj-4 parameters"};
    }
    Logger.Info("proj-4 parameters converted from '%s': '%s'", prjName.c_str(), proj.c_str());
    MakeProjection(proj);
}

CStandardShpReader::CStandardShpReader(TShpStreams streams, const CString& baseName, int32_t codePage,
                                       const std::string& proj) :
    CShpReader(std::move(streams), baseName, codePage)
{
    MakeProjection(proj);
}

// Defined here, where CProjection is complete; the header only declares it, and unique_ptr needs
// the full type to delete it.
CStandardShpReader::~CStandardShpReader() = default;

void CStandardShpReader::MakeProjection(const std::string& proj)
{
    // Kept even when no projection is made. A null m_projection is what tells ReadPoint and
    // ConvertBox to take coordinates as degrees.
    m_projParameters = proj;
    // Longitude and latitude on WGS84 need no conversion.
    if (IsPlainWgs84(proj))
        return;
    try
    {
        m_projection = std::make_unique<CProjection>(CString(proj.c_str()));
    }
    catch (const TResult&)
    {
        throw TShpFailure{KErrorErrorMessage, "cannot create projection from these proj.4 parameters: '" + proj + "'"};
    }
}

TRect CStandardShpReader::ConvertBox(double minX, double minY, double maxX, double maxY)
{
    // Corners that are not finite cannot be sampled; the base warns about them and puts (0, 0) in
    // their place.
    if (!m_projection || !std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
        return CShpReader::ConvertBox(minX, minY, maxX, maxY);
    // Starts inside out, with the low bounds at the maximum and the high ones at the minimum, so
    // it holds no point yet.
    TRect box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    bool any = false;
    auto take = [&](double x, double y) {
        try
        {
            const TPoint2<double> degrees = m_projection->InverseToDegrees({x, y});
            if (!std::isfinite(degrees.x) || !std::isfinite(degrees.y))
                return;
            box.Combine(FixedDegrees(degrees.x, degrees.y, false));
            any = true;
        }
        catch (const TResult&)
        {
            // A point of the outline outside the system's domain adds nothing.
        }
    };
    // Each pass takes one point on each of the four sides, 64 in all. t ends at 15/16 because the
    // corner that closes one side is the first point of the next, so no corner is converted twice.
    for (int i = 0; i < KBoxOutlineSteps; i++)
    {
        const double t = double(i) / KBoxOutlineSteps;
        const double x = minX + (maxX - minX) * t;
        const double y = minY + (maxY - minY) * t;
        take(x, minY);
        take(maxX, y);
        take(maxX - (maxX - minX) * t, maxY);
        take(minX, maxY - (maxY - minY) * t);
    }
    // The inside-out start box must not get out. NAN corners make the base warn and give a box at
    // (0, 0).
    if (!any)
        return CShpReader::ConvertBox(NAN, NAN, NAN, NAN);
    return box;
}

TPoint CStandardShpReader::ReadPoint()
{
    TDataInputStream& stream = Stream();
    double x = stream.ReadDouble();
    double y = stream.ReadDouble();
    // Both doubles are consumed before anything can fail, so the stream stays in step. A point
    // that cannot be converted comes out as (0, 0) with a warning and is not dropped.
    if (m_projection && std::isfinite(x) && std::isfinite(y))
    {
        try
        {
            TPoint2<double> degrees = m_projection->InverseToDegrees({x, y});
            x = degrees.x;
            y = degrees.y;
        }
        catch (const TResult&)
        {
            // A point outside the system's domain.
            x = y = NAN;
        }
    }
    return FixedDegrees(x, y);
}

} // namespace Galdrimon
