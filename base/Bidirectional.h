// Bidirectional text: turning a line from logical order (the order it is typed and stored
// in) into display order (left to right on the screen), and joining Arabic letters.
//
// ReorderBidirectional resolves the levels of the text by a subset of the Unicode
// Bidirectional Algorithm: explicit embeddings and overrides (LRE, RLE, LRO, RLO, PDF),
// weak and neutral types, implicit levels and the reversal of right-to-left stretches. The
// explicit codes and boundary-neutral units are removed, units shown right to left are
// replaced by their mirror images (brackets keep opening and closing correctly), and Arabic
// letters get their joining presentation forms. Not applied: paragraph separators inside
// the text do not start a new paragraph, and white space at the end of a line keeps its
// resolved level.
//
// Style markers, the private-use units U+F000 to U+F0FF that switch label styles inside a
// text, can be kept with the characters they govern (keepMarkers): they then take no part
// in the resolution, and afterwards each run of units with the same marker is preceded by
// that marker again. U+F0FF stands for "no marker" before the first one.
#pragma once

#include "base/String.h"

#include <cstddef>
#include <cstdint>

namespace Galdrimon
{

// The direction of a paragraph as ReorderBidirectional takes it.
enum TBidiDirection : int
{
    // From the first strong character; left to right when there is none.
    KBidiDirectionAutoLeftToRight = 0,
    // From the first strong character; right to left when there is none.
    KBidiDirectionAutoRightToLeft = 1,
    KBidiDirectionLeftToRight = 2,
    KBidiDirectionRightToLeft = 3
};

// One entry of the embedding stack: a level (0 to 61) and an override (0 none, 1 left to
// right, 2 right to left).
struct TBidiEmbedding
{
    uint8_t level = 0;
    uint8_t override = 0;
};

// The embedding state carried from one line of a paragraph to the next. Entry 0 holds the
// paragraph level; depth is the index of the top entry. Owned by the caller.
struct TBidiState
{
    static constexpr int32_t KMaxDepth = 63;
    static constexpr uint8_t KMaxLevel = 61;

    TBidiEmbedding stack[64];
    int32_t depth = 0;
};

// Sets entry 0 to level 0 without override and the depth to 0.
void ResetBidiState(TBidiState& state);

// Reorders a writable text in place from logical into display order (see above). state
// carries the embedding from line to line; null uses a fresh state and makes the text a
// paragraph of its own. newParagraph resets the state and decides the paragraph level from
// direction. A text without any right-to-left unit (U+05BE to U+0900, U+200F, U+202B,
// U+202E, or U+FB1D and above) is left as it is after one scan, without allocating.
//
// Throws TResult 4 (text unmodifiable) for a text that is not writable and 5 (text
// truncated) when a fixed-capacity text cannot take the markers put back in. Embeddings
// beyond level 61 are ignored.
void ReorderBidirectional(MString& text, TBidiDirection direction, TBidiState* state = nullptr,
                          bool newParagraph = true, bool keepMarkers = false);

// Shapes the Arabic letters (U+0622 to U+06D3) of n units in display order: each letter
// takes its initial, medial or final presentation form by its neighbours (the left
// neighbour being its logical successor), harakat (U+064B to U+0655) being passed over and
// any other unit breaking the joining; lam followed by alef becomes one ligature, the
// alef's unit being set to 0xFFFF. Returns the number of units so set.
size_t ShapeArabic(char16_t* units, size_t n);

} // namespace Galdrimon
