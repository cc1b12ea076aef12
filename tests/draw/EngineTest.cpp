/*
 * Checks what CEngine keeps for its users: typefaces, a glyph cache, a ring of drawn glyphs,
 * accessors for map files and the abbreviations. Fonts come in by two steps, an accessor first and
 * then the files, and EngineWithFonts does both. A TFont gets its faces and glyphs through
 * MTypefaceSource, which lets TCountingSource stand between font and engine and count the
 * searches. Text drawn to a context ends up in the ring, while glyphs asked for go through the
 * cache, where two code points can compete for one slot.
 */
#include "ThrownCode.h"

#include "base/Result.h"
#include "draw/BuiltInAbbreviations.h"
#include "draw/Engine.h"
#include "graphics/Bitmap.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/FreeTypeTypeface.h"
#include "graphics/TextDrawing.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace Galdrimon
{
namespace
{

using Galdrimon::Test::ThrownCode;

const std::string KFixtures = GALDRIMON_TEST_DATA "/fonts/";

std::shared_ptr<CEngine> EngineWithFonts(std::initializer_list<std::string> files)
{
    auto engine = CEngine::CreateShared();
    // Has to come before the files: an engine without an accessor refuses even a good font, as
    // BadFontsAndMapFilesGiveTheirCodes shows. The files are then loaded in the order given, which
    // decides the numbers of the faces and who wins a tie.
    engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    for (const std::string& f : files)
        engine->LoadFontFile(CString(f));
    return engine;
}

// Counts the face searches that fonts make of an engine.
class TCountingSource : public MTypefaceSource
{
public:
    // Shares ownership of the engine, so the engine lives at least as long as a font that uses
    // this source.
    explicit TCountingSource(std::shared_ptr<CEngine> engine) : m_engine(std::move(engine)) {}
    std::shared_ptr<CTypeface> FindTypeface(const TFontSpec& fontSpec, uint32_t codePoint) override
    {
        // Counted before forwarding, so a search that finds nothing counts as well. The other
        // calls are passed on uncounted.
        searches++;
        return m_engine->FindTypeface(fontSpec, codePoint);
    }
    std::shared_ptr<CGlyph> GetGlyph(const TGlyphKey& key) override { return m_engine->GetGlyph(key); }
    void RecordGlyphDrawing(const CGlyph& glyph, const TPoint& topLeft, TColor color) override
    {
        m_engine->RecordGlyphDrawing(glyph, topLeft, color);
    }
    uint32_t GlyphRingIndex() const override { return m_engine->GlyphRingIndex(); }
    const TGlyphRecord& GlyphRecord(uint32_t index) const override { return m_engine->GlyphRecord(index); }
    int searches = 0;

private:
    std::shared_ptr<CEngine> m_engine;
};

TEST(Engine, FacesOfSeveralFontsAreNumberedInLoadOrder)
{
    auto engine = EngineWithFonts({KFixtures + "two-faces.ttc", KFixtures + "three-faces.ttc"});
    std::vector<int32_t> indices;
    for (const auto& r : engine->TypefaceResources())
        for (const auto& t : r->Typefaces())
            indices.push_back(t->index);
    // Numbers run on across files: the first file takes 0 and 1, and the second goes on from 2.
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST(Engine, FindTypefaceScoresStyleNameAndRanges)
{
    auto engine = EngineWithFonts({GALDRIMON_FONT_DEJAVU_SANS, GALDRIMON_FONT_DEJAVU_SANS_BOLD});
    const auto& faces0 = engine->TypefaceResources()[0]->Typefaces();
    const auto& faces1 = engine->TypefaceResources()[1]->Typefaces();
    const auto regular = faces0[0], bold = faces1[0];
    TFontSpec fontSpec;
    // With code point 0 the style alone decides between the two faces in these checks.
    EXPECT_EQ(engine->FindTypeface(fontSpec, 0), regular);
    fontSpec.style = KFontStyleBold;
    EXPECT_EQ(engine->FindTypeface(fontSpec, 0), bold);
    fontSpec.style = KFontStyleItalic;
    // Neither face is italic: a tie keeps the first loaded.
    EXPECT_EQ(engine->FindTypeface(fontSpec, 0), regular);
    fontSpec.style = KFontStyleBold | KFontStyleItalic;
    // Neither face has both styles, but the bold one has one of the two and so beats the regular
    // one.
    EXPECT_EQ(engine->FindTypeface(fontSpec, 0), bold);
    // No face has a private-use code point: the first one is taken.
    fontSpec.style = KFontStyleBold;
    // Bold is asked for and a bold face is loaded, yet the regular one is returned: without the
    // glyph, a matching style does not help a face.
    EXPECT_EQ(engine->FindTypeface(fontSpec, 0xE123), regular);
}

// A perfect score stops the search: a later face, however good, is not even asked.
TEST(Engine, FindTypefaceStopsAtAPerfectScore)
{
    struct TFace : CTypeface
    {
        std::unique_ptr<CGlyph> GetGlyph(uint32_t) override { return nullptr; }
        bool HasGlyph(uint32_t) override
        {
            // Claims every code point and counts the questions, which is how the test sees whether
            // the search got as far as this face.
            asked++;
            return true;
        }
        void SetSizeAndTransform() override {}
        int32_t MemoryUsed() const override { return 0; }
        void ClearGlyphCache() override {}
        int asked = 0;
    };
    struct TAccessor : CTypefaceAccessor
    {
        std::unique_ptr<CTypefaceResource> LoadTypefaces(const TFontSource&) override
        {
            auto resource = std::make_unique<CTypefaceResource>();
            for (int i = 0; i < 2; i++)
            {
                auto face = std::make_unique<TFace>();
                face->name = CString("Same");
                resource->AddTypeface(std::move(face));
            }
            return resource;
        }
        int32_t MemoryUsed() const override { return 0; }
    };
    auto engine = CEngine::CreateShared();
    engine->AddTypefaceAccessor(std::make_unique<TAccessor>());
    engine->LoadFontFile(CString("any"));
    const auto& faces = engine->TypefaceResources()[0]->Typefaces();
    auto& second = static_cast<TFace&>(*faces[1]);
    // Questions asked while the font was being loaded do not count, so the counter starts again
    // just before the search.
    second.asked = 0;
    TFontSpec fontSpec;
    // Both faces are named "Same", so the first can reach the perfect score only if names are
    // compared without regard to case.
    fontSpec.familyName = CString("SAME");
    EXPECT_EQ(engine->FindTypeface(fontSpec, 'A'), faces[0]);
    EXPECT_EQ(second.asked, 0);
}

TEST(Engine, FontFallsBackToAFaceOfTheScriptChosenOnce)
{
    auto engine = EngineWithFonts({KFixtures + "latin-no-h.ttf", GALDRIMON_FONT_DEJAVU_SANS});
    auto source = std::make_shared<TCountingSource>(engine);
    TFontSpec fontSpec;
    TFont font(source, fontSpec);
    const auto latin = font.Resolve();
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->index, 0);
    EXPECT_EQ(latin->ranges, 0x1u);
    EXPECT_EQ(source->searches, 1);

    // The Latin face has no Cyrillic letters, so this request causes a second search, and its
    // result is kept as the font's fallback.
    auto zhe = font.GetGlyph(TGlyphKey{0x416, latin});
    ASSERT_TRUE(zhe);
    EXPECT_EQ(zhe->typeface->index, 1);
    EXPECT_EQ(font.Fallback()->index, 1);
    EXPECT_EQ(source->searches, 2);
    auto de = font.GetGlyph(TGlyphKey{0x434, latin});
    ASSERT_TRUE(de);
    // The second Cyrillic letter is served by the fallback already kept, so the count does not
    // rise.
    EXPECT_EQ(source->searches, 2);
    // "H" is missing from the Latin face too: its fallback is a Latin face, again the first.
    auto h = font.GetGlyph(TGlyphKey{'H', latin});
    ASSERT_TRUE(h);
    EXPECT_EQ(h->typeface->index, 1);
    // A code point in no face at all gives none.
    EXPECT_FALSE(font.GetGlyph(TGlyphKey{0xE000, latin}));

    // Metrics are those of the resolved face at the font's size, applied once.
    EXPECT_EQ(font.Metrics().capHeight, -9);
    EXPECT_EQ(font.PixelSize(), 12u);
    // A font without a source and one whose engine has no faces are both usable: they report zeros
    // and do not fail.
    TFont none(nullptr, fontSpec);
    EXPECT_EQ(none.PixelSize(), 0u);
    TFont empty(CEngine::CreateShared(), fontSpec);
    EXPECT_EQ(empty.Metrics().ascender, 0);
}

TEST(Engine, GlyphCacheSlotsAndEviction)
{
    EXPECT_EQ(CEngine::GlyphCacheSlot(0, 65), 1563u);
    auto engine = EngineWithFonts({GALDRIMON_FONT_DEJAVU_SANS, GALDRIMON_FONT_DEJAVU_SANS_BOLD});
    const auto regular = engine->TypefaceResources()[0]->Typefaces()[0];
    const auto bold = engine->TypefaceResources()[1]->Typefaces()[0];
    // A code point of the regular face and one of the bold face that share a slot.
    std::map<uint32_t, uint32_t> regularSlots;
    // Maps each slot to the lowest code point of the regular face that falls into it, since
    // emplace keeps the entry already there. Face numbers 0 and 1 go into the slot function, so
    // the same code point can have different slots in the two faces.
    for (uint32_t k = 0x20; k < 0x10000; k++)
        if (regular->HasGlyph(k))
            regularSlots.emplace(CEngine::GlyphCacheSlot(0, k), k);
    uint32_t r = 0, b = 0;
    // Looks for a pair instead of fixing one, so the test does not depend on particular letters
    // sharing a slot. Zero can mean "none found yet" because the search starts at 0x20.
    for (uint32_t k = 0x20; k < 0x10000 && !b; k++)
        if (bold->HasGlyph(k))
            if (const auto it = regularSlots.find(CEngine::GlyphCacheSlot(1, k)); it != regularSlots.end())
            {
                r = it->second;
                b = k;
            }
    ASSERT_NE(b, 0u);
    auto first = engine->GetGlyph(TGlyphKey{r, regular});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->codePoint, r);
    EXPECT_EQ(first->typeface, regular);
    EXPECT_EQ(engine->GetGlyph(TGlyphKey{r, regular}), first);
    auto other = engine->GetGlyph(TGlyphKey{b, bold});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->codePoint, b);
    EXPECT_EQ(other->typeface, bold);
    auto again = engine->GetGlyph(TGlyphKey{r, regular});
    // The bold glyph has pushed the regular one out of the shared slot, so it is made anew with
    // the same contents. The test still holds the first glyph, so its address cannot have been
    // reused and comparing the pointers is sound.
    EXPECT_NE(again, first);
    EXPECT_EQ(again->codePoint, r);
    EXPECT_EQ(again->typeface, regular);
    EXPECT_EQ(again->advance, first->advance);
    // Of the four requests so far, the regular glyph missed, then hit, the bold glyph missed and
    // took the slot, and the regular one missed again: 1 hit and 3 misses.
    EXPECT_EQ(engine->GlyphCacheHits(), 1u);
    EXPECT_EQ(engine->GlyphCacheMisses(), 3u);
    // A missing glyph leaves the slot alone.
    EXPECT_FALSE(engine->GetGlyph(TGlyphKey{0xE000, regular}));
    // A key without a typeface gives no glyph, just like a missing code point.
    EXPECT_FALSE(engine->GetGlyph(TGlyphKey{65, nullptr}));
}

