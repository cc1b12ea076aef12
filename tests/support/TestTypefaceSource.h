// A typeface source for tests of the graphics layer, which cannot use the drawing engine:
// it loads font files through FreeType, gives the first face that has a code point (the
// first face for code point 0; a face whose family is asked for first), keeps every glyph
// made, and keeps a ring of drawn glyphs of any size.
#pragma once

#include "graphics/Font.h"
#include "graphics/FreeTypeTypeface.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Galdrimon::Test
{

class CTestTypefaceSource : public MTypefaceSource
{
public:
    explicit CTestTypefaceSource(std::initializer_list<std::string> files)
    {
        int32_t counter = 0;
        for (const std::string& file : files)
        {
            auto resource = m_accessor.LoadTypefaces(TFontSource(CString(file)));
            resource->NumberTypefaces(counter);
            for (const auto& t : resource->Typefaces())
                m_faces.push_back(t);
            m_resources.push_back(std::move(resource));
        }
    }

    std::shared_ptr<CTypeface> FindTypeface(const TFontSpec& fontSpec, uint32_t codePoint) override
    {
        for (const auto& t : m_faces)
            if ((codePoint == 0 || t->HasGlyph(codePoint)) && !fontSpec.familyName.IsEmpty() &&
                t->name.ToUtf8() == fontSpec.familyName.ToUtf8())
                return t;
        for (const auto& t : m_faces)
            if (codePoint == 0 || t->HasGlyph(codePoint))
                return t;
        return m_faces.empty() ? nullptr : m_faces.front();
    }

    std::shared_ptr<CGlyph> GetGlyph(const TGlyphKey& key) override
    {
        if (!key.typeface)
            return nullptr;
        auto& slot = m_glyphs[{key.typeface->index, key.codePoint}];
        if (!slot)
        {
            slot = key.typeface->GetGlyph(key.codePoint);
            if (slot)
            {
                slot->codePoint = key.codePoint;
                slot->typeface = key.typeface;
            }
        }
        return slot;
    }

    void RecordGlyphDrawing(const CGlyph& glyph, const TPoint& topLeft, TColor color) override
    {
        m_ring.push_back(TGlyphRecord{glyph.renderedBitmap, topLeft, color});
    }
    uint32_t GlyphRingIndex() const override { return uint32_t(m_ring.size()); }
    const TGlyphRecord& GlyphRecord(uint32_t index) const override { return m_ring.at(index); }

    const std::vector<std::shared_ptr<CTypeface>>& Faces() const { return m_faces; }

private:
    CFreeTypeAccessor m_accessor;
    std::vector<std::unique_ptr<CTypefaceResource>> m_resources;
    std::vector<std::shared_ptr<CTypeface>> m_faces;
    std::map<std::pair<int32_t, uint32_t>, std::shared_ptr<CGlyph>> m_glyphs;
    std::vector<TGlyphRecord> m_ring;
};

} // namespace Galdrimon::Test
