#include "base/Bidirectional.h"

#include <gtest/gtest.h>

#include <string>

using namespace Galdrimon;

namespace
{

std::u16string Reordered(const std::u16string& logical, TBidiDirection direction = KBidiDirectionAutoLeftToRight,
                         bool keepMarkers = false)
{
    CString text(logical);
    ReorderBidirectional(text, direction, nullptr, true, keepMarkers);
    return text.ToUtf16String();
}

// Hebrew letters alef, bet, gimel; Arabic beh, teh, yeh, lam, alef; a style marker.
constexpr char16_t A = 0x05D0, B = 0x05D1, G = 0x05D2;
constexpr char16_t Beh = 0x0628, Teh = 0x062A, Yeh = 0x064A, Lam = 0x0644, Alef = 0x0627;
constexpr char16_t M = 0xF001;

} // namespace

TEST(ReorderBidirectional, DisplayOrder)
{
    struct TCase
    {
        const char* name;
        std::u16string logical;
        TBidiDirection direction;
        std::u16string display;
    };
    const TCase cases[] = {
        {"Latin only", u"Park Avenue (north)", KBidiDirectionAutoLeftToRight, u"Park Avenue (north)"},
        {"Latin in a right-to-left paragraph without indicator", u"abc", KBidiDirectionRightToLeft, u"abc"},
        {"Hebrew only", {A, B, G}, KBidiDirectionAutoLeftToRight, {G, B, A}},
        {"Latin, space, Hebrew", {'A', 'B', 'C', ' ', A, B, G}, KBidiDirectionAutoLeftToRight,
         {'A', 'B', 'C', ' ', G, B, A}},
        {"Hebrew first decides the paragraph", {A, B, ' ', 'x', 'y'}, KBidiDirectionAutoLeftToRight,
         {'x', 'y', ' ', B, A}},
        {"brackets mirrored", {A, ' ', '(', B, ')'}, KBidiDirectionAutoLeftToRight, {'(', B, ')', ' ', A}},
        {"numbers keep their order", {A, ' ', '1', '2', '3'}, KBidiDirectionAutoLeftToRight, {'1', '2', '3', ' ', A}},
        {"number with separator", {A, ' ', '1', ',', '5'}, KBidiDirectionAutoLeftToRight, {'1', ',', '5', ' ', A}},
        {"Latin inside an embedding keeps its order", {'a', 0x202B, 'b', 'c', 0x202C, 'd'}, KBidiDirectionAutoLeftToRight,
         {'a', 'b', 'c', 'd'}},
        {"right-to-left override", {0x202E, 'a', 'b', 0x202C}, KBidiDirectionAutoLeftToRight, {'b', 'a'}},
        {"forced left-to-right paragraph", {A, ' ', 'x'}, KBidiDirectionLeftToRight, {A, ' ', 'x'}},
        {"forced right-to-left paragraph", {'x', ' ', A}, KBidiDirectionRightToLeft, {A, ' ', 'x'}},
        {"neutrals only, right-to-left default", {0x060C, '!', '?'}, KBidiDirectionAutoRightToLeft, {'?', '!', 0x060C}},
        {"neutrals only, left-to-right default", {0x060C, '!', '?'}, KBidiDirectionAutoLeftToRight, {0x060C, '!', '?'}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Reordered(c.logical, c.direction), c.display);
    }
}

TEST(ReorderBidirectional, EmbeddingRemovesTwoUnits)
{
    CString text(std::u16string{'x', 0x202B, A, B, 0x202C, 'y'});
    ReorderBidirectional(text, KBidiDirectionAutoLeftToRight);
    EXPECT_EQ(text.Length(), 4u);
    EXPECT_EQ(text.ToUtf16String(), (std::u16string{'x', B, A, 'y'}));
}

TEST(ReorderBidirectional, ReadOnlyAndTooSmall)
{
    const std::u16string hebrew{A, B};
    TText view(hebrew);
    try
    {
        ReorderBidirectional(view, KBidiDirectionAutoLeftToRight);
        FAIL() << "no throw";
    }
    catch (TResult result)
    {
        EXPECT_EQ(result.Code(), KErrorTextUnmodifiable);
    }
    // Two markers put back around a reversed text need two more units than a full buffer has.
    TTextBuffer<4> full(std::u16string{M, A, 0xF002, B}.c_str(), 4);
    try
    {
        ReorderBidirectional(full, KBidiDirectionAutoLeftToRight, nullptr, true, true);
        EXPECT_EQ(full.ToUtf16String(), (std::u16string{0xF002, B, M, A}));
    }
    catch (TResult result)
    {
        EXPECT_EQ(result.Code(), KErrorTextTruncated);
    }
}

