// Documents nested far deeper than any XML reader takes, for the depth guard of each reader.
// Besides a plain one, they come dressed in the ways that once hid the depth from checks that
// read the text ahead of the parser: a document type declaration whose brackets close in a
// place a naive scan does not see (with a '>' and a comment opener, a quote, or a comment
// opener inside the brackets), and element names starting with a digit.
#pragma once

#include "base/Result.h"
#include "base/XmlDepth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Galdrimon::Test
{

struct TDeepXml
{
    const char* name;
    std::string text;
    // Whether an XML processor (expat) reads the document as well formed: the plain one only.
    bool wellFormed;
};

// The nesting of the documents: deep enough that a reader which descends by recursion without
// a guard runs out of stack, small enough to build in a moment (about 1 MB of text).
constexpr size_t KDeepXmlDepth = 100000;

// The line of the plain document at which a guarded reader refuses it: the start tag that
// opens depth KMaxXmlElementDepth + 1.
constexpr uint32_t KDeepXmlRefusedLine = uint32_t(KMaxXmlElementDepth) + 1;

/*
The documents: `head` (the declaration, if any, and the reader's root start tag, on one line),
then `depth` - 1 elements named `element` each opening on a line of its own, their end tags,
and `tail` (the root's end tag). So the element at depth d (the root being 1) starts on line
d. The dressed documents put their document type declaration before `head` on the first line
and use the name "1" for the nested elements where `digitNames` is set.
*/
inline std::vector<TDeepXml> DeepXmlDocuments(const std::string& head, const std::string& tail,
                                              const std::string& element = "deep", size_t depth = KDeepXmlDepth)
{
    const auto nested = [&](const std::string& prefix, const std::string& name) {
        std::string text = prefix + head;
        text.reserve(text.size() + (depth - 1) * (2 * name.size() + 6) + tail.size());
        for (size_t i = 1; i < depth; i++)
            text += "\n<" + name + ">";
        for (size_t i = 1; i < depth; i++)
            text += "</" + name + ">";
        return text + tail;
    };
    return {
        {"plain", nested("", element), true},
        {"bracket closed after a comment opener", nested("<!DOCTYPE x [ > <!-- ]>", element), false},
        {"quote in the brackets", nested("<!DOCTYPE x [ ' ]>", element), false},
        {"comment opener in the brackets", nested("<!DOCTYPE x [ <!-- ]>", element), false},
        {"names starting with a digit", nested("", "1"), false},
    };
}

// Whether a reader's code says corrupt: 10, or the XML code of a failure that no error of
// expat caused (a handler's or the depth guard's), optionally at the given line.
inline bool IsCorruptXmlCode(uint32_t code, uint32_t line = 0)
{
    if (code == KErrorCorrupt)
        return line == 0;
    return code >= KErrorXmlBase && code < XmlErrorCode(1, 0, 0) && (line == 0 || (code & 0xFFFF) == line);
}

/*
Reads each document with a reader built on the SAX reader (read gives the reader's code): the
plain one must be refused as corrupt at the line of the start tag that goes too deep (a
handler refusing an element before would be refused elsewhere), each dressed one, which is
no XML at all, with some code. `element` must be a name the reader ignores where it stands;
refusedLine 0 takes a refusal anywhere, for a reader with a lower limit of its own.
*/
inline void ExpectDeepXmlRefused(const std::function<uint32_t(const std::string&)>& read, const std::string& head,
                                 const std::string& tail, const std::string& element = "deep",
                                 uint32_t refusedLine = KDeepXmlRefusedLine)
{
    for (const TDeepXml& document : DeepXmlDocuments(head, tail, element))
    {
        SCOPED_TRACE(document.name);
        const uint32_t code = read(document.text);
        if (document.wellFormed)
            EXPECT_TRUE(IsCorruptXmlCode(code, refusedLine)) << std::hex << code;
        else
            EXPECT_NE(code, 0u);
    }
}

// The byte offset of the start tag at which the documents are too deep: the line start of
// KDeepXmlRefusedLine.
inline size_t DeepXmlRefusedOffset(const std::string& text)
{
    size_t at = 0;
    for (uint32_t line = 1; line < KDeepXmlRefusedLine; line++)
        at = text.find('\n', at) + 1;
    return at;
}

} // namespace Galdrimon::Test
