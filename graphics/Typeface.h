// The font model of text drawing: what a caller asks for (TFontSpec), the faces the engine
// has loaded (CTypeface, grouped by file in CTypefaceResource and made by a
// CTypefaceAccessor from a TFontSource), the glyphs a face delivers (CGlyph) and the
// Unicode-range bits by which faces are chosen per script.
//
// Units: the font size and every typeface metric are pixels with y downwards (a negative
// value lies above the baseline); a glyph's advance, top and bottom are ems (fractions of
// the font size).
//
// Threads: nothing here locks; a face's size and metrics are shared mutable state, so a face
// and its glyphs are used by one thread at a time.
#pragma once

#include "base/String.h"
#include "geometry/Rect.h"
#include "geometry/Transform.h"
#include "graphics/Color.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CBitmap;
class CGraphicsContext;

// Style bits of a font asked for and of a face (what it is).
enum : uint32_t
{
    KFontStyleBold = 1,
    KFontStyleItalic = 2,
    KFontStyleSerif = 4,
    KFontStyleCursive = 8,
    KFontStyleFantasy = 0x10,
    KFontStyleMonospace = 0x20
};

// The range bit of code points that belong to no script group; no face ever has it.
constexpr uint32_t KUnicodeRangeNone = 0x80000000;
// The number of script groups, bits 0x1 to 0x10000000.
constexpr int32_t KUnicodeRangeCount = 29;

// The script-group bit of a code point, KUnicodeRangeNone for code points of no group.
uint32_t UnicodeRangeBit(uint32_t codePoint);
// The code point asked of a face to learn whether it covers group i (bit 1 << i).
uint32_t UnicodeRangeProbe(int32_t i);

namespace Sax
{
class MAttributes;
}

namespace Svg
{
struct TLengthParser;
}

struct TFontSpec
{
    // Clamps to 1 .. 10000, rounds to single precision and resets the transform.
    void SetSize(double size);

    // Font declarations (as in "font-family:serif;font-size:14;font-weight:bold"), written in
    // FontDeclarations.cpp. Names and values are compared exactly; unknown names and keyword
    // values are ignored; lengths are read with the parser. Malformed lengths and declaration
    // lists throw TResult KErrorCorrupt (10), the font description being partly changed.
    //
    // Applies one declaration. size, stretch and smoothingThreshold are running values of a
    // declaration list (0 when not given), which the list's reader applies at the end.
    void ApplyFontDeclaration(const MString& name, const MString& value, const Svg::TLengthParser& parser,
                              double& fontSize, double& stretch, double& smoothingThreshold);
    // Applies every declaration of text, then: a size above 0 is set (SetSize), a stretch
    // above 0 scales the transform horizontally, and smoothing is switched on when the size
    // given is at least the "font-smooth" threshold given (both 0 when not given).
    void SetFromStyleText(const MString& text, const Svg::TLengthParser& parser);
    // The same for the attributes of an element: every attribute is a declaration, and the
    // declarations of "style" apply where that attribute stands.
    void SetFromAttributes(const Sax::MAttributes& attributes, const Svg::TLengthParser& parser);

    uint32_t style = 0;
    uint32_t wantedRanges = 0;
    // Compared with face names ignoring letter case.
    CString familyName;
    double size = 12.0;
    // Applied to glyph outlines after scaling to the size.
    TTransform transform;
    // Bit 0: anti-aliased (8-bit coverage); clear: one bit a pixel.
    int32_t smoothing = 1;
    TColor textColor{0};
};

struct TTypefaceMetrics
{
    int32_t pixelSize = 0;
    int32_t capHeight = 0;
    int32_t descent = 0;
    int32_t xHeight = 0;
    int32_t ascender = 0;
    int32_t descender = 0;
};

