/*
 * Makes the lines of two layers, a graticule of meridians and parallels in degrees and a grid in
 * the map's own coordinates. Both builders work the same way: for each interval they step through
 * its multiples inside the area, skip positions that a coarser interval also has, and hand each
 * new line to AddObject. The graticule covers m_extent, cut at the antimeridian, and its lines are
 * densified; the grid covers m_bounds, needs a projection and keeps lines of two points. The
 * interval in seconds of arc or in metres becomes the line's integer attribute.
 */
#include "compiler/GraticuleLayers.h"

#include "compiler/Densify.h"
#include "compiler/LayerBuilder.h"
#include "geometry/Projection.h"
#include "mapdata/ContourMapObject.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Galdrimon
{

namespace
{

constexpr double KUnitsPerDegree = 2097152.0;

int64_t RoundToInteger(double value) { return std::llround(value); }

int32_t Saturate(double value)
{
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32_t(std::llround(value));
}

std::unique_ptr<CMapObject> NewLine(const TLayerName& layer, uint32_t attribute, TPoint a, TPoint b,
                                    const std::string& attributes)
{
    auto line = NewOnCurveMapObject(layer, KMapObjectLine, nullptr, 0, 0);
    line->SetIntegerAttribute(attribute);
    COnCurveContour& contour = line->AppendContour();
    contour.Points().push_back(a);
    contour.Points().push_back(b);
    // The length is passed because GridAttributes puts zero characters between its entries, where
    // a plain C string would end.
    line->SetStringAttributes(CString(attributes.data(), attributes.size()));
    return line;
}

// The first multiple of step not below low.
double FirstMultiple(double low, double step)
{
    // With low -5 and step 4 the floor gives -8, which is below low, so the result is -4.
    double x = std::floor(low / step) * step;
    return x < low ? x + step : x;
}

} // namespace

std::string GraticuleLabel(double degrees, bool latitude)
{
    // Working in whole thousandths of a second keeps floating-point remainders out of the label:
    // 0.1 degrees is 360000, which gives 6 minutes and no seconds.
    const int64_t t = RoundToInteger(std::fabs(degrees) * 3600000.0);
    const char letter = degrees >= 0 ? (latitude ? 'N' : 'E') : (latitude ? 'S' : 'W');
    const int d = int(t / 3600000);
    const int m = int((t % 3600000) / 60000);
    const double s = double(t % 60000) / 1000.0;
    char buffer[64];
    if (t % 60000 != 0)
        std::snprintf(buffer, sizeof buffer, "%d\u00B0 %d' %.3g\" %c", d, m, s, letter);
    else if (m != 0)
        std::snprintf(buffer, sizeof buffer, "%d\u00B0 %d' %c", d, m, letter);
    else
        std::snprintf(buffer, sizeof buffer, "%d\u00B0 %c", d, letter);
    return buffer;
}

std::string GridAttributes(int64_t metres)
{
    // For 12345 metres the text is "12345", then _grid_m=345, _grid_k0=2 and _grid_k1=1: the last
    // three digits together, then the kilometre digits from the ones upwards, each entry after a
    // zero character.
    std::string text = std::to_string(metres);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.03f", double(metres) / 1000.0);
    const std::string kilometres = buffer;
    const size_t point = kilometres.find('.');
    text += '\0';
    text += "_grid_m=";
    text += kilometres.substr(kilometres.size() >= 3 ? kilometres.size() - 3 : 0);
    for (size_t k = 0; k < point; k++)
    {
        text += '\0';
        text += "_grid_k" + std::to_string(k) + "=";
        text += kilometres[point - 1 - k];
    }
    return text;
}

bool MadeByCoarserInterval(double position, std::span<const double> intervals, size_t i, double factor)
{
    // The factor makes both numbers whole so that the remainder is exact. With intervals 1 and 0.5
    // degrees and factor 3600, position 2 is 7200, a multiple of 3600, and is left to the 1-degree
    // interval; 2.5 is 9000 and stays. Equal intervals do not rule each other out.
    const int64_t p = RoundToInteger(position * factor);
    for (double j : intervals)
    {
        if (!(j > intervals[i]))
            continue;
        const int64_t q = RoundToInteger(j * factor);
        if (q != 0 && p % q == 0)
            return true;
    }
    return false;
}

void CLayerBuilder::MakeGraticule()
{
    const std::vector<double>& intervals = m_input.graticuleIntervals;
    if (intervals.empty())
        return;
    CBuilderLayer& layer = FindOrCreateLayer("graticule");
    constexpr int64_t K180 = int64_t(180) << 21;
    constexpr int64_t K360 = int64_t(360) << 21;
    const TRect& e = m_extent;
    std::vector<TRect> parts;
    if (e.maxX <= K180)
        parts.push_back(e);
    else if (e.minX <= K180)
    {
        parts.emplace_back(e.minX, e.minY, int32_t(K180), e.maxY);
        parts.emplace_back(int32_t(-K180), e.minY, int32_t(e.maxX - K360), e.maxY);
    }
    else
        parts.emplace_back(int32_t(e.minX - K360), e.minY, int32_t(e.maxX - K360), e.maxY);
    for (const TRect& part : parts)
    {
        if (part.IsEmpty())
            continue;
        for (size_t i = 0; i < intervals.size(); i++)
        {
            const double w = intervals[i] * KUnitsPerDegree;
            // Lines less than a unit apart would fall on the same coordinates; the negated test
            // also drops zero, negative and NaN intervals.
            if (!(w >= 1))
                continue;
            const uint32_t attribute = uint32_t(RoundToInteger(intervals[i] * 3600));
            auto add = [&](TPoint a, TPoint b, double position, bool latitude) {
                std::unique_ptr<CMapObject> line =
                    NewLine(layer.Name(), attribute, a, b, GraticuleLabel(position, latitude));
                // This has to happen while the line is in degrees, since a line curved by the
                // projection needs points to bend at.
                DensifyObject(m_strings, line, KDensifyStep);
                AddObject(layer, std::move(line));
            };
            // Positions are counted in steps from the first, so that no rounding error piles up.
            const double x0 = FirstMultiple(part.minX, w);
            // The upper edge is left out. In an extent cut at 180 degrees that meridian is
            // therefore made at most once per interval, by the second part at -180.
            for (int64_t k = 0; x0 + double(k) * w < part.maxX; k++)
            {
                const double x = x0 + double(k) * w;
                if (!MadeByCoarserInterval(x / KUnitsPerDegree, intervals, i, 3600))
                    add(TPoint(Saturate(x), part.minY), TPoint(Saturate(x), part.maxY), x / KUnitsPerDegree, false);
            }
            const double y0 = FirstMultiple(part.minY, w);
            for (int64_t k = 0; y0 + double(k) * w < part.maxY; k++)
            {
                const double y = y0 + double(k) * w;
                if (!MadeByCoarserInterval(y / KUnitsPerDegree, intervals, i, 3600))
                    add(TPoint(part.minX, Saturate(y)), TPoint(part.maxX, Saturate(y)), y / KUnitsPerDegree, true);
            }
        }
    }
}

void CLayerBuilder::MakeGrid()
{
    const std::vector<double>& intervals = m_input.gridIntervals;
    // Grid lines are lines of the map's own coordinates: without a projection there are
    // none.
    if (intervals.empty() || !m_input.projection)
        return;
    CBuilderLayer& layer = FindOrCreateLayer("grid");
    // Intervals are in kilometres, so u is map units per kilometre and x / u below is a position
    // in kilometres.
    const double u = 1000 * m_input.projection->MapUnitsPerMetre();
    // m_bounds may hold its corners in either order, and the loops need a rising range.
    const int32_t xmin = std::min(m_bounds.minX, m_bounds.maxX), xmax = std::max(m_bounds.minX, m_bounds.maxX);
    const int32_t ymin = std::min(m_bounds.minY, m_bounds.maxY), ymax = std::max(m_bounds.minY, m_bounds.maxY);
    for (size_t i = 0; i < intervals.size(); i++)
    {
        const double w = intervals[i] * u;
        if (!(w >= 1))
            continue;
        const uint32_t attribute = uint32_t(RoundToInteger(intervals[i] * 1000));
        auto add = [&](TPoint a, TPoint b, double position) {
            AddObject(layer, NewLine(layer.Name(), attribute, a, b, GridAttributes(RoundToInteger(position * 1000))));
        };
        const double x0 = FirstMultiple(xmin, w);
        for (int64_t k = 0; x0 + double(k) * w < xmax; k++)
        {
            const double x = x0 + double(k) * w;
            if (!MadeByCoarserInterval(x / u, intervals, i, 1000))
                add(TPoint(Saturate(x), ymax), TPoint(Saturate(x), ymin), x / u);
        }
        const double y0 = FirstMultiple(ymin, w);
        for (int64_t k = 0; y0 + double(k) * w < ymax; k++)
        {
            const double y = y0 + double(k) * w;
            if (!MadeByCoarserInterval(y / u, intervals, i, 1000))
                add(TPoint(xmin, Saturate(y)), TPoint(xmax, Saturate(y)), y / u);
        }
    }
}

} // namespace Galdrimon
