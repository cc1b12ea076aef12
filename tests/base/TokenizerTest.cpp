/*
 * Checks how TTextTokenizer cuts a text into tokens: separators vanish, terminators come back as
 * tokens of their own, and with quoting on a quoted run is one token. Reading moves the tokenizer
 * on, while Count only tells how many tokens are left. A table test compares both with the
 * expected tokens; the later tests look at single calls, at views into the text and at character
 * sets given as texts.
 */
#include "base/Tokenizer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Galdrimon;

namespace
{

// Takes the tokenizer by reference because reading the tokens moves it on: the caller can then
// call Next to see what is left.
std::vector<std::u16string> All(TTextTokenizer& tokenizer)
{
    std::vector<std::u16string> tokens;
    for (const CString& token : tokenizer.Tokens())
        tokens.push_back(token.ToUtf16String());
    return tokens;
}

using Tokens = std::vector<std::u16string>;

} // namespace

TEST(TTextTokenizer, SplitsTexts)
{
    struct Case
    {
        // Also selects the expected rest after All, so renaming the empty quoted case changes what
        // is checked.
        const char* name;
        std::u16string text;
        const char16_t* separators;
        const char16_t* terminators;
        bool quoting;
        Tokens tokens;
    };
    const Case cases[] = {
        {"two spaces", u"a  b", nullptr, nullptr, false, {u"a", u"b"}},
        {"leading and trailing", u"   a b   ", nullptr, nullptr, false, {u"a", u"b"}},
        {"terminators", u"f(x, y)", u", ", u"()", false, {u"f", u"(", u"x", u"y", u")"}},
        {"terminators in a row", u"((a))", u" ", u"()", false, {u"(", u"(", u"a", u")", u")"}},
        {"leading terminator", u"  )a", nullptr, u")", false, {u")", u"a"}},
        {"escaped apostrophe", u"'it\\'s' next", nullptr, nullptr, true, {u"it's", u"next"}},
        {"escaped backslash", u"\"a\\\\b\"", nullptr, nullptr, true, {u"a\\b"}},
        {"other backslash kept", u"\"a\\nb\"", nullptr, nullptr, true, {u"a\\nb"}},
        {"other quote inside", u"\"it's\" x", nullptr, nullptr, true, {u"it's", u"x"}},
        {"separator inside quotes", u"'a b' c", nullptr, nullptr, true, {u"a b", u"c"}},
        {"unterminated quote", u"x 'a b", nullptr, nullptr, true, {u"x", u"a b"}},
        {"quotes when quoting off", u"'a b'", nullptr, nullptr, false, {u"'a", u"b'"}},
        {"empty quoted token ends", u"a '' b", nullptr, nullptr, true, {u"a"}},
        {"backslash at the end", u"'a\\", nullptr, nullptr, true, {u"a\\"}},
        {"only separators", u"   ", nullptr, nullptr, false, {}},
        {"empty", u"", nullptr, nullptr, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The text needs a variable of its own: tokens can be views into it, so it must outlive
        // the tokenizer.
        CString text(c.text);
        TTextTokenizer tokenizer(text, c.separators, c.terminators, c.quoting);
        // Count has to come before All, which moves the tokenizer on; for "a '' b" it gives 1,
        // stopping at the empty token as Tokens does.
        EXPECT_EQ(tokenizer.Count(), c.tokens.size());
        EXPECT_EQ(All(tokenizer), c.tokens);
        // Tokens stops at an empty quoted token; what follows it is still there.
        EXPECT_EQ(tokenizer.Next().ToUtf16String(), c.name == std::string("empty quoted token ends") ? u"b" : u"");
    }
}

TEST(TTextTokenizer, NextAndCount)
{
    CString text(u"a b c");
    TTextTokenizer tokenizer(text);
    EXPECT_EQ(tokenizer.Count(), 3u);
    EXPECT_EQ(tokenizer.Next().ToUtf16String(), u"a");
    EXPECT_EQ(tokenizer.Count(), 2u);
    EXPECT_EQ(tokenizer.NextRequired().ToUtf16String(), u"b");
    EXPECT_EQ(tokenizer.NextRequired().ToUtf16String(), u"c");
    try
    {
        // Next would return an empty text here; NextRequired throws instead once no token is left.
        tokenizer.NextRequired();
        FAIL() << "no exception";
    }
    catch (const TResult& result)
    {
        EXPECT_EQ(result.Code(), KErrorCorrupt);
    }
}

TEST(TTextTokenizer, QuotedTokenViews)
{
    CString text(u"'plain' 'es\\'caped' last");
    TTextTokenizer tokenizer(text, nullptr, nullptr, true);
    const TText plain = tokenizer.Next();
    EXPECT_TRUE(tokenizer.LastTokenQuoted());
    EXPECT_EQ(plain.ToUtf16String(), u"plain");
    EXPECT_EQ(plain.Text(), text.Text() + 1);  // a view into the text
    // Dropping the backslash turns nine characters into eight, so this token matches no run of the
    // text.
    EXPECT_EQ(tokenizer.Next().ToUtf16String(), u"es'caped");
    EXPECT_EQ(tokenizer.Next().ToUtf16String(), u"last");
    EXPECT_FALSE(tokenizer.LastTokenQuoted());
}

TEST(TTextTokenizer, StringSets)
{
    CString text(u"k1=v1;k2=v2");
    TTextTokenizer tokenizer(text, TText(u";"), TText(u"="));
    EXPECT_EQ(All(tokenizer), (Tokens{u"k1", u"=", u"v1", u"k2", u"=", u"v2"}));
}
