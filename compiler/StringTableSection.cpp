// Section 5 of a map file: the coded strings of the run's string table. The table itself
// lives with the map data (the importers intern strings into it); its writer lives here,
// beside the output file it writes to.
#include "mapdata/StringTable.h"

#include "compiler/OutputFile.h"

namespace Galdrimon
{

uint32_t CStringTable::Write(COutputFile& file) const
{
    const std::vector<const TStringTableEntry*> coded = CodedEntries();
    const int64_t start = file.Position();

    // Placeholders for the count and the positions, patched once the strings are written.
    file.WriteUint32(0);
    for (size_t i = 0; i < coded.size(); i++)
        file.WritePosition(0);

    std::vector<uint64_t> positions;
    positions.reserve(coded.size());
    for (const TStringTableEntry* entry : coded)
    {
        positions.push_back(uint64_t(file.Position() - start));
        file.WriteCString(entry->View());
    }
    if (file.Failed())
        return KErrorIo;

    const int64_t end = file.Position();
    file.Seek(start);
    file.WriteUint32(uint32_t(coded.size()));
    for (uint64_t position : positions)
        file.WritePosition(position);
    file.Seek(end);
    return file.Failed() ? KErrorIo : KErrorNone;
}

} // namespace Galdrimon
