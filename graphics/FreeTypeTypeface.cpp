/*
 * Opens font faces with FreeType, measures them, and draws their glyphs as bitmaps into a graphics
 * context. A face keeps unscaled outlines in a small cache and hands each glyph object a copy of
 * its own, so size, transform and smoothing come in only when the glyph is drawn. Drawing splits
 * the position into whole pixels and 1/64 fractions, looks for a rendering kept for the same font
 * and fraction, and renders only when there is none. Glyphs too large to render whole take a
 * separate path that renders just what the clip can show. Faces and glyphs share ownership of the
 * FreeType library, which must outlive every object made from it.
 */
#include "graphics/FreeTypeTypeface.h"

#include "base/Result.h"
#include "graphics/Bitmap.h"
#include "graphics/GraphicsContext.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Galdrimon
{

// FreeType errors without a counterpart of their own become KErrorGeneral.
uint32_t FreeTypeResult(int error)
{
    switch (error)
    {
    case 0:
        return KErrorNone;
    case FT_Err_Unknown_File_Format:
        return KErrorUnknownDataFormat;
    case FT_Err_Out_Of_Memory:
        return KErrorNoMemory;
    default:
        return KErrorGeneral;
    }
}

void ThrowFreeTypeError(int error)
{
    if (error)
        throw TResult(FreeTypeResult(error));
}

namespace
{

int64_t Rounded(double v)
{
    return int64_t(std::round(v));
}

// Reads a whole small file; false when it cannot be read.
void ReadFontFile(const std::string& name, TFontSource& source)
{
    // Each failure to open, measure or read the file throws; returning with the source unchanged
    // means only that the file is too large to hold in memory.
    FILE* file = std::fopen(name.c_str(), "rb");
    if (!file)
        throw TResult(KErrorFontFileNotFound);
    // Closes the file on every way out, including the throws below.
    struct TCloser
    {
        FILE* f;
        ~TCloser() { std::fclose(f); }
    } closer{file};
    if (std::fseek(file, 0, SEEK_END) != 0)
        throw TResult(KErrorIo);
    const long size = std::ftell(file);
    if (size < 0)
        throw TResult(KErrorIo);
    // The source still has no data then, and the constructor lets FreeType open the file by its
    // name instead.
    if (size > CFreeTypeFace::KInMemoryLimit)
        return;
    if (std::fseek(file, 0, SEEK_SET) != 0)
        throw TResult(KErrorIo);
    auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(size));
    if (size && std::fread(bytes->data(), 1, size_t(size), file) != size_t(size))
        throw TResult(KErrorIo);
    source = TFontSource();
    // The copy owns the bytes that data points into. FreeType reads them in place for as long as
    // the face is open, so they must stay until FT_Done_Face.
    source.copy = bytes;
    source.data = bytes->data();
    source.length = uint64_t(size);
}

struct TNamedStyle
{
    const char* name;
    uint32_t bits;
};

constexpr TNamedStyle KComputerModernStyles[] = {
    {"cmr", 4},  {"cmsl", 4},   {"cmtt", 0x24},   {"cmsltt", 0x24}, {"cmsvtt", 0x24}, {"cmbx", 4},
    {"cmdunh", 4}, {"cmbxsl", 4}, {"cmfib", 4}, {"cmti", 4},      {"cmbxti", 4},    {"cmtex", 4}};

} // namespace

// --- Accessor ---

CFreeTypeAccessor::CFreeTypeAccessor()
{
    FT_Library library = nullptr;
    ThrowFreeTypeError(FT_Init_FreeType(&library));
    // The deleter runs when the last face or glyph sharing the library lets go of it, which may be
    // after the accessor is gone.
    m_library = TFreeTypeLibrary(library, [](FT_Library l) { FT_Done_FreeType(l); });
}

std::unique_ptr<CTypefaceResource> CFreeTypeAccessor::LoadTypefaces(const TFontSource& source)
{
    auto resource = std::make_unique<CFreeTypeResource>();
    // The count starts at 1 so that the first face is opened, and the face's constructor then sets
    // it by reference to the number of faces in the file. For a collection of three, face 0 raises
    // it to 3 and the loop goes on with 1 and 2.
    int32_t count = 1;
    for (int32_t i = 0; i < count; i++)
        resource->AddTypeface(std::make_unique<CFreeTypeFace>(source, m_library, count, i));
    if (count == 0)
        throw TResult(KErrorCorrupt);
    return resource;
}

