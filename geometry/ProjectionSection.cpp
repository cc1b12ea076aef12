/*
 * Writes a projection as a section of a map file and turns such a section back into a projection
 * with a display name. Reading starts with the type code, which selects the body reader and the
 * factory; each typed body begins with the same precision header. Writing picks the type by
 * comparing the projection string with known ones and falls back to storing the string itself. The
 * type code and the string follow the stream's byte order, while the header is big-endian, so the
 * order of the steps matters on both sides.
 */
#include "geometry/ProjectionSection.h"

#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/Result.h"
#include "geometry/ProjectionNames.h"

namespace Galdrimon
{

namespace
{

// The seven words that precede the precision value; with it they make up the 32 bytes that
// ReadProjectionPrecision expects.
constexpr int32_t KPrecisionHeaderWords[7] = {65536, 0, 0, 65536, 0, 0, 111319};

// Turns a short read into an exception, so callers never go on with a partly filled buffer.
void ReadExactly(TDataInputStream& stream, void* buffer, size_t count)
{
    size_t copied = 0;
    stream.Read(buffer, count, copied);
    if (copied != count)
        throw TResult(KErrorEndOfData);
}

int32_t ReadInt32BigEndian(TDataInputStream& stream)
{
    uint8_t bytes[4];
    ReadExactly(stream, bytes, 4);
    // Each byte is widened to unsigned before shifting, since a top byte of 128 or more would not
    // fit a signed int. The bytes FF FF FF FF give -1.
    return int32_t(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]);
}

// The name a type 10 string gets when it is exactly the string of a typed projection.
std::string NameOfProjString(const MString& text)
{
    const std::string utf8 = text.ToUtf8();
    // The exact strings are tested first because the identifier alone gives a more general name:
    // the British grid string would come out as "Transverse Mercator". A string that differs in
    // one character falls through to that lookup.
    if (utf8 == KDefaultWebMercatorParameters)
        return "Web Mercator";
    if (utf8 == KMillerParameters)
        return "Miller Cylindrical";
    if (utf8 == KBritishNationalGridParameters)
        return "Ordnance Survey of Great Britain";
    if (utf8 == KPlateCarreeParameters)
        return "Plate Carree";
    const char* listed = ProjectionDisplayNameOfString(utf8);
    // A std::string must not be built from a null pointer, so an unlisted identifier is turned
    // into an empty string here.
    return listed ? listed : std::string();
}

} // namespace

uint32_t ProjectionPrecisionValue(TCoordPrecision precision)
{
    // Degree shift 2 and unit shift 3 give 64 + 12 + 1 = 77; reading takes 77 >> 5 = 2 and (77 >>
    // 2) & 7 = 3.
    return uint32_t(precision.degreeShift & 7) << 5 | uint32_t(precision.unitShift & 7) << 2 |
           (precision.unitShift != 0 ? 1u : 0u);
}

TCoordPrecision ReadProjectionPrecision(TDataInputStream& stream)
{
    uint8_t header[32];
    ReadExactly(stream, header, sizeof header);
    const uint8_t value = header[31];
    TCoordPrecision precision;
    precision.degreeShift = uint8_t(value >> 5);
    const uint8_t unitShift = (value >> 2) & 7;
    // Bit 0 matters only when the three shift bits are zero: 1 gives a unit shift of 6, 25 gives
    // the same 6 from its own bits, and 0 gives none.
    precision.unitShift = unitShift != 0 ? unitShift : (value & 1) ? 6 : 0;
    return precision;
}

TProjectionParam ReadMercatorParameters(TDataInputStream& stream)
{
    TProjectionParam param;
    param.precision = ReadProjectionPrecision(stream);
    // The header must be consumed first, as the longitude follows it directly. A stored -20000000
    // becomes -2 degrees.
    param.centralLongitude = ReadInt32BigEndian(stream) / 1e7;
    return param;
}

