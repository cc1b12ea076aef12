#include "base/MemoryArena.h"

#include <cstdlib>
#include <cstring>

namespace Galdrimon
{

namespace
{
constexpr size_t KLinkSize = 8;
}

void CMemoryArena::NewBlock(size_t m)
{
    const size_t usable = m > KBlockSize ? m : KBlockSize;
    if (usable > SIZE_MAX - KLinkSize || (usable & 7) != 0)
        throw std::bad_alloc();
    char* block = static_cast<char*>(std::malloc(usable + KLinkSize));
    if (!block)
        throw std::bad_alloc();
    std::memcpy(block, &m_head, sizeof m_head);
    m_head = block;
    m_current = block + KLinkSize;
    m_end = m_current + usable;
}

void CMemoryArena::Clear() noexcept
{
    char* block = m_head;
    while (block)
    {
        char* previous;
        std::memcpy(&previous, block, sizeof previous);
        std::free(block);
        block = previous;
    }
    m_head = m_end = m_current = nullptr;
}

size_t CMemoryArena::BlockCount() const noexcept
{
    size_t count = 0;
    for (const char* block = m_head; block;)
    {
        count++;
        const char* previous;
        std::memcpy(&previous, block, sizeof previous);
        block = previous;
    }
    return count;
}

} // namespace Galdrimon
