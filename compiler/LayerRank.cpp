/*
 * Sorts layers by name: a table of name patterns gives each name a rank, higher ranks come first,
 * and equal ranks fall back to comparing the names.
 */
#include "compiler/LayerRank.h"

namespace Galdrimon
{

namespace
{

bool EqualsAscii(std::u16string_view text, std::string_view ascii)
{
    if (text.size() != ascii.size())
        return false;
    // Through uint8_t, a char above 127 is not sign-extended.
    for (size_t i = 0; i < ascii.size(); i++)
        if (text[i] != char16_t(uint8_t(ascii[i])))
            return false;
    return true;
}

bool EndsWithAscii(std::u16string_view text, std::string_view ascii)
{
    return text.size() >= ascii.size() && EqualsAscii(text.substr(text.size() - ascii.size()), ascii);
}

struct TRankRow
{
    // Unused slots stay empty and are skipped by LayerRank.
    std::string_view patterns[3];
    int32_t rank;
};

// The first matching row gives the rank.
constexpr TRankRow KRankRows[] = {
    {{"road/"}, 54},
    {{"place/"}, 105},
    {{"land/", "tourism/", "outline/"}, 69},
    {{"railway/"}, 30},
    {{"waterway/"}, 72},
    {{"path/"}, 15},
    {{"boundary/"}, 126},
    {{"building/", "amenity/"}, 9},
    {{"ferry/"}, 27},
};

} // namespace

bool LayerNameMatch(std::u16string_view name, std::string_view pattern)
{
    if (pattern.empty() || pattern.back() != '/')
        return EqualsAscii(name, pattern);
    // "road/" matches "road" and "road/major" but not "roadside".
    if (EqualsAscii(name, pattern.substr(0, pattern.size() - 1)))
        return true;
    return name.size() >= pattern.size() && EqualsAscii(name.substr(0, pattern.size()), pattern);
}

int32_t LayerRank(std::u16string_view name)
{
    // Ranks in the table lie at least 3 apart, so the suffix never lifts a layer into the next
    // row: "ferry/major" gets 29, still below "railway" at 30.
    int32_t suffix = EndsWithAscii(name, "/major") ? 2 : EndsWithAscii(name, "/mid") ? 1 : 0;
    for (const TRankRow& row : KRankRows)
        for (std::string_view pattern : row.patterns)
            if (!pattern.empty() && LayerNameMatch(name, pattern))
                return row.rank + suffix;
    // An unlisted name gets 0 whatever its suffix, and so sorts last.
    return 0;
}

bool LayerOrderLess(std::u16string_view a, std::u16string_view b)
{
    int32_t rankA = LayerRank(a);
    int32_t rankB = LayerRank(b);
    if (rankA != rankB)
        return rankA > rankB;
    return a < b;
}

} // namespace Galdrimon
