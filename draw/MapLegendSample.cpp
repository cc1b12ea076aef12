// Legend samples: the style the compiled style gives an object described only by its parts
// (kind, layer and attributes), and a small picture of it drawn in that style.
#include "draw/Map.h"

#include "geometry/Contour.h"
#include "geometry/Outline.h"
#include "graphics/GraphicsContext.h"
#include "graphics/Icon.h"
#include "mapdata/MapObject.h"

#include <algorithm>

namespace Galdrimon
{

namespace
{

// The stroke of a sample: round ends and joins, as the map draws its lines.
void SetSampleStroke(CGraphicsContext& context, double width, const std::shared_ptr<const CDashArray>& dashes)
{
    TStrokeParameters shape;
    shape.lineWidth = width;
    shape.cap = KStrokeCapRound;
    shape.join = KStrokeJoinRound;
    shape.miterLimit = 2.0;
    context.SetStroke(TStrokeStyle(shape, dashes));
}

// A line across the middle of the box, its border under its fill as the map draws a line;
// the ends stay a line width inside the box so that round caps are not cut.
void DrawLineSample(CGraphicsContext& context, const TLineStyle& line, const TRect& box)
{
    const double width = std::max(line.width, 1.0);
    const int32_t inset = int32_t(std::min<double>(width, double(box.Width()) / 4));
    const int32_t y = int32_t((int64_t(box.minY) + box.maxY) / 2);
    COutline path;
    CContour& contour = path.AppendContour();
    contour.AppendPoint(TOutlinePoint((box.minX + inset) * 64, y * 64 + 32));
    contour.AppendPoint(TOutlinePoint((box.maxX - inset) * 64, y * 64 + 32));
    if (line.borderWidth > 0 && line.border.IsVisible())
    {
        SetSampleStroke(context, width, line.dashArray);
        context.SetPaint(line.border);
        context.StrokePath(path, nullptr, true);
    }
    const double fillWidth = line.borderWidth > 0 ? line.width - 2 * line.borderWidth : line.width;
    if (fillWidth > 0 && line.fill.IsVisible())
    {
        SetSampleStroke(context, fillWidth, line.dashArray);
        context.SetPaint(line.fill);
        context.StrokePath(path, nullptr, true);
    }
}

// The box less a margin of an eighth of its smaller side, filled and bordered.
void DrawPolygonSample(CGraphicsContext& context, const TLayerStyle& style, const TRect& box)
{
    const int64_t margin = std::min(box.Width(), box.Height()) / 8;
    const TRect inner(int32_t(box.minX + margin), int32_t(box.minY + margin), int32_t(box.maxX - margin),
                      int32_t(box.maxY - margin));
    COutline path;
    CContour& contour = path.AppendContour();
    contour.AppendPoint(TOutlinePoint(inner.minX * 64, inner.minY * 64));
    contour.AppendPoint(TOutlinePoint(inner.maxX * 64, inner.minY * 64));
    contour.AppendPoint(TOutlinePoint(inner.maxX * 64, inner.maxY * 64));
    contour.AppendPoint(TOutlinePoint(inner.minX * 64, inner.maxY * 64));
    contour.SetClosed(true);
    if (style.polygonFill.IsVisible())
    {
        context.SetPaint(style.polygonFill);
        context.FillPath(path);
    }
    if (style.polygonBorderWidth > 0 && style.polygonBorder.IsVisible())
    {
        SetSampleStroke(context, style.polygonBorderWidth, style.polygonDashArray);
        context.SetPaint(style.polygonBorder);
        context.StrokePath(path, nullptr, true);
    }
}

} // namespace

bool CMap::DrawLegendSample(const CMapDrawParam& param, CGraphicsContext* context, int32_t type, const MString& layer,
                            uint32_t integerAttribute, const CString* stringAttributes, const TLayerStyle** style)
{
    if (style)
        *style = nullptr;
    if (param.options[KDrawOptionObjects] == 0)
        return false;
    EnsureStyle();
    const TLayerStyle* found = nullptr;
    if (!m_style->FindStyle(&param, nullptr, type, layer, integerAttribute, stringAttributes, found) || !found)
        return false;
    if (style)
        *style = found;
    if (!context)
        return true;

    TRect box = context->Bounds();
    box.Intersection(context->Clip());
    if (box.IsEmpty())
        return true;
    // The caller's paint and stroke come back however the drawing ends.
    struct TParamRestore
    {
        CGraphicsContext& context;
        TGraphicsParam param;
        ~TParamRestore() { context.SetGraphicsParam(param); }
    } restore{*context, context->Param()};
    if (type == KMapObjectLine)
        DrawLineSample(*context, found->line, box);
    else if (type == KMapObjectPolygon)
        DrawPolygonSample(*context, *found, box);
    else if (found->icon && found->icon->Usable())
        found->icon->Draw(*context,
                          TPoint(int32_t((int64_t(box.minX) + box.maxX) / 2), int32_t((int64_t(box.minY) + box.maxY) / 2)),
                          found->iconColor);
    return true;
}

} // namespace Galdrimon
