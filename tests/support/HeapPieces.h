#pragma once

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace Galdrimon::Test
{

// Fills the calling thread's heap with pieces of the given size, each written to (so that its
// pages are in memory), then frees them all: the heap is left grown, its room free.
inline void FillAndFreeHeapPieces(size_t pieceCount, size_t pieceBytes)
{
    std::vector<void*> pieces(pieceCount);
    for (void*& piece : pieces)
    {
        piece = std::malloc(pieceBytes);
        static_cast<char*>(piece)[0] = 1;
    }
    for (void* piece : pieces)
        std::free(piece);
}

} // namespace Galdrimon::Test
