#include "draw/VariableDictionary.h"

#include "base/Result.h"

namespace Galdrimon
{

namespace
{

// XML 1.0 name characters (fifth edition), for units of the Basic Multilingual Plane;
// surrogates (planes 1 to 14) are name characters as well.
bool IsNameStartChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD);
}

bool IsNameChar(char16_t c)
{
    return IsNameStartChar(c) || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool IsXmlName(const MString& name)
{
    if (name.IsEmpty() || !IsNameStartChar(name[0]))
        return false;
    for (size_t i = 1; i < name.Length(); i++)
        if (!IsNameChar(name[i]))
            return false;
    return true;
}

} // namespace

bool CVariableDictionary::FindPredefined(uint32_t index, TExpressionValue& value, std::span<const int32_t> indices)
{
    (void)index;
    (void)value;
    (void)indices;
    return false;
}

bool CVariableDictionary::Find(const MString& name, TExpressionValue& value, std::span<const int32_t> indices)
{
    (void)indices;
    const CString* found = Value(name);
    if (!found)
        return false;
    value = MakeTextValue(*found);
    return true;
}

void CVariableDictionary::Set(const MString& name, const MString& value)
{
    if (value.IsEmpty())
    {
        m_entries.erase(CString(name));
        return;
    }
    if (!IsXmlName(name))
        throw TResult(KErrorInvalidArgument);
    // Characters that cannot stand in XML at all: control characters other than tab and
    // line ends, lone surrogates, U+FFFE and U+FFFF.
    for (size_t i = 0; i < value.Length(); i++)
    {
        const char16_t c = value[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < value.Length() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF)
        {
            i++;
            continue;
        }
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE)
            throw TResult(KErrorInvalidArgument);
    }
    m_entries.insert_or_assign(CString(name), CString(value));
}

const CString* CVariableDictionary::Value(const MString& name) const
{
    const auto found = m_entries.find(CString(name));
    return found == m_entries.end() ? nullptr : &found->second;
}

std::string CVariableDictionary::EntityDeclarations() const
{
    std::string text;
    for (const auto& [name, value] : m_entries)
    {
        if (!IsXmlName(name))
            throw TResult(KErrorInvalidArgument);
        text += "<!ENTITY ";
        text += name.ToUtf8();
        text += " \"";
        // The literal is read twice: character references are replaced when the
        // declaration is read, and the replacement text is read again as markup where the
        // entity is used. So &, < and > (which ends "]]>") become references to "&#38;",
        // "&#60;" and "&#62;", which the second reading turns into the characters; quotes
        // and % are only special in the declaration and need one reference.
        for (char c : value.ToUtf8())
        {
            switch (c)
            {
            case '&': text += "&#38;#38;"; break;
            case '<': text += "&#38;#60;"; break;
            case '"': text += "&#34;"; break;
            case '%': text += "&#37;"; break;
            case '\'': text += "&#39;"; break;
            case '>': text += "&#38;#62;"; break;
            // Line ends and tabs as references, so that reading the declaration does not
            // turn them into line feeds.
            case '\t': text += "&#9;"; break;
            case '\n': text += "&#10;"; break;
            case '\r': text += "&#13;"; break;
            default: text += c;
            }
        }
        text += "\">";
    }
    return text;
}

} // namespace Galdrimon
