/*
 * Holds the attributes of one object and answers lookups by name, giving a value as text together
 * with its number. Find is the centre: names starting with @ describe the object itself, others
 * are sought among the attributes and then in the DBF tables, whose keys are in turn looked up
 * through Find. Attributes sit in parallel arrays for key and value, number, and a flag that the
 * number is known. Slots from m_count on are spare and are reused for later objects. Numbers are
 * worked out on first use and shared between objects through a table kept per thread.
 */
#include "import/ObjectInput.h"

#include "base/ExpressionNumber.h"
#include "base/Result.h"
#include "base/StringMatch.h"
#include "import/DbfTable.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Galdrimon
{
namespace ImportRules
{

namespace
{

// Marks a text that is not a number, so that it stays distinct from a real 0.
constexpr double KNaN = std::numeric_limits<double>::quiet_NaN();

TExpressionValue TextValue(const MString& text)
{
    if (text.IsEmpty())
        return TExpressionValue();
    return TExpressionValue(AttributeNumber(text), TText(text));
}

// Texts up to this length keep their reading across objects; most tag values that rules
// compare ("yes", "residential", "50") are this short. The table is emptied when it holds
// this many texts, so that its memory stays bounded on any input.
constexpr size_t KRememberedTextLength = 24;
constexpr size_t KRememberedTexts = 2048;

// With is_transparent here and std::equal_to<> in the map, a lookup by string view needs no
// temporary std::u16string.
struct TTextHash
{
    using is_transparent = void;
    size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>()(text); }
};
using TRememberedNumbers = std::unordered_map<std::u16string, double, TTextHash, std::equal_to<>>;

bool SameText(const MString& a, const MString& b)
{
    const size_t n = a.Length();
    return n == b.Length() && std::char_traits<char16_t>::compare(a.Text(), b.Text(), n) == 0;
}

bool StartsWith(const MString& text, const MString& prefix)
{
    return text.Length() >= prefix.Length() && Compare(text.First(prefix.Length()), prefix) == 0;
}

} // namespace

// Returns NaN for an empty text and for one that reads as no number. A non-zero lenient reading is
// final; only 0 is ambiguous and goes through the checks below.
double AttributeNumber(const MString& text)
{
    if (text.IsEmpty())
        return KNaN;
    double number = ParseExpressionNumber(text, true);
    if (number != 0)
        return number;
    // The lenient reading gives 0 both for a literal of value 0 and for a text that is no
    // literal at all (or one with text left over, such as "0 m"); tell them apart.
    char16_t c = text[0];
    if (c == u'-' || c == u'.' || c == u'#' || (c >= u'0' && c <= u'9'))
    {
        try
        {
            // The strict reading is called just for its exception: "0" passes and gives 0, while
            // "0 m" throws and becomes NaN.
            ParseExpressionNumber(text, false);
            return 0;
        }
        catch (const TResult&)
        {
            return KNaN;
        }
    }
    // "aaa" is the type code 0.
    uint32_t code;
    if (PackOsmType(text, code))
        return 0;
    return KNaN;
}

bool CObjectInput::FindPredefined(uint32_t, TExpressionValue&, std::span<const int32_t>)
{
    return false;
}

// The value is reset first, so a failed lookup leaves it without number or text. The indices
// matter only to the DBF tables; attributes ignore them.
bool CObjectInput::Find(const MString& name, TExpressionValue& value, std::span<const int32_t> indices)
{
    value = TExpressionValue();
    if (name.IsEmpty())
        return false;

    if (name[0] == u'@')
    {
        const std::u16string_view text = name.View();
        if (text == u"@node" || text == u"@way" || text == u"@relation")
        {
            // The second character is enough to tell the three names apart: 0 is a node, 1 a way,
            // 2 a relation.
            int32_t kind = name[1] == u'n' ? 0 : name[1] == u'w' ? 1 : 2;
            value.number = m_kind == kind ? 1 : 0;
            return true;
        }
        if (text == u"@filename")
        {
            if (!m_fileName)
                return false;
            value = TextValue(*m_fileName);
            return true;
        }
        if (text == u"@size")
        {
            value.number = Size();
            return true;
        }
        // An unknown @ name ends here, so an attribute whose key starts with @ cannot be found by
        // this method.
        return false;
    }

    for (size_t i = 0; i < m_count; i++)
    {
        // The first match wins, even if its value is empty; the DBF tables are then not asked.
        if (SameText(m_attributes[i].key, name))
        {
            value = AttributeValue(i);
            return true;
        }
    }

    return FindInDbfTables(name, value, indices);
}

TExpressionValue CObjectInput::AttributeValue(size_t i)
{
    const CString& text = m_attributes[i].value;
    if (text.IsEmpty())
        return TExpressionValue();
    // The number is kept in the slot, so several rules testing the same attribute parse it once.
    // Code that changes the value must clear the flag, as SetAttribute does.
    if (!m_numberKnown[i])
    {
        m_numbers[i] = RememberedNumber(text);
        m_numberKnown[i] = 1;
    }
    return TExpressionValue(m_numbers[i], TText(text));
}

double CObjectInput::RememberedNumber(const MString& text)
{
    if (text.Length() > KRememberedTextLength)
        return AttributeNumber(text);
    // One table per thread needs no lock. Sharing it between objects works because the number
    // depends on the text alone; NaN results are remembered too.
    thread_local TRememberedNumbers remembered;
    const std::u16string_view view(text.Text(), text.Length());
    if (auto found = remembered.find(view); found != remembered.end())
        return found->second;
    const double number = AttributeNumber(text);
    if (remembered.size() >= KRememberedTexts)
        remembered.clear();
    remembered.emplace(std::u16string(view), number);
    return number;
}

bool CObjectInput::FindInDbfTables(const MString& name, TExpressionValue& value, std::span<const int32_t> indices)
{
    // The depth limit ends circular keys, where a table's key is itself a field of a DBF table.
    // With two tables the lookups at depth 0 and 1 run and the one at depth 2 fails.
    if (!m_dbfTables || indices.size() > 1 || m_dbfDepth >= m_dbfTables->size())
        return false;
    // A negative index selects nothing.
    if (!indices.empty() && indices[0] < 0)
        return false;
    uint64_t recordIndex = indices.empty() ? 0 : uint64_t(indices[0]);

    for (const auto& table : *m_dbfTables)
    {
        const CString& prefix = table->Prefix();
        // The name must be longer than the prefix, so a bare prefix matches no field.
        if (name.Length() <= prefix.Length() || !StartsWith(name, prefix))
            continue;

        CString key;
        if (table->ExternalKey() == "*")
            key.SetUtf8("*");
        else
        {
            TExpressionValue keyValue;
            m_dbfDepth++;
            // The key may be an attribute, an @ name or a field of another table. Without a usable
            // key the search moves on, since a later table can have a matching prefix too.
            bool found = Find(table->ExternalKey(), keyValue, {});
            m_dbfDepth--;
            if (!found || keyValue.text.IsEmpty())
                continue;
            key.Set(keyValue.text);
        }

        if (const TText* field = table->FieldValue(key, name, recordIndex))
        {
            value = TextValue(*field);
            return true;
        }
    }
    value = TExpressionValue();
    return false;
}

// Takes the key from the object's own attributes only, unlike FindInDbfTables, which can follow a
// chain of tables. A table whose key attribute is absent is passed over for the next one with the
// same prefix; 0 means that none could be counted.
uint64_t CObjectInput::DbfRecordCount(const MString& prefix)
{
    if (!m_dbfTables)
        return 0;
    for (const auto& table : *m_dbfTables)
    {
        if (Compare(table->Prefix(), prefix) != 0)
            continue;
        if (table->ExternalKey() == "*")
            return table->CountRecords(TText(u"*", 1));
        for (size_t i = 0; i < m_count; i++)
        {
            if (Compare(m_attributes[i].key, table->ExternalKey()) == 0)
                return table->CountRecords(m_attributes[i].value);
        }
    }
    return 0;
}

// Adds spare slots without changing m_count. The three arrays must keep the same length, as one
// index serves them all.
void CObjectInput::ReserveAttributes(size_t count)
{
    if (m_attributes.size() < count)
    {
        m_attributes.resize(count);
        m_numbers.resize(count, 0);
        m_numberKnown.resize(count, 0);
    }
}

// Drops all attributes whatever the value of keep, which only limits how many empty slots stay
// allocated.
void CObjectInput::ReleaseAttributes(size_t keep)
{
    m_count = 0;
    m_keyBitsKnown = false;
    if (m_attributes.size() > keep)
    {
        m_attributes.resize(keep);
        m_attributes.shrink_to_fit();
        m_numbers.resize(keep);
        m_numbers.shrink_to_fit();
        m_numberKnown.resize(keep);
        m_numberKnown.shrink_to_fit();
    }
}

// Swapping hands the other object's old slots back to this one for reuse, so no text is copied.
// The other object's former attributes are lost, and the file name and kind stay where they are.
void CObjectInput::MoveAttributesTo(CObjectInput& other)
{
    std::swap(m_attributes, other.m_attributes);
    std::swap(m_numbers, other.m_numbers);
    std::swap(m_numberKnown, other.m_numberKnown);
    other.m_count = m_count;
    m_count = 0;
    m_keyBitsKnown = false;
    other.m_keyBitsKnown = false;
}

// The slots keep their memory for the next object. The DBF tables remain attached.
void CObjectInput::Clear()
{
    m_count = 0;
    m_keyBitsKnown = false;
    m_fileName.reset();
    m_kind = 0;
}

// A reused slot still holds its old key and value, so the caller must set both. The reference
// lasts until the arrays next grow.
CObjectInput::TAttribute& CObjectInput::NewAttribute()
{
    if (m_count == m_attributes.size())
    {
        m_attributes.emplace_back();
        m_numbers.push_back(0);
        m_numberKnown.push_back(0);
    }
    // Without this a reused slot would give the number of its former value.
    m_numberKnown[m_count] = 0;
    m_keyBitsKnown = false;
    return m_attributes[m_count++];
}

// Does not look for an existing key: after adding the same key twice, Find returns the first.
// SetAttribute replaces instead.
void CObjectInput::AddAttribute(const MString& key, const MString& value)
{
    TAttribute& attribute = NewAttribute();
    attribute.key.Set(key);
    attribute.value.Set(value);
}

void CObjectInput::AddAttribute(const char* utf8Key, const char* utf8Value)
{
    TAttribute& attribute = NewAttribute();
    attribute.key.SetUtf8(utf8Key);
    attribute.value.SetUtf8(utf8Value);
}

void CObjectInput::AddAttribute(const MString& key, double value)
{
    char buffer[64];
    // %g keeps six significant digits, so 1234567 is stored as "1.23457e+06".
    std::snprintf(buffer, sizeof(buffer), "%g", value);
    TAttribute& attribute = NewAttribute();
    attribute.key.Set(key);
    attribute.value.SetUtf8(buffer);
}

void CObjectInput::AddAttribute(const MString& key, uint64_t value)
{
    char buffer[32];
    // The cast matches %llu on platforms where uint64_t is unsigned long. The largest value has 20
    // digits, well within the buffer.
    std::snprintf(buffer, sizeof(buffer), "%llu", static_cast<unsigned long long>(value));
    TAttribute& attribute = NewAttribute();
    attribute.key.Set(key);
    attribute.value.SetUtf8(buffer);
}

void CObjectInput::SetAttribute(const MString& key, const MString& value)
{
    for (size_t i = 0; i < m_count; i++)
    {
        if (SameText(m_attributes[i].key, key))
        {
            m_attributes[i].value.Set(value);
            // The remembered number belongs to the old value. The key stays the same, so
            // m_keyBitsKnown needs no reset.
            m_numberKnown[i] = 0;
            return;
        }
    }
    AddAttribute(key, value);
}

void CObjectInput::SetAttribute(const char* utf8Key, const char* utf8Value)
{
    SetAttribute(CString(utf8Key), CString(utf8Value));
}

// Gives the great-circle distance in metres between the south-west and north-east corners, on a
// sphere of radius 6378137. A box of one by one degree at the equator gives about 157 km; a box
// without width or height gives 0.
double CObjectInput::BoxSize(const TRect& box)
{
    if (box.minX >= box.maxX || box.minY >= box.maxY)
        return 0;
    constexpr double KUnitToRadians = 0.017453292519943295 / 2097152.0;
    double minX = box.minX * KUnitToRadians;
    double minY = box.minY * KUnitToRadians;
    double maxX = box.maxX * KUnitToRadians;
    double maxY = box.maxY * KUnitToRadians;
    double c = std::cos(maxX - minX) * std::cos(minY) * std::cos(maxY) + std::sin(minY) * std::sin(maxY);
    // Rounding can push the cosine just outside -1 to 1, where acos would return NaN. The lower
    // limit stands for opposite points, half the circumference apart.
    if (c >= 1)
        return 0;
    if (c <= -1)
        return 3.141592653589793 * 6378137.0;
    return std::acos(c) * 6378137.0;
}

} // namespace ImportRules
} // namespace Galdrimon
