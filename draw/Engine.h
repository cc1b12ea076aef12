// CEngine: the long-lived object behind every map view, graphics context and font of a
// process. It is shared by reference counting between its users.
//
// It owns the drawing resources that graphics contexts borrow for one drawing call (the
// rasteriser with its 64 KB pool and the stroke envelope), the map-data accessors through
// which map files are opened, the typeface accessors and every loaded typeface, the shared
// glyph cache (7919 direct-mapped slots), a ring of the last 1025 glyph bitmaps drawn (which
// label placement replays) and the street-word dictionaries used to abbreviate and
// title-case names. Fonts (graphics/Font.h) reach the typefaces through MTypefaceSource.
//
// Threads: the engine takes no locks; all drawing through one engine must happen on one
// thread at a time.
#pragma once

#include "base/Abbreviation.h"
#include "base/CaseConversion.h"
#include "graphics/DrawingResources.h"
#include "graphics/Font.h"
#include "mapdata/MapDataAccessor.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class MInputStream;

class CEngine : public MTypefaceSource
{
public:
    static constexpr uint32_t KGlyphCacheSize = 7919;
    using MTypefaceSource::KGlyphRingSize;

    using TGlyphRecord = Galdrimon::TGlyphRecord;

    // Starts with the built-in abbreviations and title-case words.
    CEngine();
    ~CEngine() override;
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    // A new engine, shared.
    static std::shared_ptr<CEngine> CreateShared();

    // The engine's drawing resources as a shared reference that keeps the engine alive:
    // what graphics contexts are made with.
    static std::shared_ptr<CDrawingResources> DrawingResources(const std::shared_ptr<CEngine>& engine);
    CDrawingResources& Drawing() { return m_drawing; }

    // --- Map data ---

    void AddMapDataAccessor(std::unique_ptr<CMapDataAccessor> accessor);
    // Asks each accessor in turn (encrypted when a key is given). Throws 11 when none reads
    // the file, 63 when it is not found, other codes of the accessor unchanged.
    std::unique_ptr<CMapDataBase> OpenMapDataBase(const MString& name, const std::string& key = std::string());
    // Made by the first accessor creating databases of that kind; throws 7 when there is none.
    std::unique_ptr<CMapDataBase> CreateMapDataBaseOfType(int32_t kind, const TMapDataBaseParam& param);

    // --- Typefaces and glyphs ---

    void AddTypefaceAccessor(std::unique_ptr<CTypefaceAccessor> accessor);
    // Loads every face of the font through the first accessor that reads it and numbers the
    // faces. Throws 11 when none reads it, other codes of the accessor unchanged (64 for a
    // missing file).
    void LoadFont(const TFontSource& source);
    void LoadFontFile(const MString& fileName);
    void LoadFontFromMemory(const void* data, uint64_t length, bool copyData);
    // Scores each face (32 ranges, 16 name, 8 italic, 4 bold, 2 serif, 1 cursive; 0 for a
    // face lacking a code point given) and gives the best, the first loaded among equals.
    std::shared_ptr<CTypeface> FindTypeface(const TFontSpec& fontSpec, uint32_t codePoint) override;
    std::shared_ptr<CGlyph> GetGlyph(const TGlyphKey& key) override;
    // The cache slot of a code point of the typeface of that index.
    static uint32_t GlyphCacheSlot(int32_t typefaceIndex, uint32_t codePoint);
    const std::vector<std::unique_ptr<CTypefaceResource>>& TypefaceResources() const { return m_typefaceResources; }
    // How many GetGlyph calls with a typeface found their glyph in the cache, and how many
    // asked the typeface.
    uint64_t GlyphCacheHits() const { return m_glyphCacheHits; }
    uint64_t GlyphCacheMisses() const { return m_glyphCacheMisses; }

    // Notes a drawn glyph in the ring, overwriting the oldest entry.
    void RecordGlyphDrawing(const CGlyph& glyph, const TPoint& topLeft, TColor color) override;
    // The entry the next recording writes.
    uint32_t GlyphRingIndex() const override { return m_glyphRingIndex; }
    const TGlyphRecord& GlyphRecord(uint32_t index) const override { return m_glyphRing[index % KGlyphRingSize]; }

    // --- Abbreviations ---

    // Sets the title-case, upper-case and lower-case forms of the word, replacing earlier
    // entries. Position: 0 any word, 1 the first word only, 2 the last word only.
    void AddAbbreviation(const MString& longForm, const MString& shortForm, int32_t position);
    // Empties the abbreviation dictionary (not the title-case words).
    void ClearAbbreviations() { m_abbreviations.clear(); }
    const TAbbreviationDictionary& Abbreviations() const { return m_abbreviations; }
    const TCaseDictionary& TitleCaseWords() const { return m_titleCaseWords; }

    // Reads a configuration file (root "GaldrimonConfig"), or one from a stream. Throws the
    // stream's codes and the XML codes of the reader.
    void LoadConfigFile(const MString& fileName);
    void LoadConfig(MInputStream& stream);

private:
    CDrawingResources m_drawing;
    // Map-data accessors go last, typeface accessors after the faces they made.
    std::vector<std::unique_ptr<CMapDataAccessor>> m_mapDataAccessors;
    std::vector<std::unique_ptr<CTypefaceAccessor>> m_typefaceAccessors;
    std::vector<std::unique_ptr<CTypefaceResource>> m_typefaceResources;
    std::vector<std::shared_ptr<CGlyph>> m_glyphCache;
    std::array<TGlyphRecord, KGlyphRingSize> m_glyphRing;
    uint32_t m_glyphRingIndex = 0;
    TAbbreviationDictionary m_abbreviations;
    TCaseDictionary m_titleCaseWords;
    int32_t m_typefaceCounter = 0;
    uint64_t m_glyphCacheHits = 0;
    uint64_t m_glyphCacheMisses = 0;
};

} // namespace Galdrimon
