/*
 * Rewrites a street name so that abbreviated and full spellings give the same text.
 * NormalizeStreetName lower-cases the text, cuts it into words and hands each to AppendWord, which
 * looks it up in KStreetWords and appends the full or the unchanged word to the result. No state
 * is kept between calls.
 */
#include "mapdata/StreetWords.h"

#include "base/CaseConversion.h"
#include "mapdata/NameMatch.h"

namespace Galdrimon
{

// Matching is exact against lowered text, so an upper-case letter in an abbreviation would never
// match. No full word meets a rule itself, so normalizing a result again expands nothing further.
const std::array<TStreetWord, 29> KStreetWords = {{
    {u"st", u"street", KStreetWordWhole},
    {u"rd", u"road", KStreetWordWhole},
    {u"av", u"avenue", KStreetWordWhole},
    {u"str", u"stra\u00DFe", KStreetWordWholeOrEnd},
    {u"r", u"rue", KStreetWordWhole},
    {u"c", u"calle", KStreetWordWhole},
    {u"ave", u"avenue", KStreetWordWhole},
    {u"br", u"bridge", KStreetWordWhole},
    {u"cl", u"close", KStreetWordWhole},
    {u"cr", u"crescent", KStreetWordWhole},
    {u"dr", u"drive", KStreetWordWhole},
    {u"e", u"east", KStreetWordWhole},
    {u"expy", u"expressway", KStreetWordWhole},
    {u"fwy", u"freeway", KStreetWordWhole},
    {u"gdns", u"gardens", KStreetWordWhole},
    {u"hwy", u"highway", KStreetWordWhole},
    {u"la", u"lane", KStreetWordWhole},
    {u"lt", u"little", KStreetWordWhole},
    {u"lwr", u"lower", KStreetWordWhole},
    {u"mw", u"mews", KStreetWordWhole},
    {u"n", u"north", KStreetWordWhole},
    {u"ne", u"northeast", KStreetWordWhole},
    {u"nw", u"northwest", KStreetWordWhole},
    {u"pl", u"place", KStreetWordWhole},
    {u"s", u"south", KStreetWordWhole},
    {u"se", u"southeast", KStreetWordWhole},
    {u"sw", u"southwest", KStreetWordWhole},
    {u"upr", u"upper", KStreetWordWhole},
    {u"wk", u"walk", KStreetWordWhole},
}};

namespace
{

void AppendWord(CString& result, std::u16string_view word)
{
    for (const TStreetWord& street : KStreetWords)
    {
        const bool whole = word == street.abbreviation;
        // The strict length test keeps a whole-word match out of this case.
        const bool end = word.size() > street.abbreviation.size() && word.ends_with(street.abbreviation);
        const bool applies = street.rule == KStreetWordWhole        ? whole
                             : street.rule == KStreetWordWholeOrEnd ? whole || end
                                                                    : end;
        if (applies)
        {
            // Keeps what precedes the abbreviation: "hauptstr" has 8 units, "str" 3, so "haupt"
            // stays before the full word. A whole-word match keeps 0 units.
            result.Append(word.data(), word.size() - street.abbreviation.size());
            result.Append(street.fullWord.data(), street.fullWord.size());
            return;
        }
    }
    result.Append(word.data(), word.size());
}

} // namespace

CString NormalizeStreetName(const MString& text)
{
    CString lower(text);
    SetCase(lower, KLetterCaseLower);
    // The view points into lower, which must stay unchanged during the loop.
    const std::u16string_view units = lower.View();
    CString result;
    size_t i = 0;
    while (i < units.size())
    {
        if (!IsWordChar(units[i]))
        {
            result.Append(units[i++]);
            continue;
        }
        const size_t start = i;
        while (i < units.size() && IsWordChar(units[i]))
            i++;
        // The word has at least one unit here. A lone "s" between non-word units becomes "south".
        AppendWord(result, units.substr(start, i - start));
    }
    return result;
}

} // namespace Galdrimon
