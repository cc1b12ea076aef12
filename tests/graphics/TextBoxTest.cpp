#include "TestTypefaceSource.h"

#include "graphics/ColorGraphicsContext.h"
#include "graphics/TextBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace Galdrimon
{
namespace
{

using Galdrimon::Test::CTestTypefaceSource;

constexpr TColor KRed{0xFF0000FF};
constexpr TColor KBlue{0xFFFF0000};

class TextBox : public ::testing::Test
{
protected:
    TextBox()
    {
        fontSpec.SetSize(12);
        fontSpec.textColor = KBlue;
    }

    std::unique_ptr<CVerticalTextBox> Make(const std::u16string& text, const TTextParam& param,
                                           const TBoxStyle& style = TBoxStyle(), int32_t mode = KLineBreakPrevious)
    {
        auto box = CreateVerticalTextBox(source, fontSpec, param, style, CString(text), mode);
        return std::unique_ptr<CVerticalTextBox>(static_cast<CVerticalTextBox*>(box.release()));
    }

    // A context whose engine is the test's typeface source.
    std::unique_ptr<C32BitColorBitmapGraphicsContext> Context(int32_t width, int32_t height)
    {
        auto resources = CDrawingResources::CreateShared();
        resources->SetTypefaceSource(source.get());
        return std::make_unique<C32BitColorBitmapGraphicsContext>(resources, width, height);
    }

    double Measure(const std::u16string& text)
    {
        TFont font(source, fontSpec);
        TTextParam param;
        TTextMetrics metrics;
        DrawText(font, nullptr, CString(text), TPoint(0, 0), param, metrics);
        return metrics.total;
    }

    static std::string LineText(const CTextLine& line, size_t run = 0)
    {
        const auto* plain = dynamic_cast<const CPlainTextBox*>(line.Runs().at(run).get());
        return plain ? plain->Text().ToUtf8() : std::string("<box>");
    }

    std::shared_ptr<CTestTypefaceSource> source =
        std::make_shared<CTestTypefaceSource>(std::initializer_list<std::string>{GALDRIMON_FONT_DEJAVU_SANS});
    TFontSpec fontSpec;
};

TEST_F(TextBox, LinesLeadingAndPlainMetrics)
{
    TFont font(source, fontSpec);
    const TTypefaceMetrics m = font.Metrics();
    TTextParam param;
    auto box = Make(u"Hello\nWorld", param);
    ASSERT_EQ(box->LineCount(), 2);
    const CTextLine& first = *box->Lines()[0];
    const CTextLine& second = *box->Lines()[1];
    EXPECT_EQ(LineText(first), "Hello");
    EXPECT_EQ(LineText(second), "World");
    // A plain run: baseline at the cap height, height the pixel size.
    EXPECT_EQ(first.Baseline(), -m.capHeight);
    EXPECT_EQ(first.Runs()[0]->Height(), m.pixelSize);
    EXPECT_EQ(first.Width(), int32_t(std::ceil(Measure(u"Hello"))));
    // Automatic leading: 12 / 12 is below the least, 2; the last line has none.
    const int32_t body = -m.capHeight + (m.pixelSize + m.capHeight);
    EXPECT_EQ(first.Height(), 2 + body);
    EXPECT_EQ(second.Height(), body);
    EXPECT_EQ(box->Height(), 2 + 2 * body);
    param.leading = 5;
    EXPECT_EQ(Make(u"Hello\nWorld", param)->Lines()[0]->Height(), 5 + body);
    // At 36 px the automatic leading is 3.
    fontSpec.SetSize(36);
    param.leading = KTextLeadingAutomatic;
    auto large = Make(u"Hello\nWorld", param);
    EXPECT_EQ(large->Lines()[0]->Height() - large->Lines()[1]->Height(), 3);
    // A newline at the end makes no empty last line.
    EXPECT_EQ(Make(u"Hello\n", param)->LineCount(), 1);
    EXPECT_EQ(Make(u"", param)->LineCount(), 0);
}

TEST_F(TextBox, WrappingConsumesLeadingSpacesAndOverflowsForALongWord)
{
    TTextParam param;
    TBoxStyle style;
    style.width = Measure(u"Alpha beta") + 1;
    auto box = Make(u"Alpha beta   gam del", param, style);
    ASSERT_EQ(box->LineCount(), 2);
    EXPECT_EQ(LineText(*box->Lines()[0]), "Alpha beta");
    EXPECT_EQ(LineText(*box->Lines()[1]), "gam del");
    EXPECT_LE(box->Width(), std::ceil(style.width));

    // A word wider than the width: mode 0 takes the next break, and the line overflows.
    style.width = 30;
    auto overflow = Make(u"Extraordinarily long", param, style);
    ASSERT_EQ(overflow->LineCount(), 2);
    EXPECT_EQ(LineText(*overflow->Lines()[0]), "Extraordinarily");
    EXPECT_GT(overflow->Lines()[0]->Width(), 30);
    EXPECT_EQ(LineText(*overflow->Lines()[1]), "long");
}

// Every mode ends, whatever the width: a line takes at least one unit.
TEST_F(TextBox, LayoutEndsAtAnyWidth)
{
    TTextParam param;
    const std::u16string texts[] = {u"ab cd-ef gh", u"a-b-c-d", u"   ", u"x\u4E00\u4E01y", u"-\n-\n\uF200\uF200 z"};
    for (const std::u16string& text : texts)
        for (const int32_t mode : {KLineBreakPrevious, KLineBreakNext, KLineBreakNearer})
            for (const int32_t width : {1, 5, 20})
            {
                SCOPED_TRACE(CString(text).ToUtf8() + " mode " + std::to_string(mode) + " width " +
                             std::to_string(width));
                param.maxLength = width;
                auto box = Make(text, param, TBoxStyle(), mode);
                EXPECT_LE(box->LineCount(), int32_t(text.size()));
            }
}

// Where a line is broken by each mode: the text "ab cdefgh ij" has breaks before its spaces
// (2 and 9); t is the number of units that fit.
TEST_F(TextBox, BreakModes)
{
    const std::u16string text = u"ab cdefgh ij";
    const struct
    {
        size_t t;
        int32_t mode;
        const char* firstLine;
    } cases[] = {
        {4, KLineBreakPrevious, "ab"},         {4, KLineBreakNext, "ab cdefgh"},
        {1, KLineBreakPrevious, "ab"},         {1, KLineBreakNext, "ab"},
        // Nearer: the side with fewer visible units between the break and t.
        {4, KLineBreakNearer, "ab"},           {7, KLineBreakNearer, "ab cdefgh"},
        {6, KLineBreakNearer, "ab cdefgh"},    {2, KLineBreakNearer, "ab"},
        {1, KLineBreakNearer, "ab"},           {10, KLineBreakNearer, "ab cdefgh"},
        {11, KLineBreakNearer, "ab cdefgh ij"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.t) + " mode " + std::to_string(c.mode));
        TTextParam param;
        // A limit that takes exactly t units.
        param.maxLength = int32_t(std::ceil(Measure(text.substr(0, c.t))));
        ASSERT_LT(param.maxLength, Measure(text.substr(0, c.t + 1)));
        auto box = Make(text, param, TBoxStyle(), c.mode);
        ASSERT_GE(box->LineCount(), 1);
        EXPECT_EQ(LineText(*box->Lines()[0]), c.firstLine);
    }
}

TEST_F(TextBox, Baselines)
{
    TTextParam param;
    TBoxStyle style;
    style.padding = 2.5;
    style.borderWidth = 1;
    // Inset: 2.5 + 1 rounded up.
    auto single = Make(u"One", param, style);
    EXPECT_EQ(single->Baseline(), 4 + single->Lines()[0]->Baseline());
    EXPECT_EQ(single->Width(), single->Lines()[0]->Width() + 8);
    auto two = Make(u"One\nTwo", param, style);
    EXPECT_EQ(two->Baseline(), two->Height() / 2);
    auto marked = Make(u"One\n\uF200Two", param, style);
    ASSERT_TRUE(marked->Lines()[1]->CarriesBaseline());
    EXPECT_EQ(marked->Baseline(), 4 + marked->Lines()[0]->Height() + marked->Lines()[1]->Baseline());
    // With the flag a single line without a mark is placed by its middle.
    param.baselineFromMarkedLine = true;
    auto flagged = Make(u"One", param, style);
    EXPECT_EQ(flagged->Baseline(), flagged->Height() / 2);
}

TEST_F(TextBox, AlignmentFollowsTheLineDirection)
{
    const std::u16string text = u"Wide first line\n\u05E9\u05DC\u05D5\u05DD\nabc";
    const struct
    {
        int32_t align;
        bool rightToLeftRight, leftToRightRight;
    } cases[] = {{KTextAlignStandard, true, false},
                 {KTextAlignReverse, false, true},
                 {KTextAlignRight, true, true},
                 {KTextAlignLeft, false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.align);
        TTextParam param;
        param.align = c.align;
        auto box = Make(text, param);
        ASSERT_EQ(box->LineCount(), 3);
        const CTextLine& hebrew = *box->Lines()[1];
        const CTextLine& latin = *box->Lines()[2];
        EXPECT_TRUE(hebrew.RightToLeft());
        EXPECT_FALSE(latin.RightToLeft());
        EXPECT_EQ(hebrew.XOffset(), c.rightToLeftRight ? box->Width() - hebrew.Width() : 0);
        EXPECT_EQ(latin.XOffset(), c.leftToRightRight ? box->Width() - latin.Width() : 0);
    }
    TTextParam param;
    param.align = KTextAlignCenter;
    auto box = Make(text, param);
    EXPECT_EQ(box->Lines()[2]->XOffset(), (box->Width() - box->Lines()[2]->Width()) / 2);
    // Lines of no width are left alone.
    param.align = KTextAlignRight;
    auto empty = Make(u"\u200B\n\u200B", param);
    EXPECT_EQ(empty->Width(), 0);
    EXPECT_EQ(empty->Lines()[0]->XOffset(), 0);
}

TEST_F(TextBox, NestedBoxesAndFontSwitches)
{
    TTextParam param;
    TBoxStyle styles[1];
    styles[0].padding = 3;
    param.boxCount = 1;
    param.boxes = styles;
    // An unclosed box runs to the end of the text.
    auto box = Make(u"ab\uF100cd ef", param);
    ASSERT_EQ(box->LineCount(), 1);
    const CTextLine& line = *box->Lines()[0];
    ASSERT_EQ(line.Runs().size(), 2u);
    const auto* nested = dynamic_cast<const CVerticalTextBox*>(line.Runs()[1].get());
    ASSERT_TRUE(nested);
    EXPECT_EQ(LineText(*nested->Lines()[0]), "cd ef");
    EXPECT_EQ(nested->Width(), int32_t(std::ceil(Measure(u"cd ef"))) + 6);
    EXPECT_EQ(line.Width(), line.Runs()[0]->Width() + nested->Width());
    // A closed box, then text after it; a box style beyond the count is all zeros.
    auto closed = Make(u"a\uF105b\uF1FFc", param);
    ASSERT_EQ(closed->Lines()[0]->Runs().size(), 3u);
    EXPECT_EQ(closed->Lines()[0]->Runs()[1]->Width(), int32_t(std::ceil(Measure(u"b"))));
    // Empty contents make no box.
    EXPECT_EQ(Make(u"a\uF100\uF1FFc", param)->Lines()[0]->Runs().size(), 2u);

    // A run after an alternative font's switch starts in that font; the box's own font
    // comes back with U+F0FF.
    TFontSpec big = fontSpec;
    big.SetSize(30);
    TFont alternatives[1] = {TFont(source, big)};
    param.fontCount = 1;
    param.fonts = alternatives;
    auto switched = Make(u"a\uF000b\uF100c\uF1FF\uF0FFd\uF100e\uF1FF", param);
    const auto& runs = switched->Lines()[0]->Runs();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0]->FontSpec().size, 12);
    EXPECT_EQ(runs[1]->FontSpec().size, 30);
    EXPECT_EQ(runs[3]->FontSpec().size, 12);
}

