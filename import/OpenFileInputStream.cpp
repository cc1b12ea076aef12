/*
 * Gives source files opened here one fixed cache shape, 2 MiB once every block is filled.
 */
#include "import/OpenFileInputStream.h"

namespace Galdrimon
{

std::unique_ptr<CFileInputStream> OpenFileInputStream(const std::string& fileName)
{
    constexpr size_t KBlockSize = 65536;
    constexpr size_t KBlockCount = 32;
    return std::make_unique<CFileInputStream>(fileName, KBlockSize, KBlockCount);
}

} // namespace Galdrimon