// --- Face ---

CFreeTypeFace::CFreeTypeFace(const TFontSource& source, TFreeTypeLibrary library, int32_t& faceCount,
                             int32_t faceIndex) :
    m_library(std::move(library)), m_source(source)
{
    // Taken before the file is read, because ReadFontFile replaces the whole of m_source.
    const std::string fileName = source.name.ToUtf8();
    if (!source.data)
        ReadFontFile(fileName, m_source);
    FT_Face face = nullptr;
    if (m_source.data)
        ThrowFreeTypeError(FT_New_Memory_Face(m_library.get(), m_source.data, FT_Long(m_source.length),
                                              faceIndex, &face));
    else
        ThrowFreeTypeError(FT_New_Face(m_library.get(), fileName.c_str(), faceIndex, &face));
    m_face = face;
    // Open can throw after the FreeType face exists, so both the face and any cached outlines must
    // be released here.
    try
    {
        Open(fileName, faceCount);
    }
    catch (...)
    {
        // The destructor does not run for a face that failed to open.
        FT_Done_Face(m_face);
        for (TOutlineEntry& e : m_outlines)
            if (e.outline)
                FT_Done_Glyph(e.outline);
        throw;
    }
}

void CFreeTypeFace::Open(const std::string& fileName, int32_t& faceCount)
{
    FT_Face face = m_face;
    // Characters are looked up by Unicode code point everywhere in this class, so a font without a
    // Unicode character map is refused.
    ThrowFreeTypeError(FT_Select_Charmap(face, FT_ENCODING_UNICODE));
    faceCount = int32_t(face->num_faces);
    if (face->family_name)
        name.SetUtf8(face->family_name);
    if (face->style_flags & FT_STYLE_FLAG_BOLD)
        style |= KFontStyleBold;
    if (face->style_flags & FT_STYLE_FLAG_ITALIC)
        style |= KFontStyleItalic;
    if (FT_IS_SFNT(face))
    {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // In the PANOSE classification, family type 2 is Latin text and its serif styles 2 to 10
        // are the ones with serifs.
        if (os2 && os2->panose[0] == 2 && os2->panose[1] >= 2 && os2->panose[1] <= 10)
            style |= KFontStyleSerif;
    }
    if (!fileName.empty())
        ApplyNamedStyles(fileName);
    FT_Set_Pixel_Sizes(face, 0, 16);

    const double unitsPerEm = face->units_per_EM ? face->units_per_EM : 1;
    // Measures one letter in font units as a fraction of the em, so the result holds at every
    // size. The descent is the bottom of the glyph's box, negative below the baseline: with 2048
    // units per em, a bearing of 1082 and a height of 1507 give -425 / 2048, about -0.21. A letter
    // the face lacks leaves the ratio as it was.
    const auto measure = [&](uint32_t c, double& ratio, bool descent) {
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        if (!glyph)
            return;
        ThrowFreeTypeError(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP));
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        ratio = (descent ? double(m.horiBearingY - m.height) : double(m.horiBearingY)) / unitsPerEm;
    };
    measure('H', m_capHeightRatio, false);
    measure('x', m_xHeightRatio, false);
    measure('p', m_descentRatio, true);
    // A ratio still at 0 was not measured, and gets a usual proportion instead.
    if (m_capHeightRatio == 0)
        m_capHeightRatio = 0.75;
    if (m_xHeightRatio == 0)
        m_xHeightRatio = 0.25;
    if (m_descentRatio == 0)
        m_descentRatio = -0.25;
    // Must come after the ratios are settled, since the pixel metrics are computed from them.
    SetSizeAndTransform();
}

CFreeTypeFace::~CFreeTypeFace()
{
    // The face is closed before the members go, so its font data and the library are still there
    // while FreeType needs them.
    if (m_face)
        FT_Done_Face(m_face);
    for (TOutlineEntry& e : m_outlines)
        if (e.outline)
            FT_Done_Glyph(e.outline);
}