TEST(Engine, GlyphRingWrapsAfter1025Recordings)
{
    auto engine = CEngine::CreateShared();
    EXPECT_EQ(engine->GlyphRecord(0).color.value, 0xFF000000u);
    struct TGlyph : CGlyph
    {
        int32_t Draw(CGraphicsContext*, const TFontSpec&, double, double, TRect*) override { return 0; }
    } glyph;
    // The ring keeps the glyph's rendered bitmap, so the glyph needs one. The check at the end
    // expects the very same object in the record.
    glyph.renderedBitmap = std::make_shared<CBitmap>(KBitmapTypeMono8Bit, 2, 2);
    for (int32_t i = 0; i < 1025; i++)
        engine->RecordGlyphDrawing(glyph, TPoint(i, 0), TColor(uint32_t(i)));
    // The slots run from 0 to 1024. After 1025 recordings the index is back at 0, with the last
    // glyph in slot 1024, and the next recording overwrites the oldest one in slot 0.
    EXPECT_EQ(engine->GlyphRingIndex(), 0u);
    EXPECT_EQ(engine->GlyphRecord(1024).topLeft, TPoint(1024, 0));
    engine->RecordGlyphDrawing(glyph, TPoint(-1, -1), TColor(7));
    EXPECT_EQ(engine->GlyphRingIndex(), 1u);
    EXPECT_EQ(engine->GlyphRecord(0).topLeft, TPoint(-1, -1));
    EXPECT_EQ(engine->GlyphRecord(0).bitmap, glyph.renderedBitmap);
}

