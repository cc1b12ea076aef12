// Typefaces over FreeType: CFreeTypeAccessor loads every face of a font file or memory block
// into a CFreeTypeResource; CFreeTypeFace wraps one FreeType face with a 256-entry cache of
// unscaled outlines and the face's measured proportions; CFreeTypeOutlineGlyph keeps one
// unscaled outline and renders it at the caller's size, transform, smoothing and sub-pixel
// position, keeping the last rendering (and, for small glyphs, one per horizontal fraction).
//
// Every face and glyph holds a shared reference to the FreeType library instance, so one
// that outlives its accessor (and the engine that owned it) still works and is freed before
// the library is closed.
//
// FreeType errors become result codes: unknown file format 11, out of memory 2, any other 1.
// A missing font file is 64, an unreadable one 9, a font without faces 10.
#pragma once

#include "graphics/Typeface.h"

#include <memory>
#include <vector>
#include <string>

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct FT_GlyphRec_;

namespace Galdrimon
{

using TFreeTypeLibrary = std::shared_ptr<FT_LibraryRec_>;

// The result code of a FreeType error (0 for none).
uint32_t FreeTypeResult(int error);
// Throws the result code of a FreeType error other than 0.
void ThrowFreeTypeError(int error);

class CFreeTypeAccessor : public CTypefaceAccessor
{
public:
    // Throws the converted error when FreeType cannot start.
    CFreeTypeAccessor();
    std::unique_ptr<CTypefaceResource> LoadTypefaces(const TFontSource& source) override;
    int32_t MemoryUsed() const override { return 512; }
    const TFreeTypeLibrary& Library() const { return m_library; }

private:
    TFreeTypeLibrary m_library;
};

class CFreeTypeResource : public CTypefaceResource
{
};

class CFreeTypeFace : public CTypeface
{
public:
    // Opens face `faceIndex` of the source; faceCount receives the number of faces in it.
    CFreeTypeFace(const TFontSource& source, TFreeTypeLibrary library, int32_t& faceCount, int32_t faceIndex);
    ~CFreeTypeFace() override;

    std::unique_ptr<CGlyph> GetGlyph(uint32_t codePoint) override;
    bool HasGlyph(uint32_t codePoint) override;
    void SetSizeAndTransform() override;
    int32_t MemoryUsed() const override { return 4464; }
    void ClearGlyphCache() override;
    void* NativeFace() const override { return m_face; }

    double CapHeightRatio() const { return m_capHeightRatio; }
    double DescentRatio() const { return m_descentRatio; }
    double XHeightRatio() const { return m_xHeightRatio; }
    // What the face was loaded from: a small file is held in memory with an empty name.
    const TFontSource& Source() const { return m_source; }

    static constexpr int32_t KOutlineCacheSize = 256;
    // Files up to this size are read into memory whole.
    static constexpr int64_t KInMemoryLimit = 32768;

private:
    struct TOutlineEntry
    {
        int32_t codePoint = -1;
        FT_GlyphRec_* outline = nullptr;
    };

    void Open(const std::string& fileName, int32_t& faceCount);
    void ApplyNamedStyles(const std::string& fileName);

    TFreeTypeLibrary m_library;
    FT_FaceRec_* m_face = nullptr;
    TFontSource m_source;
    double m_capHeightRatio = 0;
    double m_descentRatio = 0;
    double m_xHeightRatio = 0;
    TOutlineEntry m_outlines[KOutlineCacheSize];
};

class CFreeTypeOutlineGlyph : public CGlyph
{
public:
    CFreeTypeOutlineGlyph(FT_GlyphRec_* outline, int32_t unitsPerEm, TFreeTypeLibrary library);
    ~CFreeTypeOutlineGlyph() override;
    int32_t Draw(CGraphicsContext* context, const TFontSpec& fontSpec, double x, double y, TRect* box) override;