TEST_F(TextBox, DecorationAndSkippedText)
{
    TTextParam param;
    TBoxStyle style;
    style.padding = 2;
    // No background and no border: nothing drawn with the text skipped.
    {
        auto box = Make(u"Box", param, style);
        auto context = Context(80, 40);
        TRect bounds(0, 0, 0, 0);
        EXPECT_EQ(box->Draw(*context, param, TPoint(10, 20), TPoint(0, 0), true, &bounds), 0);
        EXPECT_EQ(bounds, TRect(0, 0, 0, 0));
        const CBitmap& b = *context->Bitmap();
        for (int32_t y = 0; y < b.Height(); y++)
            for (int32_t x = 0; x < b.RowBytes(); x++)
                ASSERT_EQ(b.Row(y)[x], 0);
    }
    // A background and a border: drawn without the text when it is skipped.
    style.backgroundColor = KRed;
    style.borderColor = TColor(0xFF00FF00);
    style.borderWidth = 2;
    style.borderRadius = 3;
    style.margin = 1;
    auto box = Make(u"Box", param, style);
    auto context = Context(80, 40);
    context->SetColor(KBlue);
    TRect bounds(0, 0, 0, 0);
    EXPECT_EQ(box->Draw(*context, param, TPoint(10, 20), TPoint(0, 0), true, &bounds), 0);
    EXPECT_EQ(source->GlyphRingIndex(), 0u);
    EXPECT_EQ(context->Color().value, KBlue.value);
    const CBitmap& b = *context->Bitmap();
    // The box's top-left is at the position less the baseline; the margin stays clear.
    const int32_t top = 20 - box->Baseline();
    EXPECT_EQ(b.Row(top)[4 * 10], 0);
    const uint8_t* centre = b.Row(top + box->Height() / 2) + 4 * (10 + box->Width() / 2);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[3], 255);
    EXPECT_EQ(centre[1], 0);
    EXPECT_LE(bounds.minX, 10);
    EXPECT_GE(bounds.maxX, 10 + box->Width() - 1);
    // With the text the glyphs come on top, in the font's colour as set by the caller.
    EXPECT_EQ(box->Draw(*context, param, TPoint(10, 20), TPoint(0, 0), false, &bounds), 0);
    EXPECT_EQ(source->GlyphRingIndex(), 3u);
}

} // namespace
} // namespace Galdrimon