// Which line of a text lies on the y given.
enum TTextBaseline : int32_t
{
    KBaselineAlphabetic = 0,
    KBaselineIdeographic = 1,
    KBaselineHanging = 2,
    KBaselineMathematical = 3,
    KBaselineCentral = 4,
    KBaselineMiddle = 5,
    KBaselineTextBeforeEdge = 6,
    KBaselineTextAfterEdge = 7,
    KBaselineCentralCaps = 8
};

// The vertical offset added to y for the baseline; 0 for unknown values.
double BaselineOffset(const TTypefaceMetrics& metrics, int32_t baseline);

class CTypeface;

// One glyph, shared between the engine's glyph cache and its users.
class CGlyph
{
public:
    virtual ~CGlyph() = default;
    // Draws the glyph with its origin on the baseline at (x, y) pixels, rendered at the
    // requested font's size, transform and smoothing; box receives the rendered pixels. With
    // no context only the box is filled.
    virtual int32_t Draw(CGraphicsContext* context, const TFontSpec& fontSpec, double x, double y, TRect* box) = 0;

    std::shared_ptr<CBitmap> renderedBitmap;
    float advance = 0;
    float top = 0;
    float bottom = 0;
    // Set by the engine when it caches the glyph.
    uint32_t codePoint = 0;
    std::shared_ptr<CTypeface> typeface;
};

// One face of one font.
class CTypeface
{
public:
    virtual ~CTypeface() = default;
    // None when the face has no glyph for the code point; throws the font engine's codes.
    virtual std::unique_ptr<CGlyph> GetGlyph(uint32_t codePoint) = 0;
    virtual bool HasGlyph(uint32_t codePoint) = 0;
    // Brings the font engine to the size held here and recomputes the metrics.
    virtual void SetSizeAndTransform() = 0;
    virtual int32_t MemoryUsed() const = 0;
    // Drops the face's own cached outlines.
    virtual void ClearGlyphCache() = 0;
    // The font engine's handle of the face, or null.
    virtual void* NativeFace() const { return nullptr; }

    // Copies the requested font's size, transform and smoothing and applies them, unless
    // they are already the face's.
    void ApplyFontSpec(const TFontSpec& fontSpec);

    TTypefaceMetrics metrics;
    uint32_t style = 0;
    uint32_t ranges = 0;
    CString name;
    double size = 12.0;
    TTransform transform;
    int32_t smoothing = 1;
    // Unique over the faces of one engine.
    int32_t index = 0;
};

// A font to load: a file by name, or bytes in memory (borrowed, or copied into a shared
// array that the faces keep alive).
struct TFontSource
{
    TFontSource() = default;
    explicit TFontSource(const MString& fileName) : name(fileName) {}
    TFontSource(const void* bytes, uint64_t size, bool copyData);

    CString name;
    const uint8_t* data = nullptr;
    std::shared_ptr<std::vector<uint8_t>> copy;
    uint64_t length = 0;
};

// The faces loaded from one font file or memory block, in the order of the file.
class CTypefaceResource
{
public:
    virtual ~CTypefaceResource() = default;
    // Probes the face's Unicode ranges and appends it.
    void AddTypeface(std::unique_ptr<CTypeface> typeface);
    // Gives the faces, in order, the indices counter, counter + 1, ...
    void NumberTypefaces(int32_t& counter);
    int64_t MemoryUsed() const;
    void ClearGlyphCache();
    const std::vector<std::shared_ptr<CTypeface>>& Typefaces() const { return m_typefaces; }

private:
    std::vector<std::shared_ptr<CTypeface>> m_typefaces;
};

// A font engine front end.
class CTypefaceAccessor
{
public:
    virtual ~CTypefaceAccessor() = default;
    // Throws 11 when the data is not in a format it reads.
    virtual std::unique_ptr<CTypefaceResource> LoadTypefaces(const TFontSource& source) = 0;
    virtual int32_t MemoryUsed() const = 0;
};

struct TGlyphKey
{
    uint32_t codePoint = 0;
    std::shared_ptr<CTypeface> typeface;
};

} // namespace Galdrimon
