// The characters an XML 1.0 document can carry, for the writers of XML: tab, line feed,
// carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD and U+10000 to U+10FFFF. Other control
// characters cannot be written at all, not even as character references, and neither can
// lone surrogates, U+FFFE or U+FFFF: a document holding one is not well formed, and no
// reader takes it.
#pragma once

#include "base/String.h"

#include <string>
#include <string_view>

namespace Galdrimon
{

bool IsXmlCharacter(char32_t c);

// Whether every character of the UTF-16 text is one XML can carry (a surrogate pair counts
// as its character; a lone surrogate is none).
bool IsXmlText(const MString& text);

/*
The UTF-8 text as XML can carry it: every character XML cannot carry, and every byte
sequence that is not UTF-8 (a lone surrogate, an overlong or cut sequence), is replaced by
U+FFFD, the replacement character, so that the loss shows instead of making the document
unreadable. Returns the text itself when nothing needs replacing, else the replaced text
built in buffer.
*/
std::string_view XmlCharacters(std::string_view utf8, std::string& buffer);

} // namespace Galdrimon
