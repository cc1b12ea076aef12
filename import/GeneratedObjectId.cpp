/*
 * Keeps one process-wide counter and builds identifiers from it, leaving the low three bits for
 * kind and flag.
 */
#include "import/GeneratedObjectId.h"

namespace Galdrimon
{

namespace
{
uint32_t GeneratedObjectIdCounter = 0;
} // namespace

uint32_t NextGeneratedObjectId()
{
    GeneratedObjectIdCounter++;
    // 0x1FFFFFFF times 8 is 0xFFFFFFF8, so the largest counter still fits 32 bits.
    if (GeneratedObjectIdCounter > 0x1FFFFFFF)
        GeneratedObjectIdCounter = 1;
    return GeneratedObjectIdCounter;
}

uint32_t MakeGeneratedObjectId(int32_t kind, bool flag)
{
    uint32_t id = GeneratedObjectIdCounter * 8;
    if (kind == 1 || kind == 2)
        id += uint32_t(kind);
    if (flag)
        id += 4;
    return id;
}

void SetGeneratedObjectIdCounter(uint32_t value)
{
    GeneratedObjectIdCounter = value;
}

} // namespace Galdrimon
