/*
 * Computes CRC-32 a byte at a time: one function tabulates the effect of each byte value, the
 * other folds blocks through that table.
 */
#include "base/Crc.h"

namespace Galdrimon
{

uint32_t* MakeCrc32Table(uint32_t* table)
{
    for (uint32_t i = 0; i < KCrc32TableSize; i++)
    {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0u);
        table[i] = c;
    }
    return table;
}

uint32_t Crc32(const uint32_t* table, uint32_t crc, const void* bytes, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Undoes the previous call's final inversion, so chained blocks continue.
    uint32_t c = ~crc;
    for (size_t i = 0; i < length; i++)
        c = (c >> 8) ^ table[(c ^ p[i]) & 0xFF];
    return ~c;
}

} // namespace Galdrimon
