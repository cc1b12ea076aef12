// Text comparison and matching.
//
// Exact comparison looks at UTF-16 units (or code points) as they are. Loose comparison goes
// through a match method, TStringMatchMethod: flags that skip white space or symbols, fold
// accents and letter case, accept a prefix, or accept a small edit distance. Every loose
// comparison reads code points through TFoldingIterator, and one function,
// CompareIterators, decides every three-way result.
//
// Three-way results are always of the first operand against the second:
//   -2  the first differs at some character and is smaller there
//   -1  the first is a proper prefix of the second
//    0  equal (with the prefix flag: or the second is a proper prefix of the first)
//    1  the second is a proper prefix of the first
//    2  the first differs at some character and is greater there
// Characters compare by code point (exact unit comparison by UTF-16 unit); the end of a
// text compares below every character.
//
// Comparisons never fail and never throw (except std::bad_alloc where noted); an iterator
// that returns an error other than end of data (3) is treated as ended. All functions are
// safe to call from several threads on texts that nobody changes meanwhile.
#pragma once

#include "base/String.h"

#include <cstdint>

namespace Galdrimon
{

// A set of comparison flags, ORed together.
class TStringMatchMethod
{
public:
    enum : uint16_t
    {
        KPrefix = 1,           // the result 1 (second a proper prefix of the first) becomes 0
        KIgnoreSymbols = 2,    // skip code points that are neither letters, digits nor white space
        KFoldAccents = 4,      // U+00C0 to U+017F compare as their base letters (FoldAccent)
        KFuzzy = 8,            // equal when the edit distance is at most 2
        KFoldCase = 16,        // compare lower-case mappings
        KIgnoreWhiteSpace = 32 // skip white space
    };

    constexpr TStringMatchMethod() = default;
    // The method of up to six flags ORed together; 0 is exact comparison.
    constexpr TStringMatchMethod(uint16_t flag1, uint16_t flag2 = 0, uint16_t flag3 = 0, uint16_t flag4 = 0,
                                 uint16_t flag5 = 0, uint16_t flag6 = 0)
        : m_flags(uint16_t(flag1 | flag2 | flag3 | flag4 | flag5 | flag6))
    {
    }

    constexpr uint16_t Flags() const { return m_flags; }
    // Whether any of up to six given flags is set.
    constexpr bool HasAny(uint16_t flag1, uint16_t flag2 = 0, uint16_t flag3 = 0, uint16_t flag4 = 0,
                          uint16_t flag5 = 0, uint16_t flag6 = 0) const
    {
        return (m_flags & (flag1 | flag2 | flag3 | flag4 | flag5 | flag6)) != 0;
    }
    // Whether the method's ignore flags skip code point c: with both, everything that is not
    // a letter or digit; with ignore white space alone, white space; with ignore symbols
    // alone, whatever is neither white space nor a letter or digit.
    bool Ignores(int c) const;

