/*
 * Checks text comparison, folding, fuzzy matching, searching and wildcard matching against tables
 * of expected results. A method is a set of flags, written in the tables as a plain sum, that
 * decides which code points are skipped and which differences are folded away. Several tables send
 * one case through more than one overload, so that the different forms of input must agree. Fuzzy
 * matching is also run on random pairs against a simple distance function kept here.
 */
#include "base/StringMatch.h"
#include "base/SequenceMatch.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

using M = TStringMatchMethod;

// Outside fuzzy matching, the sign of result gives the order, 2 means that two code points differ
// and 1 that one text ended first. So abc against abd is -2 and ab against abc is -1.
struct CompareCase
{
    const char* first;
    const char* second;
    uint16_t method;
    int result;
};

// The optimal-string-alignment distance, computed plainly over whole sequences.
int ReferenceDistance(const std::u32string& a, const std::u32string& b)
{
    // d[i][j] is the distance between the first i of a and the first j of b. The first row and
    // column are pure insertions and deletions.
    std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++)
        d[i][0] = int(i);
    for (size_t j = 0; j <= b.size(); j++)
        d[0][j] = int(j);
    for (size_t i = 1; i <= a.size(); i++)
        for (size_t j = 1; j <= b.size(); j++)
        {
            const int cost = a[i - 1] != b[j - 1];
            d[i][j] = std::min(d[i - 1][j - 1] + cost, std::min(d[i - 1][j], d[i][j - 1]) + 1);
            // A swap of neighbours counts as one edit: ab against ba takes d[0][0] + 1 = 1 instead
            // of two substitutions.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + cost);
        }
    return d[a.size()][b.size()];
}

bool Fuzzy(const std::u32string& a, const std::u32string& b, int k)
{
    std::vector<int> x(a.begin(), a.end());
    std::vector<int> y(b.begin(), b.end());
    TUtf32Iter first(x.data(), x.size());
    TUtf32Iter second(y.data(), y.size());
    return FuzzyMatch(first, second, k);
}

} // namespace

TEST(StringMatchMethod, FlagsStockMethodsAndIgnores)
{
    // The flags are prefix 1, symbols 2, accents 4, fuzzy 8, case 16 and white space 32. Loose is
    // 2 + 4 + 16 + 32 = 54, and its fuzzy form adds 8. The tables below use these sums.
    EXPECT_EQ(KStringMatchFoldCase.Flags(), 16);
    EXPECT_EQ(KStringMatchFoldAccents.Flags(), 4);
    EXPECT_EQ(KStringMatchFoldCaseAndAccents.Flags(), 20);
    EXPECT_EQ(KStringMatchPrefix.Flags(), 1);
    EXPECT_EQ(KStringMatchLoose.Flags(), 54);
    EXPECT_EQ(KStringMatchLooseFuzzy.Flags(), 62);
    EXPECT_EQ(TStringMatchMethod(M::KPrefix, M::KIgnoreSymbols, M::KFoldAccents, M::KFuzzy, M::KFoldCase,
                                 M::KIgnoreWhiteSpace)
                  .Flags(),
              63);
    EXPECT_TRUE(KStringMatchLoose.HasAny(M::KPrefix, M::KFoldCase));
    EXPECT_FALSE(KStringMatchLoose.HasAny(M::KPrefix, M::KFuzzy));

    struct Case
    {
        uint16_t method;
        int c;
        bool ignored;
    };
    // Digits and letters survive the symbol flag, a blank does not count as a symbol, and 0xA0
    // counts as white space. 0x10000 is ignored under 34 and -1 under 2.
    const Case cases[] = {
        {0, ' ', false},  {0, '.', false},  {2, '.', true},   {2, ' ', false},    {2, 'a', false},
        {2, '5', false},  {32, ' ', true},  {32, 0xA0, true}, {32, '.', false},   {34, ' ', true},
        {34, '.', true},  {34, 'x', false}, {34, 0x4E00, false}, {34, 0x10000, true}, {2, -1, true},
    };
    for (const Case& t : cases)
        EXPECT_EQ(Ignores(TStringMatchMethod(t.method), t.c), t.ignored) << t.method << " " << t.c;
}