TEST(ReorderBidirectional, MarkersStayWithTheirLetters)
{
    // A marker before an Arabic word still precedes the same letters.
    EXPECT_EQ(Reordered({'a', ' ', M, Beh, Teh}, KBidiDirectionAutoLeftToRight, true),
              (std::u16string{'a', ' ', M, 0xFE96, 0xFE91}));
    // A marker inside a Hebrew phrase does not split it: in a left-to-right paragraph the
    // second word still stands left of the first.
    EXPECT_EQ(Reordered({A, B, ' ', M, G, A}, KBidiDirectionLeftToRight, true),
              (std::u16string{M, A, G, 0xF0FF, ' ', B, A}));
    // Without keepMarkers a marker is an ordinary character.
    EXPECT_EQ(Reordered({M, A, B}, KBidiDirectionRightToLeft), (std::u16string{B, A, M}));
}

TEST(ReorderBidirectional, StateCarriesAcrossLines)
{
    TBidiState state;
    CString first(std::u16string{0x202E, 'a', 'b'});
    ReorderBidirectional(first, KBidiDirectionAutoLeftToRight, &state, true);
    EXPECT_EQ(first.ToUtf16String(), u"ba");
    EXPECT_EQ(state.depth, 1);
    // The paragraph level (1, from the RLO) and the override are still in force on the
    // next line, until its PDF.
    CString second(std::u16string{'c', 'd', 0x202C, 'e', 0x200F});
    ReorderBidirectional(second, KBidiDirectionAutoLeftToRight, &state, false);
    EXPECT_EQ(second.ToUtf16String(), (std::u16string{0x200F, 'd', 'c', 'e'}));
    EXPECT_EQ(state.depth, 0);
    ResetBidiState(state);
    EXPECT_EQ(state.stack[0].level, 0);
}

TEST(ReorderBidirectional, DeepEmbeddingsAreIgnored)
{
    std::u16string logical(200, 0x202B);
    logical += A;
    logical += B;
    EXPECT_EQ(Reordered(logical), (std::u16string{B, A}));
}

TEST(ShapeArabic, JoiningForms)
{
    // beh yeh teh in logical order shows as final teh, medial yeh, initial beh.
    EXPECT_EQ(Reordered({Beh, Yeh, Teh}), (std::u16string{0xFE96, 0xFEF4, 0xFE91}));
    // Lam alef becomes one unit.
    const std::u16string lamAlef = Reordered({Beh, Lam, Alef});
    EXPECT_EQ(lamAlef, (std::u16string{0xFEFC, 0xFE91}));
    // A haraka between letters does not break the joining.
    EXPECT_EQ(Reordered({Beh, 0x0650, Teh}), (std::u16string{0xFE96, 0x0650, 0xFE91}));
    // Alef joins only to the letter before it.
    EXPECT_EQ(Reordered({Alef, Beh}), (std::u16string{Beh, Alef}));
    EXPECT_EQ(Reordered({Beh, Alef}), (std::u16string{0xFE8E, 0xFE91}));

    char16_t units[] = {Alef, Lam};
    EXPECT_EQ(ShapeArabic(units, 2), 1u);
    EXPECT_EQ(units[0], 0xFFFF);
    EXPECT_EQ(units[1], 0xFEFB);
}

TEST(ReorderBidirectional, LongTextWithManyRunsAndMarkers)
{
    // 30 words of each direction, each after its own marker: far more runs and marker
    // entries than are kept inline.
    std::u16string logical, display;
    for (char16_t i = 0; i < 30; i++)
    {
        const char16_t latinMarker = char16_t(0xF000 + 2 * i), hebrewMarker = char16_t(0xF001 + 2 * i);
        logical += {latinMarker, 'A', 'B', 'C', ' ', hebrewMarker, A, B, G, ' '};
        display += {latinMarker, 'A', 'B', 'C', ' ', hebrewMarker, G, B, A, ' '};
    }
    EXPECT_EQ(Reordered(logical, KBidiDirectionLeftToRight, true), display);
}