// Text drawn into a context goes into the engine's ring, glyph by glyph; measured text does
// not. The engine's contexts know it as their typeface source.
TEST(Engine, DrawnTextIsRecordedInTheGlyphRing)
{
    auto engine = EngineWithFonts({GALDRIMON_FONT_DEJAVU_SANS});
    auto resources = CEngine::DrawingResources(engine);
    EXPECT_EQ(CDrawingResources::TypefaceSource(resources).get(), engine.get());
    // Drawing resources made on their own have no typeface source, so code that takes it from a
    // context must expect null.
    EXPECT_FALSE(CDrawingResources::TypefaceSource(CDrawingResources::CreateShared()));
    TFontSpec fontSpec;
    fontSpec.textColor = TColor(0xFF123456);
    TFont font(engine, fontSpec);
    TTextParam param;
    TTextMetrics metrics;
    ASSERT_EQ(DrawText(font, nullptr, CString(u"AB"), TPoint(5, 20), param, metrics), 0);
    EXPECT_EQ(engine->GlyphRingIndex(), 0u);
    C32BitColorBitmapGraphicsContext context(resources, 40, 30);
    ASSERT_EQ(DrawText(font, &context, CString(u"AB"), TPoint(5, 20), param, metrics), 0);
    ASSERT_EQ(engine->GlyphRingIndex(), 2u);
    for (uint32_t i = 0; i < 2; i++)
    {
        const auto& record = engine->GlyphRecord(i);
        ASSERT_TRUE(record.bitmap);
        EXPECT_EQ(record.color.value, 0xFF123456u);
        // The text starts at x 5 on a baseline at y 20, so the bitmaps begin at 5 or further
        // right, and their tops lie above the baseline.
        EXPECT_GT(record.topLeft.x, 4);
        EXPECT_LT(record.topLeft.y, 20);
    }
    EXPECT_GT(engine->GlyphRecord(1).topLeft.x, engine->GlyphRecord(0).topLeft.x);
}