TEST(FoldAccent, BaseLettersAndExceptions)
{
    // Folding removes the accent but keeps the case. 0xC6 goes to a single A while the ligature
    // 0x152 stays, as do ß and the signs 0xD7 and 0xF7 that lie among the letters. 0x1EA0 comes
    // back unchanged, so not every accented letter is folded.
    const int cases[][2] = {
        {0xC0, 'A'},   {0xC7, 'C'},   {0xE9, 'e'},   {0xFF, 'y'},   {0x100, 'A'},  {0x17E, 'z'},
        {0xC6, 'A'},   {0xD0, 'D'},   {0xD8, 'O'},   {0xE6, 'a'},   {0xF0, 'd'},   {0xF8, 'o'},
        {0x110, 'D'},  {0x111, 'd'},  {0x126, 'H'},  {0x127, 'h'},  {0x131, 'i'},  {0x13F, 'L'},
        {0x140, 'l'},  {0x141, 'L'},  {0x142, 'l'},  {0x149, 'n'},  {0x14A, 'N'},  {0x14B, 'n'},
        {0x166, 'T'},  {0x167, 't'},  {0x17F, 's'},  {0xDF, 0xDF},  {0xD7, 0xD7},  {0xF7, 0xF7},
        {0x132, 0x132}, {0x133, 0x133}, {0x152, 0x152}, {0x153, 0x153}, {0xDE, 0xDE}, {0x138, 0x138},
        {'a', 'a'},    {0xBF, 0xBF},  {0x180, 0x180}, {0x1EA0, 0x1EA0}, {-1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoldAccent(c[0]), c[1]) << std::hex << c[0];
}

TEST(Compare, ThreeWayResults)
{
    // With the prefix flag only the second text may be the shorter one: abc against ab is 0, ab
    // against abc is -1. Folding one property leaves the other to decide: under 16, é is greater
    // than e, and under 4, E is less than e. A failed fuzzy match gives 1 in the Cambridgeshire
    // row, where plain order, g against d, would give 2.
    const CompareCase cases[] = {
        {"abc", "abd", 0, -2},
        {"abd", "abc", 0, 2},
        {"ab", "abc", 0, -1},
        {"abc", "ab", 0, 1},
        {"abc", "ab", 1, 0},
        {"ab", "abc", 1, -1},
        {"", "", 0, 0},
        {"", "a", 0, -1},
        {"abc", "abc", 0, 0},
        {"Straße", "STRASSE", 16, 2}, // ß folds to itself and is greater than s
        {"Élan", "elan", 20, 0},
        {"Élan", "elan", 16, 2},
        {"Élan", "elan", 4, -2},
        {"St. Ives", "st ives", 54, 0},
        {"St. Ives", "stives", 54, 0},
        {"St. Ives", "st ivey", 54, -2},
        {"Cambrige", "Cambridge", 62, 0}, // one deletion
        {"Cambrige", "Cambridgeshire", 62, 1},
        {"Łódź", "lodz", 20, 0},
        {"a b", "ab", 32, 0},
        {"a.b", "ab", 32, -2},
        {"a.b", "ab", 2, 0},
        {"a b", "ab", 2, -2},
        {"Ab", "aB", 16, 0},
        {"abc", "ABD", 16, -2},
        {"abcd", "AB", 17, 0},
    };
    for (const CompareCase& t : cases)
    {
        SCOPED_TRACE(testing::Message() << t.first << " vs " << t.second << " method " << t.method);
        const CString first(t.first);
        const CString second(t.second);
        EXPECT_EQ(Compare(first, second, TStringMatchMethod(t.method)), t.result);
        EXPECT_EQ(Compare(first, t.second, KZeroTerminated, TStringMatchMethod(t.method)), t.result);
        EXPECT_EQ(Compare(first, second.Text(), second.Length(), TStringMatchMethod(t.method)), t.result);
        TUtf8ToUtf32 iter(t.second);
        EXPECT_EQ(Compare(first, iter, TStringMatchMethod(t.method)), t.result);
        // Without a method the texts are compared by unit rather than by code point. That agrees
        // with method 0 here because those rows are plain ASCII.
        if (t.method == 0)
        {
            EXPECT_EQ(Compare(first, second), t.result);
        }
    }
}

TEST(Compare, ExactUnitsOrderByUnitValue)
{
    // Unit order differs from code-point order for supplementary characters.
    const CString high(u"\xFF61");
    const CString pair(u"\xD83D\xDE00");
    // By units, 0xFF61 is greater than the high surrogate 0xD83D. With the exact method the pair
    // counts as 0x1F600, which is greater than 0xFF61, so the order turns round.
    EXPECT_EQ(Compare(high, pair), 2);
    EXPECT_EQ(Compare(high, pair, KStringMatchExact), -2);
    EXPECT_EQ(Compare(pair, pair), 0);
}

TEST(Compare, Utf8ExactAndIgnoringCase)
{
    struct Case
    {
        const char16_t* text;
        const char* utf8;
        int exact;
        int ignoringCase;
    };
    // The order of [ and a depends on the call: 0x5B is below 0x61, but above 0x41 once the letter
    // is raised to a capital.
    const Case cases[] = {
        {u"\u00C4b", "\xC3\x84" "B", 2, 0}, // non-ASCII first, case difference later
        {u"abc", "ABC", 2, 0},
        {u"abc", "abd", -2, -2},
        {u"ab", "abc", -1, -1},
        {u"abc", "ab", 1, 1},
        {u"", "", 0, 0},
        {u"a", "\xC3\xA9", -2, -2},         // an ASCII unit against a lead byte
        {u"\u00E9", "\xC3\xA9", 0, 0},
        {u"\u00C9x", "\xC3\xA9x", -2, 0},
        {u"[", "a", -2, 2},                 // ASCII letters compare as capitals
        {u"a\u00E9", "a\xC3", 1, 1},        // a truncated UTF-8 sequence is lost
        {u"\xD800", "\xED\xA0\x80", 0, 0},  // a lone surrogate against its three bytes
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.utf8);
        const CString text(t.text);
        EXPECT_EQ(Compare(text, t.utf8), t.exact);
        EXPECT_EQ(Compare(text, t.utf8, KZeroTerminated, KStringMatchExact), t.exact);
        EXPECT_EQ(CompareIgnoringCase(text, t.utf8), t.ignoringCase);
        EXPECT_EQ(Compare(text, t.utf8, KZeroTerminated, KStringMatchFoldCase), t.ignoringCase);
        EXPECT_EQ(text == t.utf8, t.exact == 0);
        EXPECT_EQ(EqualsIgnoringCase(text, t.utf8), t.ignoringCase == 0);
    }
    const CString abc(u"abc");
    EXPECT_EQ(Compare(abc, "abcdef", 3), 0); // an explicit byte count
    // A null text compares like an empty one: less than abc and equal to an empty CString.
    EXPECT_EQ(Compare(abc, nullptr), 1);
    EXPECT_EQ(Compare(CString(), nullptr), 0);
    EXPECT_FALSE(EqualsIgnoringCase(abc, nullptr));
}

