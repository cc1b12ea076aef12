// How deeply XML documents may nest, and how deep a document will be for the in-memory
// parser (rapidxml), found before that parser runs.
//
// rapidxml descends by recursion, a few stack frames per open element, so a document nested
// deep enough exhausts the stack; it cannot be told to stop at a depth. The scan below
// follows rapidxml's own grammar token by token without recursion: where rapidxml skips a
// document type declaration by counting brackets (and not quotes or comments), the scan does
// too; where rapidxml takes a name starting with a digit or a dot as an element, so does the
// scan. What it counts is therefore the depth rapidxml reaches, however the document is
// dressed, and not what an XML processor would make of it.
#pragma once

#include <cstddef>

namespace Galdrimon
{

// The deepest nesting of elements any document may have (the root is at depth 1), for every
// XML reader of the system whatever its parser. What readers build from a document (trees,
// rule lists, nested styles) and the code that walks it may recurse once per level, as
// rapidxml does: deeper documents are refused as corrupt. Real documents of every kind the
// system reads nest a few tens of levels at most.
constexpr size_t KMaxXmlElementDepth = 1000;

/*
The start tag at which rapidxml's parse of the zero-terminated text (from its start, a UTF-8
byte-order mark skipped as rapidxml does) would open an element nested deeper than limit
(the root counting 1), or null when it never would: because the document nests no deeper,
or because rapidxml stops with an error before. The pointer is to the tag's '<', for the
caller's error position. Entity and character references cannot change where tokens end,
so they are not read; errors inside them only make rapidxml stop sooner. The text is read
once, left to right, in time proportional to its length.
*/
const char* InMemoryXmlTooDeep(const char* text, size_t limit);

} // namespace Galdrimon
