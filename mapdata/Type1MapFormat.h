// Constants of the compiled map file format QVF1, shared by the compiler that writes it and
// the reader that opens it.
//
// A file starts with a header: the tag "QVf1", the major and minor version (u16 each), the
// position width byte (4 or 5; major 5 and later), the header flags (u32; major 7 and
// later), then the section directory: a u16 count and per entry a u16 section type and the
// section's file position in the position width (0 for a section not written). All
// integers are big-endian. Readers find sections by type; a section ends where the next one
// in file order starts.
#pragma once

#include <cstdint>

namespace Galdrimon
{

inline constexpr char KType1MapFileTag[4] = {'Q', 'V', 'f', '1'};

// Section types.
enum : uint16_t
{
    KSectionGlobalInfo = 0,
    KSectionLayers = 1,
    KSectionProjection = 4,
    KSectionStringTable = 5,
    KSectionLowResolution = 6,
    KSectionPalettes = 7,
    KSectionTextIndex = 8,
    KSectionRouteAStar = 10,
    KSectionRouteContractionHierarchy = 11,
    KSectionRouteAStarSecondPart = 12,
    KSectionRouteTurnExpanded = 13,
    KSectionRouteContractionHierarchyStandAlone = 14,
    KSectionRouteTurnExpandedContractionHierarchy = 15,
    KSectionRouteTiledContractionHierarchy = 16,
    KSectionRouteTiledTurnExpandedContractionHierarchy = 17,
    KSectionRouteTurnExpandedCompact = 18,
    // The set of files that one compiler run wrote together: a map with its route side file
    // (".cs", ".tech") or its tile maps, each of which holds the section. A u32 set id (the
    // CRC-32 of the map's route table, the same in every file of the set), then the map's
    // file name without its folder, as UTF-8 bytes after a length byte. Readers that do not
    // know the section pass it over, and files without it are of no known set.
    KSectionMapSet = 19
};

// Header flags (major version 7 and later).
enum : uint32_t
{
    KMapFlagDrivingSideKnown = 1,
    KMapFlagRouteTableUsesHeights = 2,
    KMapFlagDriveOnLeft = 4
};

// The string encodings that section 0 announces.
enum : uint8_t
{
    KMapStringEncodingUtf16 = 0,
    KMapStringEncodingUtf8 = 1
};

// Object-type flags of a layer in the low-resolution section.
enum : uint32_t
{
    KLayerHasPoints = 1,
    KLayerHasLines = 2,
    KLayerHasPolygons = 4,
    KLayerHasArrays = 8
};

// Object types as stored in the flags of an object record.
enum : int32_t
{
    KRecordTypePoint = 0,
    KRecordTypeLine = 1,
    KRecordTypePolygon = 2,
    KRecordTypeArray = 3
};

// Flags of an object record.
enum : uint8_t
{
    KRecordTypeMask = 0x03,
    KRecordDeltas = 0x04,
    KRecordIntegerAttribute = 0x08,
    KRecordAttributeText = 0x10,
    KRecordCountField = 0x20,
    KRecordOver255Points = 0x40,
    KRecordOver65535Points = 0x80
};

// The only index kind of a layer-directory entry.
inline constexpr uint8_t KLayerIndexKind = 1;

} // namespace Galdrimon
