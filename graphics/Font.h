// TFont: the font handle of text drawing. It resolves the font asked for to a face through
// the typeface source (the engine) once, and finds a glyph the face lacks in a fallback face
// chosen for the glyph's script, kept until a code point of another script is missing.
//
// MTypefaceSource is what fonts need of the engine that owns the faces: the choice of a face
// for the font asked for, the shared glyph cache, and the ring of the last glyphs drawn, in
// which text drawing notes every glyph it draws into a context and from which label
// placement replays them. The drawing engine implements it.
#pragma once

#include "geometry/Point.h"
#include "graphics/Typeface.h"

#include <memory>

namespace Galdrimon
{

// One drawn glyph of the ring: its rendering, top-left pixel and colour.
struct TGlyphRecord
{
    std::shared_ptr<CBitmap> bitmap;
    TPoint topLeft;
    TColor color{0xFF000000};
};

class MTypefaceSource
{
public:
    // The entries of the glyph ring: one more than the longest label text (1024 units), so
    // that every glyph of a label is still in the ring when the label is replayed.
    static constexpr uint32_t KGlyphRingSize = 1025;

    virtual ~MTypefaceSource() = default;
    // The best face for the font asked for (preferring faces that have the code point when it
    // is not 0); none only when no face is loaded.
    virtual std::shared_ptr<CTypeface> FindTypeface(const TFontSpec& fontSpec, uint32_t codePoint) = 0;
    // The glyph of the key, from the cache or made by the face; none when the face lacks it.
    virtual std::shared_ptr<CGlyph> GetGlyph(const TGlyphKey& key) = 0;

    // Notes a drawn glyph (its current rendering) in the ring, overwriting the oldest entry.
    virtual void RecordGlyphDrawing(const CGlyph& glyph, const TPoint& topLeft, TColor color) = 0;
    // The entry the next recording writes.
    virtual uint32_t GlyphRingIndex() const = 0;
    // The entry at an index, taken modulo the ring's size (KGlyphRingSize).
    virtual const TGlyphRecord& GlyphRecord(uint32_t index) const = 0;
};

class TFont
{
public:
    TFont() = default;
    TFont(std::shared_ptr<MTypefaceSource> engine, const TFontSpec& fontSpec) : m_engine(std::move(engine)), m_spec(fontSpec) {}

    // The resolved face's metrics at the font's size; all zeros without a face.
    const TTypefaceMetrics& Metrics();
    uint32_t PixelSize();
    // The glyph from the key's face, else from the fallback face for its script, else from
    // any face that has it; none when no face has it.
    std::shared_ptr<CGlyph> GetGlyph(const TGlyphKey& key);

    const TFontSpec& Spec() const { return m_spec; }
    // The engine the font draws from, or none.
    const std::shared_ptr<MTypefaceSource>& Source() const { return m_engine; }
    // The resolved face (none until first needed); Resolve makes it.
    const std::shared_ptr<CTypeface>& Typeface() const { return m_typeface; }
    const std::shared_ptr<CTypeface>& Resolve();
    const std::shared_ptr<CTypeface>& Fallback() const { return m_fallback; }

private:
    TFontSpec FallbackSpec(uint32_t ranges) const;

    std::shared_ptr<MTypefaceSource> m_engine;
    TFontSpec m_spec;
    std::shared_ptr<CTypeface> m_typeface;
    std::shared_ptr<CTypeface> m_fallback;
};

} // namespace Galdrimon