void CFreeTypeFace::ApplyNamedStyles(const std::string& fileName)
{
    // Only the last part of the path is compared with the table, so "fonts/cmr" is looked up as
    // "cmr".
    const size_t slash = fileName.find_last_of("/:\\");
    const std::string part = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (name.ToUtf8() != "Computer Modern")
        return;
    for (const TNamedStyle& s : KComputerModernStyles)
        if (part == s.name)
        {
            style |= s.bits;
            return;
        }
}

void CFreeTypeFace::SetSizeAndTransform()
{
    // Rounds the size to the nearest half pixel, 32 in FreeType's 1/64 units. A size of 12.3 gives
    // 787, plus 16 is 803, cut to a multiple of 32 is 800, or 12.5 pixels. Only the metrics depend
    // on this; glyph outlines are loaded unscaled and scaled by Render.
    const FT_F26Dot6 k = FT_F26Dot6((Rounded(size * 64) + 16) & ~int64_t(31));
    const FT_Error error = FT_Set_Char_Size(m_face, k, k, 0, 0);
    const FT_Size_Metrics& sm = m_face->size->metrics;
    const int32_t p = sm.y_ppem;
    metrics.pixelSize = p;
    // Metrics count y downwards from the baseline, hence the minus signs. At 20 pixels a cap
    // height ratio of 0.75 gives -15, and a descent ratio of -0.25 gives 5.
    metrics.capHeight = -int32_t(Rounded(p * m_capHeightRatio));
    metrics.descent = -int32_t(Rounded(p * m_descentRatio));
    metrics.xHeight = -int32_t(Rounded(p * m_xHeightRatio));
    metrics.ascender = -int32_t(sm.ascender / 64);
    metrics.descender = -int32_t(sm.descender / 64);
    // Thrown only now, so that the metrics are filled in even when the size is refused.
    ThrowFreeTypeError(error);
}

bool CFreeTypeFace::HasGlyph(uint32_t codePoint)
{
    return FT_Get_Char_Index(m_face, codePoint) != 0;
}

void CFreeTypeFace::ClearGlyphCache()
{
    // Glyphs already handed out hold copies and are not affected. The pointers are cleared so that
    // GetGlyph sees empty slots and the destructor frees nothing twice.
    for (TOutlineEntry& e : m_outlines)
        if (e.outline)
        {
            FT_Done_Glyph(e.outline);
            e.outline = nullptr;
        }
}

// Each code point has exactly one slot, its remainder by the cache size, so two code points with
// the same remainder push each other out. Returns null when the face lacks the character, and
// throws when FreeType cannot load it.
std::unique_ptr<CGlyph> CFreeTypeFace::GetGlyph(uint32_t codePoint)
{
    TOutlineEntry& e = m_outlines[codePoint % KOutlineCacheSize];
    if (!(e.outline && e.codePoint == int32_t(codePoint)))
    {
        const FT_UInt index = FT_Get_Char_Index(m_face, codePoint);
        if (!index)
            return nullptr;
        FT_Glyph outline = nullptr;
        FT_Error error = FT_Load_Glyph(m_face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP);
        if (!error)
            error = FT_Get_Glyph(m_face->glyph, &outline);
        // The old outline goes before the error is thrown, and a failed load leaves the slot
        // empty, so that a later call tries again instead of finding a stale outline.
        if (e.outline)
            FT_Done_Glyph(e.outline);
        e.outline = error ? nullptr : outline;
        e.codePoint = int32_t(codePoint);
        ThrowFreeTypeError(error);
    }
    // The glyph object owns its copy, so it stays valid when the slot is reused or the face is
    // closed.
    FT_Glyph copy = nullptr;
    ThrowFreeTypeError(FT_Glyph_Copy(e.outline, &copy));
    return std::make_unique<CFreeTypeOutlineGlyph>(copy, m_face->units_per_EM, m_library);
}

// --- Glyph ---

