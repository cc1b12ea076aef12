/*
 * Reads colours from text and mixes them in integer arithmetic. Set walks the text term by term;
 * ParseTerm hands each colour to ReadHex or ReadName and mixes later ones into the colour carried
 * over from the previous term. The readers advance the position only on success, so a failed term
 * counts no units. Scaling adds 255 and shifts right by 8 bits in place of a division by 255.
 * ParseNumberList stands apart and throws on bad input, where the colour reader falls back to
 * opaque black.
 */
#include "graphics/Color.h"

#include "base/Result.h"
#include "base/String.h"
#include "base/Tokenizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Galdrimon
{

namespace
{

// The value has TColor's layout, so its hexadecimal form reads alpha, blue, green, red: "blue" is
// 0xFFFF0000 and "red" is 0xFF0000FF.
struct TNamedColor
{
    const char* name;
    uint32_t value;
};

// Sorted by the names' character codes, for binary search.
constexpr TNamedColor KNamedColors[] = {
    {"aliceblue", 0xFFFFF8F0}, {"antiquewhite", 0xFFD7EBFA}, {"aqua", 0xFFFFFF00},
    {"aquamarine", 0xFFD4FF7F}, {"azure", 0xFFFFFFF0}, {"beige", 0xFFDCF5F5}, {"bisque", 0xFFC4E4FF},
    {"black", 0xFF000000}, {"blanchedalmond", 0xFFCDEBFF}, {"blue", 0xFFFF0000},
    {"blueviolet", 0xFFE22B8A}, {"brown", 0xFF2A2AA5}, {"burlywood", 0xFF87B8DE},
    {"cadetblue", 0xFFA09E5F}, {"chartreuse", 0xFF00FF7F}, {"chocolate", 0xFF1E69D2},
    {"coral", 0xFF507FFF}, {"cornflowerblue", 0xFFED9564}, {"cornsilk", 0xFFDCF8FF},
    {"crimson", 0xFF3C14DC}, {"cyan", 0xFFFFFF00}, {"darkblue", 0xFF8B0000}, {"darkcyan", 0xFF8B8B00},
    {"darkgoldenrod", 0xFF0B86B8}, {"darkgray", 0xFFA9A9A9}, {"darkgreen", 0xFF006400},
    {"darkgrey", 0xFFA9A9A9}, {"darkkhaki", 0xFF6BB7BD}, {"darkmagenta", 0xFF8B008B},
    {"darkolivegreen", 0xFF2F6B55}, {"darkorange", 0xFF008CFF}, {"darkorchid", 0xFFCC3299},
    {"darkred", 0xFF00008B}, {"darksalmon", 0xFF7A96E9}, {"darkseagreen", 0xFF8FBC8F},
    {"darkslateblue", 0xFF8B3D48}, {"darkslategray", 0xFF4F4F2F}, {"darkslategrey", 0xFF4F4F2F},
    {"darkturquoise", 0xFFD1CE00}, {"darkviolet", 0xFFD30094}, {"deeppink", 0xFF9314FF},
    {"deepskyblue", 0xFFFFBF00}, {"dimgray", 0xFF696969}, {"dimgrey", 0xFF696969},
    {"dodgerblue", 0xFFFF901E}, {"firebrick", 0xFF2222B2}, {"floralwhite", 0xFFF0FAFF},
    {"forestgreen", 0xFF228B22}, {"fuchsia", 0xFFFF00FF}, {"gainsboro", 0xFFDCDCDC},
    {"ghostwhite", 0xFFFFF8F8}, {"gold", 0xFF00D7FF}, {"goldenrod", 0xFF20A5DA}, {"gray", 0xFF808080},
    {"green", 0xFF008000}, {"greenyellow", 0xFF2FFFAD}, {"grey", 0xFF808080}, {"honeydew", 0xFFF0FFF0},
    {"hotpink", 0xFFB469FF}, {"indianred", 0xFF5C5CCD}, {"indigo", 0xFF82004B}, {"ivory", 0xFFF0FFFF},
    {"khaki", 0xFF8CE6F0}, {"lavender", 0xFFFAE6E6}, {"lavenderblush", 0xFFF5F0FF},
    {"lawngreen", 0xFF00FC7C}, {"lemonchiffon", 0xFFCDFAFF}, {"lightblue", 0xFFE6D8AD},
    {"lightcoral", 0xFF8080F0}, {"lightcyan", 0xFFFFFFE0}, {"lightgoldenrodyellow", 0xFFD2FAFA},
    {"lightgray", 0xFFD3D3D3}, {"lightgreen", 0xFF90EE90}, {"lightgrey", 0xFFD3D3D3},
    {"lightpink", 0xFFC1B6FF}, {"lightsalmon", 0xFF7AA0FF}, {"lightseagreen", 0xFFAAB220},
    {"lightskyblue", 0xFFFACE87}, {"lightslategray", 0xFF998877}, {"lightslategrey", 0xFF998877},
    {"lightsteelblue", 0xFFDEC4B0}, {"lightyellow", 0xFFE0FFFF}, {"lime", 0xFF00FF00},
    {"limegreen", 0xFF32CD32}, {"linen", 0xFFE6F0FA}, {"magenta", 0xFFFF00FF}, {"maroon", 0xFF000080},
    {"mediumaquamarine", 0xFFAACD66}, {"mediumblue", 0xFFCD0000}, {"mediumorchid", 0xFFD355BA},
    {"mediumpurple", 0xFFDB7093}, {"mediumseagreen", 0xFF71B33C}, {"mediumslateblue", 0xFFEE687B},
    {"mediumspringgreen", 0xFF9AFA00}, {"mediumturquoise", 0xFFCCD148}, {"mediumvioletred", 0xFF8515C7},
    {"midnightblue", 0xFF701919}, {"mintcream", 0xFFFAFFF5}, {"mistyrose", 0xFFE1E4FF},
    {"moccasin", 0xFFB5E4FF}, {"navajowhite", 0xFFADDEFF}, {"navy", 0xFF800000},
    {"ncsblue", 0xFFBD8700}, {"ncsgreen", 0xFF7F9F00}, {"ncsred", 0xFF3302C4},
    {"ncsyellow", 0xFF00D3FF}, {"oldlace", 0xFFE6F5FD}, {"olive", 0xFF008080},
    {"olivedrab", 0xFF238E6B}, {"orange", 0xFF00A5FF}, {"orangered", 0xFF0045FF},
    {"orchid", 0xFFD670DA}, {"palegoldenrod", 0xFFAAE8EE}, {"palegreen", 0xFF98FB98},
    {"paleturquoise", 0xFFEEEEAF}, {"palevioletred", 0xFF9370DB}, {"papayawhip", 0xFFD5EFFF},
    {"peachpuff", 0xFFB9DAFF}, {"peru", 0xFF3F85CD}, {"pink", 0xFFCBC0FF}, {"plum", 0xFFDDA0DD},
    {"powderblue", 0xFFE6E0B0}, {"purple", 0xFF800080}, {"red", 0xFF0000FF}, {"rosybrown", 0xFF8F8FBC},
    {"royalblue", 0xFFE16941}, {"saddlebrown", 0xFF13458B}, {"salmon", 0xFF7280FA},
    {"sandybrown", 0xFF60A4F4}, {"seagreen", 0xFF578B2E}, {"seashell", 0xFFEEF5FF},
    {"sienna", 0xFF2D52A0}, {"silver", 0xFFC0C0C0}, {"skyblue", 0xFFEBCE87}, {"slateblue", 0xFFCD5A6A},
    {"slategray", 0xFF908070}, {"slategrey", 0xFF908070}, {"snow", 0xFFFAFAFF},
    {"springgreen", 0xFF7FFF00}, {"steelblue", 0xFFB48246}, {"tan", 0xFF8CB4D2}, {"teal", 0xFF808000},
    {"thistle", 0xFFD8BFD8}, {"tomato", 0xFF4763FF}, {"turquoise", 0xFFD0E040}, {"violet", 0xFFEE82EE},
    {"wheat", 0xFFB3DEF5}, {"white", 0xFFFFFFFF}, {"whitesmoke", 0xFFF5F5F5}, {"yellow", 0xFF00FFFF},
    {"yellowgreen", 0xFF32CD9A},
};

// This checks the count only, not the order. A name inserted out of order still compiles, but the
// binary search in ReadName may then miss it or others.
static_assert(std::size(KNamedColors) == 151);

// Gives 0 to 15, or -1 for any other unit, which ends the run of digits in ReadHex.
int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads "#" and hex digits at text[start]; returns false for a count other than 3, 4, 6, 8.
bool ReadHex(const char16_t* text, size_t length, size_t& position, TColor& color)
{
    size_t p = position + 1;
    int digits[8];
    int count = 0;
    // Reading stops after eight digits. A ninth is left for the next term, which fails because it
    // does not start with "+", so the whole text ends as opaque black.
    while (p < length && count < 8)
    {
        const int d = HexDigit(text[p]);
        if (d < 0)
            break;
        digits[count++] = d;
        p++;
    }
    // Alpha starts at 255, so the forms with 3 and 6 digits are opaque.
    uint32_t channel[4] = {0, 0, 0, 255};
    // A single digit stands for itself twice, and 17 d equals 16 d + d: "8" gives 136, the same as
    // "88", and "f" gives 255.
    if (count == 3 || count == 4)
        for (int i = 0; i < count; i++)
            channel[i] = uint32_t(digits[i] * 17);
    else if (count == 6 || count == 8)
        for (int i = 0; i < count / 2; i++)
            channel[i] = uint32_t(digits[2 * i] * 16 + digits[2 * i + 1]);
    else
        return false;
    color = TColor::FromRgba(channel[0], channel[1], channel[2], channel[3]);
    position = p;
    return true;
}

// Takes the run of lower-case letters at the position and looks it up. Capitals are not folded, so
// "Red" has no letters to read and fails.
bool ReadName(const char16_t* text, size_t length, size_t& position, TColor& color)
{
    size_t p = position;
    char name[32];
    size_t n = 0;
    while (p < length && text[p] >= u'a' && text[p] <= u'z')
    {
        // Letters past the buffer are counted but not stored. An overlong word is therefore
        // rejected below instead of being cut to a shorter one that might match.
        if (n < sizeof(name) - 1)
            name[n] = char(text[p]);
        n++;
        p++;
    }
    if (n == 0 || n >= sizeof(name))
        return false;
    name[n] = 0;
    const auto* end = std::end(KNamedColors);
    const auto* found = std::lower_bound(std::begin(KNamedColors), end, name,
                                         [](const TNamedColor& entry, const char* key) { return std::strcmp(entry.name, key) < 0; });
    // The search gives the first entry not less than the name, which may be a different colour, so
    // equality has to be checked: "bluf" lands on "brown".
    if (found == end || std::strcmp(found->name, name) != 0)
        return false;
    color = TColor(found->value);
    position = p;
    return true;
}

} // namespace

TColor::TColor(const MString& text)
{
    Set(text);
}

TColor ColorFromText(const MString& text)
{
    return TColor(text);
}

size_t TColor::Set(const MString& text)
{
    value = 0xFF000000;
    if (text.IsEmpty())
    {
        value = 0;
        return 0;
    }
    // Only the whole text counts as "none". In "none+red" the word goes to ParseTerm, finds no
    // entry in the table and gives opaque black.
    if (text.View() == u"none")
    {
        value = 0;
        return 4;
    }
    size_t total = 0;
    bool first = true;
    // For "ncsblue+0.75black" the first pass reads 7 units and the second 10, so 17 is returned.
    while (total < text.Length())
    {
        const TText rest(text.Text() + total, text.Length() - total);
        size_t read = 0;
        const TColor previous = *this;
        *this = ParseTerm(rest, read, first ? nullptr : &previous);
        // The failed term has already stored opaque black in this colour. Without the stop the
        // loop would try the same place for ever.
        if (read == 0)
            break;
        total += read;
        first = false;
    }
    return total;
}

TColor TColor::ParseTerm(const MString& text, size_t& unitsRead, const TColor* previous)
{
    unitsRead = 0;
    const TColor failure;
    const char16_t* units = text.Text();
    const size_t length = text.Length();
    if (length == 0)
        return failure;
    size_t position = 0;
    // The new colour's share out of 255 when the term gives no weight.
    int32_t weight = 128;
    if (previous)
    {
        if (units[0] != u'+')
            return failure;
        position = 1;
        size_t consumed = 0;
        const TText number(units + 1, length - 1);
        const double x = number.ToDouble(&consumed);
        if (consumed > 0)
        {
            // 1 still counts as a fraction, so "+1red" gives pure red and not one part in 255. A
            // weight of 0.75 becomes 191.25 and rounds to 191.
            const double v = x <= 1 ? x * 255 : x;
            const double w = std::floor(v + 0.5);
            weight = w < 0 ? 0 : w > 255 ? 255 : int32_t(w);
            position += consumed;
        }
        // A weight with no colour after it fails, and units[position] below stays within the text.
        if (position >= length)
            return failure;
    }
    TColor color;
    const bool ok = units[position] == u'#' ? ReadHex(units, length, position, color) : ReadName(units, length, position, color);
    if (!ok)
        return failure;
    // The blend starts from the new colour, so it moves towards the previous one by the remainder:
    // a weight of 191 moves it back by 64.
    if (previous)
        color.BlendWeighted(*previous, 255 - weight);
    unitsRead = position;
    return color;
}

void TColor::BlendWeighted(TColor other, int32_t weight)
{
    if (weight <= 0)
        return;
    // Full weight needs its own case. By the formula below, a channel one above its target would
    // change by (-255 + 255) >> 8 = 0 and never reach it.
    if (weight >= 255)
    {
        *this = other;
        return;
    }
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int32_t c = int32_t((value >> shift) & 0xFF);
        const int32_t o = int32_t((other.value >> shift) & 0xFF);
        // The shift rounds towards minus infinity. At weight 128, going from 0 to 255 adds 128,
        // and going from 255 to 0 subtracts 127; both end at 128.
        const int32_t channel = (c + ((weight * (o - c) + 255) >> 8)) & 0xFF;
        result |= uint32_t(channel) << shift;
    }
    value = result;
}

