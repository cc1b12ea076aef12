/*
 * Holds the built-in street-word tables and shortens words inside a text buffer without allocating
 * a second one. The tables are constants reached through one record per language, either looked up
 * by code or walked as a span. The shortening does not read these tables itself: it works only
 * from the dictionary its caller passes in, so a row takes effect once a caller has put it there.
 * It makes one pass with a read and a write position over the same units, and sets the new length
 * at the end.
 */
#include "base/Abbreviation.h"

#include <cstring>

namespace Galdrimon
{

namespace
{

// A word has one row and so one position rule, while several words may share an abbreviation:
// green and grove both give gr. Saint and street both give st, but under opposite rules, first
// word and last word.
constexpr TAbbreviationRow KEnglish[] = {
    {"industrial", "ind", KAbbreviateAnywhere},
    {"international", "intl", KAbbreviateAnywhere},
    {"lake", "l", KAbbreviateAnywhere},
    {"river", "r", KAbbreviateAnywhere},
    {"back", "bk", KAbbreviateFirstWord},
    {"east", "e", KAbbreviateFirstWord},
    {"great", "gt", KAbbreviateFirstWord},
    {"little", "lt", KAbbreviateFirstWord},
    {"lower", "lwr", KAbbreviateFirstWord},
    {"middle", "mid", KAbbreviateFirstWord},
    {"mount", "mt", KAbbreviateFirstWord},
    {"north", "n", KAbbreviateFirstWord},
    {"northeast", "ne", KAbbreviateFirstWord},
    {"northwest", "nw", KAbbreviateFirstWord},
    {"saint", "st", KAbbreviateFirstWord},
    {"south", "s", KAbbreviateFirstWord},
    {"southeast", "se", KAbbreviateFirstWord},
    {"southwest", "sw", KAbbreviateFirstWord},
    {"upper", "upr", KAbbreviateFirstWord},
    {"west", "w", KAbbreviateFirstWord},
    {"avenue", "ave", KAbbreviateLastWord},
    {"bridge", "br", KAbbreviateLastWord},
    {"boulevard", "bvd", KAbbreviateLastWord},
    {"buildings", "bldgs", KAbbreviateLastWord},
    {"center", "cen", KAbbreviateLastWord},
    {"centre", "cen", KAbbreviateLastWord},
    {"church", "ch", KAbbreviateLastWord},
    {"close", "cl", KAbbreviateLastWord},
    {"court", "ct", KAbbreviateLastWord},
    {"creek", "ck", KAbbreviateLastWord},
    {"crescent", "cr", KAbbreviateLastWord},
    {"drive", "dr", KAbbreviateLastWord},
    {"expressway", "expy", KAbbreviateLastWord},
    {"freeway", "fwy", KAbbreviateLastWord},
    {"gardens", "gdns", KAbbreviateLastWord},
    {"green", "gr", KAbbreviateLastWord},
    {"grove", "gr", KAbbreviateLastWord},
    {"highway", "hwy", KAbbreviateLastWord},
    {"hospital", "hosp", KAbbreviateLastWord},
    {"house", "ho", KAbbreviateLastWord},
    {"island", "i", KAbbreviateLastWord},
    {"lane", "la", KAbbreviateLastWord},
    {"mews", "mw", KAbbreviateLastWord},
    {"mountain", "mtn", KAbbreviateLastWord},
    {"museum", "mus", KAbbreviateLastWord},
    {"park", "pk", KAbbreviateLastWord},
    {"place", "pl", KAbbreviateLastWord},
    {"plaza", "pl", KAbbreviateLastWord},
    {"point", "pt", KAbbreviateLastWord},
    {"road", "rd", KAbbreviateLastWord},
    {"school", "sch", KAbbreviateLastWord},
    {"square", "sq", KAbbreviateLastWord},
    {"station", "stn", KAbbreviateLastWord},
    {"street", "st", KAbbreviateLastWord},
    {"walk", "wk", KAbbreviateLastWord},
    {"yard", "yd", KAbbreviateLastWord},
};

constexpr const char* KEnglishSmallWords[] = {"a",    "an",   "and",  "as",   "at",    "but", "by",
                                              "down", "for",  "from", "in",   "into",  "next", "of",
                                              "on",   "or",   "out",  "over", "the",   "to",  "under",
                                              "up",   "upon", "with", "within"};

// Written in capitals, unlike the lower-case rows above. SE, SW, NE and NW are also the capital
// forms of four abbreviations in KEnglish.
constexpr const char* KEnglishKeepCaseWords[] = {"US", "SE", "SW", "NE",   "NW", "II", "III",
                                                 "IV", "VI", "VII", "VIII", "IX", "XI", "XII"};

// The text is UTF-8, but Abbreviate measures in UTF-16 units: carreró is 8 bytes and 7 units, cró.
// is 5 bytes and 4 units.
constexpr TAbbreviationRow KCatalan[] = {
    {"autopista", "auto.", KAbbreviateAnywhere}, {"autovia", "autov.", KAbbreviateAnywhere},
    {"avinguda", "av.", KAbbreviateAnywhere},    {"carrer", "c.", KAbbreviateAnywhere},
    {"carreró", "cró.", KAbbreviateAnywhere},    {"passatge", "ptge.", KAbbreviateAnywhere},
    {"passeig", "pg.", KAbbreviateAnywhere},     {"plaça", "p", KAbbreviateAnywhere},
    {"rambla", "rbla", KAbbreviateAnywhere},
};

constexpr TAbbreviationRow KDanish[] = {
    {"gammel", "g", KAbbreviateAnywhere}, {"lille", "l", KAbbreviateAnywhere},  {"nordre", "ndr", KAbbreviateAnywhere},
    {"søndre", "sdr", KAbbreviateAnywhere}, {"store", "st", KAbbreviateAnywhere},
};

// Lookup is by whole word and exact, so each inflected form and both spellings of straße need
// their own row. A compound such as Hauptstraße is not matched by the straße row.
constexpr TAbbreviationRow KGerman[] = {
    {"bahnhof", "bhf", KAbbreviateAnywhere},     {"brücke", "br", KAbbreviateAnywhere},
    {"chaussee", "ch", KAbbreviateAnywhere},     {"große", "gr.", KAbbreviateAnywhere},
    {"großer", "gr.", KAbbreviateAnywhere},      {"großes", "gr.", KAbbreviateAnywhere},
    {"hauptbahnhof", "hbf", KAbbreviateAnywhere}, {"heiligen", "hl.", KAbbreviateAnywhere},
    {"kleine", "kl.", KAbbreviateAnywhere},      {"kleiner", "kl.", KAbbreviateAnywhere},
    {"kleines", "kl.", KAbbreviateAnywhere},     {"obere", "ob.", KAbbreviateAnywhere},
    {"oberer", "ob.", KAbbreviateAnywhere},      {"oberes", "ob.", KAbbreviateAnywhere},
    {"sankt", "st.", KAbbreviateAnywhere},       {"straße", "str.", KAbbreviateAnywhere},
    {"strasse", "str.", KAbbreviateAnywhere},    {"untere", "u.", KAbbreviateAnywhere},
    {"unterer", "u.", KAbbreviateAnywhere},      {"unteres", "u.", KAbbreviateAnywhere},
    {"von", "v.", KAbbreviateAnywhere},          {"zum", "z.", KAbbreviateAnywhere},
};

// The same word can differ between languages: plaza gives pl. anywhere here, but pl and only as
// the last word in KEnglish. A dictionary has room for one entry per word, so it cannot hold both
// rules.
constexpr TAbbreviationRow KSpanish[] = {
    {"apartamentos", "aptos.", KAbbreviateAnywhere}, {"autopista", "auto.", KAbbreviateAnywhere},
    {"autovía", "autov.", KAbbreviateAnywhere},      {"avenida", "av.", KAbbreviateAnywhere},
    {"banda", "b.", KAbbreviateAnywhere},            {"barrio", "bo.", KAbbreviateAnywhere},
    {"calle", "c.", KAbbreviateAnywhere},            {"camino", "cno.", KAbbreviateAnywhere},
    {"carrera", "cra.", KAbbreviateAnywhere},        {"carrero", "cro.", KAbbreviateAnywhere},
    {"colonia", "col.", KAbbreviateAnywhere},        {"fábrica", "fca.", KAbbreviateAnywhere},
    {"glorieta", "gta.", KAbbreviateAnywhere},       {"parque", "pque.", KAbbreviateAnywhere},
    {"plaza", "pl.", KAbbreviateAnywhere},           {"puerta", "pta.", KAbbreviateAnywhere},
    {"puerto", "pto.", KAbbreviateAnywhere},         {"san", "s.", KAbbreviateAnywhere},
    {"santa", "sta.", KAbbreviateAnywhere},          {"urbanización", "urb.", KAbbreviateAnywhere},
};

// The kind of street leads a French name, hence the first-word rule; only the two lotissement rows
// apply anywhere. Singular and plural have separate rows because lookup is exact.
constexpr TAbbreviationRow KFrench[] = {
    {"avenue", "av.", KAbbreviateFirstWord},       {"boulevard", "bd", KAbbreviateFirstWord},
    {"chemin", "ch.", KAbbreviateFirstWord},       {"enceinte", "en.", KAbbreviateFirstWord},
    {"esplanade", "esp.", KAbbreviateFirstWord},   {"esplanades", "esp.", KAbbreviateFirstWord},
    {"faubourg", "fg", KAbbreviateFirstWord},      {"hameau", "ham", KAbbreviateFirstWord},
    {"hameaux", "ham", KAbbreviateFirstWord},      {"impasse", "imp.", KAbbreviateFirstWord},
    {"lotissement", "lot.", KAbbreviateAnywhere},  {"lotissements", "lot.", KAbbreviateAnywhere},
    {"mont", "mt", KAbbreviateFirstWord},          {"passage", "pas.", KAbbreviateFirstWord},
    {"place", "pl.", KAbbreviateFirstWord},        {"promenade", "prom.", KAbbreviateFirstWord},
    {"quai", "qu.", KAbbreviateFirstWord},         {"rue", "r.", KAbbreviateFirstWord},
    {"rues", "r.", KAbbreviateFirstWord},          {"résidence", "rés.", KAbbreviateFirstWord},
    {"résidences", "rés.", KAbbreviateFirstWord},  {"saint", "st.", KAbbreviateFirstWord},
    {"sainte", "ste", KAbbreviateFirstWord},       {"square", "sq.", KAbbreviateFirstWord},
};

// The spans point at the arrays above and take their sizes from them, so a row added to a table
// needs no change here. Empty braces give empty word lists.
constexpr TAbbreviationLanguage KLanguages[] = {
    {"en", KEnglish, KEnglishSmallWords, KEnglishKeepCaseWords},
    {"ca", KCatalan, {}, {}},
    {"da", KDanish, {}, {}},
    {"de", KGerman, {}, {}},
    {"es", KSpanish, {}, {}},
    {"fr", KFrench, {}, {}},
};

} // namespace

const TAbbreviationLanguage* FindAbbreviationTable(const char* code)
{
    // Tested left to right, so no byte after the terminator is read, and strcmp never gets a null
    // pointer.
    if (!code || !code[0] || !code[1])
        return nullptr;
    for (const TAbbreviationLanguage& language : KLanguages)
        if (std::strcmp(language.code, code) == 0)
            return &language;
    return nullptr;
}

// The span views static constants, so it stays valid for the whole run and the caller owns
// nothing.
std::span<const TAbbreviationLanguage> AbbreviationLanguages()
{
    return KLanguages;
}

// With entries for North (first word), Park and Road (last word), "North Park Road" becomes "N
// Park Rd": Park is kept because Road follows it, and the length drops from 15 to 9 units.
void Abbreviate(MString& text, const TAbbreviationDictionary& dictionary)
{
    char16_t* units = text.WritableText();
    if (!units || dictionary.empty())
        return;
    const size_t length = text.Length();
    size_t read = 0;
    size_t write = 0;
    bool firstWord = true;
    while (read < length)
    {
        // Separators are copied one by one, since they must move left too once an earlier word has
        // shrunk.
        if (!IsWordUnit(units[read]))
        {
            units[write++] = units[read++];
            continue;
        }
        const size_t start = read;
        while (read < length && IsWordUnit(units[read]))
            read++;
        const size_t wordLength = read - start;
        // Any word uses up the first place, even one too short to look up or not in the
        // dictionary: in "A North Road", North is no longer first.
        const bool first = firstWord;
        firstWord = false;
        const TAbbreviation* found = nullptr;
        // The shortest built-in words, such as von, san and rue, have exactly three units, so this
        // limit excludes no built-in row.
        if (wordLength >= 3)
        {
            // The view reads the word where it stands. Its units are still the original ones,
            // because writing has not gone beyond start.
            const auto it = dictionary.find(TText(units + start, wordLength));
            if (it != dictionary.end() && it->second.abbreviation.Length() <= wordLength)
                found = &it->second;
        }
        bool apply = false;
        if (found)
        {
            switch (found->position)
            {
            case KAbbreviateAnywhere:
                apply = true;
                break;
            case KAbbreviateFirstWord:
                apply = first;
                break;
            case KAbbreviateLastWord:
            {
                // Looks ahead from the end of the word, over units not yet overwritten. In "Oak
                // Road." only a full stop follows, so Road is last; a lone word is both first and
                // last.
                size_t rest = read;
                while (rest < length && !IsWordUnit(units[rest]))
                    rest++;
                apply = rest == length;
                break;
            }
            // An entry with any other position value leaves its word unchanged.
            default:
                break;
            }
        }
        // The write position never passes the read position: abbreviations are no longer
        // than their words.
        if (apply)
        {
            // The abbreviation goes in exactly as the dictionary spells it. Its case is not fitted
            // to the word replaced, so capitals must already be in the entry.
            const CString& abbreviation = found->abbreviation;
            for (size_t i = 0; i < abbreviation.Length(); i++)
                units[write++] = abbreviation.Text()[i];
        }
        else
            for (size_t i = start; i < read; i++)
                units[write++] = units[i];
    }
    // The length changes only here, after the loop, because the loop needs the old units up to the
    // original length. If nothing was shortened, write equals that length.
    text.SetLength(write);
}

} // namespace Galdrimon
