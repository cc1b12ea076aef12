// TColor: a colour as one 32-bit value, not premultiplied: red in bits 0-7, green in 8-15,
// blue in 16-23 and alpha in 24-31 (0 fully transparent, 255 opaque). A default colour is
// opaque black; the value 0 is transparent black.
#pragma once

#include <cstdint>

namespace Galdrimon
{

struct TColor
{
    uint32_t value = 0xFF000000;

    constexpr TColor() = default;
    constexpr explicit TColor(uint32_t v) : value(v) {}

    constexpr uint32_t Red() const { return value & 0xFF; }
    constexpr uint32_t Green() const { return (value >> 8) & 0xFF; }
    constexpr uint32_t Blue() const { return (value >> 16) & 0xFF; }
    constexpr uint32_t Alpha() const { return value >> 24; }
    // Visible when its alpha is above 0.
    constexpr bool IsVisible() const { return value > 0x00FFFFFF; }
    constexpr bool operator==(const TColor&) const = default;
};

} // namespace Galdrimon
