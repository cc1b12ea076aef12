// fuzz-library: base
//
// Arbitrary UTF-16 text (the bytes taken as units; the first byte chooses the settings)
// reordered into display order, shaped, and transliterated. The result must never be longer
// than the input except for style markers put back, and nothing but result codes may leave.
#include "base/Bidirectional.h"
#include "base/Result.h"
#include "base/Transliteration.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t settings = data[0];
    std::vector<char16_t> units((size - 1) / 2);
    if (!units.empty())
        std::memcpy(units.data(), data + 1, units.size() * 2);
    const CString source(units.data(), units.size());

    const bool keepMarkers = settings & 4;
    CString line(source);
    TBidiState state;
    CatchResult([&] {
        ReorderBidirectional(line, TBidiDirection(settings & 3), &state, true, keepMarkers);
        // A second line continues the paragraph.
        CString next(source);
        ReorderBidirectional(next, TBidiDirection(settings & 3), &state, false, keepMarkers);
    });
    if (!keepMarkers && line.Length() > source.Length())
        std::abort();
    if (state.depth < 0 || state.depth > TBidiState::KMaxDepth)
        std::abort();

    // A fixed buffer as small as the text: markers put back may not fit (5), nothing else.
    std::vector<char16_t> buffer(units.size() + 1);
    TWritableText fixed(buffer.data(), units.size(), 0);
    fixed.Set(source);
    const uint32_t code = CatchResult([&] { ReorderBidirectional(fixed, TBidiDirection(settings & 3), nullptr, true, keepMarkers); });
    if (code != 0 && code != KErrorTextTruncated)
        std::abort();

    std::vector<char16_t> shaped(units);
    ShapeArabic(shaped.data(), shaped.size());

    CString transliterated(source);
    Transliterate(transliterated, nullptr, (settings & 8) ? "de" : nullptr);
    return 0;
}
