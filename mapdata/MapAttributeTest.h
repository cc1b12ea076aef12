// Conditions on map objects.
//
// A CMapAttributeTest decides whether a map object belongs to a selection: a style-sheet
// rule, a deletion or search in a map database, or a query of the compiled-map reader. It
// is compiled from an expression of the expression language (SetCondition) or from the
// short test syntax of style sheets (SetFromStyle). The commonest conditions - comparisons
// of the integer attribute, its type code or road type, or of the object type, with
// literal constants - are recognised when the condition is set and then tested without
// running the expression.
//
// The attribute bound is the largest integer attribute that a matching object can have,
// compared as a signed 32-bit number (so attributes with the top bit set are negative and
// always lie within a bound of 0 or more): database searches skip objects above it.
#pragma once

#include "base/ExpressionInstruction.h"
#include "base/String.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Galdrimon
{

class CMapObject;

class CMapAttributeTest
{
public:
    // How the test is run.
    enum TKind : int32_t
    {
        // (attribute AND mask) equals the value.
        KMaskedEquality = 0,
        // The object type equals the value.
        KObjectType = 1,
        // Some pair (low, high) of the values holds (attribute AND mask), compared as
        // signed 32-bit numbers.
        KRanges = 2,
        // Some value equals (attribute AND mask).
        KSet = 3,
        // The compiled expression is run over the object.
        KExpression = 4
    };

    CMapAttributeTest() = default;

    // Compiles an expression of the expression language. Throws TResult 10 for a syntax
    // error; the test must then not be used.
    void SetCondition(const MString& expression);
    // Compiles a test of the short syntax of style sheets:
    //   name [# hex-mask] operator value[,value][;value[,value]...]
    // The name "Type" compares the integer attribute (values are three-letter type codes,
    // #hex or decimal numbers; "low,high" is a range, ";" separates items); any other name
    // compares that string attribute with one value. Operators: = != < <= > >=. Throws
    // TResult 10 for a syntax error.
    void SetFromStyle(const MString& test);

    bool Matches(const CMapObject& object) const;
    // The same test on the parts of an object that has not been built.
    bool MatchesParts(uint64_t id, int32_t type, const MString& layer, uint32_t integerAttribute,
                      const CString* stringAttributes) const;

    // True when an object with that integer attribute may match: the attribute, as a
    // signed 32-bit number, does not exceed the attribute bound.
    bool MayMatchAttribute(uint32_t integerAttribute) const { return int32_t(integerAttribute) <= m_attributeBound; }

    // Set by the owner: style sheets store the test's position in their list, and the
    // memory database copies it into the extra value of each object found through it.
    uint64_t UserValue() const { return m_userValue; }
    void SetUserValue(uint64_t value) { m_userValue = value; }
    // Nesting depth in a style sheet; 0 at the top.
    int32_t Level() const { return m_level; }
    void SetLevel(int32_t level) { m_level = level; }

    int32_t AttributeBound() const { return m_attributeBound; }
    bool NeedsStringAttributes() const { return m_needsStringAttributes; }
    TKind Kind() const { return m_kind; }
    uint32_t Mask() const { return m_mask; }
    int32_t Value() const { return m_value; }
    // The pairs (low, high) of KRanges or the members of KSet.
    std::span<const int32_t> Values() const { return m_values; }
    // The program of KExpression; empty for the other kinds.
    const std::vector<TExpressionInstruction>& Expression() const { return m_expression; }

private:
    void Reset();
    bool MatchesAttribute(uint32_t attribute, int32_t type) const;

    uint64_t m_userValue = 0;
    int32_t m_level = 0;
    int32_t m_attributeBound = INT32_MAX;
    bool m_needsStringAttributes = false;
    TKind m_kind = KExpression;
    uint32_t m_mask = 0xFFFFFFFF;
    int32_t m_value = 0;
    std::vector<int32_t> m_values;
    std::vector<TExpressionInstruction> m_expression;
};

// The conditions of one query: a single test, or an ordered list of tests in which a
// test's children follow it directly with levels one greater. The list refers to tests
// that its owner keeps alive.
class CMapAttributeTestList
{
public:
    CMapAttributeTestList() = default;
    // A reference to one test.
    explicit CMapAttributeTestList(const CMapAttributeTest& test) :
        m_single(&test), m_hasTests(true), m_needsStringAttributes(test.NeedsStringAttributes())
    {
    }

    // Refers to an ordered list; false, and no tests, when the list is empty.
    bool Reference(const std::vector<CMapAttributeTest>& tests);

    // The deepest matching test on the first matching path, or null. A single test answers
    // itself when its level is 0 and it matches.
    const CMapAttributeTest* FindMatch(const CMapObject& object) const;
    const CMapAttributeTest* FindMatch(uint64_t id, int32_t type, const MString& layer, uint32_t integerAttribute,
                                       const CString* stringAttributes) const;

    bool HasTests() const { return m_hasTests; }
    bool NeedsStringAttributes() const { return m_needsStringAttributes; }
    const CMapAttributeTest* SingleTest() const { return m_single; }
    const std::vector<CMapAttributeTest>* Tests() const { return m_tests; }
    // The largest attribute bound of the tests, signed, starting from 0; INT32_MAX when
    // there are none.
    int32_t HighestAttributeBound() const;

private:
    template <class TMatch>
    const CMapAttributeTest* Find(TMatch matches) const;

    const std::vector<CMapAttributeTest>* m_tests = nullptr;
    const CMapAttributeTest* m_single = nullptr;
    bool m_hasTests = false;
    bool m_needsStringAttributes = false;
};

} // namespace Galdrimon