TUtmProjectionParam ReadUtmParameters(TDataInputStream& stream)
{
    TUtmProjectionParam param;
    param.precision = ReadProjectionPrecision(stream);
    uint8_t bytes[3];
    ReadExactly(stream, bytes, 3);
    param.zone = bytes[0];
    param.north = bytes[1] != 0;
    param.ellipsoid = bytes[2];
    return param;
}

// Both refusals come before the first write, so a rejected projection leaves nothing in the
// stream. Miller and British grid strings are stored as type 10, and NameOfProjString gives them
// their typed names again on reading.
void CProjection::Write(TDataOutputStream& stream) const
{
    if (!m_geodeticString.IsEmpty() || m_transform.Kind() != 0)
        throw TResult(KErrorUnimplemented);
    // The header holds three bits a shift: a larger one would read back as another.
    if (m_degreeShift > 7 || m_unitShift > 7)
        throw TResult(KErrorInvalidArgument);
    const std::string text = m_projectionString.ToUtf8();
    const int32_t type = text == KDefaultWebMercatorParameters ? KProjectionSectionMercator
                         : text == KPlateCarreeParameters      ? KProjectionSectionPlateCarree
                                                               : KProjectionSectionProjString;
    stream.WriteUint32(uint32_t(type));

    // The header is big-endian whatever the stream's byte order.
    const bool littleEndian = stream.LittleEndian();
    stream.SetLittleEndian(false);
    for (int32_t word : KPrecisionHeaderWords)
        stream.WriteUint32(uint32_t(word));
    stream.WriteUint32(ProjectionPrecisionValue(Precision()));
    // Restored before the body, because the string that may follow is written in the stream's own
    // order.
    stream.SetLittleEndian(littleEndian);

    if (type == KProjectionSectionProjString)
        stream.WriteString(m_projectionString);
    else if (type == KProjectionSectionMercator)
        stream.WriteUint32(0);
}

// The name is set only after the projection has been created, so it is still empty when an
// exception leaves this function.
std::shared_ptr<CProjection> ReadProjectionSection(TDataInputStream& stream, std::string& name)
{
    name.clear();
    const int32_t type = int32_t(stream.ReadUint32());
    std::shared_ptr<CProjection> projection;
    switch (type)
    {
    case 2:
    case 3:
        throw TResult(KErrorUnimplemented);
    case KProjectionSectionEquirectangular:
    {
        TProjectionParam param;
        param.precision = ReadProjectionPrecision(stream);
        projection = CreateEquirectangularProjection(param);
        name = "Cylindrical Equidistant";
        break;
    }
    case KProjectionSectionUtm:
        projection = CreateUtmProjection(ReadUtmParameters(stream));
        name = "Universal Transverse Mercator";
        break;
    case KProjectionSectionMercator:
        projection = CreateMercatorProjection(ReadMercatorParameters(stream));
        name = "Web Mercator";
        break;
    case KProjectionSectionMiller:
        projection = CreateMillerProjection(ReadMercatorParameters(stream));
        name = "Miller Cylindrical";
        break;
    case KProjectionSectionBritishGrid:
    {
        // Maps in metres share the process-wide grid projection.
        const TCoordPrecision precision = ReadProjectionPrecision(stream);
        // The shared projection was built with both shifts 0, so a section with any other shift
        // needs one of its own.
        if (precision.degreeShift == 0 && precision.unitShift == 0)
            projection = CreateBritishGridProjection();
        else
            projection = CreateProjection(precision, CString(KBritishNationalGridParameters));
        name = "Ordnance Survey of Great Britain";
        break;
    }
    case KProjectionSectionPlateCarree:
        projection = CreateProjection(ReadProjectionPrecision(stream), CString(KPlateCarreeParameters));
        name = "Plate Carree";
        break;
    case KProjectionSectionProjString:
        // The constructor reads from the stream itself, so no header may be consumed here
        // beforehand.
        projection = std::make_unique<CProjection>(stream);
        name = NameOfProjString(projection->ProjectionString());
        break;
    default:
        // Nothing past the type code has been read at this point, so the caller cannot rely on the
        // stream standing at the end of the section.
        return nullptr;
    }
    return projection;
}

} // namespace Galdrimon
