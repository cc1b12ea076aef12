// CObjectInput: one source object as the import rules see it. Each importer owns one input
// of its own subclass and, for every source object, clears it, fills it (attributes, kind,
// file name) and runs the rules on it. Every expression of the rules reads its variables
// through it:
//
//   "@node", "@way", "@relation"  1 when the kind is 0, 1 or 2, else 0
//   "@filename"                   the source file name (not found without one)
//   "@size"                       Size(): the object's size in metres
//   other "@..." names            not found
//   any other name                the value of the first attribute with that key; then
//                                 prefix + field of a joined DBF table (see Find)
//
// An attribute's value is its text together with its reading as a literal of the rule
// language (decimal or hexadecimal number, #-hexadecimal, three lower-case letters as a
// packed type code, a road-type word); a text that is no such literal, such as "50 mph",
// has no number (NaN). The reading of each attribute is made once per object, when first
// asked for, and short texts remember their reading across objects, so that a rule set
// testing the same tags again and again does not read the same numbers again. Found texts
// are views of the input's own storage (or of a DBF table)
// and stay valid until the input is changed or cleared.
//
// An input belongs to one importer thread.
#pragma once

#include "base/ExpressionValue.h"
#include "base/String.h"
#include "geometry/Rect.h"
#include "import/ImportRules.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace Galdrimon
{
namespace ImportRules
{

class CObjectInput : public MVariableDictionary
{
public:
    struct TAttribute
    {
        CString key;
        CString value;
    };

    CObjectInput() = default;
    CObjectInput(const CObjectInput&) = delete;
    CObjectInput& operator=(const CObjectInput&) = delete;
    ~CObjectInput() override = default;

    // Object inputs have no predefined variables.
    bool FindPredefined(uint32_t index, TExpressionValue& value, std::span<const int32_t> indices) override;
    // Looks a name up (see the top of this file). For a DBF field the indices select the
    // record among those joined to the object: none or one index (0 when none); two or more
    // indices find nothing. Not found: the value is NaN without text and the result false.
    // Final: the rules' conditions rely on the lookup being this one (CRuleTest).
    bool Find(const MString& name, TExpressionValue& value, std::span<const int32_t> indices) final;
    // The size of the object in metres (see BoxSize); subclasses may cache it per object.
    virtual double Size() = 0;
    // Empties the attributes, drops the file name and sets the kind to 0. Subclasses that
    // extend it call this one. The attributes' storage is kept for the next object.
    virtual void Clear();

    // Appends an attribute (keys need not be unique; the first is found).
    void AddAttribute(const MString& key, const MString& value);
    void AddAttribute(const char* utf8Key, const char* utf8Value);
    // Appends the number written with "%g".
    void AddAttribute(const MString& key, double value);
    // Appends the number written with "%llu".
    void AddAttribute(const MString& key, uint64_t value);
    // Replaces the value of the first attribute with the key, or appends the attribute.
    void SetAttribute(const MString& key, const MString& value);
    void SetAttribute(const char* utf8Key, const char* utf8Value);

    // Makes room for this many attributes, so that adding them allocates no storage.
    void ReserveAttributes(size_t count);
    // Drops the attributes and frees the storage beyond that of keep attributes.
    void ReleaseAttributes(size_t keep);
    // Moves the attributes to other, whose own attributes are dropped; this input is left
    // without attributes but keeps storage for the next object.
    void MoveAttributesTo(CObjectInput& other);
    // The attributes in the order they were added.
    std::span<const TAttribute> Attributes() const { return {m_attributes.data(), m_count}; }

    // The number of records of the joined table with exactly this prefix that belong to the
    // object: all records when the table's external key is "*", else those whose key equals
    // the object's attribute named by the external key (looked up among the attributes
    // only). 0 when no table answers.
    uint64_t DbfRecordCount(const MString& prefix);

    // The source file name; null when none is set.
    const std::shared_ptr<const CString>& FileName() const { return m_fileName; }
    void SetFileName(std::shared_ptr<const CString> fileName) { m_fileName = std::move(fileName); }

    // 0 node, 1 way, 2 relation (OpenStreetMap kinds); other importers leave 0.
    int32_t Kind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }

    // The DBF tables of the rule array being run; set by RunRules for one run.
    void SetDbfTables(const TDbfTableList* tables) { m_dbfTables = tables; }
    // Whether a name that is no "@" name is found among the attributes or not at all (no
    // joined tables are set).
    bool KeysOnlyInAttributes() const { return m_dbfTables == nullptr; }

    // One bit of 64 for a key, the same for equal keys: the attributes' keys give a filter
    // (KeyBits) that tells that none of them is one of some given keys when it has none of
    // their bits.
    static uint64_t KeyBit(std::u16string_view key)
    {
        uint32_t hash = 2166136261u;
        for (const char16_t unit : key)
            hash = (hash ^ uint32_t(unit)) * 16777619u;
        return uint64_t(1) << (hash >> 26);
    }
    // The bits of the attributes' keys, worked out once per object.
    uint64_t KeyBits()
    {
        if (!m_keyBitsKnown)
        {
            m_keyBits = 0;
            for (size_t i = 0; i < m_count; i++)
                m_keyBits |= KeyBit(m_attributes[i].key.View());
            m_keyBitsKnown = true;
        }
        return m_keyBits;
    }

    // The great-circle distance in metres, on a sphere of radius 6,378,137 m, between the
    // south-west and north-east corners of a box in units of 2^-21 degree; 0 for an empty
    // box (a minimum not below its maximum). The size measure of the subclasses.
    static double BoxSize(const TRect& box);

private:
    TAttribute& NewAttribute();
    // The value of attribute i with its reading as a literal, read once per object.
    TExpressionValue AttributeValue(size_t i);
    // The reading of a text as a literal, remembered for short texts (per thread, so
    // that the inputs of one thread share what they have read).
    static double RememberedNumber(const MString& text);
    bool FindInDbfTables(const MString& name, TExpressionValue& value, std::span<const int32_t> indices);

    // Entries beyond m_count are spare storage for the next object.
    std::vector<TAttribute> m_attributes;
    size_t m_count = 0;
    // The attributes' key bits, when known (cleared by every change of the keys).
    uint64_t m_keyBits = 0;
    bool m_keyBitsKnown = false;
    // Per attribute: its number once read (m_numberKnown says which are).
    std::vector<double> m_numbers;
    std::vector<uint8_t> m_numberKnown;
    std::shared_ptr<const CString> m_fileName;
    int32_t m_kind = 0;
    const TDbfTableList* m_dbfTables = nullptr;
    // The nesting of external-key lookups: a key that names a field of a joined table is
    // looked up through the tables again, at most as deep as there are tables, so that a
    // key naming a field of its own table cannot recurse without end.
    size_t m_dbfDepth = 0;
};

// The number of an attribute text as the rules read it: its reading as a literal, or NaN
// when the text is empty or not wholly a literal.
double AttributeNumber(const MString& text);

} // namespace ImportRules
} // namespace Galdrimon