TEST(FuzzyMatch, EditsWithinTheLimit)
{
    struct Case
    {
        const char* first;
        const char* second;
        int k;
        bool match;
    };
    // k is the largest distance that still matches, so 0 asks for equality. Two ten-letter texts
    // with no letter in common need ten substitutions and fail at 9. The alphabet rows swap gh and
    // yz, which makes 2, and a third swap, st, goes over the limit. Taken as bytes, the last row
    // would cost 4 instead of 2.
    const Case cases[] = {
        {"london", "lxndxn", 2, true},   // two substitutions
        {"london", "lxxdxn", 2, false},  // three
        {"london", "lnodon", 1, true},   // a transposition counts 1
        {"london", "londonxx", 2, true},
        {"london", "londonxxx", 2, false},
        {"", "ab", 2, true},
        {"", "abc", 2, false},
        {"abc", "abc", 0, true},
        {"abc", "abd", 0, false},
        {"abc", "abd", -3, false},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz", 1, true},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefhgijklmnopqrstuvwxzy", 2, true}, // transpositions across windows
        {"abcdefghijklmnopqrstuvwxyz", "abcdefhgijklmnopqrtsuvwxzy", 2, false},
        {"abcdefghijklmnopqrstuvwxyz", "bcdefghijklmnopqrstuvwxyz", 1, true},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxy", 1, true},
        {"abcdefghijklmnopqrstuvwxyz", "xbcdefghijklmnopqrstuvwxyz", 1, true},
        {"ab", "xyzw", 5, true},
        {"abcdefghij", "klmnopqrst", 9, false},
        {"abcdefghij", "klmnopqrst", 10, true},
        {"\xC3\xA9t\xC3\xA9", "ete", 2, true}, // code points, not bytes
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(testing::Message() << t.first << " vs " << t.second << " k " << t.k);
        EXPECT_EQ(FuzzyMatchUtf8(t.first, t.second, t.k), t.match);
        EXPECT_EQ(FuzzyMatchUtf8(t.second, t.first, t.k), t.match);
    }
    EXPECT_TRUE(FuzzyMatchUtf8(nullptr, "", 1));
}

