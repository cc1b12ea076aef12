// The header of a compiled map file as the compiler writes it, and section 0, the global
// information. Layout in mapdata/Type1MapFormat.h; this file adds the in-memory forms and
// their writers.
//
// The header is written at offset 0 before any section with every position 0; its size
// depends only on the version, the position width and the number of entries, so the
// sections can follow it at once. It is written again once the sections are in place, and
// a third time (in update mode) after the route table or the text index was appended.
#pragma once

#include "base/String.h"
#include "geometry/Rect.h"

#include <cstdint>
#include <vector>

namespace Galdrimon
{

class COutputFile;
class MInputStream;

struct TMapFileHeader
{
    struct TEntry
    {
        uint16_t type = 0;
        uint64_t position = 0;
        bool operator==(const TEntry&) const = default;
    };

    TMapFileHeader() = default;
    // An empty directory and flags 0. Major version 4 has no position-width field, so its
    // positions are always 4 bytes: width 5 with major 4 throws 15 (invalid argument), as
    // does a width other than 4 or 5.
    TMapFileHeader(uint16_t major, uint16_t minor, uint8_t positionWidth);

    // Appends an entry of that type with position 0.
    void AddSection(uint16_t type) { directory.push_back({type, 0}); }
    // Sets the position of the first entry of that type; throws 15 when there is none.
    void SetSectionPosition(uint16_t type, uint64_t position);
    // The position of the first entry of that type; 0 when there is none.
    uint64_t SectionPosition(uint16_t type) const;
    bool HasSection(uint16_t type) const;

    // The header's size in bytes as written.
    uint64_t Size() const;
    // Writes the header at the file's current position, then checks the stream; on failure
    // logs "could not write header" at error level, which ends the program.
    void Write(COutputFile& file) const;

    uint16_t majorVersion = 7;
    uint16_t minorVersion = 1;
    uint8_t positionWidth = 4;
    uint32_t flags = 0;
    std::vector<TEntry> directory;
};

// Reads the header of an existing file from the stream's start. Throws 10 (corrupt) when the
// tag is not "QVf1" or the position width is neither 4 nor 5, and the stream's codes when
// it is cut short.
TMapFileHeader ReadMapFileHeader(MInputStream& stream);

// The major and minor version that a format option text gives: "4" 4.2, "5" 5.1, "6" 6.0,
// "7" and "7.0" 7.0, "7.1" 7.1. False for any other text.
bool MapFormatVersion(const MString& option, uint16_t& major, uint16_t& minor);

// The contents of section 0.
struct TMapGlobalInfo
{
    TMapGlobalInfo() = default;
    /*
    The map's name is the name given, else the first input's data-set name, else the output
    file name without its folder and extension, in upper case with '_' replaced by spaces
    (MapNameFromFileName). The copyright is the one given, else the first input's. The axis
    flags are the first input's (both set when there is none). The library version and
    build are this library's. Bounds, point format and extent are set by the writer.
    */
    TMapGlobalInfo(const MString& name, const MString& copyright, const MString& outputFileName,
                   const MString* firstInputName = nullptr, const MString* firstInputCopyright = nullptr,
                   bool firstInputXAxisRight = true, bool firstInputYAxisUp = true);

    // Writes section 0 at the file's current position: encoding, name, copyright, library
    // version and build, bounds, a reserved u32, point format, a reserved byte, the axis
    // flags, and the extent in 1/65536 degree. On stream failure logs "could not write
    // global info" at error level, which ends the program.
    void Write(COutputFile& file) const;

    uint8_t stringEncoding = 1;
    CString name;
    CString copyright;
    uint16_t libraryVersion = 0; // major x 100 + minor
    uint16_t libraryBuild = 0;
    TRect mapBounds;             // map units
    uint8_t pointFormat = 8;     // 2 whole map units, 8 1/32 map units
    bool xAxisRight = true;
    bool yAxisUp = true;
    TRect extent;                // 2^-21 degree; written in 1/65536 degree
};

// The text after the last '/', ':' or '\' of a file name, without its extension (from the
// last '.' of that text, unless it is the first character), in upper case, every '_'
// replaced by a space: "maps/new_york.qvf1" gives "NEW YORK".
CString MapNameFromFileName(const MString& fileName);

} // namespace Galdrimon
