// The records through which callers hand paint and stroke settings to a graphics context:
// TPaint (a colour or a paint server), TStrokeStyle (line width, cap, join, mitre limit and
// dashes) and the shared dash list CDashArray.
#pragma once

#include "geometry/Stroker.h"
#include "graphics/Color.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CPaintServer;

// What a fill or stroke is painted with: the paint server, when there is one, supplies
// the colour of every pixel; otherwise the colour is used.
struct TPaint
{
    TColor color;
    std::shared_ptr<CPaintServer> paintServer;

    TPaint() = default;
    explicit TPaint(TColor c, std::shared_ptr<CPaintServer> server = nullptr) : color(c), paintServer(std::move(server)) {}

    bool IsVisible() const { return paintServer != nullptr || color.IsVisible(); }
};

// A shared, immutable list of dash and gap lengths in pixels, in turn, beginning with a
// dash. An empty list draws nothing.
class CDashArray
{
public:
    explicit CDashArray(std::vector<double> lengths) : m_lengths(std::move(lengths)) {}

    static std::shared_ptr<const CDashArray> CreateShared(std::vector<double> lengths)
    {
        return std::make_shared<const CDashArray>(std::move(lengths));
    }

    const std::vector<double>& Lengths() const { return m_lengths; }
    size_t Size() const { return m_lengths.size(); }
    double operator[](size_t i) const { return m_lengths[i]; }

private:
    std::vector<double> m_lengths;
};

// How lines are drawn: the stroker's line shape (width, cap, join, miter limit; cap and
// join codes KStrokeCap* and KStrokeJoin* of geometry/Stroker.h) and the dashes. Every join
// other than round is drawn as a mitre cut off at the mitre limit times half the line width
// from the joint.
struct TStrokeStyle : TStrokeParameters
{
    // None for a solid line.
    std::shared_ptr<const CDashArray> dashArray;

    TStrokeStyle() = default;
    TStrokeStyle(const TStrokeParameters& shape, std::shared_ptr<const CDashArray> dashes = nullptr) :
        TStrokeParameters(shape), dashArray(std::move(dashes))
    {
    }
};

} // namespace Galdrimon
