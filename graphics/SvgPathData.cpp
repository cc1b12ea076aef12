/*
 * Turns path data into contours by splitting the text into tokens and running one command at a
 * time. TPathDataReader collects the scaled points of one contour, and Flush hands them to the
 * outline when a new "M", a "Z" or the end of the text comes. The command letter stays in force,
 * so further argument groups repeat it. The current point is kept apart from the collected points,
 * as unrounded user units, so rounding does not add up over relative commands.
 */
#include "graphics/SvgPathData.h"

#include "base/Result.h"
#include "geometry/Contour.h"
#include "geometry/Outline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Galdrimon
{

namespace
{

bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsCommandLetter(char16_t c)
{
    // "e" is not a command letter, which keeps an exponent such as "1e3" inside its number token.
    return std::u16string_view(u"AaCcHhLlMmQqSsTtVvZz").find(c) != std::u16string_view::npos;
}

// Space-separated tokens; "," and every command letter are tokens of their own.
std::vector<std::u16string_view> Tokenize(std::u16string_view text)
{
    // The tokens are views into the text, so the text must outlive them. "M10,20" gives "M", "10",
    // "," and "20".
    std::vector<std::u16string_view> tokens;
    size_t start = 0;
    auto flush = [&](size_t end) {
        if (end > start)
            tokens.push_back(text.substr(start, end - start));
    };
    for (size_t i = 0; i < text.size(); i++)
    {
        const char16_t c = text[i];
        if (IsSpace(c))
        {
            flush(i);
            start = i + 1;
        }
        else if (c == u',' || IsCommandLetter(c))
        {
            flush(i);
            tokens.push_back(text.substr(i, 1));
            start = i + 1;
        }
    }
    flush(text.size());
    return tokens;
}

int32_t ToUnits(double value, double scale)
{
    const double v = std::round(value * scale);
    // The test is written as a negated "within range" so that NaN, which fails every comparison,
    // is refused too.
    if (!(v >= -2147483648.0 && v <= 2147483647.0))
        throw TResult(KErrorCorrupt);
    return int32_t(v);
}

// Reads one text once. It holds a reference to the outline and views into the text, so both must
// outlive it.
class TPathDataReader
{
public:
    TPathDataReader(COutline& outline, std::u16string_view text, double scale) :
        m_outline(outline), m_tokens(Tokenize(text)), m_scale(scale)
    {
    }

    void Read()
    {
        // A token such as "10-20" holds two numbers; its unread rest keeps the loop going even
        // after the last token was taken.
        while (!m_rest.empty() || m_next < m_tokens.size())
        {
            bool letter = false;
            if (m_rest.empty())
            {
                const std::u16string_view token = m_tokens[m_next];
                if (token == u",")
                {
                    m_next++;
                    continue;
                }
                if (token.size() == 1 && IsCommandLetter(token[0]))
                {
                    m_next++;
                    // Clearing bit 0x20 makes the letter upper case, so each command needs one
                    // case only; the relative form is kept in m_relative.
                    m_command = char16_t(token[0] & ~0x20);
                    m_relative = token[0] >= u'a';
                    letter = true;
                }
            }
            // No command is set at the start or after "Z", so a number there ends up here.
            if (m_command == 0)
                throw TResult(KErrorCorrupt);
            RunCommand(letter);
        }
        Flush();
    }

private:
    // The next number argument: one comma may stand before it; a letter or the end is 10.
    double Number()
    {
        // A number token is used up before the next is taken: "10-20" gives 10 and leaves "-20"
        // for the next call.
        if (m_rest.empty())
        {
            if (m_next < m_tokens.size() && m_tokens[m_next] == u",")
                m_next++;
            if (m_next >= m_tokens.size())
                throw TResult(KErrorCorrupt);
            // This may be a letter or a second comma; no number can be read from it, so the check
            // below throws.
            m_rest = m_tokens[m_next++];
        }
        const std::u16string rest(m_rest);
        size_t consumed = 0;
        const double value = TText(rest).ToDouble(&consumed);
        // A number too large for a double ("1e999") is no coordinate, radius or angle.
        if (consumed == 0 || !std::isfinite(value))
            throw TResult(KErrorCorrupt);
        m_rest.remove_prefix(std::min(consumed, m_rest.size()));
        return value;
    }

    TOutlinePoint Point(double x, double y, int32_t type = KOnCurvePoint) const
    {
        return TOutlinePoint(ToUnits(x, m_scale), ToUnits(y, m_scale), type);
    }

    // Appends a point, leaving it out when it repeats an on-curve last point.
    void AppendChecked(const TOutlinePoint& point)
    {
        if (!m_points.empty() && m_points.back().IsOnCurve() && TPoint(m_points.back()) == TPoint(point))
            return;
        m_points.push_back(point);
    }

    void Flush()
    {
        // A single point draws nothing, so "M10 10" followed by another "M" adds no contour.
        if (m_points.size() > 1)
        {
            CContour& contour = m_outline.AppendContour();
            for (const TOutlinePoint& p : m_points)
                contour.AppendPoint(p);
            contour.SetClosed(m_closed);
        }
        m_points.clear();
        m_closed = false;
    }

    // Needs at least one point; RunCommand sees to that before it reads any arguments.
    const TOutlinePoint& Last() const { return m_points.back(); }

    // The reflection of the point before the last through the last when that is of the
    // given kind, else the last point.
    TOutlinePoint Reflected(int32_t type) const
    {
        const size_t n = m_points.size();
        // In 64 bits and saturated: a reflection may lie beyond the 32-bit range.
        const auto reflect = [](int32_t last, int32_t before) {
            // With the last point at 100 and the one before at 70, the reflection is 130.
            return int32_t(std::clamp<int64_t>(2 * int64_t(last) - before, INT32_MIN, INT32_MAX));
        };
        if (n >= 2 && m_points[n - 2].type == type)
            return TOutlinePoint(reflect(Last().x, m_points[n - 2].x), reflect(Last().y, m_points[n - 2].y), type);
        return TOutlinePoint(Last().x, Last().y, type);
    }

    void RunCommand(bool letter)
    {
        if (m_command == u'Z')
        {
            if (m_points.size() < 2)
                m_points.clear();
            else
            {
                const TOutlinePoint first = m_points.front();
                // The closing point is added only when the contour does not already end on its
                // first point.
                if (!(Last().IsOnCurve() && TPoint(Last()) == TPoint(first)))
                    m_points.push_back(first);
                m_closed = true;
            }
            m_cx = m_firstX;
            m_cy = m_firstY;
            // After "Z" a new letter is required. m_closed must be set before Flush, which copies
            // it to the contour and clears it.
            m_command = 0;
            Flush();
            m_afterClose = true;
            return;
        }
        if (letter && m_command == u'M')
            Flush();
        if (m_points.empty())
        {
            // A command other than "M" after "Z" starts its contour where the closed one began.
            // For "M" the point pushed here is a placeholder that is overwritten below.
            if (m_afterClose)
                m_points.push_back(Point(m_firstX, m_firstY));
            else
            {
                m_points.push_back(TOutlinePoint(0, 0));
                m_firstX = m_firstY = 0;
            }
        }
        m_afterClose = false;
        const double ox = m_relative ? m_cx : 0, oy = m_relative ? m_cy : 0;
        // Starting from the current point lets "H" and "V" change one coordinate and keep the
        // other.
        double x = m_cx, y = m_cy;
        switch (m_command)
        {
        case u'M':
            x = Number() + ox;
            y = Number() + oy;
            m_points.front() = Point(x, y);
            if (m_points.size() == 1)
            {
                m_firstX = x;
                m_firstY = y;
            }
            // Further pairs after "M" are lines, relative if the letter was: "m10 10 5 5" goes
            // from (10, 10) to (15, 15).
            m_command = u'L';
            break;
        case u'L':
            x = Number() + ox;
            y = Number() + oy;
            AppendChecked(Point(x, y));
            break;
        case u'H':
            x = Number() + ox;
            // The y comes from the last point as already scaled, so the line stays exactly level.
            AppendChecked(TOutlinePoint(ToUnits(x, m_scale), Last().y));
            break;
        case u'V':
            y = Number() + oy;
            AppendChecked(TOutlinePoint(Last().x, ToUnits(y, m_scale)));
            break;
        case u'C':
        {
            // Declarators are evaluated from left to right, so the numbers are taken in text
            // order. As arguments of a single call their order would be unspecified.
            const double x1 = Number() + ox, y1 = Number() + oy, x2 = Number() + ox, y2 = Number() + oy;
            x = Number() + ox;
            y = Number() + oy;
            m_points.push_back(Point(x1, y1, KCubicControlPoint));
            m_points.push_back(Point(x2, y2, KCubicControlPoint));
            m_points.push_back(Point(x, y));
            break;
        }
        case u'S':
        {
            const double x2 = Number() + ox, y2 = Number() + oy;
            x = Number() + ox;
            y = Number() + oy;
            // Must be taken before anything is pushed, since it looks at the last two points.
            const TOutlinePoint first = Reflected(KCubicControlPoint);
            m_points.push_back(first);
            m_points.push_back(Point(x2, y2, KCubicControlPoint));
            m_points.push_back(Point(x, y));
            break;
        }
        case u'Q':
        {
            const double x1 = Number() + ox, y1 = Number() + oy;
            x = Number() + ox;
            y = Number() + oy;
            m_points.push_back(Point(x1, y1, KQuadraticControlPoint));
            // The last point is a control point here, so the end point is kept even where it
            // equals the control point.
            AppendChecked(Point(x, y));
            break;
        }
        case u'T':
        {
            x = Number() + ox;
            y = Number() + oy;
            const TOutlinePoint control = Reflected(KQuadraticControlPoint);
            m_points.push_back(control);
            AppendChecked(Point(x, y));
            break;
        }
        case u'A':
        {
            const double rx = Number(), ry = Number(), rotation = Number() * 0.017453292519943295;
            // Flags are read like other numbers; any value but 0 sets them.
            const bool largeArc = Number() != 0, sweep = Number() != 0;
            x = Number() + ox;
            y = Number() + oy;
            const TPoint start = Last();
            const TOutlinePoint end = Point(x, y);
            // Radii in the arc's units (1/64 of a point unit), fractions kept; a zero radius
            // makes a straight line, and radii too small to reach from start to end grow
            // in proportion until they just do.
            double radiusX = std::fabs(rx) * m_scale / 64;
            double radiusY = std::fabs(ry) * m_scale / 64;
            // An arc that ends where it starts adds no points.
            if (TPoint(end) == start)
                break;
            if (radiusX > 0 && radiusY > 0 && std::isfinite(radiusX) && std::isfinite(radiusY))
            {
                const double cosR = std::cos(rotation), sinR = std::sin(rotation);
                // Half the way between the ends in the arc's units: 128 is 64 for the units times
                // 2 for the half.
                const double hx = (start.x - double(end.x)) / 128, hy = (start.y - double(end.y)) / 128;
                const double px = cosR * hx + sinR * hy, py = -sinR * hx + cosR * hy;
                // Above 1 the ellipse is too small. With ends 20 apart and both radii 5, lambda is
                // 10 * 10 / (5 * 5) = 4, so the radii double to 10, half the distance.
                const double lambda = (px * px) / (radiusX * radiusX) + (py * py) / (radiusY * radiusY);
                if (lambda > 1)
                {
                    // A hair more than the exact factor, so that rounding leaves no gap.
                    const double grow = std::sqrt(lambda) * (1 + 1e-9);
                    radiusX *= grow;
                    radiusY *= grow;
                }
            }
            // Checked again because growing can overflow a radius to infinity; such an arc becomes
            // a straight line, as with a zero radius.
            if (!(radiusX > 0 && radiusY > 0) || !std::isfinite(radiusX) || !std::isfinite(radiusY))
                AppendChecked(end);
            else
            {
                // The arc is built apart so that its points pass through AppendChecked, which
                // drops a first point equal to the current one.
                CContour arc;
                arc.AppendArcJoin(start, end, radiusX, radiusY, rotation, largeArc, sweep, false);
                for (size_t i = 0; i < arc.PointCount(); i++)
                    AppendChecked(arc.OutlinePointData()[i]);
                // Makes the path end exactly on the given point even if the computed arc stops
                // slightly beside it.
                AppendChecked(end);
            }
            break;
        }
        default:
            throw TResult(KErrorCorrupt);
        }
        m_cx = x;
        m_cy = y;
    }

    COutline& m_outline;
    // Views into the text given to the constructor.
    std::vector<std::u16string_view> m_tokens;
    size_t m_next = 0;
    // The unread rest of the current number token.
    std::u16string_view m_rest;
    double m_scale;
    // The upper-case letter in force, or 0 when a letter must come next.
    char16_t m_command = 0;
    bool m_relative = false;
    // The current point in user units, the origin of relative coordinates.
    double m_cx = 0, m_cy = 0;
    // The first point of the current (or just closed) contour, in user units.
    double m_firstX = 0, m_firstY = 0;
    bool m_afterClose = false;
    // The scaled points of the contour being read; the outline gets them only in Flush.
    std::vector<TOutlinePoint> m_points;
    bool m_closed = false;
};

} // namespace

void ParseSvgPathData(COutline& outline, const MString& text, double scale)
{
    if (scale == 0)
        return;
    // The reader and the view it works on last until the end of this statement, which covers the
    // whole of Read.
    TPathDataReader(outline, TText(text).View(), scale).Read();
}

} // namespace Galdrimon
