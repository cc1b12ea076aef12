/*
 * Works out the colour of a pixel for gradients, ramps, bitmap patterns and hachures. Gradients
 * and hachures do the costly work beforehand by filling a table of 256 premultiplied colours, so
 * that GetColor only turns a position into an index and looks it up; a pattern reads its bitmap
 * instead. A gradient's geometry and its colours are set separately, and both must be in place
 * before pixels are asked for. CreateBlended works on a copy, which leaves the original unchanged
 * for others that share it.
 */
#include "graphics/PaintServer.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

// A double as a table index, rounded half away from zero; NaN gives 0 and values beyond
// the 32-bit range saturate.
inline int64_t IndexOf(double v)
{
    return RoundToInt32(v);
}

inline TColor Premultiplied(TColor c)
{
    c.Premultiply();
    return c;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Gradient tables

void CLinearOrRadialGradient::SetStops(const TGradientStop* stops, int32_t count)
{
    // Without stops the table keeps what it held.
    if (count <= 0 || !stops)
        return;
    TColor previous = stops[0].color;
    // p is the first entry not yet filled; each pass fills from p up to the stop's entry o.
    uint32_t p = 0;
    // Offsets are brought into 0..1 and never fall below the one before (a NaN counts as
    // that one), so that the stops stay in order whatever the document says.
    double lastOffset = 0;
    // The extra pass at i == count keeps o at 256 and the target at the last colour, which fills
    // the rest of the table with it. In the first pass both ends are the first stop's colour, so
    // entries before that stop hold it too.
    for (int32_t i = 0; i <= count; i++)
    {
        uint32_t o = 256;
        TColor target = previous;
        if (i < count)
        {
            const double offset = stops[i].offset;
            lastOffset = offset > lastOffset ? std::min(offset, 1.0) : lastOffset;
            o = uint32_t(RoundHalfAway(lastOffset * 256));
            target = stops[i].color;
        }
        // Two stops at the same offset fill nothing between them but still change the colour
        // carried on, which gives a hard edge.
        if (o > p)
        {
            const uint32_t n = o - p;
            // t runs from 0 towards 256 across the span whatever its length: 4 entries take the
            // weights 0, 64, 128 and 192. The stop's own colour therefore begins at the first
            // entry of the next span.
            const double step = 256.0 / n;
            double t = 0;
            for (uint32_t e = p; e < o; e++, t += step)
            {
                const int32_t k = int32_t(RoundHalfAway(t));
                uint32_t channels[4];
                for (int c = 0; c < 4; c++)
                {
                    const int32_t from = int32_t((previous.value >> (8 * c)) & 0xFF);
                    const int32_t to = int32_t((target.value >> (8 * c)) & 0xFF);
                    // Adding 255 before the shift rounds up: from 0 to 255 at k = 128 gives 32895
                    // >> 8 = 128, and at k = 255 exactly 255.
                    channels[c] = uint32_t((((to - from) * k + 255) >> 8) + from) & 0xFF;
                }
                TColor entry = TColor::FromRgba(channels[0], channels[1], channels[2], channels[3]);
                // Stops are mixed as straight colours and premultiplied only afterwards, because
                // the table holds premultiplied entries.
                m_colors[e] = entry.Alpha() == 0 ? TColor(0) : Premultiplied(entry);
            }
        }
        previous = target;
        p = o;
    }
}

// Bounds outside the table are cut, so -5 to 10 fills entries 0 to 9. Where ranges overlap the
// later one wins, and entries in no range keep their colour.
void CLinearOrRadialGradient::SetColorRanges(const TColorRange* ranges, int32_t count)
{
    for (int32_t i = 0; i < count && ranges; i++)
    {
        const TColor c = Premultiplied(ranges[i].color);
        for (int32_t e = std::max(ranges[i].start, 0), end = std::min(ranges[i].end, 256); e < end; e++)
            m_colors[e] = c;
    }
}

void CLinearOrRadialGradient::BlendColors(TColor color)
{
    // This changes the table in place, so CreateBlended calls it on a fresh copy.
    for (TColor& c : m_colors)
        c.Blend(color);
}

// Index 300 gives 255 under pad, 44 under repeat and 255 - 44 = 211 under reflect; -1 gives 0, 255
// and 0. An unknown spread value acts as pad.
int32_t CLinearOrRadialGradient::SpreadIndex(int64_t index) const
{
    if (index >= 0 && index <= 255)
        return int32_t(index);
    switch (spread)
    {
    case KSpreadReflect:
        return int32_t(index & 256 ? ~index & 255 : index & 255);
    case KSpreadRepeat:
        return int32_t(index & 255);
    default:
        return index < 0 ? 0 : 255;
    }
}

// ---------------------------------------------------------------------------------------
// Linear gradient

CLinearGradient::CLinearGradient(TPoint start, TPoint end) : CLinearGradient(TPointFP(start), TPointFP(end))
{
}

// c and s come out as the unit vector from start to end: dx = 3, dy = 4 gives 0.6 and 0.8, and a
// length of 1.8 + 3.2 = 5.
CLinearGradient::CLinearGradient(TPointFP start, TPointFP end) : m_start(start)
{
    const double dx = double(end.x) - start.x, dy = double(end.y) - start.y;
    const double angle = dx == 0 && dy == 0 ? 0 : std::atan2(-dy, dx);
    // Projection onto the direction: x' = x cos + y sin of the direction.
    const double c = std::cos(angle), s = -std::sin(angle);
    m_direction = TPointFP(c, s);
    const double d = dx * c + dy * s;
    // Coinciding end points give a projection of 0; a length of 1 keeps the divisions by it valid.
    m_length = d > 0 ? d : 1;
    const double scale = 255 / m_length;
    // The translation cancels the projection of the start point, so the start maps to 0 and the
    // end to 255.
    m_transform = TTransform(c * scale, 0, s * scale, 1, -(start.x * c + start.y * s) * scale, 0);
}

CLinearGradient::CLinearGradient(TPoint start, TPoint end, TColor startColor, TColor endColor) : CLinearGradient(start, end)
{
    const TGradientStop stops[2] = {{0, startColor}, {1, endColor}};
    SetStops(stops, 2);
}

void CLinearGradient::GetColor(TColor& color, int32_t x, int32_t y) const
{
    // The projection is scaled last, so that a point half-way along the vector gives
    // exactly 127.5 and rounds up.
    const double projection = (x - m_start.x) * m_direction.x + (y - m_start.y) * m_direction.y;
    // From (0, 0) to (100, 0), x = 50 gives 127.5 and so index 128; x = 120 gives 306, which pad
    // makes 255 and repeat makes 50.
    color = m_colors[SpreadIndex(IndexOf(projection * 255 / m_length))];
}

std::shared_ptr<CPaintServer> CLinearGradient::CreateBlended(TColor color) const
{
    auto copy = std::make_shared<CLinearGradient>(*this);
    copy->BlendColors(color);
    return copy;
}

// ---------------------------------------------------------------------------------------
// Radial gradient

CRadialGradient::CRadialGradient(TPoint centre, int32_t radius)
{
    SetCentreAndRadius(centre, radius);
}

CRadialGradient::CRadialGradient(TPoint centre, int32_t radius, TColor innerColor, TColor outerColor) :
    CRadialGradient(centre, radius)
{
    const TGradientStop stops[2] = {{0, innerColor}, {1, outerColor}};
    SetStops(stops, 2);
}

CRadialGradient::CRadialGradient(TPointFP centre, double radius)
{
    m_centre = centre;
    // Written so that a NaN radius fails the comparison and also becomes 1/64, which keeps the
    // divisor above 0.
    m_radius = radius >= 1.0 / 64 ? radius : 1.0 / 64;
    m_scale = 255 / m_radius;
}

void CRadialGradient::SetCentreAndRadius(TPoint centre, int32_t radius)
{
    m_centre = TPointFP(centre);
    m_radius = radius > 0 ? radius : 1;
    m_scale = 255 / m_radius;
}

void CRadialGradient::GetColor(TColor& color, int32_t x, int32_t y) const
{
    const double dx = double(x) - m_centre.x, dy = double(y) - m_centre.y;
    // With radius 10, a pixel 3 across and 4 down from the centre lies at distance 5, giving 127.5
    // and so index 128. Distances are not negative, so the spread matters only beyond the radius.
    color = m_colors[SpreadIndex(IndexOf(std::sqrt(dx * dx + dy * dy) * 255 / m_radius))];
}

std::shared_ptr<CPaintServer> CRadialGradient::CreateBlended(TColor color) const
{
    auto copy = std::make_shared<CRadialGradient>(*this);
    copy->BlendColors(color);
    return copy;
}

// ---------------------------------------------------------------------------------------
// Ramp

void CRampGradient::GetColor(TColor& color, int32_t x, int32_t) const
{
    // The mask keeps the low 8 bits, so 256 reads entry 0 and -1 entry 255; the spread setting
    // plays no part.
    color = m_colors[uint32_t(x) & 255];
}

std::shared_ptr<CPaintServer> CRampGradient::CreateBlended(TColor color) const
{
    auto copy = std::make_shared<CRampGradient>(*this);
    copy->BlendColors(color);
    return copy;
}

// ---------------------------------------------------------------------------------------
// Pattern

CPattern::CPattern(std::shared_ptr<const CBitmap> bitmap, int32_t offsetX, int32_t offsetY) :
    m_bitmap(std::move(bitmap)), m_offsetX(offsetX), m_offsetY(offsetY)
{
    static const CBitmap KEmpty;
    // m_bitmap is read here because the parameter has been moved from. The empty bitmap supplies a
    // reader when there is none, though GetColor returns before using it.
    m_reader = (m_bitmap ? *m_bitmap : KEmpty).GetPixelReader();
}

void CPattern::GetColor(TColor& color, int32_t x, int32_t y) const
{
    if (!m_bitmap)
    {
        color = TColor(0);
        return;
    }
    // The sums are unsigned so that large coordinates wrap instead of overflowing; they are not
    // reduced to the bitmap's size here.
    m_reader(color, *m_bitmap, uint32_t(x) + uint32_t(m_offsetX), uint32_t(y) + uint32_t(m_offsetY));
}

std::shared_ptr<CPaintServer> CPattern::CreateBlended(TColor) const
{
    return std::make_shared<CPattern>(*this);
}

// ---------------------------------------------------------------------------------------
// Hachure

CHachure::CHachure(TColor color, double lineWidth, double spacing, double angle)
{
    m_param.color = color;
    m_param.lineWidth = lineWidth;
    m_param.spacing = spacing;
    m_param.angle = angle;
    m_cos = std::cos(angle);
    m_sin = std::sin(angle);
    const TColor full = Premultiplied(color);
    const double s = spacing, w = lineWidth;
    // Written as a negation so that a NaN spacing is caught as well.
    if (!(s > 0))
        return; // no period: the table stays transparent
    for (int j = 0; j < 256; j++)
    {
        // Entry j stands for a pixel reaching from u to u + 1 within one spacing, where lines
        // start at multiples of s. Its colour depends on how much of that reach the lines cover.
        const double u = j * s / 256;
        TColor entry(0);
        if (w >= u + 1)
            entry = full;
        else if (u >= w && u + 1 < s)
            entry = TColor(0);
        else
        {
            double covered = 0;
            // Adds up the overlap with each line the pixel touches. With spacing 4 and width 1, j
            // = 224 gives u = 3.5: the first line adds nothing, the next starts at 4 and adds 0.5,
            // so v is 128. The limit on k bounds the work for tiny spacings.
            for (int k = 0; k * s < u + 1 && k < 256; k++)
            {
                const double lineStart = k * s, lineEnd = k * s + w;
                covered += std::max(0.0, std::min(u + 1, lineEnd) - std::max(u, lineStart));
            }
            // Lines wider than their spacing overlap and are counted twice, hence the cap at 1.
            const int32_t v = int32_t(RoundHalfAway(255 * std::min(covered, 1.0)));
            if (v >= 255)
                entry = full;
            else if (v > 0)
            {
                uint32_t value = 0;
                // Alpha is scaled along with the colour channels, so the entry stays
                // premultiplied.
                for (int shift = 0; shift < 32; shift += 8)
                    value |= ((((full.value >> shift) & 0xFF) * uint32_t(v) + 255) >> 8) << shift;
                entry = TColor(value);
            }
        }
        m_table[j] = entry;
    }
}

int32_t CHachure::Index(double x, double y) const
{
    const double v = (x * m_cos + y * m_sin) * 255 / m_param.spacing;
    // Masking the low bits carries the lines on to negative projections: -1 reads entry 255.
    return int32_t(uint32_t(int64_t(RoundToInt32(v))) & 255);
}

void CHachure::GetColor(TColor& color, int32_t x, int32_t y) const
{
    color = m_table[Index(x, y)];
}

// Fits a whole number of spacings along the longer axis of the normal, rounds the tile to whole
// pixels, then adjusts spacing and angle to that size. At angle 0 and spacing 10.3, six lines fit
// in 64, 61.8 rounds to a width of 62, and the tile's spacing becomes 62 / 6, about 10.33.
std::shared_ptr<const CBitmap> CHachure::Bitmap()
{
    if (m_tile)
        return m_tile;
    const double s = m_param.spacing;
    const double dx = std::abs(m_cos * s), dy = std::abs(m_sin * s);
    // For a positive spacing, e is no smaller than dx or dy, so at least one line fits.
    const double e = std::ceil(std::max(s, 64.0));
    double width = 0, height = 0, n = 1;
    if (dx > dy)
    {
        n = std::floor(e / dx);
        width = RoundHalfAway(n * dx);
        height = RoundHalfAway(width * dy / dx);
    }
    else if (dy > 0)
    {
        n = std::floor(e / dy);
        height = RoundHalfAway(n * dy);
        width = RoundHalfAway(height * dx / dy);
    }
    // The tile's lines keep the quadrant of the angle: the same signs as the direction.
    const double sx = m_cos < 0 ? -1 : 1, sy = m_sin < 0 ? -1 : 1;
    const double angle = width == 0 && height == 0 ? 0 : std::atan2(sy * height, sx * width);
    const double spacing = n > 0 ? std::sqrt(width * width + height * height) / n : s;
    const CHachure tileLines(m_param.color, m_param.lineWidth, spacing > 0 ? spacing : s, angle);
    // A size of 0, as the height has at angle 0, or one too large falls back to 16.
    const int32_t tileWidth = width >= 1 && width < 65536 ? int32_t(width) : 16;
    const int32_t tileHeight = height >= 1 && height < 65536 ? int32_t(height) : 16;
    auto tile = std::make_shared<CBitmap>(KBitmapTypeColor32Bit, tileWidth, tileHeight, 4 * tileWidth);
    for (int32_t row = 0; row < tileHeight; row++)
    {
        uint8_t* p = tile->Row(row);
        for (int32_t col = 0; col < tileWidth; col++, p += 4)
        {
            const TColor c = tileLines.m_table[tileLines.Index(col, row)];
            // Pixels are stored as alpha, blue, green, red, already premultiplied by the table.
            p[0] = uint8_t(c.Alpha());
            p[1] = uint8_t(c.Blue());
            p[2] = uint8_t(c.Green());
            p[3] = uint8_t(c.Red());
        }
    }
    m_tile = tile;
    return m_tile;
}

std::shared_ptr<CPaintServer> CHachure::CreateBlended(TColor color) const
{
    auto copy = std::make_shared<CHachure>(*this);
    // Bitmap builds its tile from these parameters, so the colour is blended here as well as in
    // the table.
    copy->m_param.color.Blend(color);
    for (TColor& c : copy->m_table)
        c.Blend(color);
    // The copied tile still shows the old colours; dropping it makes the next Bitmap call build a
    // new one.
    copy->m_tile.reset();
    return copy;
}

} // namespace Galdrimon
