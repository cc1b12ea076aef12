// How well a searched text matched the names of a map object, and the character classes the
// searches use to find word boundaries in names.
//
// Name match quality (CMapObject::NameMatchQuality):
//   0  no name matched
//   1  the text was found inside a name, but not on word boundaries
//   2  a name, or a word of a name, equals the text within a small edit distance
//   3  the text was found on word boundaries inside a name, or equals one word of a name
//   4  the text was found as the whole of a name
// The names of an object are, in their stored order, the label and the values of "ref",
// "int_name", "alt_name", "addr:housename", "addr:housenumber" and of every key starting
// with "name:" ("name" itself is the label). Texts compare under KStringMatchLoose (ignore
// symbols and white space, fold accents and case).
#pragma once

#include "base/String.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Galdrimon
{

class CMapObject;

enum TNameMatchQuality : int32_t
{
    KNameMatchNone = 0,
    KNameMatchPart = 1,
    KNameMatchApproximate = 2,
    KNameMatchWord = 3,
    KNameMatchWhole = 4
};

// 0 to 9 for units up to 255.
bool IsAsciiDigit(char16_t unit);
// A to Z, a to z, U+00C0 to U+017F, the apostrophe, the colon, U+2019, and any unit above
// U+017F whose general category is a letter or a mark. Digits are not word characters.
bool IsWordChar(char16_t unit);
// Whether a word starts or ends at the position: always at 0 and at or beyond the end;
// between two units a and b, after a digit unless b is a digit too, before a digit, and
// between any two units that are not both word characters.
bool IsWordBoundary(const MString& text, size_t position);

// A searched text made ready for matching against many objects' names: its code points
// folded once as KStringMatchLoose folds them, its first number and its edit distance.
// It also remembers the quality of each name value matched against it so far: found
// objects share many names (the segments of one street, a name repeated in several
// languages), and a value seen before costs a hash look-up instead of folding and
// comparing it again. Holds a reference to the text, which must outlive it; one thread at
// a time.
class TNameMatchText
{
public:
    explicit TNameMatchText(const MString& text);

    const MString& Text() const { return m_text; }
    const std::vector<int>& Folded() const { return m_folded; }
    int64_t Number() const { return m_number; }
    int MaxDistance() const { return m_maxDistance; }

    // The quality remembered for a value, or -1. NameMatchQuality also remembers a mark
    // above every quality for a value known only to match below KNameMatchWord.
    int32_t KnownQuality(const char16_t* units, size_t length, uint64_t hash) const;
    // Remembers the quality of a value (up to a bound on the units kept in all), replacing
    // what was remembered for it.
    void Remember(const char16_t* units, size_t length, uint64_t hash, int32_t quality) const;

private:
    struct TKnown
    {
        uint64_t hash = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
        int32_t quality = -1;
    };
    size_t Slot(const char16_t* units, size_t length, uint64_t hash) const;

    const MString& m_text;
    std::vector<int> m_folded;
    int64_t m_number = 0;
    int m_maxDistance = 1;
    // An open-addressing table (linear probing, a power of two long) of the values met,
    // their units one after the other in m_knownUnits.
    mutable std::vector<TKnown> m_known;
    mutable std::u16string m_knownUnits;
    mutable size_t m_knownCount = 0;
};

// CMapObject::NameMatchQuality against a prepared text: the same result, without folding
// the text again for each object.
int32_t NameMatchQuality(const CMapObject& object, const TNameMatchText& text);

// The name match quality of the object against the text with its two inexact flags, as
// the address search reads them: quality 0 sets both, 1 and 3 set partial, 2 sets
// approximate, 4 neither.
int32_t NameMatchFlags(const CMapObject& object, const MString& text, bool& partial, bool& approximate);

} // namespace Galdrimon