CFreeTypeOutlineGlyph::CFreeTypeOutlineGlyph(FT_GlyphRec_* outline, int32_t unitsPerEm, TFreeTypeLibrary library) :
    m_library(std::move(library)), m_outline(outline), m_unitsPerEm(unitsPerEm ? unitsPerEm : 1)
{
    // The constructor puts 1 in place of a zero em size, which keeps the divisions below defined.
    const float u = float(m_unitsPerEm);
    // FT_Get_Glyph stores the advance multiplied by 1024; dividing takes it back to font units and
    // then to fractions of an em. An advance of 1024 units in an em of 2048 comes out as 0.5.
    advance = float(double(outline->advance.x) / 1024.0) / u;
    if (outline->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        // The control box also takes in the curves' control points, so it may be somewhat larger
        // than the visible shape. Bottom is positive below the baseline.
        FT_BBox box;
        FT_Outline_Get_CBox(&reinterpret_cast<FT_OutlineGlyph>(outline)->outline, &box);
        top = float(box.yMax) / u;
        bottom = float(-box.yMin) / u;
    }
}

CFreeTypeOutlineGlyph::~CFreeTypeOutlineGlyph()
{
    if (m_outline)
        FT_Done_Glyph(m_outline);
}

std::unique_ptr<CBitmap> CFreeTypeOutlineGlyph::Render(const TFontSpec& fontSpec, int32_t fx, int32_t fy, TRect& box,
                                                       const TRect* part, bool* huge) const
{
    // Transforming and rendering change the glyph in place, so they work on a copy and m_outline
    // stays in font units for the next rendering.
    FT_Glyph glyph = nullptr;
    ThrowFreeTypeError(FT_Glyph_Copy(m_outline, &glyph));
    struct TGlyphHolder
    {
        // A reference, because FT_Glyph_To_Bitmap puts a bitmap glyph in the outline's place; the
        // holder must free whichever is there at the end.
        FT_Glyph& g;
        ~TGlyphHolder()
        {
            if (g)
                FT_Done_Glyph(g);
        }
    } holder{glyph};

    // From font units to 1/64 pixel: at size 16 with 2048 units per em the factor is 0.5, so 1434
    // units become 717, about 11.2 pixels.
    const double scale = fontSpec.size * 64 / m_unitsPerEm;
    TTransform m(scale, 0, 0, scale, 0, 0);
    m.Concat(fontSpec.transform);
    // The font engine multiplies by 16.16 factors of 32 bits: beyond them a glyph would come
    // out garbled, and it would be more than a million pixels high.
    constexpr double KFactorLimit = 32768;
    // Written as a negated "less than" so that factors that are not numbers are refused as well.
    if (!(std::fabs(m.a) < KFactorLimit && std::fabs(m.b) < KFactorLimit && std::fabs(m.c) < KFactorLimit &&
          std::fabs(m.d) < KFactorLimit))
        throw TResult(KErrorOverflow);
    FT_Matrix matrix;
    // FreeType's y axis points up and the transform's points down, so the two factors that mix x
    // and y change sign while the diagonal ones stay.
    matrix.xx = FT_Fixed(m.a * 65536);
    matrix.xy = FT_Fixed(-m.c * 65536);
    matrix.yx = FT_Fixed(-m.b * 65536);
    matrix.yy = FT_Fixed(m.d * 65536);
    FT_Vector delta;
    delta.x = FT_Pos(int64_t(m.tx * 64) + fx);
    // The fraction fy moves the glyph down, which is a subtraction on FreeType's upward axis.
    delta.y = FT_Pos(Rounded(-m.ty * 64) - fy);
    ThrowFreeTypeError(FT_Glyph_Transform(glyph, &matrix, delta.x || delta.y ? &delta : nullptr));

    const bool smooth = fontSpec.smoothing & 1;
    if (huge)
        *huge = false;
    // Only callers that pass huge get the size check; without it the glyph is rendered whole at
    // any size.
    if (huge && glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        // The pixels the whole rendering would cover (y downwards from the origin), as the
        // renderer rounds the outline's control box out to whole pixels.
        FT_Outline& outline = reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
        FT_BBox cbox;
        FT_Outline_Get_CBox(&outline, &cbox);
        const double left = std::floor(double(cbox.xMin) / 64), right = std::ceil(double(cbox.xMax) / 64);
        const double top = -std::ceil(double(cbox.yMax) / 64), bottom = -std::floor(double(cbox.yMin) / 64);
        if ((right - left) * (bottom - top) > KWholeGlyphLimit)
        {
            *huge = true;
            // Checked before the edges are narrowed to 32 bits and the outline is moved.
            if (std::max({std::fabs(left), std::fabs(right), std::fabs(top), std::fabs(bottom)}) > KOutlineReach)
                throw TResult(KErrorOverflow);
            box = TRect(int32_t(left), int32_t(top), int32_t(right), int32_t(bottom));
            // Without a part only the size is wanted: box holds the whole extent and no pixels are
            // made.
            if (!part)
                return nullptr;
            // From here on box describes the part only, which is also what the caller gets back.
            box.Intersection(*part);
            if (box.IsEmpty())
                return nullptr;
            // Only the part is rendered: the outline is moved so that the part's top-left
            // pixel is the bitmap's, and the renderer cuts what lies beyond the bitmap. Moved
            // by whole pixels, every pixel of the part is covered as in the whole rendering.
            FT_Outline_Translate(&outline, -FT_Pos(box.minX) * 64, FT_Pos(box.maxY) * 64);
            const int32_t width = box.Width(), rows = box.Height();
            auto bitmap = std::make_unique<CBitmap>(smooth ? KBitmapTypeMono8Bit : KBitmapTypeMono1Bit, width, rows);
            FT_Bitmap target;
            std::memset(&target, 0, sizeof target);
            target.width = unsigned(width);
            target.rows = unsigned(rows);
            // The pitch is the bitmap's own row size, so FreeType draws straight into its memory.
            target.pitch = bitmap->RowBytes();
            target.buffer = bitmap->Row(0);
            target.pixel_mode = smooth ? FT_PIXEL_MODE_GRAY : FT_PIXEL_MODE_MONO;
            target.num_grays = smooth ? 256 : 2;
            ThrowFreeTypeError(FT_Outline_Get_Bitmap(m_library.get(), &outline, &target));
            return bitmap;
        }
    }

    // The last argument makes FreeType destroy the outline once the bitmap glyph has replaced it.
    ThrowFreeTypeError(FT_Glyph_To_Bitmap(&glyph, smooth ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO, nullptr, 1));
    const auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
    const FT_Bitmap& b = bitmapGlyph->bitmap;
    const int32_t width = int32_t(b.width), rows = int32_t(b.rows), pitch = b.pitch;
    // FreeType gives top as the height of the first row above the baseline. With left 1, top 11
    // and 8 by 14 pixels, the box is (1, -11, 9, 3).
    box = TRect(bitmapGlyph->left, -bitmapGlyph->top, bitmapGlyph->left + width, rows - bitmapGlyph->top);
    // A blank glyph such as a space has no bitmap, but its box is set.
    if (width == 0 || rows == 0)
        return nullptr;
    const int32_t rowBytes = pitch < 0 ? -pitch : pitch;
    auto bitmap = std::make_unique<CBitmap>(smooth ? KBitmapTypeMono8Bit : KBitmapTypeMono1Bit, width, rows, rowBytes);
    // A negative pitch stores the rows bottom first.
    for (int32_t y = 0; y < rows; y++)
        std::memcpy(bitmap->Row(y), b.buffer + int64_t(pitch < 0 ? rows - 1 - y : y) * rowBytes,
                    size_t(std::min(rowBytes, bitmap->RowBytes())));
    return bitmap;
}