    // A glyph whose whole rendering would cover more pixels than this is huge: it is
    // rendered only where it can reach the context's clip, anew at each drawing, and only
    // measured (from its outline) without a context.
    static constexpr double KWholeGlyphLimit = 1024.0 * 1024.0;
    // Coordinates of a huge glyph's outline beyond this many pixels from its origin are
    // refused (17): the rasteriser works in 32-bit 1/64 pixels.
    static constexpr double KOutlineReach = double(1 << 24);

    // The rendering of the outline at a sub-pixel fraction (1/64 pixel); none for an empty
    // glyph. box receives its extent relative to the whole-pixel origin. Only the part
    // inside part (relative to the same origin) is rendered when one is given; without one a
    // huge glyph is not rendered (huge is then set and box receives its whole extent).
    std::unique_ptr<CBitmap> Render(const TFontSpec& fontSpec, int32_t fx, int32_t fy, TRect& box,
                                    const TRect* part = nullptr, bool* huge = nullptr) const;
    // How often the glyph was rendered (each new key renders once).
    int32_t RenderCount() const { return m_renderCount; }

private:
    // Draws the part of a huge glyph that can reach the context's clip, or measures it.
    int32_t DrawHuge(CGraphicsContext* context, const TFontSpec& fontSpec, int32_t wholeX, int32_t wholeY, int32_t fx,
                     int32_t fy, TRect* box);

    TFreeTypeLibrary m_library;
    FT_GlyphRec_* m_outline = nullptr;
    int32_t m_unitsPerEm = 0;
    // The key of the last rendering, which renderedBitmap and m_box hold.
    double m_keySize = 12.0;
    TTransform m_keyTransform;
    int32_t m_keySmoothing = 1;
    int32_t m_fractionX = 0;
    int32_t m_fractionY = 0;
    TRect m_box{0, 0, 0, 0};
    int32_t m_renderCount = 0;
    // The glyph is huge at the current key (see KWholeGlyphLimit).
    bool m_huge = false;
    // Renderings at every horizontal fraction of a size, transform, smoothing and vertical
    // fraction, for small glyphs: text set at unhinted advances meets every horizontal
    // fraction (and a baseline at a fraction of a pixel, such as the middle of the capitals,
    // one vertical fraction a size), and rendering again is the dearest part of drawing a
    // glyph.
    struct TPhase
    {
        std::shared_ptr<CBitmap> bitmap;
        TRect box{0, 0, 0, 0};
        bool rendered = false;
    };
    // What a rendering is made for besides the horizontal fraction.
    struct TRenderKey
    {
        double size = 0;
        TTransform transform;
        int32_t smoothing = 0;
        int32_t fractionY = 0;
        bool Matches(const TFontSpec& fontSpec, int32_t fy) const
        {
            return size == fontSpec.size && smoothing == fontSpec.smoothing && fractionY == fy &&
                   transform == fontSpec.transform;
        }
    };
    struct TPhaseSet
    {
        TRenderKey key;
        // The use count when the set was last used, to replace the one unused longest.
        uint32_t lastUse = 0;
        std::unique_ptr<TPhase[]> phases;
    };
    // Sets for a few upright keys, so that labels of several sizes, and text turned along
    // paths between them, do not render the upright glyphs of each other's sizes again.
    static constexpr size_t KPhaseSets = 4;
    TPhaseSet* FindPhaseSet(const TFontSpec& fontSpec, int32_t fy);
    // The set for a new upright key, replacing the one unused longest.
    TPhaseSet& NewPhaseSet(const TFontSpec& fontSpec, int32_t fy);
    TPhaseSet m_phaseSets[KPhaseSets];
    // The last renderings of turned text (not kept in phase sets), each by its whole key,
    // replaced in turn.
    struct TTurnedRendering
    {
        TRenderKey key;
        int32_t fractionX = 0;
        TPhase phase;
    };
    static constexpr size_t KTurnedRenderings = 48;
    std::vector<TTurnedRendering> m_turned;
    size_t m_nextTurned = 0;
    uint32_t m_useCount = 0;
};

} // namespace Galdrimon
