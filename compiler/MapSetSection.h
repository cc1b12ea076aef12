// Section 19 (KSectionMapSet, mapdata/Type1MapFormat.h): the mark that a map, its route side
// file (".cs", ".tech") and its tile maps were written together by one run. The readers use
// files of one set together only when their marks agree, so that a side file or tile map left
// beside the map of another run (a run killed while it put its files in place) is refused
// rather than paired with it.
#pragma once

#include <cstdint>
#include <string>

namespace Galdrimon
{

struct TMapFileHeader;

// The id of the set whose map has this header: the CRC-32 of the map's route table (from the
// table's start to the next section in the file, or the file's end), so that every run that
// makes other route data gives another id. 0 when the map has no route table.
uint32_t MapSetId(const std::string& mapFileName, const TMapFileHeader& header);

// When the file's header lists section 19, appends the section (the id, then the map's file
// name without its folder) and enters its position in the header. Throws 9 when the file
// cannot be read or written.
void AppendMapSetSection(const std::string& fileName, uint32_t id, const std::string& mapFileName);

} // namespace Galdrimon