// A face and a glyph kept after the engine is gone still work.
TEST(Engine, TypefacesAndGlyphsOutliveTheirEngine)
{
    std::shared_ptr<CGlyph> glyph;
    {
        auto engine = EngineWithFonts({GALDRIMON_FONT_DEJAVU_SANS});
        glyph = engine->GetGlyph(TGlyphKey{'Q', engine->TypefaceResources()[0]->Typefaces()[0]});
    }
    ASSERT_TRUE(glyph);
    TFontSpec fontSpec;
    fontSpec.SetSize(40);
    TRect box;
    // Drawing without a context still renders the bitmap, and rendering needs the font data. The
    // glyph must therefore keep its face and that data alive after the engine has gone.
    EXPECT_EQ(glyph->Draw(nullptr, fontSpec, 3.3, 50, &box), 0);
    EXPECT_TRUE(glyph->renderedBitmap);
    glyph->typeface->ApplyFontSpec(fontSpec);
    EXPECT_EQ(glyph->typeface->metrics.pixelSize, 40);
}

TEST(Engine, BadFontsAndMapFilesGiveTheirCodes)
{
    auto engine = CEngine::CreateShared();
    // The font is good, but no accessor has been added yet, so the engine has nothing that knows
    // the format. The same call works once an accessor is there.
    EXPECT_EQ(ThrownCode([&] { engine->LoadFontFile(CString(GALDRIMON_FONT_DEJAVU_SANS)); }), KErrorUnknownDataFormat);
    engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    EXPECT_EQ(ThrownCode([&] { engine->LoadFontFile(CString(KFixtures + "none.ttf")); }), KErrorFontFileNotFound);
    // The file exists but is not a font, which must be told apart from the missing file above.
    EXPECT_EQ(ThrownCode([&] { engine->LoadFontFile(CString(GALDRIMON_TEST_DATA "/tiny.osm")); }),
              KErrorUnknownDataFormat);
    // None of the failed loads may leave a resource behind, since later searches would go through
    // it.
    EXPECT_TRUE(engine->TypefaceResources().empty());

    EXPECT_EQ(ThrownCode([&] { engine->OpenMapDataBase(CString(GALDRIMON_TEST_DATA "/tiny.osm")); }),
              KErrorUnknownDataFormat);
    engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
    // With an accessor present, a missing file and an existing file of another format give
    // different codes. Before one was added, the existing file was refused as an unknown format.
    EXPECT_EQ(ThrownCode([&] { engine->OpenMapDataBase(CString(GALDRIMON_TEST_DATA "/missing.qvf1")); }),
              KErrorMapFileNotFound);
    EXPECT_EQ(ThrownCode([&] { engine->OpenMapDataBase(CString(GALDRIMON_TEST_DATA "/tiny.osm")); }),
              KErrorUnknownDataFormat);

    struct TWritable : CType1MapDataAccessor
    {
        // Throws a code of its own to show that it was reached: KErrorDuplicate for kind 5 means
        // that the engine chose this accessor. Kind 4 is offered by none, so the engine itself
        // answers with KErrorUnimplemented.
        std::unique_ptr<CMapDataBase> Create(const TMapDataBaseParam&) override { throw TResult(KErrorDuplicate); }
        int32_t WritableKind() const override { return 5; }
    };
    engine->AddMapDataAccessor(std::make_unique<TWritable>());
    EXPECT_EQ(ThrownCode([&] { engine->CreateMapDataBaseOfType(4, TMapDataBaseParam()); }), KErrorUnimplemented);
    EXPECT_EQ(ThrownCode([&] { engine->CreateMapDataBaseOfType(5, TMapDataBaseParam()); }), KErrorDuplicate);
}

