#include "base/XmlDepth.h"

#include <cstring>

namespace Galdrimon
{

namespace
{

// The character classes of rapidxml's lookup tables.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Element names: anything but white space, '/', '>', '?' and the end.
bool IsNameCharacter(char c)
{
    return c && !IsSpace(c) && c != '/' && c != '>' && c != '?';
}

// Attribute names: anything but white space, '/', '<', '>', '=', '?', '!' and the end.
bool IsAttributeNameCharacter(char c)
{
    return IsNameCharacter(c) && c != '<' && c != '=' && c != '!';
}

void SkipSpace(const char*& p)
{
    while (IsSpace(*p))
        ++p;
}

// Steps past the next occurrence of the terminator; false at the end of the text, where
// rapidxml fails.
bool SkipPast(const char*& p, const char* terminator)
{
    const size_t length = std::strlen(terminator);
    for (; *p; ++p)
        if (std::strncmp(p, terminator, length) == 0)
        {
            p += length;
            return true;
        }
    return false;
}

// A document type declaration after "<!DOCTYPE ": up to the first '>' outside brackets,
// brackets counted without regard to quotes or comments, as rapidxml counts them.
bool SkipDoctype(const char*& p)
{
    while (*p != '>')
    {
        if (!*p)
            return false;
        if (*p++ != '[')
            continue;
        for (int depth = 1; depth > 0; ++p)
        {
            if (!*p)
                return false;
            depth += *p == '[' ? 1 : *p == ']' ? -1 : 0;
        }
    }
    ++p;
    return true;
}

// What follows a '<' that does not start an end tag, other than an element: false where
// rapidxml fails. Sets element when an element starts at p instead.
bool SkipOtherNode(const char*& p, bool& element)
{
    element = false;
    if (*p == '?')
    {
        // A declaration or a processing instruction: both end at "?>".
        ++p;
        return SkipPast(p, "?>");
    }
    if (*p != '!')
    {
        element = true;
        return true;
    }
    if (std::strncmp(p, "!--", 3) == 0)
    {
        p += 3;
        return SkipPast(p, "-->");
    }
    if (std::strncmp(p, "![CDATA[", 8) == 0)
    {
        p += 8;
        return SkipPast(p, "]]>");
    }
    if (std::strncmp(p, "!DOCTYPE", 8) == 0 && IsSpace(p[8]))
    {
        p += 9;
        return SkipDoctype(p);
    }
    // Any other "<!": up to the next '>'.
    ++p;
    return SkipPast(p, ">");
}

// An element's start tag from its name on. Returns false where rapidxml fails; sets opened
// when the tag opens content (ends in '>', not "/>").
bool SkipStartTag(const char*& p, bool& opened)
{
    const char* name = p;
    while (IsNameCharacter(*p))
        ++p;
    if (p == name)
        return false;
    SkipSpace(p);
    while (IsAttributeNameCharacter(*p))
    {
        while (IsAttributeNameCharacter(*p))
            ++p;
        SkipSpace(p);
        if (*p++ != '=')
            return false;
        SkipSpace(p);
        const char quote = *p;
        if (quote != '\'' && quote != '"')
            return false;
        ++p;
        while (*p && *p != quote)
            ++p;
        if (*p++ != quote)
            return false;
        SkipSpace(p);
    }
    opened = *p == '>';
    if (opened)
    {
        ++p;
        return true;
    }
    return *p++ == '/' && *p++ == '>';
}

} // namespace

const char* InMemoryXmlTooDeep(const char* text, size_t limit)
{
    const char* p = text;
    if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
        static_cast<unsigned char>(p[2]) == 0xBF)
        p += 3;
    size_t depth = 0;
    for (;;)
    {
        SkipSpace(p);
        if (!*p)
            return nullptr;
        if (*p != '<')
        {
            // Outside every element only nodes may follow; inside, character data runs to the
            // next '<'.
            if (depth == 0)
                return nullptr;
            while (*p && *p != '<')
                ++p;
            if (!*p)
                return nullptr;
        }
        const char* tag = p++;
        if (depth > 0 && *p == '/')
        {
            // An end tag: a name (any, as far as depth goes), white space and '>'.
            ++p;
            while (IsNameCharacter(*p))
                ++p;
            SkipSpace(p);
            if (*p++ != '>')
                return nullptr;
            --depth;
            continue;
        }
        bool element = false;
        if (!SkipOtherNode(p, element))
            return nullptr;
        if (!element)
            continue;
        bool opened = false;
        if (!SkipStartTag(p, opened))
            return nullptr;
        if (opened && ++depth > limit)
            return tag;
    }
}

} // namespace Galdrimon
