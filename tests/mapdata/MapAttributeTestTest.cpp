/*
 * GoogleTest cases for the conditions that select map objects. A condition text is parsed by
 * SetCondition (expression syntax) or SetFromStyle (style syntax) into a kind, a mask, constants
 * and an upper bound on the attribute, and the tables pin down that parsed form. Further tests run
 * the parsed conditions against small objects built by a shared helper, both as whole objects and
 * as loose parts. The last ones cover lists of nested tests, which hand back pointers into the
 * caller's vector, and the dictionaries that supply named values to expressions.
 */
#include "mapdata/ContourMapObject.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapAttributeTest.h"
#include "mapdata/MapObjectDictionary.h"

#include <gtest/gtest.h>

#include <vector>

namespace Galdrimon
{
namespace
{

// Signed form of the packed type, because the parsed values and bounds it is compared with are
// int32_t.
constexpr int32_t Code(char a, char b, char c)
{
    return int32_t(PackOsmType(a, b, c));
}

// Builds a point, line or area with fixed id 77 and layer shop/food, which later tests expect to
// read back. The default length of size_t(-1) means the attributes end at the first null; strings
// with embedded nulls need an explicit length or everything after the first null is lost.
std::unique_ptr<COnCurveMapObject> Object(int32_t type, uint32_t attribute, const char16_t* attributes = u"",
                                          size_t length = size_t(-1))
{
    auto object = NewOnCurveMapObject(MakeLayerName("shop/food"), type, nullptr, 77);
    object->SetIntegerAttribute(attribute);
    object->SetStringAttributes(length == size_t(-1) ? CString(attributes) : CString(attributes, length));
    return object;
}

struct TTestCase
{
    const char16_t* text;
    CMapAttributeTest::TKind kind;
    // Attribute bits that take part in the comparison. ExpectTest ignores this column for
    // KExpression and KObjectType rows.
    uint32_t mask;
    // The constant of a single comparison; rows with a set, ranges or an expression have 0 here.
    int32_t value;
    // For KSet the alternatives, for KRanges consecutive low and high pairs with both ends
    // included; otherwise empty.
    std::vector<int32_t> values;
    // Largest attribute, compared as a signed number, that can still satisfy the condition.
    // INT32_MAX means that nothing can be excluded.
    int32_t bound;
    bool needsStrings;
};

void ExpectTest(const CMapAttributeTest& test, const TTestCase& c)
{
    EXPECT_EQ(test.Kind(), c.kind);
    if (c.kind != CMapAttributeTest::KExpression && c.kind != CMapAttributeTest::KObjectType)
    {
        EXPECT_EQ(test.Mask(), c.mask);
    }
    EXPECT_EQ(test.Value(), c.value);
    EXPECT_EQ(std::vector<int32_t>(test.Values().begin(), test.Values().end()), c.values);
    EXPECT_EQ(test.AttributeBound(), c.bound);
    EXPECT_EQ(test.NeedsStringAttributes(), c.needsStrings);
    // The expression is kept only when no fast form was recognised, so it must be empty for the
    // other kinds.
    EXPECT_EQ(test.Expression().empty(), c.kind != CMapAttributeTest::KExpression);
}

TEST(MapAttributeTest, SetConditionRecognisesFastForms)
{
    using T = CMapAttributeTest;
    const int32_t aer = Code('a', 'e', 'r');
    // For masked forms the bound is the value with the bits outside the mask set, except the sign
    // bit, since setting that would make the number negative. With mask 0xFFFF and value 2 this
    // gives 0x7FFF0002; with mask 0xFC0 and a largest value of 512 it gives 0x7FFFF03F | 512.
    // Where the sign bit lies inside the mask, it comes from the value itself. Ranges without a
    // mask use their highest end, as 9 for [5, 9].
    const TTestCase cases[] = {
        {u"@=2", T::KObjectType, 0xFFFFFFFF, 2, {}, INT32_MAX, false},
        {u"@ eq 0", T::KObjectType, 0xFFFFFFFF, 0, {}, INT32_MAX, false},
        {u"(@=2) and ((Type bitand #FFFF)=2)", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, false},
        {u"OsmType == 'aer'", T::KMaskedEquality, 0xFFFE0000, aer, {}, int32_t(uint32_t(aer) | 0x1FFFF), false},
        {u"OsmType in { 'cit', 'tow', 'vil', 'ham', 'sub', 'nei' }",
         T::KSet,
         0xFFFE0000,
         0,
         {Code('c', 'i', 't'), Code('t', 'o', 'w'), Code('v', 'i', 'l'), Code('h', 'a', 'm'), Code('s', 'u', 'b'),
          Code('n', 'e', 'i')},
         // Codes from 'q' onwards are negative; the largest is that of "nei".
         int32_t(uint32_t(Code('n', 'e', 'i')) | 0x1FFFF),
         false},
        {u"(Type bitand #FFFF) = 2", T::KMaskedEquality, 0xFFFF, 2, {}, 0x7FFF0002, false},
        // Comparison binds tighter than bitand: this is Type bitand (#FFFF = 2).
        {u"Type bitand #FFFF = 2", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, false},
        {u"RoadType in { 'motorway', 'trunk' }", T::KSet, 0xFC0, 0, {256, 512}, int32_t(0x7FFFF03F | 512), false},
        {u"Type in [5, 9]", T::KRanges, 0xFFFFFFFF, 0, {5, 9}, 9, false},
        {u"Type notin [5, 9]", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, false},
        {u"_shop or OsmType=='ret'", T::KExpression, 0xFFFE0000, 0, {}, INT32_MAX, true},
        {u"@layer == 'shop/food'", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, false},
        {u"Type == 4294967295", T::KMaskedEquality, 0xFFFFFFFF, -1, {}, -1, false},
        // Operands that are not literal constants leave the test to the program.
        {u"Type == width", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, true},
        {u"Type in { 1, width }", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, true},
        {u"Type in [ -5, 5 ]", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, false},
        {u"Type == ''", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, false},
        {u"Type == 1.5", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, false},
        {u"Type bitand mask == 2", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, true},
        {u"@ == kind", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, true},
        {u"Type + 1 in { 2 }", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, false},
    };
    for (const TTestCase& c : cases)
    {
        SCOPED_TRACE(CString(c.text).ToUtf8());
        CMapAttributeTest test;
        test.SetCondition(TText(c.text));
        ExpectTest(test, c);
    }
}

TEST(MapAttributeTest, NonLiteralOperandIsNotReadAsConstant)
{
    // Read as a constant, the name's number (-1) would select every object whose attribute
    // is all ones.
    CMapAttributeTest test;
    test.SetCondition(TText(u"Type == width"));
    EXPECT_FALSE(test.Matches(*Object(KMapObjectPoint, 0xFFFFFFFF)));
    // The leading null leaves the name empty and starts the key=value part; the length 9 counts
    // that null plus the 8 characters of width=12.
    EXPECT_TRUE(test.Matches(*Object(KMapObjectPoint, 12, u"\0width=12", 9)));
    EXPECT_FALSE(test.Matches(*Object(KMapObjectPoint, 12, u"\0width=13", 9)));
}

TEST(MapAttributeTest, SetFromStyleForms)
{
    using T = CMapAttributeTest;
    // In style syntax a semicolon separates alternatives, a comma joins the two ends of a range,
    // and # before the operator introduces a hexadecimal mask. One range among the alternatives
    // turns the whole list into ranges, so 1;7,9;3 is stored as 1,1 7,9 3,3. Comparisons with <
    // and <= stay expressions but still yield a bound: < 5 gives 4. For cit;tow the bound is cit,
    // because tow is negative as a signed number.
    const TTestCase cases[] = {
        {u"Type = cit;tow", T::KSet, 0xFFFFFFFF, 0, {Code('c', 'i', 't'), Code('t', 'o', 'w')}, Code('c', 'i', 't'),
         false},
        {u"Type # FFFE0000 = cit", T::KMaskedEquality, 0xFFFE0000, Code('c', 'i', 't'), {},
         Code('c', 'i', 't') | 0x1FFFF, false},
        {u"Type < 5", T::KExpression, 0xFFFFFFFF, 0, {}, 4, false},
        {u"Type <= 5", T::KExpression, 0xFFFFFFFF, 0, {}, 5, false},
        {u"Type >= 5", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, false},
        {u"Type = 1,5", T::KRanges, 0xFFFFFFFF, 0, {1, 5}, 5, false},
        {u"Type = 1,5;7,9", T::KRanges, 0xFFFFFFFF, 0, {1, 5, 7, 9}, 9, false},
        {u"Type = 1;7,9;3", T::KRanges, 0xFFFFFFFF, 0, {1, 1, 7, 9, 3, 3}, 9, false},
        {u"Type # FFFF = 2", T::KMaskedEquality, 0xFFFF, 2, {}, 0x7FFF0002, false},
        {u"Type # FFFF = 2,4", T::KRanges, 0xFFFF, 0, {2, 4}, 0x7FFF0004, false},
        {u"Type != 1,5", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, false},
        {u"Type != 1;2", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, false},
        {u"Type = #10", T::KMaskedEquality, 0xFFFFFFFF, 16, {}, 16, false},
        {u"Type = 4294967295", T::KMaskedEquality, 0xFFFFFFFF, -1, {}, -1, false},
        {u"ref = A1", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, true},
        {u"$ != 'Main Street'", T::KExpression, 0xFFFFFFFF, 0, {}, INT32_MAX, true},
    };
    for (const TTestCase& c : cases)
    {
        SCOPED_TRACE(CString(c.text).ToUtf8());
        CMapAttributeTest test;
        test.SetFromStyle(TText(c.text));
        ExpectTest(test, c);
    }
}

TEST(MapAttributeTest, SetFromStyleSyntaxErrors)
{
    // Covers missing parts, ranges or lists after < and >, trailing separators, malformed
    // constants, and numbers too large for 32 bits, such as a mask of nine hex digits.
    const char16_t* errors[] = {u"",           u"Type",         u"Type =",      u"Type < 1,5",   u"Type > 1;2",
                                u"Type = abC", u"Type = 12x",   u"Type ! 5",    u"Type = 1;",    u"Type = 1 2",
                                u"Type # = 1", u"Type # FFFFFFFFF = 1",           u"Type = 99999999999",
                                u"Type = -",   u"ref",          u"Type = 1,",   u"Type # xyz = 1"};
    for (const char16_t* text : errors)
    {
        SCOPED_TRACE(CString(text).ToUtf8());
        CMapAttributeTest test;
        // Caught by hand rather than with EXPECT_THROW, because the error code inside the
        // exception is checked too.
        try
        {
            test.SetFromStyle(TText(text));
            ADD_FAILURE() << "no exception";
        }
        catch (TResult r)
        {
            EXPECT_EQ(r.Code(), KErrorCorrupt);
        }
    }
    CMapAttributeTest test;
    EXPECT_THROW(test.SetCondition(TText(u"Type == (1")), TResult);
}

TEST(MapAttributeTest, RangeBoundCoversTheHighEnd)
{
    // Objects between the low and the high end must not be skipped by a search that
    // compares their attribute with the bound.
    CMapAttributeTest test;
    test.SetFromStyle(TText(u"Type = 1,5"));
    for (uint32_t attribute : {1u, 3u, 5u})
    {
        SCOPED_TRACE(attribute);
        EXPECT_TRUE(test.Matches(*Object(KMapObjectPoint, attribute)));
        EXPECT_TRUE(test.MayMatchAttribute(attribute));
    }
    EXPECT_FALSE(test.Matches(*Object(KMapObjectPoint, 6)));

    // Reuses the same object, so the bound of 5 from the previous condition must be replaced; if
    // it survived, 0x7FFFFFFF would be rejected.
    test.SetFromStyle(TText(u"Type != 1,5"));
    EXPECT_TRUE(test.MayMatchAttribute(0x7FFFFFFF));
    EXPECT_TRUE(test.Matches(*Object(KMapObjectPoint, 0x7FFFFFFF)));
    EXPECT_TRUE(test.Matches(*Object(KMapObjectPoint, 0)));
    EXPECT_FALSE(test.Matches(*Object(KMapObjectPoint, 3)));
}

TEST(MapAttributeTest, BoundIsComparedSigned)
{
    // An attribute with the top bit set matches the masked test and must pass the bound.
    CMapAttributeTest test;
    test.SetCondition(TText(u"(Type bitand #FFFF) = 2"));
    // As a signed number this is far below the bound 0x7FFF0002; an unsigned comparison would put
    // it above and lose a matching object.
    const uint32_t attribute = 0x80000002;
    EXPECT_TRUE(test.Matches(*Object(KMapObjectLine, attribute)));
    EXPECT_TRUE(test.MayMatchAttribute(attribute));
    EXPECT_FALSE(test.MayMatchAttribute(0x7FFF0003));

    // Type codes from 'q' onwards are negative; the bound still admits them.
    test.SetCondition(TText(u"OsmType == 'rai'"));
    // The low bits 0x1234 lie outside the type mask 0xFFFE0000, so they must not affect the match.
    const uint32_t rail = PackOsmType('r', 'a', 'i') | 0x1234;
    EXPECT_TRUE(test.Matches(*Object(KMapObjectLine, rail)));
    EXPECT_TRUE(test.MayMatchAttribute(rail));
    // A positive attribute exceeds the negative bound of a rai code and can be skipped.
    EXPECT_FALSE(test.MayMatchAttribute(0x10000000));
}

TEST(MapAttributeTest, MatchesEachKind)
{
    struct
    {
        const char16_t* condition;
        // Chooses the parser: true for SetFromStyle, false for SetCondition.
        bool style;
        int32_t type;
        uint32_t attribute;
        const char16_t* attributes;
        // Counts embedded nulls, as in Road, null, ref=A1, which makes 4 + 1 + 6 = 11.
        size_t length;
        bool expected;
    } cases[] = {
        {u"@=2", false, KMapObjectPolygon, 0, u"", 0, true},
        {u"@=2", false, KMapObjectLine, 0, u"", 0, false},
        {u"OsmType == 'aer'", false, 0, PackOsmType('a', 'e', 'r') | 5, u"", 0, true},
        {u"OsmType == 'aer'", false, 0, PackOsmType('a', 'e', 's'), u"", 0, false},
        {u"RoadType in { 'motorway', 'trunk' }", false, 1, KRoadTypeTrunkRoad | 0x10, u"", 0, true},
        {u"Type in [5, 9]", false, 0, 9, u"", 0, true},
        {u"Type in [5, 9]", false, 0, 10, u"", 0, false},
        {u"Type notin [5, 9]", false, 0, 10, u"", 0, true},
        {u"_shop or OsmType=='ret'", false, 0, 0, u"\0_shop=1", 8, true},
        {u"_shop or OsmType=='ret'", false, 0, PackOsmType('r', 'e', 't'), u"", 0, true},
        {u"_shop or OsmType=='ret'", false, 0, 0, u"", 0, false},
        {u"@layer == 'shop/food'", false, 0, 0, u"", 0, true},
        {u"Type = cit;tow", true, 0, PackOsmType('t', 'o', 'w'), u"", 0, true},
        {u"Type < 5", true, 0, 4, u"", 0, true},
        {u"Type < 5", true, 0, 5, u"", 0, false},
        {u"ref = A1", true, 1, 0, u"Road\0ref=A1", 11, true},
        {u"ref = A1", true, 1, 0, u"Road\0ref=A2", 11, false},
        {u"$ != 'Main Street'", true, 1, 0, u"Main Street", 11, false},
        {u"Type # FFFF != 2,4", true, 1, 0x10003, u"", 0, false},
        {u"Type # FFFF != 2,4", true, 1, 0x10005, u"", 0, true},
        {u"Type != 1;2", true, 1, 3, u"", 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(CString(c.condition).ToUtf8() + " / " + std::to_string(c.attribute));
        CMapAttributeTest test;
        if (c.style)
            test.SetFromStyle(TText(c.condition));
        else
            test.SetCondition(TText(c.condition));
        const auto object = Object(c.type, c.attribute, c.attributes, c.length);
        EXPECT_EQ(test.Matches(*object), c.expected);
        const CString text(c.attributes, c.length);
        // Matching from loose parts must agree with matching the object, so the id and layer
        // repeat those set by Object.
        EXPECT_EQ(test.MatchesParts(77, c.type, TText(u"shop/food"), c.attribute, &text), c.expected);
    }
}

TEST(MapAttributeTestList, FindMatchWalksNestedTests)
{
    std::vector<CMapAttributeTest> tests(4);
    const char16_t* conditions[] = {u"@=1", u"@=2", u"@=1", u"@=1"};
    // Tests 1 and 2 are children of test 0, and test 3 is back at the top level.
    const int32_t levels[] = {0, 1, 1, 0};
    for (size_t i = 0; i < 4; i++)
    {
        tests[i].SetCondition(TText(conditions[i]));
        tests[i].SetLevel(levels[i]);
        tests[i].SetUserValue(i);
    }
    CMapAttributeTestList list;
    ASSERT_TRUE(list.Reference(tests));
    EXPECT_TRUE(list.HasTests());
    EXPECT_FALSE(list.NeedsStringAttributes());
    // Test 0 matches, so its children are tried: test 1 wants type 2 and fails, test 2 matches and
    // is returned in place of its parent.
    EXPECT_EQ(list.FindMatch(*Object(KMapObjectLine, 0)), &tests[2]);
    // Test 1 would accept a polygon, but its parent test 0 does not, so the children are passed
    // over; test 3 fails as well.
    EXPECT_EQ(list.FindMatch(*Object(KMapObjectPolygon, 0)), nullptr);
    EXPECT_EQ(list.FindMatch(5, KMapObjectLine, TText(u"x"), 0, nullptr), &tests[2]);

    tests[1].SetCondition(TText(u"name == 'x'"));
    list.Reference(tests);
    EXPECT_TRUE(list.NeedsStringAttributes());

    const CMapAttributeTestList single(tests[0]);
    EXPECT_EQ(single.FindMatch(*Object(KMapObjectLine, 0)), &tests[0]);
    // The condition itself matches, yet a walk that starts at level 0 does not accept a lone test
    // of level 1.
    EXPECT_EQ(CMapAttributeTestList(tests[2]).FindMatch(*Object(KMapObjectLine, 0)), nullptr); // level 1

    const std::vector<CMapAttributeTest> none;
    // Referencing an empty vector returns false and drops the tests held before; the bound then
    // falls back to INT32_MAX.
    EXPECT_FALSE(list.Reference(none));
    EXPECT_FALSE(list.HasTests());
    EXPECT_EQ(list.FindMatch(*Object(KMapObjectLine, 0)), nullptr);
    EXPECT_EQ(list.HighestAttributeBound(), INT32_MAX);
}

TEST(MapAttributeTestList, HighestAttributeBound)
{
    std::vector<CMapAttributeTest> tests(2);
    tests[0].SetFromStyle(TText(u"Type = 3"));
    tests[1].SetFromStyle(TText(u"Type = 1,7"));
    CMapAttributeTestList list;
    list.Reference(tests);
    EXPECT_EQ(list.HighestAttributeBound(), 7);
    // The list sees this change without another call to Reference, so it reads the caller's
    // vector, which must stay alive and in place. The new test has a bound of -1, leaving the 3 of
    // the first test as the highest.
    tests[1].SetFromStyle(TText(u"Type # 80000000 = #80000000"));
    EXPECT_EQ(list.HighestAttributeBound(), 3); // negative bounds do not lower it below 0
    tests[1].SetCondition(TText(u"name == 'x'"));
    EXPECT_EQ(list.HighestAttributeBound(), INT32_MAX);
}

TEST(MapObjectDictionary, AnswersNamesAndIndices)
{
    const uint32_t attribute = PackOsmType('r', 'a', 'i') | KRoadTypeTrunkRoad | 1;
    const auto object = Object(KMapObjectLine, attribute, u"Main Street\0ref=A1\0empty=", 25);
    CMapObjectDictionary dictionary(*object);
    TExpressionValue value;

    ASSERT_TRUE(dictionary.Find(TText(u"OsmType"), value, {}));
    // Looked up by name, the type bits come back as an unsigned, positive number, while the
    // predefined index below gives the same bits as a signed, negative one.
    EXPECT_EQ(value.number, double(attribute & 0xFFFE0000));
    ASSERT_TRUE(dictionary.FindPredefined(MVariableDictionary::KOsmType, value, {}));
    EXPECT_EQ(value.number, double(int32_t(attribute & 0xFFFE0000)));
    EXPECT_LT(value.number, 0);
    ASSERT_TRUE(dictionary.FindPredefined(MVariableDictionary::KRoadType, value, {}));
    EXPECT_EQ(value.number, double(KRoadTypeTrunkRoad));
    ASSERT_TRUE(dictionary.FindPredefined(7, value, {}));
    EXPECT_EQ(value.number, double(attribute));
    ASSERT_TRUE(dictionary.Find(TText(u"Type"), value, {}));
    EXPECT_EQ(value.number, double(attribute));

    // The name is the text before the first null; a key is found with or without a leading $.
    ASSERT_TRUE(dictionary.Find(TText(u"$"), value, {}));
    EXPECT_EQ(value.text.View(), u"Main Street");
    ASSERT_TRUE(dictionary.Find(TText(u"$ref"), value, {}));
    EXPECT_EQ(value.text.View(), u"A1");
    ASSERT_TRUE(dictionary.Find(TText(u"ref"), value, {}));
    EXPECT_EQ(value.text.View(), u"A1");
    ASSERT_TRUE(dictionary.Find(TText(u"@layer"), value, {}));
    EXPECT_EQ(value.text.View(), u"shop/food");
    ASSERT_TRUE(dictionary.Find(TText(u"@"), value, {}));
    EXPECT_EQ(value.number, 1);
    ASSERT_TRUE(dictionary.Find(TText(u"@object_type"), value, {}));
    EXPECT_EQ(value.number, 1);
    ASSERT_TRUE(dictionary.Find(TText(u"@id"), value, {}));
    EXPECT_EQ(value.number, 77);

    // Shared by the failing lookups to prove that they leave the output value alone.
    TExpressionValue untouched;
    // The key named empty is present in the string but has no value, and counts as not found.
    for (const char16_t* missing : {u"", u"@other", u"empty", u"absent", u"$absent"})
    {
        SCOPED_TRACE(CString(missing).ToUtf8());
        EXPECT_FALSE(dictionary.Find(TText(missing), untouched, {}));
        EXPECT_FALSE(untouched.HasText());
        // Only NaN differs from itself, so this checks that the number is still the initial NaN.
        EXPECT_NE(untouched.number, untouched.number);
    }

    // With no attribute string, ref is simply not found. Here Type is read as signed, so
    // 0x80000000 becomes -2147483648, whereas the object dictionary above returns the attribute
    // unsigned.
    CMapObjectPartsDictionary parts(5, 2, TText(u"x"), 0x80000000, nullptr);
    ASSERT_TRUE(parts.Find(TText(u"Type"), value, {}));
    EXPECT_EQ(value.number, -2147483648.0);
    EXPECT_FALSE(parts.Find(TText(u"ref"), value, {}));
}

} // namespace
} // namespace Galdrimon
