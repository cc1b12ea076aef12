/*
 * Builds polygon rings from way pieces in two stages over one shared list. OsmAddContour appends
 * each piece and merges it where end points match. OrientOsmRings then closes and turns the rings;
 * contours it has closed are no longer joined.
 */
#include "import/OsmContourAssembly.h"

#include <algorithm>

namespace Galdrimon
{

bool IsOsmRing(const TPoint* points, size_t count)
{
    return count >= 4 && points[0] == points[count - 1];
}

double OsmRingSum(const TPoint* points, size_t count)
{
    double sum = 0;
    for (size_t j = 0; j < count; j++)
    {
        const TPoint& a = points[j];
        const TPoint& b = points[j + 1 < count ? j + 1 : 0];
        // The counter-clockwise unit square (0,0), (1,0), (1,1), (0,1), (0,0) gives -2; its
        // repeated last point adds 0.
        sum += double(a.y) * double(b.x) - double(a.x) * double(b.y);
    }
    return sum;
}

bool OsmAddContour(TOsmContourList& list, const TPoint* points, size_t count, bool first, bool reversed)
{
    if (count <= 1 && !first)
        return false;
    COnCurveContour& contour = list.emplace_back();
    std::vector<TPoint>& p = contour.Points();
    p.assign(points, points + count);
    if (reversed)
        std::reverse(p.begin(), p.end());
    if (count > 1)
    {
        // With A-B and C-D listed, adding B-C first makes A-B-C, which the second call joins to
        // C-D.
        const int joined = OsmJoinContour(list, list.size() - 1);
        if (joined >= 0)
            OsmJoinContour(list, size_t(joined));
    }
    return true;
}

int OsmJoinContour(TOsmContourList& list, size_t index)
{
    const std::vector<TPoint>& c = list[index].Points();
    const size_t m = c.size();
    if (m == 0)
        return -1;
    const TPoint f = c.front();
    const TPoint l = c.back();
    for (size_t i = 0; i < list.size(); i++)
    {
        // Skipping index keeps c and o different vectors, as the range inserts below require.
        if (i == index || list[i].IsClosed() || list[i].PointCount() < 2)
            continue;
        std::vector<TPoint>& o = list[i].Points();
        const TPoint d = o.front();
        const TPoint e = o.back();
        if (f == e)
            o.insert(o.end(), c.begin() + 1, c.end());
        else if (l == d)
            o.insert(o.begin(), c.begin(), c.end() - 1);
        else if (l == e)
            o.insert(o.end(), c.rbegin() + 1, c.rend());
        else if (f == d)
            o.insert(o.begin(), c.rbegin(), c.rend() - 1);
        else
            continue;
        list.erase(list.begin() + ptrdiff_t(index));
        // The erase moves later contours down one place: joining contour 0 into 2 returns 1.
        return int(i > index ? i - 1 : i);
    }
    return -1;
}

size_t OrientOsmRings(TOsmContourList& list, bool outer)
{
    size_t rings = 0;
    for (COnCurveContour& contour : list)
    {
        std::vector<TPoint>& p = contour.Points();
        if (!IsOsmRing(p.data(), p.size()))
        {
            // The emptied contour keeps its place, so the list can be longer than the returned
            // count.
            contour.Clear();
            continue;
        }
        contour.SetClosed(true);
        const double s = OsmRingSum(p.data(), p.size());
        if (outer ? s < 0 : s >= 0)
            std::reverse(p.begin(), p.end());
        rings++;
    }
    return rings;
}

} // namespace Galdrimon