void TColor::Blend(TColor other)
{
    if (Alpha() == 0 || other.Alpha() == 0)
        return;
    // Giving other this colour's alpha makes the difference in that channel 0, so the blend leaves
    // alpha alone.
    BlendWeighted(TColor((other.value & 0x00FFFFFF) | (value & 0xFF000000)), int32_t(other.Alpha()));
}

void TColor::ScaleAlpha(int32_t factor)
{
    const uint32_t f = uint32_t(std::clamp(factor, 0, 255));
    // Factor 255 keeps the alpha exactly, and a visible colour stays at 1 or more for any factor
    // above 0.
    const uint32_t alpha = ((Alpha() * f + 255) >> 8) & 0xFF;
    value = (value & 0x00FFFFFF) | alpha << 24;
}

void TColor::Premultiply()
{
    const uint32_t a = Alpha();
    if (a == 255)
        return;
    // No channel ends above alpha: 255 at alpha 128 gives 32895 >> 8 = 128.
    auto scale = [a](uint32_t x) { return (x * a + 255) >> 8; };
    *this = FromRgba(scale(Red()), scale(Green()), scale(Blue()), a);
}

std::vector<double> ParseNumberList(const MString& text)
{
    std::vector<double> numbers;
    TTextTokenizer tokens(text, u" \t\r\n", u",");
    // True only straight after a number. In "1,,2" the second comma finds it false and throws,
    // while blanks do not affect it.
    bool afterNumber = false;
    for (TText token = tokens.Next(); !token.IsEmpty(); token = tokens.Next())
    {
        if (token.Length() == 1 && token[0] == u',')
        {
            if (!afterNumber)
                throw TResult(KErrorCorrupt);
            afterNumber = false;
            continue;
        }
        size_t consumed = 0;
        const double number = token.ToDouble(&consumed);
        // A number with something attached is refused: "3px" has 3 units, of which only 1 is
        // consumed.
        if (consumed != token.Length())
            throw TResult(KErrorCorrupt);
        numbers.push_back(number);
        afterNumber = true;
    }
    return numbers;
}

} // namespace Galdrimon
