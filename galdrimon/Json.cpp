/*
 * Builds JSON strings and numbers as text. JsonString walks its input one UTF-8 sequence at a
 * time, using Utf8SequenceLength to decide whether to copy, escape or replace what it finds.
 */
#include "galdrimon/Json.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace Galdrimon::Program
{

// The index i must be less than text.size(), since the first byte is read unchecked.
size_t Utf8SequenceLength(std::string_view text, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t value;
    if (c < 0x80)
        return 1;
    // C0 and C1 could only start overlong forms, and bytes from F5 up only values beyond U+10FFFF,
    // so no branch takes them.
    if (c >= 0xC2 && c <= 0xDF)
        length = 2, value = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        length = 3, value = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        length = 4, value = c & 0x07;
    else
        return 0;
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; k++)
    {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = value << 6 | (next & 0x3F);
    }
    if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return 0;
    return length;
}


std::string JsonString(std::string_view text)
{
    std::string json;
    json.reserve(text.size() + 2);
    json += '"';
    for (size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
        {
            // JSON text is UTF-8: a byte that starts no character becomes U+FFFD.
            json += "\\ufffd";
            // Moving on by one byte, not a whole supposed sequence, keeps valid characters that
            // follow a broken one.
            i++;
            continue;
        }
        if (length > 1)
        {
            json.append(text.substr(i, length));
            i += length;
            continue;
        }
        i++;
        switch (c)
        {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                json += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
            else
                json += c;
        }
    }
    json += '"';
    return json;
}

std::string JsonNumber(double value, int decimals)
{
    if (!std::isfinite(value))
        return "null";
    std::string text = fmt::format("{:.{}f}", value, decimals);
    if (text.find('.') != std::string::npos)
    {
        // Zeros are dropped only after a point; with decimals 0, "100" must not become "1".
        // "7.5000000" becomes "7.5", and "7.0000000" becomes "7".
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    // A tiny negative such as -0.00000001 at 7 decimals is formatted as "-0.0000000" and trimmed
    // to "-0".
    if (text == "-0")
        text = "0";
    return text;
}

} // namespace Galdrimon::Program
