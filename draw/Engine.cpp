/*
 * Implements the shared engine: it picks the accessor that opens a map or loads a font, chooses
 * typefaces, and keeps the glyph cache, glyph ring and abbreviation dictionary. Opening and font
 * loading try their accessors in the order they were added and move on when one reports an unknown
 * data format, so accessors must be added before the first map or font is asked for. A face found
 * by FindTypeface becomes part of the key given to GetGlyph, which asks that face for the glyph
 * when the cache slot holds something else.
 */
#include "draw/Engine.h"

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "base/StringMatch.h"
#include "base/XmlReader.h"
#include "draw/BuiltInAbbreviations.h"
#include "draw/ConfigHandler.h"
#include "mapdata/MapDataBase.h"

namespace Galdrimon
{

CEngine::CEngine() : m_glyphCache(KGlyphCacheSize)
{
    // The resources point back at the engine that owns them; copying is deleted, so that address
    // holds for the engine's whole life.
    m_drawing.SetTypefaceSource(this);
    LoadBuiltInAbbreviations(m_abbreviations, m_titleCaseWords);
}

CEngine::~CEngine() = default;

std::shared_ptr<CEngine> CEngine::CreateShared()
{
    return std::make_shared<CEngine>();
}

std::shared_ptr<CDrawingResources> CEngine::DrawingResources(const std::shared_ptr<CEngine>& engine)
{
    // Aliasing: the reference points at the resources and owns the engine.
    return std::shared_ptr<CDrawingResources>(engine, &engine->m_drawing);
}

// --- Map data ---

void CEngine::AddMapDataAccessor(std::unique_ptr<CMapDataAccessor> accessor)
{
    // Null is dropped here because the loops over the accessors dereference their entries
    // unchecked.
    if (accessor)
        m_mapDataAccessors.push_back(std::move(accessor));
}

std::unique_ptr<CMapDataBase> CEngine::OpenMapDataBase(const MString& name, const std::string& key)
{
    for (const auto& accessor : m_mapDataAccessors)
    {
        try
        {
            const CString copy(name);
            return key.empty() ? accessor->OpenFile(copy) : accessor->OpenEncrypted(copy, key);
        }
        catch (const TResult& r)
        {
            // Another accessor may still know the format, so the search goes on. A missing file
            // ends it at once, under the code meant for map files; other failures pass unchanged.
            if (r.Code() == KErrorUnknownDataFormat)
                continue;
            if (r.Code() == KErrorNotFound)
                throw TResult(KErrorMapFileNotFound);
            throw;
        }
    }
    throw TResult(KErrorUnknownDataFormat);
}

std::unique_ptr<CMapDataBase> CEngine::CreateMapDataBaseOfType(int32_t kind, const TMapDataBaseParam& param)
{
    for (const auto& accessor : m_mapDataAccessors)
        if (accessor->WritableKind() == kind)
            return accessor->Create(param);
    throw TResult(KErrorUnimplemented);
}

// --- Typefaces and glyphs ---

void CEngine::AddTypefaceAccessor(std::unique_ptr<CTypefaceAccessor> accessor)
{
    if (accessor)
        m_typefaceAccessors.push_back(std::move(accessor));
}

void CEngine::LoadFont(const TFontSource& source)
{
    std::unique_ptr<CTypefaceResource> resource;
    for (const auto& accessor : m_typefaceAccessors)
    {
        try
        {
            resource = accessor->LoadTypefaces(source);
            break;
        }
        catch (const TResult& r)
        {
            if (r.Code() != KErrorUnknownDataFormat)
                throw;
        }
    }
    if (!resource)
        throw TResult(KErrorUnknownDataFormat);
    resource->NumberTypefaces(m_typefaceCounter);
    m_typefaceResources.push_back(std::move(resource));
}

void CEngine::LoadFontFile(const MString& fileName)
{
    LoadFont(TFontSource(fileName));
}

void CEngine::LoadFontFromMemory(const void* data, uint64_t length, bool copyData)
{
    LoadFont(TFontSource(data, length, copyData));
}

std::shared_ptr<CTypeface> CEngine::FindTypeface(const TFontSpec& fontSpec, uint32_t codePoint)
{
    // The sum of all six scores, 32+16+8+4+2+1: a face reaching it cannot be beaten, so the search
    // stops there.
    constexpr int32_t KBestScore = 63;
    // Starting below 0 lets a face that scores 0 still be chosen; null is returned when no face is
    // loaded.
    int32_t best = -1;
    std::shared_ptr<CTypeface> choice;
    for (const auto& resource : m_typefaceResources)
    {
        for (const auto& t : resource->Typefaces())
        {
            int32_t score = 0;
            if (codePoint == 0 || t->HasGlyph(codePoint))
            {
                if ((t->ranges & fontSpec.wantedRanges) == fontSpec.wantedRanges)
                    score += 32;
                if (Compare(t->name, fontSpec.familyName, KStringMatchFoldCase) == 0)
                    score += 16;
                // Bits are set where the two styles agree, so a trait absent from both counts like
                // one present in both: a non-italic face earns the 8 for a non-italic request.
                const uint32_t same = ~(t->style ^ fontSpec.style);
                if (same & KFontStyleItalic)
                    score += 8;
                if (same & KFontStyleBold)
                    score += 4;
                if (same & KFontStyleSerif)
                    score += 2;
                if (same & KFontStyleCursive)
                    score += 1;
            }
            if (score > best)
            {
                best = score;
                choice = t;
                if (best >= KBestScore)
                    return choice;
            }
        }
    }
    return choice;
}

uint32_t CEngine::GlyphCacheSlot(int32_t typefaceIndex, uint32_t codePoint)
{
    // Index 1 with code point 0x41 gives key 0x10041, h = 0x410841, then 4264034 after the
    // addition, and slot 3612. Code points above 0xFFFF run into the index bits, so different
    // pairs can share a key.
    const uint32_t key = (uint32_t(typefaceIndex) << 16) | codePoint;
    const uint32_t lo = key & 0xFFFF;
    const uint32_t hi = key >> 16;
    uint32_t h = lo ^ (lo << 16) ^ (hi << 11);
    h += h >> 11;
    return h % KGlyphCacheSize;
}

std::shared_ptr<CGlyph> CEngine::GetGlyph(const TGlyphKey& key)
{
    if (!key.typeface)
        return nullptr;
    std::shared_ptr<CGlyph>& slot = m_glyphCache[GlyphCacheSlot(key.typeface->index, key.codePoint)];
    // Pairs can share a slot, so both fields must agree before the entry counts as a hit.
    if (slot && slot->codePoint == key.codePoint && slot->typeface == key.typeface)
    {
        m_glyphCacheHits++;
        return slot;
    }
    m_glyphCacheMisses++;
    std::shared_ptr<CGlyph> glyph = key.typeface->GetGlyph(key.codePoint);
    // A missing glyph is not cached: the slot keeps its old entry and the next request asks the
    // face again.
    if (!glyph)
        return nullptr;
    glyph->codePoint = key.codePoint;
    glyph->typeface = key.typeface;
    slot = glyph;
    return glyph;
}

void CEngine::RecordGlyphDrawing(const CGlyph& glyph, const TPoint& topLeft, TColor color)
{
    // The entry is written before the index moves on, so the index names the oldest entry once the
    // ring is full.
    TGlyphRecord& record = m_glyphRing[m_glyphRingIndex];
    record.bitmap = glyph.renderedBitmap;
    record.topLeft = topLeft;
    record.color = color;
    m_glyphRingIndex = m_glyphRingIndex == KGlyphRingSize - 1 ? 0 : m_glyphRingIndex + 1;
}

// --- Abbreviations ---

void CEngine::AddAbbreviation(const MString& longForm, const MString& shortForm, int32_t position)
{
    for (const TLetterCase letterCase : {KLetterCaseTitle, KLetterCaseUpper, KLetterCaseLower})
    {
        CString word(longForm);
        CString abbreviation(shortForm);
        SetCase(word, letterCase);
        SetCase(abbreviation, letterCase);
        m_abbreviations.insert_or_assign(std::move(word), TAbbreviation{std::move(abbreviation), position});
    }
}

// --- Configuration ---

void CEngine::LoadConfigFile(const MString& fileName)
{
    CFileInputStream stream(fileName.ToUtf8(), 65536, 32);
    LoadConfig(stream);
}

void CEngine::LoadConfig(MInputStream& stream)
{
    // Declared before the reader, which is given its address, so that it outlives the reader.
    CConfigHandler handler(*this);
    Sax::CXmlReader reader;
    reader.SetContentHandler(&handler);
    reader.Parse(stream);
}

} // namespace Galdrimon
