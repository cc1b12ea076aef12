#include "compiler/MapFileHeader.h"

#include "base/CaseConversion.h"
#include "base/DataInputStream.h"
#include "base/Logger.h"
#include "base/Result.h"
#include "base/Version.h"
#include "compiler/OutputFile.h"
#include "mapdata/Type1MapFormat.h"

#include <cstdio>
#include <cstring>

namespace Galdrimon
{

TMapFileHeader::TMapFileHeader(uint16_t major, uint16_t minor, uint8_t width)
    : majorVersion(major), minorVersion(minor), positionWidth(width)
{
    // Headers before major version 5 have no width byte and are read back with 4-byte positions,
    // so a width of 5 is refused for them.
    if ((width != 4 && width != 5) || (width == 5 && major < 5))
        throw TResult(KErrorInvalidArgument);
}

void TMapFileHeader::SetSectionPosition(uint16_t type, uint64_t position)
{
    for (TEntry& entry : directory)
        if (entry.type == type)
        {
            entry.position = position;
            return;
        }
    // An entry is never added here, because that would change the size of the header.
    throw TResult(KErrorInvalidArgument);
}

uint64_t TMapFileHeader::SectionPosition(uint16_t type) const
{
    for (const TEntry& entry : directory)
        if (entry.type == type)
            return entry.position;
    // Zero also stands for an absent section; HasSection tells that apart from an entry whose
    // position is still 0.
    return 0;
}

bool TMapFileHeader::HasSection(uint16_t type) const
{
    for (const TEntry& entry : directory)
        if (entry.type == type)
            return true;
    return false;
}

uint64_t TMapFileHeader::Size() const
{
    // With version 7, 5-byte positions and three sections this gives 8 + 1 + 4 + 2 + 3 * 7 = 36
    // bytes.
    uint64_t size = 4 + 2 + 2;
    if (majorVersion >= 5)
        size += 1;
    if (majorVersion >= 7)
        size += 4;
    return size + 2 + directory.size() * (2 + uint64_t(positionWidth));
}

void TMapFileHeader::Write(COutputFile& file) const
{
    file.WriteBytes(KType1MapFileTag, 4);
    file.WriteUint16(majorVersion);
    file.WriteUint16(minorVersion);
    if (majorVersion >= 5)
        file.WriteUint8(positionWidth);
    if (majorVersion >= 7)
        file.WriteUint32(flags);
    file.WriteUint16(uint32_t(directory.size()));
    for (const TEntry& entry : directory)
    {
        file.WriteUint16(entry.type);
        // The width is not passed here, so the file must already be writing positions of
        // positionWidth bytes for the result to agree with Size.
        file.WritePosition(entry.position);
    }
    if (file.Failed())
        Logger.Error("could not write header");
}

TMapFileHeader ReadMapFileHeader(MInputStream& stream)
{
    stream.Seek(0);
    TDataInputStream input(stream);
    char tag[4];
    size_t copied = 0;
    input.Read(tag, 4, copied);
    // The count is tested first, so that a short file is rejected without comparing unread bytes
    // of the tag.
    if (copied != 4 || std::memcmp(tag, KType1MapFileTag, 4) != 0)
        throw TResult(KErrorCorrupt);
    TMapFileHeader header;
    header.majorVersion = input.ReadUint16();
    header.minorVersion = input.ReadUint16();
    header.positionWidth = header.majorVersion >= 5 ? input.ReadByte() : 4;
    // The width decides how each directory entry is read, so any other value is rejected before
    // the directory.
    if (header.positionWidth != 4 && header.positionWidth != 5)
        throw TResult(KErrorCorrupt);
    header.flags = header.majorVersion >= 7 ? input.ReadUint32() : 0;
    const uint16_t count = input.ReadUint16();
    // At most 65,535 entries of a few bytes: the count cannot ask for much.
    header.directory.reserve(count);
    for (uint16_t i = 0; i < count; i++)
    {
        TMapFileHeader::TEntry entry;
        entry.type = input.ReadUint16();
        entry.position = header.positionWidth == 5 ? input.ReadUint40BigEndian() : input.ReadUint32();
        header.directory.push_back(entry);
    }
    return header;
}

bool MapFormatVersion(const MString& option, uint16_t& major, uint16_t& minor)
{
    const std::string text = option.ToUtf8();
    struct TVersion
    {
        const char* text;
        uint16_t major;
        uint16_t minor;
    };
    // Only these exact texts match: "5" gives 5.1, while "5.1" itself is refused and leaves major
    // and minor untouched.
    static constexpr TVersion KVersions[] = {{"4", 4, 2}, {"5", 5, 1}, {"6", 6, 0}, {"7", 7, 0}, {"7.0", 7, 0}, {"7.1", 7, 1}};
    for (const TVersion& v : KVersions)
        if (text == v.text)
        {
            major = v.major;
            minor = v.minor;
            return true;
        }
    return false;
}

CString MapNameFromFileName(const MString& fileName)
{
    size_t start = fileName.Length();
    while (start > 0 && fileName[start - 1] != '/' && fileName[start - 1] != ':' && fileName[start - 1] != '\\')
        start--;
    size_t end = fileName.Length();
    // Stops before the first character of the name, so ".map" keeps its dot and becomes ".MAP";
    // "maps/north_east.v2.map" loses only its last suffix and becomes "NORTH EAST.V2".
    for (size_t i = fileName.Length(); i > start + 1; i--)
        if (fileName[i - 1] == '.')
        {
            end = i - 1;
            break;
        }
    CString name(fileName.Text() + start, end - start);
    SetCase(name, KLetterCaseUpper);
    char16_t* units = name.WritableText();
    for (size_t i = 0; i < name.Length(); i++)
        if (units[i] == '_')
            units[i] = ' ';
    return name;
}

TMapGlobalInfo::TMapGlobalInfo(const MString& aName, const MString& aCopyright, const MString& outputFileName,
                               const MString* firstInputName, const MString* firstInputCopyright,
                               bool firstInputXAxisRight, bool firstInputYAxisUp)
    : xAxisRight(firstInputXAxisRight), yAxisUp(firstInputYAxisUp)
{
    if (!aName.IsEmpty())
        name.Set(aName);
    else if (firstInputName && !firstInputName->IsEmpty())
        name.Set(*firstInputName);
    else
        name = MapNameFromFileName(outputFileName);
    if (!aCopyright.IsEmpty())
        copyright.Set(aCopyright);
    else if (firstInputCopyright)
        copyright.Set(*firstInputCopyright);

    int major = 0;
    int minor = 0;
    int build = 0;
    std::sscanf(VersionText(), "%d.%d", &major, &minor);
    std::sscanf(BuildText(), "%d", &build);
    // Version text "3.5" is stored as 305; numbers that cannot be parsed stay 0.
    libraryVersion = uint16_t(major * 100 + minor);
    libraryBuild = uint16_t(build);
}

void TMapGlobalInfo::Write(COutputFile& file) const
{
    file.WriteUint8(stringEncoding);
    file.WriteString(name);
    file.WriteString(copyright);
    file.WriteUint16(libraryVersion);
    file.WriteUint16(libraryBuild);
    // The casts keep the bit patterns of negative coordinates, so a reader gets them back by
    // treating the values as signed.
    file.WriteUint32(uint32_t(mapBounds.minX));
    file.WriteUint32(uint32_t(mapBounds.minY));
    file.WriteUint32(uint32_t(mapBounds.maxX));
    file.WriteUint32(uint32_t(mapBounds.maxY));
    file.WriteUint32(0);
    file.WriteUint8(pointFormat);
    file.WriteUint8(0);
    file.WriteUint8(xAxisRight ? 1 : 0);
    file.WriteUint8(yAxisUp ? 1 : 0);
    // 2^-21 degree to 1/65536 degree, keeping the sign (arithmetic shift).
    file.WriteUint32(uint32_t(extent.minX >> 5));
    file.WriteUint32(uint32_t(extent.minY >> 5));
    file.WriteUint32(uint32_t(extent.maxX >> 5));
    file.WriteUint32(uint32_t(extent.maxY >> 5));
    if (file.Failed())
        Logger.Error("could not write global info");
}

} // namespace Galdrimon
