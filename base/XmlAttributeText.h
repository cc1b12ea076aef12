// Text written into a quoted XML attribute value so that a reader gives it back unchanged.
#pragma once

#include <string>
#include <string_view>

namespace Galdrimon
{

// Appends UTF-8 text with the five XML special characters replaced by their entities
// (&apos; &quot; &lt; &gt; &amp;) and tab, line feed and carriage return by character
// references: a reader normalises those in attribute values to spaces. Characters XML
// cannot carry, and bytes that are not UTF-8, become U+FFFD (base/XmlCharacters.h).
void AppendXmlAttributeText(std::string& out, std::string_view utf8);

} // namespace Galdrimon