// The key holds all but the horizontal fraction, which picks one of the set's 64 phases. A hit
// also marks the set as just used, which NewPhaseSet relies on to choose the one to replace.
CFreeTypeOutlineGlyph::TPhaseSet* CFreeTypeOutlineGlyph::FindPhaseSet(const TFontSpec& fontSpec, int32_t fy)
{
    for (TPhaseSet& set : m_phaseSets)
        if (set.phases && set.key.Matches(fontSpec, fy))
        {
            set.lastUse = ++m_useCount;
            return &set;
        }
    return nullptr;
}

namespace
{

// Text turned along a path meets a new angle at almost every attempt; upright text (and
// text only scaled or mirrored) comes back at the same few keys, kept in phase sets.
bool Turned(const TTransform& transform)
{
    return transform.b != 0 || transform.c != 0;
}

} // namespace

CFreeTypeOutlineGlyph::TPhaseSet& CFreeTypeOutlineGlyph::NewPhaseSet(const TFontSpec& fontSpec, int32_t fy)
{
    // Takes the first empty slot, or else the set unused for longest.
    TPhaseSet* oldest = &m_phaseSets[0];
    for (TPhaseSet& set : m_phaseSets)
    {
        if (!set.phases)
        {
            oldest = &set;
            break;
        }
        if (set.lastUse < oldest->lastUse)
            oldest = &set;
    }
    oldest->key = TRenderKey{fontSpec.size, fontSpec.transform, fontSpec.smoothing, fy};
    oldest->lastUse = ++m_useCount;
    // One phase for each horizontal fraction from 0 to 63. Bitmaps of the replaced set live on
    // where they are still shared.
    oldest->phases.reset(new TPhase[64]);
    return *oldest;
}