TEST(FuzzyMatch, AgreesWithPlainDistance)
{
    // Random pairs near each other, over a small alphabet so that transpositions and
    // repeats occur, checked against the distance computed over the whole sequences.
    std::mt19937 random(12345);
    for (int n = 0; n < 20000; n++)
    {
        std::u32string a;
        const int length = int(random() % 22);
        for (int i = 0; i < length; i++)
            a += char32_t('a' + random() % 3);
        std::u32string b = a;
        const int edits = int(random() % 5);
        for (int e = 0; e < edits; e++)
        {
            const size_t at = b.empty() ? 0 : random() % b.size();
            switch (random() % 4)
            {
            case 0:
                b.insert(b.begin() + at, char32_t('a' + random() % 3));
                break;
            case 1:
                if (!b.empty())
                    b.erase(at, 1);
                break;
            case 2:
                if (!b.empty())
                    b[at] = char32_t('a' + random() % 3);
                break;
            default:
                if (at + 1 < b.size())
                    std::swap(b[at], b[at + 1]);
            }
        }
        // The number of edits cannot stand in for the distance. Edits may cancel out, and they may
        // also cost more than their number: ca swapped to ac and then given a b in the middle is
        // abc, at distance 3 after two edits.
        const int distance = ReferenceDistance(a, b);
        const std::vector<int> x(a.begin(), a.end());
        const std::vector<int> y(b.begin(), b.end());
        for (int k = 1; k <= 5; k++)
        {
            // The iterator form and the in-memory form must both agree with the reference. A
            // failure stops the test, and the fixed seed makes pair n come up again.
            ASSERT_EQ(Fuzzy(a, b, k), distance <= k) << "k " << k << " distance " << distance << " pair "
                                                     << n;
            ASSERT_EQ(FuzzyMatch(std::span<const int>(x), std::span<const int>(y), k), distance <= k)
                << "in memory, k " << k << " distance " << distance << " pair " << n;
        }
        EXPECT_EQ(FuzzyMatch(std::span<const int>(x), std::span<const int>(y), 0), distance == 0);
    }
}

TEST(Find, PlainAndFolded)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        uint16_t method;
        int64_t position;
        int64_t end;
    };
    // The range runs from position up to but not including end, in UTF-16 units. In St Ives, UK
    // the skipped blank at 2 and the comma and blank at 7 and 8 are taken in, giving 2 to 9. The
    // prefix flag does not tie the match to the start of the text, and an empty pattern is not
    // found.
    const Case cases[] = {
        {"St Ives", "IVES", 16, 3, 7},
        {"St Ives", "Ives", 0, 3, 7},
        {"St Ives", "IVES", 0, -1, -1},
        {"St Ives", "Ives", 1, 3, 7},
        {"St Ives", "", 0, -1, -1},
        {"St Ives", "", 16, -1, -1},
        {"", "a", 16, -1, -1},
        {"aab", "ab", 16, 1, 3},             // a failed partial match resumes at the next code point
        {"abab", "BAB", 16, 1, 4},
        {"Caf\xC3\xA9 Noir", "cafe", 20, 0, 4},
        {"x  St. Ives", "stives", 54, 1, 11}, // skipped code points before the match belong to it
        {"St Ives, UK", "ives", 54, 2, 9},   // and those right after it
        {"abc", ". ,", 54, -1, -1},          // a pattern that folds to nothing
        {"abc", "abcd", 16, -1, -1},
        {"\xF0\x9F\x98\x80x", "X", 16, 2, 3}, // positions in units past a surrogate pair
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(testing::Message() << t.text << " / " << t.pattern << " method " << t.method);
        const CString text(t.text);
        const CString pattern(t.pattern);
        // Starts at a value no row expects, so a miss that leaves end unset is noticed.
        int64_t end = 99;
        EXPECT_EQ(Find(text, pattern, TStringMatchMethod(t.method), &end), t.position);
        EXPECT_EQ(end, t.end);
        EXPECT_EQ(Find(text, pattern, TStringMatchMethod(t.method)), t.position);
    }
}

