#include "import/VoronoiAreas.h"

#include "geometry/Outline.h"
#include "import/AttribSetMapObject.h"
#include "mapdata/ContourMapObject.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

struct TSite
{
    double x;
    double y;
    const CMapObject* object;
    size_t order;
};

struct TVertex
{
    double x;
    double y;
};

// Keeps the part of a convex polygon on the side of the bisector of a and b nearer to a.
void CutByBisector(std::vector<TVertex>& polygon, const TSite& a, const TSite& b, std::vector<TVertex>& scratch)
{
    const double nx = b.x - a.x, ny = b.y - a.y;
    const double limit = (nx * (a.x + b.x) + ny * (a.y + b.y)) / 2;
    auto side = [&](const TVertex& v) { return nx * v.x + ny * v.y - limit; };
    scratch.clear();
    for (size_t i = 0; i < polygon.size(); i++)
    {
        const TVertex& p = polygon[i];
        const TVertex& q = polygon[(i + 1) % polygon.size()];
        const double sp = side(p), sq = side(q);
        if (sp <= 0)
            scratch.push_back(p);
        if ((sp < 0 && sq > 0) || (sp > 0 && sq < 0))
        {
            const double t = sp / (sp - sq);
            scratch.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
        }
    }
    polygon.swap(scratch);
}

double FarthestSquared(const std::vector<TVertex>& polygon, const TSite& site)
{
    double farthest = 0;
    for (const TVertex& v : polygon)
        farthest = std::max(farthest, (v.x - site.x) * (v.x - site.x) + (v.y - site.y) * (v.y - site.y));
    return farthest;
}

std::unique_ptr<COnCurveMapObject> NewCell(const TSite& site, const TLayerName& layer, uint64_t extraValue)
{
    std::unique_ptr<COnCurveMapObject> cell;
    CMapObject& source = const_cast<CMapObject&>(*site.object);
    TCodeList** codeList = source.CodeList();
    if (codeList && *codeList)
        cell = std::make_unique<COnCurveMapObjectWithAttribSet>(layer, KMapObjectPolygon, 0, extraValue, *codeList);
    else
    {
        cell = std::make_unique<COnCurveMapObject>(layer, KMapObjectPolygon, nullptr, 0, extraValue);
        cell->SetStringAttributes(source.StringAttributes());
    }
    cell->SetIntegerAttribute(source.IntegerAttribute());
    return cell;
}

} // namespace

void CreateVoronoiAreas(std::vector<std::unique_ptr<CMapObject>>& out, TVoronoiSource source, const TLayerName& layer,
                        const MPath* clip, uint64_t extraValue)
{
    std::vector<TSite> sites;
    {
        TVoronoiSource taken = std::move(source);
        while (const CMapObject* object = taken())
        {
            if (object->ContourCount() == 0 || object->ContourAt(0).PointCount() == 0)
                continue;
            const TPoint point = object->ContourAt(0).XY(0);
            sites.push_back({double(point.x), double(point.y), object, sites.size()});
        }
    }
    if (sites.empty())
        return;
    std::sort(sites.begin(), sites.end(), [](const TSite& a, const TSite& b) {
        return a.y != b.y ? a.y < b.y : a.x != b.x ? a.x < b.x : a.order < b.order;
    });
    sites.erase(std::unique(sites.begin(), sites.end(), [](const TSite& a, const TSite& b) { return a.x == b.x && a.y == b.y; }),
                sites.end());

    double minX = sites[0].x, maxX = minX, minY = sites[0].y, maxY = minY;
    for (const TSite& s : sites)
    {
        minX = std::min(minX, s.x);
        maxX = std::max(maxX, s.x);
        minY = std::min(minY, s.y);
        maxY = std::max(maxY, s.y);
    }
    minX = std::floor(minX) - 10;
    minY = std::floor(minY) - 10;
    maxX = std::ceil(maxX) + 10;
    maxY = std::ceil(maxY) + 10;

    // The sites by x, so that only those within reach of a cell are tried against it.
    std::vector<size_t> byX(sites.size());
    for (size_t i = 0; i < byX.size(); i++)
        byX[i] = i;
    std::sort(byX.begin(), byX.end(), [&](size_t a, size_t b) { return sites[a].x < sites[b].x; });
    std::vector<size_t> rank(sites.size());
    for (size_t i = 0; i < byX.size(); i++)
        rank[byX[i]] = i;

    std::vector<TVertex> polygon, scratch;
    std::vector<TPoint> corners;
    for (size_t i = 0; i < sites.size(); i++)
    {
        const TSite& site = sites[i];
        polygon = {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
        // A site farther away in x than twice the farthest corner cannot cut the cell.
        double reach = FarthestSquared(polygon, site);
        for (int direction = -1; direction <= 1; direction += 2)
            for (size_t k = rank[i];;)
            {
                if (direction < 0 ? k == 0 : k + 1 == byX.size())
                    break;
                k = direction < 0 ? k - 1 : k + 1;
                const TSite& other = sites[byX[k]];
                const double dx = other.x - site.x;
                if (dx * dx > 4 * reach)
                    break;
                const double dy = other.y - site.y;
                if (dx * dx + dy * dy > 4 * reach)
                    continue;
                CutByBisector(polygon, site, other, scratch);
                reach = FarthestSquared(polygon, site);
            }

        std::unique_ptr<COnCurveMapObject> cell = NewCell(site, layer, extraValue);
        corners.clear();
        for (const TVertex& v : polygon)
        {
            TPoint corner{int32_t(std::round(v.x)), int32_t(std::round(v.y))};
            if (corners.empty() || !(corners.back() == corner))
                corners.push_back(corner);
        }
        while (corners.size() > 1 && corners.front() == corners.back())
            corners.pop_back();
        if (corners.size() >= 3)
        {
            TContour outline(corners.data(), corners.size(), true);
            if (!clip)
                cell->AppendContour(outline);
            else
            {
                COnCurveMapObject whole(layer, KMapObjectPolygon);
                whole.AppendContour(outline);
                COutline clipped = whole.Intersection(*clip);
                for (size_t c = 0; c < clipped.ContourCount(); c++)
                    cell->AppendContour(clipped.ContourAt(c));
            }
        }
        out.push_back(std::move(cell));
    }
}

} // namespace Galdrimon
