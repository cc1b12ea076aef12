// TColor: a colour as one 32-bit value, not premultiplied: red in bits 0-7, green in 8-15,
// blue in 16-23 and alpha in 24-31 (0 fully transparent, 255 opaque). A default colour is
// opaque black; the value 0 is transparent black.
//
// The text form, used by style sheets, SVG images and configuration files, is a sequence
// of terms: the first is a colour name ("red", "ncsblue") or "#" with 3, 4, 6 or 8 hex
// digits (red, green, blue and optionally alpha); every further term starts with "+",
// an optional weight and another colour, and mixes that colour into the one read so far:
// "ncsblue+0.75black" is three quarters black. A weight up to 1 is a fraction, above 1 a
// share out of 255; without one the two colours weigh the same. A text that cannot be
// read gives opaque black; "none" and the empty text give transparent black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

class MString;

struct TColor
{
    uint32_t value = 0xFF000000;

    constexpr TColor() = default;
    constexpr explicit TColor(uint32_t v) : value(v) {}
    // Opaque black with Set(text) applied.
    explicit TColor(const MString& text);

    constexpr uint32_t Red() const { return value & 0xFF; }
    constexpr uint32_t Green() const { return (value >> 8) & 0xFF; }
    constexpr uint32_t Blue() const { return (value >> 16) & 0xFF; }
    constexpr uint32_t Alpha() const { return value >> 24; }
    // Visible when its alpha is above 0.
    constexpr bool IsVisible() const { return value > 0x00FFFFFF; }
    // The grey level (77 red + 150 green + 29 blue) >> 8; alpha plays no part.
    constexpr uint32_t Grey() const { return (77 * Red() + 150 * Green() + 29 * Blue()) >> 8; }
    constexpr bool operator==(const TColor&) const = default;

    static constexpr TColor FromRgba(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha = 255)
    {
        return TColor((alpha & 0xFF) << 24 | (blue & 0xFF) << 16 | (green & 0xFF) << 8 | (red & 0xFF));
    }

    // Reads a colour text (see above) and returns the number of UTF-16 units understood:
    // the units of the terms read successfully. A term that cannot be read makes the colour
    // opaque black, whatever came before it.
    size_t Set(const MString& text);
    // Reads one term at the start of text. previous is the colour read so far, or null for
    // the first term (which then must not start with "+"). On failure the result is opaque
    // black and unitsRead 0.
    static TColor ParseTerm(const MString& text, size_t& unitsRead, const TColor* previous);

    // Moves this colour towards other by weight / 255, all four channels: weight 0 or less
    // changes nothing, 255 or more gives other.
    void BlendWeighted(TColor other, int32_t weight);
    // Paints other over this colour by other's alpha, keeping this colour's alpha. Nothing
    // happens unless both are visible.
    void Blend(TColor other);
    // Scales the alpha by factor / 255 (0..255), rounding up.
    void ScaleAlpha(int32_t factor);
    // Multiplies red, green and blue by alpha (a byte scaled by a factor is
    // (x f + 255) >> 8); an opaque colour is unchanged.
    void Premultiply();
};

// The same as TColor(text).
TColor ColorFromText(const MString& text);

// Numbers separated by blanks (space, tab, CR, LF) or commas, as in dash arrays: "4, 2 1,3"
// gives 4, 2, 1, 3. Throws TResult 10 for a comma at the start or after another comma and
// for an item that is not wholly a number; a trailing comma is accepted.
std::vector<double> ParseNumberList(const MString& text);

} // namespace Galdrimon
