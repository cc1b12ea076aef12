// CTextIcon: a short text drawn as a symbol - a letter or a glyph of a symbol font standing
// for a point object. The anchor lies at the middle of the text horizontally, on its
// baseline; the text is drawn in the font's text colour unless a tint replaces it.
#pragma once

#include "graphics/Font.h"
#include "graphics/Icon.h"

namespace Galdrimon
{

class CTextIcon : public CIcon
{
public:
    // The text and the font are copied; the text is also the initial text. The box is
    // measured with the font; a font with no face to be found leaves the box empty (the
    // icon then throws 32 when drawn). Throws the typeface layer's other codes.
    CTextIcon(const MString& text, const TFont& font);

    // Draws the text with its box moved to point, shadows off, in the tint when its alpha
    // is not 0, else in the font's colour. Throws 32 without a face.
    int32_t Draw(CGraphicsContext& context, const TPoint& point, TColor tint) override;
    // The label buffer's TestRect on the box at point, at z level 1.
    int32_t Test(CLabelGraphicsContext& labelContext, const TPoint& point, bool clip) override;
    TRect Bounds() const override { return m_box; }
    // An empty text brings back the initial text; the box is measured again.
    void SetText(const MString& text) override;
    // The translation (1/64 pixel) rounded down to whole pixels places the anchor; the
    // rotation is not applied to text. With test set the label buffer is tested first;
    // without test and without unclipped a box not inside param.clip gives 1. The
    // context is required (throws 1 without).
    int32_t DrawTransformed(const TIconDrawParam& param, const TTransform& transform) override;
    double LeftEdge() const override { return m_box.minX; }

    const CString& Text() const { return m_text; }
    TColor Color() const { return m_font.Spec().textColor; }

private:
    void Measure();
    int32_t DrawAt(CGraphicsContext& context, const TPoint& anchor, TColor color);

    CString m_text;
    CString m_initialText;
    TFont m_font;
    TRect m_box;
};

} // namespace Galdrimon
