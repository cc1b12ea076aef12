// Paint servers supply a colour for every pixel of a fill where one colour is not enough:
// linear and radial gradients, colour ramps (colours chosen by a value such as a terrain
// height), repeated bitmap patterns and hachures (parallel hatch lines). Colours come out
// premultiplied. Textures (CTexture) are coverage bitmaps that a graphics context draws
// through a transform.
//
// Paint servers are shared (std::shared_ptr) and do not change after they are set up,
// except for the hachure's tile, built on first request without a lock: build it (call
// Bitmap) before sharing a hachure between threads.
#pragma once

#include "base/String.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "geometry/Transform.h"
#include "graphics/Bitmap.h"
#include "graphics/Color.h"

#include <cstdint>
#include <memory>

namespace Galdrimon
{

class CPaintServer;

// The parameters of a hachure: colour, line width and spacing in pixels (from one line to
// the next), and the angle of the lines' normal in radians.
struct THachureParam
{
    TColor color;
    double lineWidth = 1;
    double spacing = 1;
    double angle = 0;
};

class CPaintServer
{
public:
    virtual ~CPaintServer() = default;
    // The premultiplied colour of the pixel at display coordinates x, y.
    virtual void GetColor(TColor& color, int32_t x, int32_t y) const = 0;
    // A bitmap that tiles the fill (patterns and hachures), or null.
    virtual std::shared_ptr<const CBitmap> Bitmap() { return nullptr; }
    // A new paint server of the same kind blended with a colour (night mode and other
    // blend styles).
    virtual std::shared_ptr<CPaintServer> CreateBlended(TColor color) const = 0;
    // The 256-entry colour table of gradients, or null.
    virtual const TColor* GradientColors() const { return nullptr; }
    // The hachure parameters, or null.
    virtual const THachureParam* Hachure() const { return nullptr; }

    // The id of the defining element, when one was given.
    CString name;
};

// A stop of a gradient: offset 0 to 1 and a straight colour.
struct TGradientStop
{
    double offset = 0;
    TColor color;
};

// Table entries start to end - 1 take a straight colour.
struct TColorRange
{
    int32_t start = 0;
    int32_t end = 0;
    TColor color;
};

enum : int32_t
{
    KSpreadPad = 0,
    KSpreadReflect = 1,
    KSpreadRepeat = 2
};

// Gradients and ramps: a table of 256 premultiplied colours and a spread method that
// decides the colour beyond the table's ends.
class CLinearOrRadialGradient : public CPaintServer
{
public:
    const TColor* GradientColors() const override { return m_colors; }

    // Fills the whole table from stops in increasing offset order: colours run linearly
    // from stop to stop; before the first and after the last the stop's colour holds.
    void SetStops(const TGradientStop* stops, int32_t count);
    // Overwrites ranges of the table.
    void SetColorRanges(const TColorRange* ranges, int32_t count);
    // Blends every table entry with a colour (TColor::Blend).
    void BlendColors(TColor color);
    // An index outside 0..255 brought into it: pad clamps, repeat takes the low 8 bits,
    // reflect also inverts them on every other period.
    int32_t SpreadIndex(int64_t index) const;

    int32_t spread = KSpreadPad;

protected:
    TColor m_colors[256] = {};
};

// The index is 0 at the start point and 255 at the end, along the line between them.
class CLinearGradient : public CLinearOrRadialGradient
{
public:
    CLinearGradient(TPoint start, TPoint end);
    // The same with end points between pixels: pixel (x, y) takes the colour at (x, y), so
    // a point on a pixel's centre is (x + 0.5, y + 0.5) less 0.5.
    CLinearGradient(TPointFP start, TPointFP end);
    CLinearGradient(TPoint start, TPoint end, TColor startColor, TColor endColor);

