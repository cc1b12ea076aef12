// Interior label lines: long horizontal stretches inside a polygon, found by scanning
// lines outward from the middle of its bounds (in a rotated copy for other directions).
#include <algorithm>
#include <cmath>

#include "geometry/Outline.h"
#include "geometry/Transform.h"

namespace Galdrimon
{

namespace
{

using TLine = TInteriorLabelLines::TLine;

// Scans horizontal lines outward from the middle of the bounds for interior stretches
// longer than minLength.
TInteriorLabelLines ScanLabelLines(const MPath& path, int32_t minLength, int32_t step, const TRect& bounds)
{
    TInteriorLabelLines result;
    // Two scan rows start together at the middle and then move apart in turn. For bounds 0 to 1000
    // without a long enough stretch the rows are 500, 244 and 756; the next lower row, -12, ends
    // the scan. The sum is formed in 64 bits so it cannot overflow.
    int64_t up = (int64_t(bounds.minY) + bounds.maxY) / 2, down = up;
    int found = 0;
    TLine fallback[3] = {};
    double bestFallback = 0;
    bool toggle = false;
    constexpr size_t KMaxCrossings = 64;
    double crossings[KMaxCrossings];
    if (bounds.minY < up)
    {
        for (;;)
        {
            if (bounds.maxY <= up || found >= 3)
                break;
            const int64_t y = toggle ? down : up;
            size_t count = 0;
            for (size_t c = 0, n = path.ContourCount(); c < n && count < KMaxCrossings; c++)
            {
                const TContour view = path.ContourAt(c);
                const size_t points = view.PointCount();
                for (size_t i = 0; i < points && count < KMaxCrossings; i++)
                {
                    // Index 0 is paired with the last point, so every contour is treated as
                    // closed.
                    const TPoint p = view.XY(i == 0 ? points - 1 : i - 1), q = view.XY(i);
                    // The half-open test skips horizontal edges, which keeps the divisor nonzero,
                    // and gives a closed contour an even number of crossings.
                    if ((p.y > y) != (q.y > y))
                        crossings[count++] = p.x + (double(y) - p.y) / (double(q.y) - p.y) * (double(q.x) - p.x);
                }
            }
            // Crossings of all contours are sorted together so that holes split a stretch: an
            // outline crossed at 0 and 100 with a hole at 40 and 60 yields the pairs 0 to 40 and
            // 60 to 100.
            std::sort(crossings, crossings + count);
            const int64_t pairs = int64_t(count / 2);
            bool productive = false;
            const int64_t middle = pairs / 2;
            // Pairs are visited from the middle one outward: m, m - 1, m + 1, m - 2, ...
            auto visit = [&](int64_t j) {
                // The range check lets the loop below run past either end. With 4 pairs the order
                // is 2, 1, 3, 0, and with none nothing is visited.
                if (found >= 3 || j < 0 || j >= pairs)
                    return;
                const double left = crossings[2 * j], right = crossings[2 * j + 1];
                double length = right - left;
                // A zero-length stretch counts as 1 so that it can still beat the initial best of
                // 0 and serve as a fallback.
                if (length == 0)
                    length = 1;
                const TLine line{TPoint(RoundToInt32(std::floor(left)), int32_t(y)),
                                 TPoint(RoundToInt32(std::ceil(right)), int32_t(y))};
                if (length > minLength)
                {
                    result.lines[size_t(found++)] = line;
                    productive = true;
                }
                else if (length > bestFallback)
                {
                    // Only a new longest stretch enters, pushing earlier records down. Lengths 10,
                    // 30, 20 leave 30 and 10; the 20 is not kept.
                    fallback[2] = fallback[1];
                    fallback[1] = fallback[0];
                    fallback[0] = line;
                    bestFallback = length;
                }
            };
            visit(middle);
            for (int64_t d = 1; d <= pairs && found < 3; d++)
            {
                visit(middle - d);
                visit(middle + d);
            }
            toggle = !toggle;
            // After a row that gave a line, the row moved next jumps by the caller's step times
            // 64, which spreads the results; otherwise it moves 256.
            const int64_t advance = productive ? int64_t(step) * 64 : 256;
            if (toggle)
                down -= advance;
            else
                up += advance;
            if (!(bounds.minY < down))
                break;
        }
    }
    // Slots without a long enough line take the fallbacks, longest first.
    for (int i = 0; found < 3; i++)
        result.lines[size_t(found++)] = fallback[i];
    return result;
}

} // namespace

TInteriorLabelLines MPath::InteriorLabelLine(int32_t minLength, int32_t step, const TPointFP& direction,
                                             const TRect* bounds, const TRect* clip) const
{
    if (ContourCount() == 0)
        return {};
    TRect box = bounds ? *bounds : Bounds();
    const bool inside = clip && clip->minX <= box.minX && clip->minY <= box.minY && box.maxX <= clip->maxX &&
                        box.maxY <= clip->maxY;
    // Only exactly (0, 1) avoids the copy; (0, 2) comes through here with a rotation of zero.
    if (direction.x != 0 || direction.y != 1)
    {
        // Clipping comes before the rotation because the clip rectangle is aligned with the axes
        // of the unrotated coordinates.
        COutline copy = clip && !inside ? ClipToRect(*clip) : OpenCopy();
        TTransform transform;
        transform.Rotate(std::atan2(-direction.x, direction.y));
        for (CContour& contour : copy.Contours())
            for (TOutlinePoint& p : contour.Points())
            {
                TPoint xy = p;
                transform.TransformPoint(xy);
                p.x = xy.x;
                p.y = xy.y;
            }
        // The copy is already clipped and has new extents, so neither bounds nor clip is passed
        // on. The direction (0, 1) ends the recursion after this one call.
        TInteriorLabelLines lines = copy.InteriorLabelLine(minLength, step, TPointFP(0, 1));
        transform.Invert();
        for (TLine& line : lines.lines)
        {
            if (line.start == line.end)
                break;
            transform.TransformPoint(line.start);
            transform.TransformPoint(line.end);
        }
        return lines;
    }
    if (clip && !inside)
    {
        // Intersecting the boxes first avoids cutting the path when it lies wholly outside the
        // clip, and limits the scan to rows within both.
        box.Intersection(*clip);
        if (box.IsEmpty())
            return {};
        const COutline clipped = ClipToRect(*clip);
        if (clipped.ContourCount() == 0)
            return {};
        return ScanLabelLines(clipped, minLength, step, box);
    }
    return ScanLabelLines(*this, minLength, step, box);
}

} // namespace Galdrimon
