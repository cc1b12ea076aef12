/*
 * Checks how CObjectInput turns a name into a value: special names starting with "@", the object's
 * own attributes, and fields of DBF tables joined through a key. The tests fill a TTestInput, then
 * call Find directly where being found matters, or through Lookup where only the value does. One
 * input serves several cases in a row, so the checks after Clear, Set and ReleaseAttributes also
 * rely on nothing being carried over. The last tests share a fixture that opens one written table
 * under several prefixes.
 */
#include "ImportTestSupport.h"

#include "base/ExpressionParser.h"
#include "import/DbfTable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Galdrimon::ImportRules::Test
{
namespace
{

// Drops the result of Find, so a missing name and a found one without a number both show as NaN;
// tests that must tell them apart call Find themselves.
TExpressionValue Lookup(CObjectInput& input, const char* name, std::vector<int32_t> indices = {})
{
    TExpressionValue value;
    value.number = 123; // must be reset when nothing is found
    input.Find(CString(name), value, indices);
    return value;
}

TEST(ObjectInput, SpecialNames)
{
    TTestInput input;
    // The attribute spelled "@node" must not hide the special name: the 1 expected below comes
    // from kind 0, and "@size" gives the 12.5 passed here.
    input.Set("@node=x", 0, 12.5);
    EXPECT_EQ(Lookup(input, "@node").number, 1);
    EXPECT_EQ(Lookup(input, "@way").number, 0);
    EXPECT_EQ(Lookup(input, "@relation").number, 0);
    EXPECT_EQ(Lookup(input, "@size").number, 12.5);
    input.SetKind(2);
    EXPECT_EQ(Lookup(input, "@relation").number, 1);

    TExpressionValue value;
    EXPECT_FALSE(input.Find(CString("@filename"), value, {}));
    EXPECT_FALSE(input.Find(CString("@other"), value, {}));
    EXPECT_FALSE(input.Find(CString(""), value, {}));
    EXPECT_TRUE(std::isnan(Lookup(input, "@other").number));
    EXPECT_FALSE(EvaluateConditionText(&input, CString("@filename")));

    input.SetFileName(std::make_shared<const CString>("dir/file.osm"));
    ASSERT_TRUE(input.Find(CString("@filename"), value, {}));
    EXPECT_TRUE(value.text == "dir/file.osm");
    // The kind is still 2 from above, so the check for 0 shows that Clear resets it along with the
    // file name.
    input.Clear();
    EXPECT_FALSE(input.Find(CString("@filename"), value, {}));
    EXPECT_EQ(input.Kind(), 0);
}

TEST(ObjectInput, AttributeValues_TextAndLenientNumber)
{
    // Hexadecimal after "0x" or "#" is read, but trailing text such as " mph" leaves no number.
    // Some plain words have one too, such as 1152 for "residential".
    struct
    {
        const char* value;
        double number; // NaN: none
    } cases[] = {
        {"50", 50},          {"50 mph", NAN},     {"0x10", 16},   {"#FF", 255},      {"1,234", 1234},
        {"-2.5", -2.5},      {"0", 0},            {"0 m", NAN},   {"abc", 4456448}, {"aaa", 0},
        {"private", NAN},    {"residential", 1152}, {"yes please", NAN},
    };
    TTestInput input;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        input.Clear();
        input.AddAttribute("k", c.value);
        TExpressionValue value = Lookup(input, "k");
        EXPECT_TRUE(value.text == c.value);
        // NaN is unequal to itself, so EXPECT_EQ could not check these cases.
        if (std::isnan(c.number))
            EXPECT_TRUE(std::isnan(value.number)) << value.number;
        else
            EXPECT_EQ(value.number, c.number);
    }
    input.Clear();
    input.AddAttribute("empty", "");
    TExpressionValue value;
    // An attribute with an empty value counts as found, yet it is false in a condition.
    EXPECT_TRUE(input.Find(CString("empty"), value, {}));
    EXPECT_TRUE(std::isnan(value.number));
    EXPECT_FALSE(value.Truth());
}

TEST(ObjectInput, AddAndSetAttribute)
{
    TTestInput input;
    input.Set("k=first;k=second");
    EXPECT_TRUE(Lookup(input, "k").text == "first");

    // Replaces only the first "k" in place; an unknown key is appended, which makes 2 + 1 = 3
    // attributes.
    input.SetAttribute("k", "replaced");
    input.SetAttribute("new", "added");
    ASSERT_EQ(input.Attributes().size(), 3u);
    EXPECT_TRUE(input.Attributes()[0].value == "replaced");
    EXPECT_TRUE(input.Attributes()[1].value == "second");
    EXPECT_TRUE(input.Attributes()[2].key == "new");

    input.AddAttribute(CString("d"), 0.1);
    // The largest 64-bit value must not pass through a double, which would round it up to
    // 18446744073709551616.
    input.AddAttribute(CString("u"), uint64_t(18446744073709551615ull));
    EXPECT_TRUE(Lookup(input, "d").text == "0.1");
    EXPECT_TRUE(Lookup(input, "u").text == "18446744073709551615");

    // Storage is reused after Clear without leaking old values.
    input.Clear();
    input.AddAttribute("x", "1");
    EXPECT_EQ(input.Attributes().size(), 1u);
    TExpressionValue value;
    EXPECT_FALSE(input.Find(CString("k"), value, {}));

    // So is the storage left after releasing that beyond a few attributes, numbers read
    // before included.
    for (int i = 0; i < 40; i++)
        input.AddAttribute(CString(("n" + std::to_string(i)).c_str()), double(i));
    EXPECT_EQ(Lookup(input, "n3").number, 3);
    EXPECT_EQ(Lookup(input, "n30").number, 30);
    // The 8 limits the storage kept, not the attributes: the list is empty afterwards. With "x" at
    // index 0, n3 was at index 4 and n30 at 31, one on each side of that limit.
    input.ReleaseAttributes(8);
    EXPECT_TRUE(input.Attributes().empty());
    EXPECT_FALSE(input.Find(CString("n3"), value, {}));
    for (int i = 0; i < 40; i++)
        input.AddAttribute(CString(("n" + std::to_string(i)).c_str()), double(100 + i));
    EXPECT_EQ(Lookup(input, "n3").number, 103);
    EXPECT_EQ(Lookup(input, "n30").number, 130);
}

TEST(ObjectInput, BoxSize)
{
    constexpr int32_t degree = 1 << 21;
    EXPECT_EQ(CObjectInput::BoxSize(TRect(0, 0, 0, 0)), 0);
    EXPECT_EQ(CObjectInput::BoxSize(TRect(5, 5, 5, 9)), 0);
    // A degree near the equator is about 111.3 km, so the diagonal is about 111.3 * 1.414 = 157.4
    // km, given in metres.
    EXPECT_NEAR(CObjectInput::BoxSize(TRect(0, 0, degree, degree)), 157426, 1);
    // About 3 km: the island of the built-in rules' rank 8.
    double size = CObjectInput::BoxSize(TRect(0, 0, degree / 50, degree / 50));
    EXPECT_GT(size, 3000);
    EXPECT_LT(size, 3200);
    // Opposite corners of the world stay finite.
    EXPECT_TRUE(std::isfinite(CObjectInput::BoxSize(TRect(-180 * degree, -90 * degree, 180 * degree, 90 * degree))));
}

class ObjectInputDbf : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TDbfBuilder dbf;
        dbf.fields = {{"ID", 4}, {"NAME", 10}, {"NOTE", 6}};
        // The record led by "*" is deleted. Its ID is 1, so if counted it would be a third match
        // for ref=1 and a fourth record of "all_".
        dbf.records = {{"2", "second", "x"}, {"1", "one-a", ""}, {"*", "1", "deleted"}, {"1", "one-b", "n"}};
        path = dbf.Write("object_input_join.dbf");
        tables.push_back(std::make_unique<CDbfTable>(path, CString("lu_"), CString("ID"), CString("ref"), 0));
        tables.push_back(std::make_unique<CDbfTable>(path, CString("all_"), CString("ID"), CString("*"), 0));
        // The input holds the address of the list, so tables that a test adds later are found
        // without another call.
        input.SetDbfTables(&tables);
    }
    void TearDown() override { input.SetDbfTables(nullptr); }

    std::string path;
    TDbfTableList tables;
    TTestInput input;
};