    constexpr bool operator==(const TStringMatchMethod&) const = default;

private:
    uint16_t m_flags = 0;
};

// The stock methods.
inline constexpr TStringMatchMethod KStringMatchExact{0};
inline constexpr TStringMatchMethod KStringMatchFoldCase{TStringMatchMethod::KFoldCase};
inline constexpr TStringMatchMethod KStringMatchFoldAccents{TStringMatchMethod::KFoldAccents};
inline constexpr TStringMatchMethod KStringMatchFoldCaseAndAccents{TStringMatchMethod::KFoldCase,
                                                                   TStringMatchMethod::KFoldAccents};
inline constexpr TStringMatchMethod KStringMatchPrefix{TStringMatchMethod::KPrefix};
// Ignore symbols and white space, fold accents and case (54), and the same with fuzzy (62).
inline constexpr TStringMatchMethod KStringMatchLoose{TStringMatchMethod::KIgnoreSymbols,
                                                      TStringMatchMethod::KFoldAccents, TStringMatchMethod::KFoldCase,
                                                      TStringMatchMethod::KIgnoreWhiteSpace};
inline constexpr TStringMatchMethod KStringMatchLooseFuzzy{KStringMatchLoose.Flags(), TStringMatchMethod::KFuzzy};

// Whether method skips code point c (see TStringMatchMethod::Ignores).
inline bool Ignores(TStringMatchMethod method, int c)
{
    return method.Ignores(c);
}

// The base letter of an accented Latin letter from U+00C0 to U+017F: the first character of
// its canonical decomposition, or for letters without one (Æ, Ð, Ø, Đ, Ħ, ı, Ŀ, Ł, ŉ, Ŋ,
// Ŧ, ſ and their pairs) the nearest plain letter. Letters with no base (ß, Ĳ, Œ ...), the
// signs × and ÷, and every code point outside the range are returned unchanged.
int FoldAccent(int c);

// Reads code points from a source iterator (not owned, must outlive this one), skipping
// those the method ignores (tested on the code point as read) and folding accents and case
// as the method asks. Next returns 3 (end of data) with -1 when the source ends or fails.
// Back is not supported: it throws TResult(7).
class TFoldingIterator : public MIter<int>
{
public:
    TFoldingIterator(MIter<int>& source, TStringMatchMethod method);
    TResult Next(int& codePoint) override;
    void Back() override;

private:
    MIter<int>& m_source;
    TStringMatchMethod m_method;
    bool m_foldAccents;
    bool m_foldCase;
};

// The three-way comparison of two code-point sequences under a method. Code points that
// are equal as read are not read again; at the first difference, a method with any of the
// ignore, fold or fuzzy flags re-reads both from there through folding iterators. With the
// fuzzy flag the result is 0 when the rest of both is within edit distance 2, else 1.
int CompareIterators(MIter<int>& first, MIter<int>& second, TStringMatchMethod method);

// Exact three-way comparison of UTF-16 units.
int Compare(const MString& text, const MString& other);
// Comparison of the text's code points with the other operand's under a method.
int Compare(const MString& text, const MString& other, TStringMatchMethod method);
int Compare(const MString& text, const char16_t* units, size_t n, TStringMatchMethod method);
int Compare(const MString& text, MIter<int>& other, TStringMatchMethod method);

// Exact comparison with UTF-8 text (n = -1: zero-terminated; a null pointer is empty).
// n is a byte count: to compare under a method, pass the length and a TStringMatchMethod.
int Compare(const MString& text, const char* utf8, size_t n = KZeroTerminated);
// Comparison with UTF-8 text under a method: 0 is the exact comparison above, 16 (fold case
// alone) CompareIgnoringCase, anything else CompareIterators.
int Compare(const MString& text, const char* utf8, size_t n, TStringMatchMethod method);
// Comparison with UTF-8 text that ignores letter case: ASCII letters compare as capitals,
// and from the first non-ASCII unit on code points compare by their lower-case mappings.
int CompareIgnoringCase(const MString& text, const char* utf8, size_t n = KZeroTerminated);
bool EqualsIgnoringCase(const MString& text, const char* utf8);
// True when the text equals the UTF-8 text exactly.
bool operator==(const MString& text, const char* utf8);

// True when the optimal-string-alignment distance (insertion, deletion or substitution of a
// code point, or exchange of two neighbouring code points, each costing 1) between the two
// sequences is at most maxDistance; below 1, the sequences must be equal. Up to a distance
// of 3 this needs no memory beyond a small window that slides along both sequences; larger
// distances read both sequences into memory.
bool FuzzyMatch(MIter<int>& first, MIter<int>& second, int maxDistance);
// The same over two zero-terminated UTF-8 texts (null is empty).
bool FuzzyMatchUtf8(const char* first, const char* second, int maxDistance);

// The first occurrence of pattern in text under method, as a position in units, or -1 (also
// for an empty pattern or one that folds to nothing). end, when not null, receives the
// position after the match, or -1. Code points that the method ignores just before the
// match and right after it belong to the match.
int64_t Find(const MString& text, const MString& pattern, TStringMatchMethod method, int64_t* end = nullptr);

// Whether the whole text matches pattern: '*' matches any run of units (also none), '?'
// any one unit, every other unit itself. An empty pattern matches only an empty text.
bool WildMatch(const MString& text, const MString& pattern);
bool WildMatch(const MString& text, const char* utf8Pattern);

// Whether a layer name matches a layer pattern: a wildcard match (WildMatch), where a
// pattern ending in '/' also matches the name without the '/' and every name that begins
// with the pattern: road/ matches road and road/major but not roads. A null UTF-8 pattern is
// the empty text.
bool LayerNameMatch(const MString& name, const MString& pattern);
bool LayerNameMatch(const MString& name, const char* utf8Pattern);

} // namespace Galdrimon
