/*
 * Serves one icon picture from two sources: a bitmap handed in is kept for good, while SVG text
 * copied from a stream is rendered on first use and again whenever the transform differs from the
 * last one. Drawing and testing both get the bitmap and its hot spot from EnsureBitmap, as a pair
 * taken under the mutex, and work on that pair after the lock is released. An empty SVG text marks
 * the first kind.
 */
#include "graphics/BitmapIcon.h"

#include "base/InputStream.h"
#include "base/Result.h"
#include "base/MemoryStream.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/SvgInterpreter.h"
#include "graphics/SvgLength.h"

#include <cmath>
#include <cstring>

namespace Galdrimon
{

CBitmapIcon::CBitmapIcon(std::shared_ptr<CDrawingResources> engine, MInputStream& stream, int64_t start,
                         int64_t end, int32_t width, int32_t height, const MString* const dimensions[4]) :
    m_engine(std::move(engine)), m_width(width), m_height(height)
{
    if (start >= end || start < 0)
        throw TResult(KErrorInvalidArgument);
    const int64_t saved = stream.Position();
    const size_t wanted = size_t(end - start);
    if (end > stream.Size())
        throw TResult(KErrorEndOfData);
    m_svgText.reserve(wanted + 6);
    try
    {
        stream.Seek(start);
        while (m_svgText.size() < wanted)
        {
            const uint8_t* data = nullptr;
            size_t length = 0;
            stream.Read(data, length);
            // An empty chunk means the stream has run dry; without this throw the loop would never
            // end.
            if (length == 0)
                throw TResult(KErrorEndOfData);
            // A chunk may run past the range: with 100 bytes wanted and 64 held, a chunk of 64
            // gives only 36.
            length = std::min(length, wanted - m_svgText.size());
            m_svgText.insert(m_svgText.end(), data, data + length);
        }
    }
    catch (...)
    {
        stream.Seek(saved);
        throw;
    }
    stream.Seek(saved);
    static const char KClose[] = "</svg>";
    // With this tag added the text is never empty, which the m_svgText.empty() tests rely on.
    m_svgText.insert(m_svgText.end(), KClose, KClose + std::strlen(KClose));
    for (int i = 0; i < 4; i++)
        if (dimensions && dimensions[i])
            m_dimensions[i] = TText(*dimensions[i]).First(8);
}

CBitmapIcon::CBitmapIcon(std::unique_ptr<CBitmap> bitmap, const TPoint& hotSpot, const TPoint& auxPoint) :
    m_hotSpot(hotSpot), m_auxPoint(auxPoint)
{
    if (!bitmap)
        throw TResult(KErrorInvalidArgument);
    m_bitmap = std::shared_ptr<CBitmap>(std::move(bitmap));
    m_width = m_bitmap->Width();
    m_height = m_bitmap->Height();
}

CBitmapIcon::TPicture CBitmapIcon::EnsureBitmap(const TTransform& transform)
{
    std::lock_guard lock(m_mutex);
    if (m_svgText.empty())
    {
        if (!m_bitmap)
            throw TResult(KErrorGeneral);
        return TPicture{m_bitmap, m_hotSpot};
    }
    // Tested before the cached bitmap, so a failure under one transform ends the icon for all
    // transforms, even if an earlier bitmap is still held.
    if (m_failure != 0)
        throw TResult(m_failure);
    if (!m_bitmap || !(transform == m_transform))
    {
        // Results go into locals first, so a throw halfway leaves the old bitmap, transform and
        // points matching each other.
        std::unique_ptr<CBitmap> made;
        int32_t values[4] = {};
        const uint32_t code = CatchResult([&] {
            // Scratch resources of the bitmap's own, with the engine's typefaces.
            auto resources = CDrawingResources::CreateShared();
            resources->SetTypefaceSource(m_engine ? m_engine->TypefaceSource() : nullptr);
            CSvgXmlHandler handler(resources, m_width, m_height);
            TMemoryInputStream stream(m_svgText.data(), int64_t(m_svgText.size()));
            made = CreateBitmapFromSvg(handler, stream, EffectiveTransform(&transform), nullptr);
            if (!made)
                throw TResult(KErrorCorrupt);
            // The hot spot and the auxiliary point: lengths or percentages of the bitmap's size.
            Svg::TLengthParser parser = Svg::TLengthParser::SvgDefault();
            parser.percentagesAllowed = true;
            for (int i = 0; i < 4; i++)
            {
                // Entries 0 and 2 are x values measured against the width, 1 and 3 against the
                // height: 50% on a bitmap 32 wide and 20 high is 16 for x and 10 for y.
                parser.percentageReference = i % 2 == 0 ? made->Width() : made->Height();
                values[i] = RoundToInt32(Svg::ParseClampedDimension(parser, m_dimensions[i]));
            }
        });
        if (code != 0)
        {
            m_failure = code;
            throw TResult(code);
        }
        m_bitmap = std::shared_ptr<CBitmap>(std::move(made));
        m_transform = transform;
        m_hotSpot = TPoint(values[0], values[1]);
        m_auxPoint = TPoint(values[2], values[3]);
    }
    return TPicture{m_bitmap, m_hotSpot};
}

bool CBitmapIcon::Usable()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_failure != 0)
            return false;
        if (m_svgText.empty() || m_bitmap)
            return true;
    }
    // The lock must be released here, since EnsureBitmap takes the same non-recursive mutex; it
    // checks the state again, in case another thread has made the bitmap in between.
    return CatchResult([&] { EnsureBitmap(TTransform()); }) == 0;
}