TEST_F(ObjectInputDbf, JoinedFields_ByExternalKeyAndIndex)
{
    // Two live records match, and no index means index 0, "one-a". Its blank NOTE is not made up
    // for by the "n" of "one-b".
    input.Set("ref=1");
    EXPECT_TRUE(Lookup(input, "lu_NAME").text == "one-a");
    EXPECT_TRUE(Lookup(input, "lu_NAME", {0}).text == "one-a");
    EXPECT_TRUE(Lookup(input, "lu_NAME", {1}).text == "one-b");
    TExpressionValue value;
    EXPECT_FALSE(input.Find(CString("lu_NAME"), value, std::vector<int32_t>{2}));
    EXPECT_FALSE(input.Find(CString("lu_NAME"), value, std::vector<int32_t>{-1}));
    EXPECT_FALSE(input.Find(CString("lu_NAME"), value, std::vector<int32_t>{0, 0}));
    EXPECT_FALSE(input.Find(CString("lu_"), value, {}));
    // A blank field is not found.
    EXPECT_FALSE(input.Find(CString("lu_NOTE"), value, {}));
    // "second" is first in the file but last here: the records are ordered by ID, giving one-a,
    // one-b, second.
    EXPECT_TRUE(Lookup(input, "all_NAME", {3 - 1}).text == "second");
    EXPECT_EQ(input.DbfRecordCount(CString("lu_")), 2u);
    EXPECT_EQ(input.DbfRecordCount(CString("all_")), 3u);
    EXPECT_EQ(input.DbfRecordCount(CString("none_")), 0u);

    input.Set("ref=9");
    EXPECT_FALSE(input.Find(CString("lu_NAME"), value, {}));
    EXPECT_EQ(input.DbfRecordCount(CString("lu_")), 0u);
    input.Set("");
    EXPECT_FALSE(input.Find(CString("lu_NAME"), value, {}));
    // Attributes come before joined fields.
    input.Set("ref=1;lu_NAME=own");
    EXPECT_TRUE(Lookup(input, "lu_NAME").text == "own");
}

TEST_F(ObjectInputDbf, ExternalKeyNamingItsOwnTable_DoesNotRecurse)
{
    // A rules file may name a field of the table itself as its external key: the lookup
    // must end rather than recurse until the stack is exhausted.
    tables.push_back(std::make_unique<CDbfTable>(path, CString("self_"), CString("ID"), CString("self_ID"), 0));
    // Finding "self_NAME" needs the value of "self_ID", which is itself a field of the record
    // being looked for.
    input.Set("");
    TExpressionValue value;
    EXPECT_FALSE(input.Find(CString("self_NAME"), value, {}));
    // A chain through another table still works: the key of "via_" is a field of "lu_".
    tables.push_back(std::make_unique<CDbfTable>(path, CString("via_"), CString("NAME"), CString("lu_NAME"), 0));
    // ref=2 selects the "lu_" record named "second"; that name selects the "via_" record, whose
    // NOTE is "x".
    input.Set("ref=2");
    EXPECT_TRUE(Lookup(input, "via_NOTE").text == "x");
}

} // namespace
} // namespace Galdrimon::ImportRules::Test