namespace
{

int32_t Saturated(int64_t v)
{
    // Clamps instead of wrapping, so an edge near the 32-bit limit stays on its side of the
    // rectangle.
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

TRect Shifted(const TRect& r, int64_t dx, int64_t dy)
{
    return TRect(Saturated(r.minX + dx), Saturated(r.minY + dy), Saturated(r.maxX + dx), Saturated(r.maxY + dy));
}

} // namespace

int32_t CFreeTypeOutlineGlyph::DrawHuge(CGraphicsContext* context, const TFontSpec& fontSpec, int32_t wholeX,
                                        int32_t wholeY, int32_t fx, int32_t fy, TRect* box)
{
    // What can reach the clip: the clip grown by the shadow's reach and a pixel more, so that
    // a glyph that runs out of the clip still runs out of it (a label test counts that as a
    // collision). A perspective context places only a bitmap's corner, so there the cut is
    // made against its clip untransformed, which still bounds the work by the picture.
    TRect part;
    if (context)
    {
        TColor colour(0);
        double blur = 0;
        TPointFP offset;
        context->GetShadow(colour, blur, offset);
        double reach = 1;
        // An invisible shadow adds nothing. With a blur of 3 and an offset of (4, -2) the reach is
        // 1 + (6 + 4) = 11 pixels. The cap of 1e6 keeps the conversion to an integer in range.
        if (colour.Alpha() != 0)
            reach += std::ceil(std::min(2 * blur + std::max(std::fabs(offset.x), std::fabs(offset.y)), 1e6));
        const int64_t r = int64_t(reach);
        const TRect& clip = context->Clip();
        // Moved from the context's pixels to those of the glyph, whose origin is at (wholeX,
        // wholeY), since Render works relative to the origin.
        part = Shifted(TRect(Saturated(int64_t(clip.minX) - r), Saturated(int64_t(clip.minY) - r),
                             Saturated(int64_t(clip.maxX) + r), Saturated(int64_t(clip.maxY) + r)),
                       -int64_t(wholeX), -int64_t(wholeY));
    }
    TRect rendered;
    bool huge = false;
    // Without a context this only measures: Render gets no part and returns the whole box without
    // a bitmap.
    std::shared_ptr<CBitmap> bitmap = Render(fontSpec, fx, fy, rendered, context ? &part : nullptr, &huge);
    // Each drawing renders its own part: the last one is kept only as the rendering the
    // glyph ring records.
    renderedBitmap = std::move(bitmap);
    m_box = rendered;
    if (context)
        m_renderCount++;
    // With a context this is the part cut to the clip, not the whole glyph.
    if (box)
        *box = Shifted(rendered, wholeX, wholeY);
    if (context && renderedBitmap)
        return context->DrawBitmap(*renderedBitmap, TPoint(wholeX + rendered.minX, wholeY + rendered.minY));
    return 0;
}

int32_t CFreeTypeOutlineGlyph::Draw(CGraphicsContext* context, const TFontSpec& fontSpec, double x, double y, TRect* box)
{
    if (!m_outline)
    {
        if (box)
            *box = m_box;
        return 0;
    }
    // The shift rounds down and the mask keeps the fraction within 0 to 63, for negative positions
    // too: x = -0.25 gives -16, so pixel -1 and fraction 48.
    const int64_t x64 = int64_t(x * 64), y64 = int64_t(y * 64);
    const int32_t wholeX = int32_t(x64 >> 6), wholeY = int32_t(y64 >> 6);
    const int32_t fx = int32_t(x64 & 63), fy = int32_t(y64 & 63);
    // The render count guards the first call, when the key fields do not yet describe a rendering.
    const bool sameKey = m_renderCount != 0 && fontSpec.smoothing == m_keySmoothing && fontSpec.size == m_keySize &&
                         fontSpec.transform == m_keyTransform;
    // Being too large belongs to the key, so a new size, transform or smoothing must be judged
    // afresh.
    if (!sameKey)
        m_huge = false;
    if (m_huge)
        return DrawHuge(context, fontSpec, wholeX, wholeY, fx, fy, box);
    // With the same key and fractions, the bitmap and box of the last drawing are used as they
    // are.
    if (!sameKey || fx != m_fractionX || fy != m_fractionY)
    {
        // Turned text is kept by its exact key: its angles come back where the same label is
        // tried again at the same place (by the neighbouring tiles whose margins show it).
        const bool turned = Turned(fontSpec.transform);
        TTurnedRendering* kept = nullptr;
        if (turned)
            for (TTurnedRendering& entry : m_turned)
                if (entry.fractionX == fx && entry.key.Matches(fontSpec, fy))
                {
                    kept = &entry;
                    break;
                }
        TPhaseSet* set = turned ? nullptr : FindPhaseSet(fontSpec, fy);
        TPhase* phase = set ? &set->phases[fx] : nullptr;
        if (kept)
        {
            renderedBitmap = kept->phase.bitmap;
            m_box = kept->phase.box;
        }
        else if (phase && phase->rendered)
        {
            // The rendered flag, not the bitmap, tells whether a phase is filled, because a blank
            // glyph is kept with a null bitmap.
            renderedBitmap = phase->bitmap;
            m_box = phase->box;
        }
        else
        {
            TRect rendered;
            bool huge = false;
            std::shared_ptr<CBitmap> bitmap = Render(fontSpec, fx, fy, rendered, nullptr, &huge);
            m_keySize = fontSpec.size;
            m_keyTransform = fontSpec.transform;
            m_keySmoothing = fontSpec.smoothing;
            if (huge)
            {
                // Too large to render whole: from now on each drawing renders what it can show.
                m_huge = true;
                // Together with the key stored above, this lets the next drawing go straight to
                // DrawHuge.
                m_renderCount++;
                return DrawHuge(context, fontSpec, wholeX, wholeY, fx, fy, box);
            }
            renderedBitmap = std::move(bitmap);
            m_box = rendered;
            m_renderCount++;
            // Small renderings are kept per fraction; large ones only as the last.
            constexpr int64_t KPhaseLimit = 48 * 48;
            // The limit is 2304 pixels: a rendering of 40 by 50 is kept, one of 50 by 50 is not.
            if (turned && m_box.Width() * m_box.Height() <= KPhaseLimit)
            {
                const TTurnedRendering entry{TRenderKey{fontSpec.size, fontSpec.transform, fontSpec.smoothing, fy}, fx,
                                             TPhase{renderedBitmap, m_box, true}};
                // The list grows to its full size and then works as a ring. The index advances
                // while it grows too, so it is back at 0, the oldest entry, when the list is full.
                if (m_turned.size() < KTurnedRenderings)
                    m_turned.push_back(entry);
                else
                    m_turned[m_nextTurned] = entry;
                m_nextTurned = (m_nextTurned + 1) % KTurnedRenderings;
            }
            else if (!set && m_box.Width() * m_box.Height() <= KPhaseLimit)
                phase = &NewPhaseSet(fontSpec, fy).phases[fx];
            // Set when the key already had a phase set or has just been given one; null for turned
            // text.
            if (phase)
                *phase = TPhase{renderedBitmap, m_box, true};
        }
        // Needed for renderings taken from the caches as well, so that the next call compares with
        // what renderedBitmap now holds.
        m_keySize = fontSpec.size;
        m_keyTransform = fontSpec.transform;
        m_keySmoothing = fontSpec.smoothing;
        m_fractionX = fx;
        m_fractionY = fy;
    }
    // Filled in without a context too, so a caller can measure a glyph without drawing it.
    if (box)
        *box = TRect(m_box.minX + wholeX, m_box.minY + wholeY, m_box.maxX + wholeX, m_box.maxY + wholeY);
    if (context && renderedBitmap)
        return context->DrawBitmap(*renderedBitmap, TPoint(wholeX + m_box.minX, wholeY + m_box.minY));
    return 0;
}

} // namespace Galdrimon
