// The standard CRC-32 checksum (the reflected polynomial 0xEDB88320 of IEEE 802.3, as used
// by zlib and PNG).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Galdrimon
{

constexpr size_t KCrc32TableSize = 256;

// Fills the caller's 256-entry table and returns it. There is no global table: each user
// builds one into its own storage.
uint32_t* MakeCrc32Table(uint32_t* table);

// Continues a CRC over a block of bytes: start with crc = 0 and feed the blocks of a stream
// one after another, passing each result on. A block of zero bytes returns crc unchanged.
uint32_t Crc32(const uint32_t* table, uint32_t crc, const void* bytes, size_t length);

} // namespace Galdrimon
