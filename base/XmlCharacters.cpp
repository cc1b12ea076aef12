#include "base/XmlCharacters.h"

namespace Galdrimon
{

namespace
{

constexpr char KReplacement[] = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence at the start of the text when it encodes a character XML
// can carry, else 0.
size_t XmlSequenceLength(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    size_t length;
    char32_t c;
    if (first < 0x80)
        return IsXmlCharacter(first) ? 1 : 0;
    if (first >= 0xC2 && first <= 0xDF)
    {
        length = 2;
        c = first & 0x1F;
    }
    else if (first >= 0xE0 && first <= 0xEF)
    {
        length = 3;
        c = first & 0x0F;
    }
    else if (first >= 0xF0 && first <= 0xF4)
    {
        length = 4;
        c = first & 0x07;
    }
    else
        return 0;
    if (text.size() < length)
        return 0;
    for (size_t i = 1; i < length; i++)
    {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms encode a character in more bytes than it needs.
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    return c >= smallest && IsXmlCharacter(c) ? length : 0;
}

} // namespace

bool IsXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsXmlText(const MString& text)
{
    const char16_t* units = text.Text();
    const size_t length = text.Length();
    for (size_t i = 0; i < length; ++i)
    {
        const char16_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i;
        else if (!IsXmlCharacter(c))
            return false;
    }
    return true;
}

std::string_view XmlCharacters(std::string_view utf8, std::string& buffer)
{
    size_t i = 0;
    size_t length = 0;
    while (i < utf8.size() && (length = XmlSequenceLength(utf8.substr(i))) != 0)
        i += length;
    if (i == utf8.size())
        return utf8;
    buffer.assign(utf8.data(), i);
    while (i < utf8.size())
    {
        length = XmlSequenceLength(utf8.substr(i));
        if (length)
            buffer.append(utf8.data() + i, length);
        else
        {
            buffer += KReplacement;
            length = 1;
            // The rest of a sequence that was cut or broken goes with its first byte.
            while (i + length < utf8.size() && (static_cast<unsigned char>(utf8[i + length]) & 0xC0) == 0x80 &&
                   length < 4)
                length++;
        }
        i += length;
    }
    return buffer;
}

} // namespace Galdrimon
