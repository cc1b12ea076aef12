/*
 * Escapes text for a quoted attribute byte by byte, once XmlCharacters has replaced what XML
 * cannot carry.
 */
#include "base/XmlAttributeText.h"

#include "base/XmlCharacters.h"

namespace Galdrimon
{

void AppendXmlAttributeText(std::string& out, std::string_view text)
{
    // The view looped over points into this when something was replaced, so it must outlive the
    // loop.
    std::string buffer;
    for (const char c : XmlCharacters(text, buffer))
        switch (c)
        {
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
}

} // namespace Galdrimon
