// CVariableDictionary: the style variables of a map, seen by style-sheet expressions and as
// XML entities by the style sheets.
#pragma once

#include "base/ExpressionValue.h"
#include "base/String.h"

#include <map>

namespace Galdrimon
{

class CVariableDictionary : public MVariableDictionary
{
public:
    // Ordered by UTF-16 code units, a proper prefix before the longer name.
    struct TNameLess
    {
        bool operator()(const CString& a, const CString& b) const { return a.View() < b.View(); }
    };
    using TMap = std::map<CString, CString, TNameLess>;

    // No predefined values.
    bool FindPredefined(uint32_t index, TExpressionValue& value, std::span<const int32_t> indices) override;
    // The exact name: its text, read as a number by ParseExpressionNumber.
    bool Find(const MString& name, TExpressionValue& value, std::span<const int32_t> indices) override;

    // An empty value removes the name; otherwise it is inserted or its value replaced.
    // Throws 15 for a name that is not an XML name or a value holding a character that XML
    // cannot hold (control characters other than tab, line feed and carriage return, lone
    // surrogates, U+FFFE, U+FFFF).
    void Set(const MString& name, const MString& value);
    // The value of the name, or null.
    const CString* Value(const MString& name) const;
    void Clear() { m_entries.clear(); }
    const TMap& Entries() const { return m_entries; }
    bool operator==(const CVariableDictionary& other) const { return m_entries == other.m_entries; }

    // The entity declarations through which style sheets see the variables, in the order of
    // the names: <!ENTITY name "value"> for each, UTF-8. Values are written as character
    // references where they hold characters that would end or alter the declaration
    // (", &, %, <, ' and >), so that a value is always the literal text of its entity.
    // Throws 15 for a name that is not an XML name.
    std::string EntityDeclarations() const;

private:
    TMap m_entries;
};

} // namespace Galdrimon