TEST(Engine, AddedAbbreviationsReplaceAndSurviveBuiltIns)
{
    auto engine = CEngine::CreateShared();
    const size_t builtIn = engine->Abbreviations().size();
    EXPECT_GT(builtIn, 0u);
    engine->ClearAbbreviations();
    engine->AddAbbreviation(CString("Street"), CString("St"), 2);
    // A copy, so loading the built-in rows into it further down leaves the engine's own dictionary
    // with just the three forms of "Street".
    TAbbreviationDictionary dictionary = engine->Abbreviations();
    ASSERT_EQ(dictionary.size(), 3u);
    for (const char* word : {"Street", "STREET", "street"})
    {
        SCOPED_TRACE(word);
        ASSERT_EQ(dictionary.count(CString(word)), 1u);
        EXPECT_EQ(dictionary.at(CString(word)).position, 2);
    }
    EXPECT_EQ(dictionary.at(CString("STREET")).abbreviation.ToUtf8(), "ST");
    // Required by LoadBuiltInAbbreviations but not looked at in this test.
    TCaseDictionary words;
    LoadBuiltInAbbreviations(dictionary, words);
    // The entry added by hand must still give "st" at position 2 after the built-in rows are
    // loaded on top of it.
    EXPECT_EQ(dictionary.at(CString("street")).abbreviation.ToUtf8(), "st");
    EXPECT_EQ(dictionary.at(CString("street")).position, 2);
    // Adding a word that is already there replaces it, unlike loading the built-in rows. The lower
    // case spelling given here also updates the title case entry, whose short form becomes "Str"
    // and whose position changes from 2 to 0.
    engine->AddAbbreviation(CString("street"), CString("Str"), 0);
    EXPECT_EQ(engine->Abbreviations().at(CString("Street")).abbreviation.ToUtf8(), "Str");
    EXPECT_EQ(engine->Abbreviations().at(CString("Street")).position, 0);
}

} // namespace
} // namespace Galdrimon