    void GetColor(TColor& color, int32_t x, int32_t y) const override;
    std::shared_ptr<CPaintServer> CreateBlended(TColor color) const override;
    // Display coordinates to the table index on its x axis.
    const TTransform& Transform() const { return m_transform; }

private:
    TTransform m_transform;
    // The index is the projection onto the direction times 255 / m_length.
    TPointFP m_start;
    TPointFP m_direction;
    double m_length = 1;
};

// The index is the distance from the centre times 255 / radius.
class CRadialGradient : public CLinearOrRadialGradient
{
public:
    CRadialGradient(TPoint centre, int32_t radius);
    // A centre between pixels and a radius with a fraction (below 1/64 counts as 1/64).
    CRadialGradient(TPointFP centre, double radius);
    CRadialGradient(TPoint centre, int32_t radius, TColor innerColor, TColor outerColor);
    // A radius of 0 or less counts as 1.
    void SetCentreAndRadius(TPoint centre, int32_t radius);

    void GetColor(TColor& color, int32_t x, int32_t y) const override;
    std::shared_ptr<CPaintServer> CreateBlended(TColor color) const override;

private:
    TPointFP m_centre;
    double m_radius = 1;
    double m_scale = 255;
};

// A table indexed directly by a value 0..255 given as x (y is ignored).
class CRampGradient : public CLinearOrRadialGradient
{
public:
    CRampGradient() = default;
    void GetColor(TColor& color, int32_t x, int32_t y) const override;
    std::shared_ptr<CPaintServer> CreateBlended(TColor color) const override;
};

// A bitmap repeated without end from an origin offset.
class CPattern : public CPaintServer
{
public:
    CPattern(std::shared_ptr<const CBitmap> bitmap, int32_t offsetX, int32_t offsetY);

    void GetColor(TColor& color, int32_t x, int32_t y) const override;
    std::shared_ptr<const CBitmap> Bitmap() override { return m_bitmap; }
    // A plain copy: the colour is not applied.
    std::shared_ptr<CPaintServer> CreateBlended(TColor color) const override;

private:
    std::shared_ptr<const CBitmap> m_bitmap;
    TPixelReader m_reader;
    int32_t m_offsetX;
    int32_t m_offsetY;
};

// Parallel lines of a colour and width, spacing pixels apart, across the direction at angle
// radians. A table of 256 premultiplied colours spans one spacing.
class CHachure : public CPaintServer
{
public:
    CHachure(TColor color, double lineWidth, double spacing, double angle);

    void GetColor(TColor& color, int32_t x, int32_t y) const override;
    // A 32-bit colour bitmap (premultiplied) that repeats the lines, built on first request.
    std::shared_ptr<const CBitmap> Bitmap() override;
    std::shared_ptr<CPaintServer> CreateBlended(TColor color) const override;
    const THachureParam* Hachure() const override { return &m_param; }
    const TColor* Table() const { return m_table; }

private:
    // The table index of a display point.
    int32_t Index(double x, double y) const;

    THachureParam m_param;
    TColor m_table[256] = {};
    double m_cos = 1;
    double m_sin = 0;
    std::shared_ptr<const CBitmap> m_tile;
};

// A coverage bitmap drawn through a transform.
class CTexture
{
public:
    virtual ~CTexture() = default;
    virtual const CBitmap* Bitmap() const = 0;
    virtual TRect Bounds() const = 0;
    virtual bool IsEmpty() const = 0;
};

// A texture over a bitmap that it does not own.
class CBitmapTexture : public CTexture
{
public:
    explicit CBitmapTexture(const CBitmap* bitmap) : m_bitmap(bitmap) {}
    const CBitmap* Bitmap() const override { return m_bitmap; }
    TRect Bounds() const override { return m_bitmap ? TRect(0, 0, m_bitmap->Width(), m_bitmap->Height()) : TRect(); }
    bool IsEmpty() const override { return m_bitmap == nullptr; }

private:
    const CBitmap* m_bitmap;
};

} // namespace Galdrimon
