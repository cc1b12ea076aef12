/*
 * Pins down how text is converted between UTF-8, UTF-16, UTF-32 and 8-bit code pages, including
 * truncated and out-of-range input. The iterator tests drain a decoder through Next and then probe
 * Back and Position, while the buffer tests decode a whole text on construction and look at the
 * units and the result code. The string tests edit a text object and compare its content as a
 * std::u16string.
 */
#include "base/String.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Galdrimon;

namespace
{

// Any code other than KErrorNone ends the loop, so a failing iterator looks the same here as a
// finished one. A caller that cares must call Next once more and check the code.
std::vector<int> DecodeAll(MIter<int>& iter)
{
    std::vector<int> points;
    int c;
    while (iter.Next(c) == KErrorNone)
        points.push_back(c);
    return points;
}

std::string Hex(const std::string& bytes)
{
    std::string out;
    // The unsigned type matters: as a signed char, 0xED would widen to a negative int and print as
    // FFFFFFED, which does not fit buf.
    for (unsigned char b : bytes)
    {
        char buf[4];
        snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    return out;
}

} // namespace

TEST(TUtf8ToUtf32, DecodesLeniently)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<int> points;
    };
    // The first byte sets the sequence length and each following byte gives its low six bits
    // unchecked. For C3 41 that is (0x03 << 6) | 0x01 = 0xC1. A stray 0x80 acts as a two-byte lead
    // without bits, so 80 41 gives 0x01 and a final 80 gives nothing. F8 88 80 80 80 gives 8 << 18
    // = 0x200000, so this decoder does not stop at 0x10FFFF.
    const Case cases[] = {
        {"ascii", "Az", {'A', 'z'}},
        {"two bytes", "\xC3\xA9", {0xE9}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
        {"lone continuation at end", "\x80", {}},
        {"continuation as lead", "\x80\x41", {0x01}},
        {"bad continuation taken as is", "\xC3\x41", {0xC1}},
        {"overlong slash", "\xC0\xAF", {0x2F}},
        {"surrogate", "\xED\xA0\x80", {0xD800}},
        {"truncated three bytes", "x\xE2\x82", {'x'}},
        {"five bytes", "\xF8\x88\x80\x80\x80", {0x200000}},
        {"six bytes", "\xFD\xBF\xBF\xBF\xBF\xBF", {0x7FFFFFFF}},
        {"nul inside", std::string("a\0b", 3), {'a', 0, 'b'}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TUtf8ToUtf32 iter(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(DecodeAll(iter), c.points);
        int point = 0;
        EXPECT_EQ(iter.Next(point), TResult(KErrorEndOfData));  // stays at the end
    }
}

TEST(TUtf8ToUtf32, BackUndoesNext)
{
    const char* text = "a\xC3\xA9\xE2\x82\xAC";
    TUtf8ToUtf32 iter(text);
    int c = 0;
    ASSERT_EQ(iter.Next(c), TResult());
    ASSERT_EQ(iter.Next(c), TResult());
    ASSERT_EQ(iter.Next(c), TResult());
    EXPECT_EQ(c, 0x20AC);
    EXPECT_EQ(iter.Next(c), TResult(KErrorEndOfData));
    iter.Back();  // only clears the end mark
    EXPECT_EQ(iter.Position(), 6u);
    // Position counts bytes: the sequences start at 0, 1 and 3 and the text ends at 6. With the
    // end mark gone, this step goes back over the three bytes of the last one.
    iter.Back();
    EXPECT_EQ(iter.Position(), 3u);
    ASSERT_EQ(iter.Next(c), TResult());
    EXPECT_EQ(c, 0x20AC);
    iter.Back();
    iter.Back();
    iter.Back();
    iter.Back();  // never before the start
    EXPECT_EQ(iter.Position(), 0u);
}

TEST(TUtf16ToUtf32, PairsAndLoneSurrogates)
{
    // D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The DC00 has no high unit
    // before it, D800 is followed by a letter and DBFF by the end, so these three come out as
    // their own values.
    const char16_t units[] = {u'a', 0xD83D, 0xDE00, 0xDC00, 0xD800, u'b', 0xDBFF};
    TUtf16ToUtf32 iter(units, std::size(units));
    EXPECT_EQ(DecodeAll(iter), (std::vector<int>{'a', 0x1F600, 0xDC00, 0xD800, 'b', 0xDBFF}));

    // Back steps over a whole pair but over one unit of a lone surrogate.
    const char16_t lows[] = {0xDC00, 0xDC01};
    TUtf16ToUtf32 lowIter(lows, 2);
    int c = 0;
    lowIter.Next(c);
    lowIter.Next(c);
    lowIter.Back();
    EXPECT_EQ(lowIter.Position(), 1u);
    TUtf16ToUtf32 pairIter(units + 1, 2);
    pairIter.Next(c);
    pairIter.Back();
    EXPECT_EQ(pairIter.Position(), 0u);
}

TEST(TUtf32Iter, ZeroTerminated)
{
    const int points[] = {1, 0x10FFFF, 0};
    TUtf32Iter iter(points);
    EXPECT_EQ(DecodeAll(iter), (std::vector<int>{1, 0x10FFFF}));
    // The first Back only takes away the end mark that DecodeAll left, the second steps over
    // 0x10FFFF. If both moved, Next would give 1.
    iter.Back();
    iter.Back();
    int c = 0;
    iter.Next(c);
    EXPECT_EQ(c, 0x10FFFF);
}

TEST(TUtf8ToUtf16Buffer, KeepsPartialSequence)
{
    // Unlike the iterator, which gives nothing for a cut sequence, the buffer keeps the bits read
    // so far as a unit and reports the missing bytes through Result.
    TUtf8ToUtf16Buffer partial("\xE2\x82");
    ASSERT_EQ(partial.Length(), 1u);
    EXPECT_EQ(partial.Text()[0], 0x82);  // (0x2 << 6) | 0x02
    EXPECT_EQ(partial.Result(), TResult(KErrorEndOfData));

    TUtf8ToUtf16Buffer pair("\xF0\x9F\x98\x80!");
    EXPECT_EQ(std::u16string(pair.Text(), pair.Length()), u"\U0001F600!");
    EXPECT_EQ(pair.Result(), TResult());

    // The literal is split because b is a hex digit and would extend the escape. The five bytes
    // decode to 0x200000, which has no UTF-16 form.
    TUtf8ToUtf16Buffer tooLarge("a\xF8\x88\x80\x80\x80" "b");  // above 0x10FFFF: dropped
    EXPECT_EQ(std::u16string(tooLarge.Text(), tooLarge.Length()), u"ab");

    const std::string longText(300, '\xE9');  // 300 lone leads: heap storage
    TUtf8ToUtf16Buffer heap(longText.data(), longText.size(), 10);
    EXPECT_EQ(heap.Capacity(), 310u);
    EXPECT_EQ(heap.Length(), 100u);  // each three-byte lead takes the next two bytes along
}

// Runs of ASCII of every length around eight bytes, before, between and after other
// sequences: each unit comes out once and in place, whichever way it was decoded.
TEST(TUtf8ToUtf16Buffer, AsciiRunsAroundOtherSequences)
{
    const struct
    {
        const char* name;
        std::string before;
        std::string other;
        std::u16string otherUnits;
    } cases[] = {
        {"two bytes", "", "\xC3\xA9", u"\u00E9"},
        {"three bytes", "", "\xE2\x82\xAC", u"\u20AC"},
        {"four bytes", "", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"cut sequence at the end", "", "\xE2\x82", u"\u0082"},
    };
    for (const auto& c : cases)
        for (size_t run = 0; run <= 17; run++)
        {
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
            std::string ascii;
            std::u16string asciiUnits;
            for (size_t i = 0; i < run; i++)
            {
                ascii += char('a' + i % 26);
                asciiUnits += char16_t('a' + i % 26);
            }
            // A cut sequence has to come last: followed by letters, its lead would take one of
            // them as the missing third byte. Both runs go before it instead.
            const bool cut = c.otherUnits == u"\u0082";
            const std::string text = cut ? ascii + ascii + c.other : ascii + c.other + ascii;
            const std::u16string expected = cut ? asciiUnits + asciiUnits + c.otherUnits : asciiUnits + c.otherUnits + asciiUnits;
            TUtf8ToUtf16Buffer buffer(text.data(), text.size());
            EXPECT_EQ(std::u16string(buffer.Text(), buffer.Length()), expected);
            EXPECT_EQ(buffer.Result(), cut ? TResult(KErrorEndOfData) : TResult());
        }
}

TEST(Utf8, EncodesAndCounts)
{
    struct Case
    {
        int point;
        std::string bytes;
    };
    // The values lie on both sides of the length limits: 0x7FF still fits two bytes, 0x800 needs
    // three. Surrogates are encoded like other three-byte values, and 0x110000 and -5 come out as
    // U+FFFF.
    const Case cases[] = {
        {0, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"},
        {0xDFFF, "\xED\xBF\xBF"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xEF\xBF\xBF"},
        {-5, "\xEF\xBF\xBF"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.point);
        TUtf32Iter counter(&c.point, 1);
        // A null target only counts the bytes. Counting uses up its iterator, so the encoding
        // below starts with a new one.
        EXPECT_EQ(EncodeUtf8(nullptr, counter), c.bytes.size());
        char buffer[8] = {};
        TUtf32Iter iter(&c.point, 1);
        ASSERT_EQ(EncodeUtf8(buffer, iter), c.bytes.size());
        EXPECT_EQ(Hex(std::string(buffer, c.bytes.size())), Hex(c.bytes));
    }
}

TEST(Utf8, LoneSurrogatesSurviveRoundTrip)
{
    const std::u16string texts[] = {
        {0xD800},
        {0xDFFF},
        {u'a', 0xDC00, 0xD800, u'b'},
        {0xD83D},                          // high surrogate cut from its pair at the end
        {0xDE00, 0xD83D},                  // a pair in the wrong order
        {u'x', 0xD83D, 0xDE00, 0xDBFF},    // a real pair next to a lone one
    };
    for (const std::u16string& text : texts)
    {
        // A lone unit becomes three bytes, DBFF for example ED AF BF, while a real pair becomes
        // four. Decoding must give back the same units, also behind text that is already there.
        const std::string utf8 = CString(text).ToUtf8();
        SCOPED_TRACE(Hex(utf8));
        EXPECT_EQ(CString(utf8).ToUtf16String(), text);
        CString appended(u"<");
        appended.AppendUtf8(utf8.c_str());
        EXPECT_EQ(appended.ToUtf16String(), u"<" + text);
    }
    EXPECT_EQ(Hex(CString(std::u16string{0xD800}).ToUtf8()), "ED A0 80 ");
}

TEST(MString, ReplaceByCodePage)
{
    struct Case
    {
        int codePage;
        std::string bytes;
        std::u16string expected;
    };
    // Page 0 means UTF-8. The whole of 0123 is replaced, so a refused page shows as 0123 and a
    // deletion as an empty text.
    const Case cases[] = {
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет"},
        {1251, "\x98\x88", u"\x0098\x20AC"},                 // 0x98 undefined: kept as U+0098
        {1252, "caf\xE9 \x80\x9F", u"café €Ÿ"},
        {1252, "\x81\x8D\x8F\x90\x9D", u"\x0081\x008D\x008F\x0090\x009D"},
        {1256, "\xC7\xE1\xDA\xD1\xC8\xED\xC9", u"العربية"},
        {0, "caf\xC3\xA9", u"café"},
        {1250, "abc", u"0123"},                               // unknown code page: unchanged
        {0, "", u""},                                         // empty text deletes the range
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.codePage);
        CString s(u"0123");
        s.Replace(0, 4, c.bytes.data(), c.bytes.size(), c.codePage);
        EXPECT_EQ(s.ToUtf16String(), c.expected);
    }

    CString s(u"[]");
    s.ReplaceFromCodePage(1, 1, "\xC0", 1, 1252);
    EXPECT_EQ(s.ToUtf16String(), u"[À]");
    s.ReplaceFromCodePage(1, 1, "a", 1, 0);  // only the 8-bit pages
    EXPECT_EQ(s.ToUtf16String(), u"[À]");

    // A long text goes through in several chunks.
    const std::string longText(1000, '\xE9');
    // The range 1 to 2 holds only the À. Each later chunk has to go in behind the one before it,
    // since reusing the range would overwrite units just written.
    s.ReplaceFromCodePage(1, 2, longText.data(), longText.size(), 1252);
    EXPECT_EQ(s.ToUtf16String(), u"[" + std::u16string(1000, u'é') + u"]");
}

TEST(MString, Utf8ReplaceLongMixedText)
{
    // More than 128 ASCII bytes, then non-ASCII: the direct copy and the decoder meet.
    std::string utf8(200, 'a');
    std::u16string expected(200, u'a');
    for (int i = 0; i < 300; i++)
    {
        utf8 += "\xC3\xA9\xF0\x9F\x98\x80";
        expected += u"é\U0001F600";
    }
    CString s(u"<>");
    s.Replace(1, 1, utf8.data(), utf8.size(), 0);
    EXPECT_EQ(s.ToUtf16String(), u"<" + expected + u">");
    EXPECT_EQ(s.ToUtf8(), "<" + utf8 + ">");

    std::string owned = "xyz";
    s.AppendUtf8(owned);
    // The call empties the std::string it is given, so a caller that still needs the bytes must
    // keep a copy.
    EXPECT_TRUE(owned.empty());
    EXPECT_EQ(s.Last(3).ToUtf8(), "xyz");
}

namespace
{

// An iterator that gives a few code points and then fails.
class TFailingIter : public MIter<int>
{
public:
    explicit TFailingIter(int good) : m_good(good) {}
    TResult Next(int& c) override
    {
        if (m_good == 0)
            return KErrorCorrupt;
        m_good--;
        c = 'x';
        return KErrorNone;
    }
    void Back() override {}

private:
    int m_good;
};

} // namespace

TEST(MString, ReplaceFromIterator)
{
    const int points[] = {'a', 0x1F600, 0x110000, 'b'};
    CString s(u"0123");
    TUtf32Iter all(points, 4);
    EXPECT_EQ(s.Replace(1, 3, all), TResult());
    EXPECT_EQ(s.ToUtf16String(), u"0a\U0001F600\xFFFF" u"b3");

    CString limited(u"--");
    // The limit counts code points, not units: a and 0x1F600 take three units. Reaching it is a
    // success although the iterator has more to give.
    TUtf32Iter two(points, 4);
    EXPECT_EQ(limited.Replace(1, 1, two, 2), TResult());
    EXPECT_EQ(limited.ToUtf16String(), u"-a\U0001F600-");

    // An error is returned at once; code points since the last write are dropped.
    CString failed(u"keep");
    TFailingIter few(3);
    EXPECT_EQ(failed.Replace(0, 4, few), TResult(KErrorCorrupt));
    EXPECT_EQ(failed.ToUtf16String(), u"keep");
    TFailingIter many(200);  // 127 units are written before the failure
    EXPECT_EQ(failed.Replace(0, 4, many), TResult(KErrorCorrupt));
    // The first write has already replaced the old text, and nothing puts it back. The 73 code
    // points read after it are lost.
    EXPECT_EQ(failed.ToUtf16String(), std::u16string(127, u'x'));

    // Empty iterator: the range is still replaced.
    CString empty(u"abc");
    TUtf32Iter none(points, 0);
    EXPECT_EQ(empty.Replace(0, 2, none), TResult());
    EXPECT_EQ(empty.ToUtf16String(), u"c");
}

TEST(MString, SetUtf8)
{
    CString s(u"old");
    s.SetUtf8("\xE2\x82");
    EXPECT_EQ(s.ToUtf16String(), std::u16string(1, char16_t(0x82)));
    s.SetUtf8(std::string("x\xF0\x9F\x98\x80"));
    EXPECT_EQ(s.ToUtf16String(), u"x\U0001F600");
    TTextBuffer<2> small;
    small.SetUtf8("\xF0\x9F\x98\x80z");
    EXPECT_EQ(small.ToUtf16String(), u"\U0001F600");
}