std::shared_ptr<CBitmap> CBitmapIcon::Bitmap()
{
    return EnsureBitmap(TTransform()).bitmap;
}

TRect CBitmapIcon::Bounds() const
{
    std::lock_guard lock(m_mutex);
    // Until the SVG text has been rendered this uses the size passed to the constructor and the
    // initial hot spot, so the bounds can change after the first drawing.
    const int32_t width = m_bitmap ? m_bitmap->Width() : m_width;
    const int32_t height = m_bitmap ? m_bitmap->Height() : m_height;
    return TRect(-m_hotSpot.x, -m_hotSpot.y, width - m_hotSpot.x, height - m_hotSpot.y);
}

TPoint CBitmapIcon::AuxPoint() const
{
    std::lock_guard lock(m_mutex);
    return m_auxPoint;
}

double CBitmapIcon::LeftEdge() const
{
    std::lock_guard lock(m_mutex);
    return m_hotSpot.x;
}

TPoint CBitmapIcon::HotSpot() const
{
    std::lock_guard lock(m_mutex);
    return m_hotSpot;
}

int32_t CBitmapIcon::Draw(CGraphicsContext& context, const TPoint& point, TColor tint)
{
    const TPicture picture = EnsureBitmap(TTransform());
    const CBitmap& bitmap = *picture.bitmap;
    const TPoint topLeft(point.x - picture.hotSpot.x, point.y - picture.hotSpot.y);
    if (tint.Alpha() == 0)
    {
        context.SetAlpha(255);
        return context.DrawBitmap(bitmap, topLeft);
    }
    context.SetColor(tint);
    return context.DrawBitmapInColor(bitmap, topLeft);
}

int32_t CBitmapIcon::Test(CLabelGraphicsContext& labelContext, const TPoint& point, bool clip)
{
    const TPicture picture = EnsureBitmap(TTransform());
    return labelContext.TestBitmap(*picture.bitmap, TPoint(point.x - picture.hotSpot.x, point.y - picture.hotSpot.y),
                                   clip);
}

int32_t CBitmapIcon::DrawTransformed(const TIconDrawParam& param, const TTransform& transform)
{
    // The translation is in 1/64 pixel, as for every icon drawn through a transform.
    const double tx = transform.tx / 64, ty = transform.ty / 64;
    // Keeps the casts to int32_t below within their range of about 2.1e9; nothing is drawn for a
    // translation beyond the limit.
    if (!std::isfinite(tx) || !std::isfinite(ty) || std::fabs(tx) > 1e9 || std::fabs(ty) > 1e9)
        return 1;
    const double x = std::floor(tx), y = std::floor(ty);
    TTransform local = transform;
    // Only the fraction of a pixel goes into the rendering, so moves by whole pixels reuse the
    // cached bitmap: tx 200 and 264 are 3.125 and 4.125 pixels, both leaving 0.125. Flooring keeps
    // the fraction from going negative: -16 gives x -1 and 0.75.
    local.tx = tx - x;
    local.ty = ty - y;
    // A given bitmap is drawn as it is; only SVG text would be drawn through the transform.
    const TPicture made = EnsureBitmap(m_svgText.empty() ? TTransform() : local);
    const CBitmap& bitmap = *made.bitmap;
    const TPoint topLeft(int32_t(x) - made.hotSpot.x, int32_t(y) - made.hotSpot.y);
    const TRect placed(topLeft.x, topLeft.y, topLeft.x + bitmap.Width(), topLeft.y + bitmap.Height());

    C32BitColorBitmapGraphicsContext* sinkContext =
        param.labelContext ? dynamic_cast<C32BitColorBitmapGraphicsContext*>(param.labelContext) : nullptr;
    MLabelSink* sink = sinkContext ? sinkContext->labelSink : nullptr;
    if (param.test)
    {
        if (param.labelContext)
            if (const int32_t collision = param.labelContext->TestBitmap(bitmap, topLeft, false))
                return collision;
    }
    else if (!param.unclipped)
    {
        const TRect& clip = param.clip;
        // Touching the clip edge still counts as inside; one pixel beyond it on any side refuses
        // the whole bitmap.
        if (!clip.IsUnbounded() &&
            (placed.minX < clip.minX || placed.minY < clip.minY || placed.maxX > clip.maxX || placed.maxY > clip.maxY))
            return 1;
    }
    if (!param.test || !sink)
    {
        if (!param.context)
            throw TResult(KErrorGeneral);
        param.context->SetAlpha(255);
        return param.context->DrawBitmap(bitmap, topLeft);
    }
    // The sink is handed a fresh copy drawn at the origin, not the bitmap shared with other
    // threads; placed tells it where the copy belongs.
    C32BitColorBitmapGraphicsContext picture(sinkContext->Engine(), bitmap.Width(), bitmap.Height());
    picture.SetAlpha(255);
    picture.DrawBitmap(bitmap, TPoint(0, 0));
    sink->HandleLabel(*picture.Bitmap(), placed, sinkContext->sinkPosition);
    return 0;
}

} // namespace Galdrimon