TEST(WildMatch, Patterns)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        bool match;
    };
    // A star takes any run, also an empty one, and a question mark takes exactly one character. On
    // abab, *ab cannot settle for the first ab, since the pattern must reach the end of the text.
    // ab*ab fails on ab because the two parts may not share letters.
    const Case cases[] = {
        {"a*c", "abc", true},   {"a*c", "ac", true},     {"a*c", "abcd", false}, {"?b", "ab", true},
        {"?b", "b", false},     {"*", "", true},         {"", "", true},         {"", "a", false},
        {"*", "anything", true}, {"abc", "abc", true},   {"abc", "abd", false},  {"abc", "ab", false},
        {"*b*", "abc", true},   {"*b*", "ac", false},    {"a*b*c", "aXbYc", true}, {"a*b*c", "acb", false},
        {"*ab", "abab", true},  {"ab*ab", "ab", false},  {"ab*ab", "abab", true}, {"a?*c", "ac", false},
        {"**", "", true},       {"*?", "", false},       {"road*", "roads", true}, {"?", "\xC3\xA9", true},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(testing::Message() << t.pattern << " on " << t.text);
        const CString text(t.text);
        EXPECT_EQ(WildMatch(text, CString(t.pattern)), t.match);
        EXPECT_EQ(WildMatch(text, t.pattern), t.match);
    }
    EXPECT_TRUE(WildMatch(CString(), static_cast<const char*>(nullptr)));
}

TEST(LayerNameMatch, TrailingSlashMatchesTheLayerAndItsSublayers)
{
    struct Case
    {
        const char* pattern;
        const char* name;
        bool match;
    };
    // A slash at the end lets the pattern match the name itself or the name followed by a slash
    // and more. Wildcards still work before the slash. A lone slash leaves an empty pattern, which
    // matches the empty name but not x.
    const Case cases[] = {
        {"road/", "road", true},      {"road/", "road/minor", true}, {"road/", "roads", false},
        {"road/", "road/", true},     {"road", "road/minor", false}, {"road*", "roads", true},
        {"r?ad/", "road/major", true}, {"*/", "anything", true},     {"/", "", true},
        {"/", "x", false},            {"", "", true},                {"", "road", false},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(testing::Message() << t.pattern << " on " << t.name);
        const CString name(t.name);
        EXPECT_EQ(LayerNameMatch(name, CString(t.pattern)), t.match);
        EXPECT_EQ(LayerNameMatch(name, t.pattern), t.match);
    }
    EXPECT_TRUE(LayerNameMatch(CString(), static_cast<const char*>(nullptr)));
    EXPECT_FALSE(LayerNameMatch(CString("road"), static_cast<const char*>(nullptr)));
}

TEST(FoldingIterator, SkipsFoldsAndRefusesBack)
{
    // É folds to e, the blank and the hyphen are skipped, and A folds to a, which leaves ela.
    TUtf8ToUtf32 source("\xC3\x89 l-A");
    TFoldingIterator folded(source, KStringMatchLoose);
    std::u32string out;
    int c;
    while (!folded.Next(c))
        out += char32_t(c);
    EXPECT_EQ(out, U"ela");
    EXPECT_EQ(folded.Next(c).Code(), KErrorEndOfData);
    EXPECT_EQ(c, -1);
    try
    {
        // The error arrives as a thrown TResult, not as a return value. FAIL leaves the test if
        // nothing is thrown.
        folded.Back();
        FAIL() << "Back must throw";
    }
    catch (const TResult& result)
    {
        EXPECT_EQ(result.Code(), KErrorUnimplemented);
    }
}
