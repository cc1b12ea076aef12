/*
 * Sorts code points into script groups and uses the groups to pick faces that can show a
 * character. A face is probed for each group as it joins a resource, and the answers stay in its
 * range bits. A TFont looks up its face when first needed and applies its own size to it before
 * reading metrics, because several fonts may share one face. When the requested face lacks a
 * glyph, GetGlyph turns to a fallback chosen by group and then to a search for the code point
 * itself.
 */
#include "graphics/Typeface.h"

#include "graphics/Font.h"

#include <algorithm>
#include <cstring>

namespace Galdrimon
{

namespace
{

struct TRangeRow
{
    uint32_t last;
    uint32_t bit;
};

// Consecutive ranges: each row runs from the end of the previous one to `last`, inclusive.
constexpr TRangeRow KRangeRows[] = {
    {0x036F, 0x1},       {0x03FF, 0x2},       {0x04FF, 0x4},       {0x052F, KUnicodeRangeNone},
    {0x058F, 0x8},       {0x05FF, 0x10},      {0x06FF, 0x20},      {0x08FF, KUnicodeRangeNone},
    {0x097F, 0x40},      {0x09FF, 0x80},      {0x0A7F, 0x100},     {0x0AFF, 0x200},
    {0x0B7F, 0x400},     {0x0BFF, 0x800},     {0x0C7F, 0x1000},    {0x0CFF, 0x2000},
    {0x0D7F, 0x4000},    {0x0DFF, 0x8000},    {0x0E7F, 0x10000},   {0x0EFF, 0x20000},
    {0x0FFF, 0x40000},   {0x109F, 0x80000},   {0x10FF, 0x100000},  {0x11FF, 0x200000},
    {0x139F, 0x400000},  {0x177F, KUnicodeRangeNone}, {0x17FF, 0x800000}, {0x18AF, 0x1000000},
    {0x1DFF, KUnicodeRangeNone}, {0x1EFF, 0x1}, {0x1FFF, 0x2}, {0x2E7F, KUnicodeRangeNone},
    {0x303F, 0x10000000}, {0x309F, 0x2000000}, {0x30FF, 0x4000000}, {0x312F, 0x8000000},
    {0x318F, 0x200000},  {0x319F, 0x10000000}, {0x31BF, 0x8000000}, {0x9FFF, 0x10000000},
    {0xABFF, KUnicodeRangeNone}, {0xD7AF, 0x200000}, {0xF8FF, KUnicodeRangeNone}, {0xFAFF, 0x10000000},
    {0xFB06, 0x1},       {0xFB17, 0x8},       {0xFB4F, 0x10},      {0xFDFF, 0x20},
    {0xFE2F, KUnicodeRangeNone}, {0xFE4F, 0x10000000}, {0xFE6F, KUnicodeRangeNone}, {0xFEFC, 0x20},
    {0xFEFF, KUnicodeRangeNone}, {0xFF65, 0x10000000}, {0xFF9F, 0x4000000}, {0xFFDC, 0x200000},
    {0xFFEE, 0x10000000}, {0x1FFFF, KUnicodeRangeNone}, {0x2FFFF, 0x10000000},
};

// Entry i must lie in the group whose bit is 1 << i in KRangeRows: entry 21, 0x1100, falls in the
// row ending at 0x11FF with bit 0x200000. Reordering either table alone would give faces wrong
// range bits.
constexpr uint32_t KProbes[KUnicodeRangeCount] = {
    0x0043, 0x039A, 0x041A, 0x053F, 0x05DB, 0x0643, 0x0915, 0x0995, 0x0A15, 0x0A95,
    0x0B15, 0x0B95, 0x0C15, 0x0C95, 0x0D15, 0x0D9A, 0x0E01, 0x0E81, 0x0F40, 0x1000,
    0x10D9, 0x1100, 0x12A8, 0x1780, 0x183A, 0x304B, 0x30AB, 0x310E, 0x4E01};

} // namespace

uint32_t UnicodeRangeBit(uint32_t codePoint)
{
    // Finds the first row whose end is not below the code point, which works only while the rows
    // ascend. 0x0400 passes the rows ending at 0x036F and 0x03FF and stops at 0x04FF, giving bit
    // 0x4.
    const auto row = std::lower_bound(std::begin(KRangeRows), std::end(KRangeRows), codePoint,
                                      [](const TRangeRow& r, uint32_t c) { return r.last < c; });
    return row == std::end(KRangeRows) ? KUnicodeRangeNone : row->bit;
}

uint32_t UnicodeRangeProbe(int32_t i)
{
    return i >= 0 && i < KUnicodeRangeCount ? KProbes[i] : 0;
}

void TFontSpec::SetSize(double newSize)
{
    // A size of 0.5 becomes 1. Since the transform is reset as well, a stretch must be set after
    // this call.
    size = double(float(std::clamp(newSize, 1.0, 10000.0)));
    transform = TTransform();
}

double BaselineOffset(const TTypefaceMetrics& m, int32_t baseline)
{
    switch (baseline)
    {
    case KBaselineIdeographic:
    case KBaselineTextAfterEdge:
        return -double(m.descent);
    case KBaselineHanging:
    case KBaselineTextBeforeEdge:
        return -double(m.capHeight);
    case KBaselineMathematical:
    case KBaselineCentralCaps:
        return -double(m.capHeight) / 2;
    case KBaselineCentral:
        // Puts the middle between capital tops and descent on y: a capHeight of -10 and a descent
        // of 4 give 10 - 7 = 3, moving the middle at -3 down to 0.
        return -double(m.capHeight) - (double(m.descent) - m.capHeight) / 2;
    case KBaselineMiddle:
        return -double(m.xHeight) / 2;
    default:
        return 0;
    }
}

void CTypeface::ApplyFontSpec(const TFontSpec& fontSpec)
{
    // The face keeps the settings of the last font that used it, so fonts alternating on one face
    // recompute the metrics at each switch.
    if (fontSpec.smoothing == smoothing && fontSpec.size == size && fontSpec.transform == transform)
        return;
    size = fontSpec.size;
    transform = fontSpec.transform;
    smoothing = fontSpec.smoothing;
    SetSizeAndTransform();
}

TFontSource::TFontSource(const void* bytes, uint64_t size, bool copyData) : length(size)
{
    if (copyData)
    {
        copy = std::make_shared<std::vector<uint8_t>>(size_t(size));
        if (size)
            std::memcpy(copy->data(), bytes, size_t(size));
        // The pointer leads into the shared array, so it stays valid in copies of this source
        // while any of them holds the array.
        data = copy->data();
    }
    else
        data = static_cast<const uint8_t*>(bytes);
}

void CTypefaceResource::AddTypeface(std::unique_ptr<CTypeface> typeface)
{
    typeface->ranges = 0;
    // One code point stands for its whole group, so a set bit does not promise a glyph for every
    // character of the group.
    for (int32_t i = 0; i < KUnicodeRangeCount; i++)
        if (typeface->HasGlyph(KProbes[i]))
            typeface->ranges |= uint32_t(1) << i;
    m_typefaces.push_back(std::move(typeface));
}

void CTypefaceResource::NumberTypefaces(int32_t& counter)
{
    // The counter carries on from one resource to the next, which keeps the indices distinct
    // across resources.
    for (const auto& t : m_typefaces)
        t->index = counter++;
}

int64_t CTypefaceResource::MemoryUsed() const
{
    int64_t n = 0;
    for (const auto& t : m_typefaces)
        n += t->MemoryUsed();
    return n;
}

void CTypefaceResource::ClearGlyphCache()
{
    for (const auto& t : m_typefaces)
        t->ClearGlyphCache();
}

// --- TFont ---

namespace
{
const TTypefaceMetrics KZeroMetrics{};
}

const std::shared_ptr<CTypeface>& TFont::Resolve()
{
    // A face once found is kept; a failed lookup leaves the pointer null and is repeated at the
    // next call.
    if (!m_typeface && m_engine)
        m_typeface = m_engine->FindTypeface(m_spec, 0);
    return m_typeface;
}

const TTypefaceMetrics& TFont::Metrics()
{
    if (!m_engine || !Resolve())
        return KZeroMetrics;
    // The reference returned shows the shared face's current metrics, so it changes when another
    // font applies its size to that face.
    m_typeface->ApplyFontSpec(m_spec);
    return m_typeface->metrics;
}

uint32_t TFont::PixelSize()
{
    return uint32_t(Metrics().pixelSize);
}

TFontSpec TFont::FallbackSpec(uint32_t ranges) const
{
    TFontSpec fontSpec;
    // Until Resolve has found a face, style and family stay at their defaults and only the ranges
    // guide the search.
    if (m_typeface)
    {
        fontSpec.style = m_typeface->style;
        fontSpec.familyName = m_typeface->name;
    }
    fontSpec.wantedRanges = ranges;
    return fontSpec;
}

std::shared_ptr<CGlyph> TFont::GetGlyph(const TGlyphKey& key)
{
    if (!m_engine)
        return nullptr;
    if (auto glyph = m_engine->GetGlyph(key))
        return glyph;
    const uint32_t range = UnicodeRangeBit(key.codePoint);
    // The fallback is kept while it covers the group asked for. KUnicodeRangeNone is in no face's
    // ranges, so such characters search anew each time.
    if (!m_fallback || (m_fallback->ranges & range) != range)
        m_fallback = m_engine->FindTypeface(FallbackSpec(range), 0);
    if (m_fallback)
        if (auto glyph = m_engine->GetGlyph(TGlyphKey{key.codePoint, m_fallback}))
            return glyph;
    const auto any = m_engine->FindTypeface(FallbackSpec(range), key.codePoint);
    return m_engine->GetGlyph(TGlyphKey{key.codePoint, any});
}

} // namespace Galdrimon
