/*
 * Marks a file as part of a set by appending a section with the set's id, a checksum of route
 * data. The id is computed from the map on disk, so its route table and section positions must be
 * final by then. Appending extends the file at its end, then rewrites the header in place.
 */
#include "compiler/MapSetSection.h"

#include "base/Crc.h"
#include "base/FileInputStream.h"
#include "base/Result.h"
#include "compiler/MapFileHeader.h"
#include "compiler/OutputFile.h"
#include "compiler/RouteTableDriver.h"
#include "mapdata/Type1MapFormat.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace Galdrimon
{

uint32_t MapSetId(const std::string& mapFileName, const TMapFileHeader& header)
{
    // The order decides: when a map holds several of these tables, the first kind listed here
    // gives the id.
    static constexpr uint16_t KRouteKinds[] = {
        KSectionRouteContractionHierarchyStandAlone, KSectionRouteTurnExpandedContractionHierarchy,
        KSectionRouteContractionHierarchy, KSectionRouteTurnExpanded, KSectionRouteTurnExpandedCompact,
        KSectionRouteAStar};
    uint64_t start = 0;
    for (const uint16_t kind : KRouteKinds)
        if ((start = header.SectionPosition(kind)) != 0)
            break;
    if (start == 0)
        return 0;
    CFileInputStream stream(mapFileName, 65536, 4);
    // The directory may be in any order. With the table at 1000 and other sections at 5000 and
    // 3000, the range ends at 3000.
    uint64_t end = uint64_t(stream.Size());
    for (const TMapFileHeader::TEntry& entry : header.directory)
        if (entry.position > start && entry.position < end)
            end = entry.position;
    uint32_t table[KCrc32TableSize];
    MakeCrc32Table(table);
    uint32_t crc = 0;
    stream.Seek(int64_t(start));
    uint64_t left = end - start;
    while (left > 0)
    {
        const uint8_t* data = nullptr;
        size_t length = 0;
        stream.Read(data, length);
        // A block may reach past the table, so only the bytes still left count.
        length = size_t(std::min<uint64_t>(length, left));
        crc = Crc32(table, crc, data, length);
        left -= length;
    }
    return crc;
}

void AppendMapSetSection(const std::string& fileName, uint32_t id, const std::string& mapFileName)
{
    TMapFileHeader header;
    {
        // The scope closes this stream before the file is opened for writing.
        CFileInputStream stream(fileName, 65536, 1);
        header = ReadMapFileHeader(stream);
    }
    if (!header.HasSection(KSectionMapSet))
        return;
    std::string name = std::filesystem::path(mapFileName).filename().string();
    // The length is stored in one byte.
    name.resize(std::min<size_t>(name.size(), 255));
    std::vector<uint8_t> bytes(5 + name.size());
    for (int i = 0; i < 4; i++)
        bytes[size_t(i)] = uint8_t(id >> (24 - 8 * i));
    bytes[4] = uint8_t(name.size());
    std::copy(name.begin(), name.end(), bytes.begin() + 5);
    // The section is appended before the header is rewritten, so the header never points at bytes
    // not yet written.
    header.SetSectionPosition(KSectionMapSet, AppendBytes(fileName, bytes));
    COutputFile file(CString(fileName), header.positionWidth, true, false, nullptr);
    file.Seek(0);
    header.Write(file);
    file.Flush();
    if (file.Failed())
        throw TResult(KErrorIo);
}

} // namespace Galdrimon
