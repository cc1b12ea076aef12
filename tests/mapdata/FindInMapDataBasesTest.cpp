#include "ContourText.h"

#include "mapdata/FindInMapDataBases.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Galdrimon
{
namespace
{

using Test::MakeOutline;

void Insert(CMemoryMapDataBase& db, const char* layer, int x, const CString& attributes)
{
    uint64_t id = 0;
    db.InsertObject(KMapObjectPoint, CString(layer), MakeOutline(std::to_string(x) + ",0"), attributes, 0, id, false);
}

CString Attributes(const char* label, const char* key, const char* value)
{
    CString text(label);
    text.SetAttribute(key, value);
    return text;
}

class FindInMapDataBasesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Insert(m_first, "road/major", 1, Attributes("High Street", "name:de", "Hochstrasse"));
        Insert(m_first, "road/minor", 2, Attributes("Mill Lane", "ref", "B12"));
        Insert(m_first, "poi", 3, Attributes("Mill", "name:fr", "Moulin"));
        Insert(m_second, "road/minor", 4, Attributes("Mill Road", "ref", "A1"));
        Insert(m_second, "water", 500, Attributes("Mill Pond", "ref", "X"));
    }
    size_t Count(const TObjectQuery& query, const MPath& clip = COutline())
    {
        std::vector<std::unique_ptr<CMapObject>> found;
        FindInMapDataBases(found, {&m_first, &m_second}, query, clip, COutline());
        return found.size();
    }
    CMemoryMapDataBase m_first;
    CMemoryMapDataBase m_second;
};

TEST_F(FindInMapDataBasesTest, QuerySelectsLayersKeysTextAndCount)
{
    TObjectQuery query;
    EXPECT_EQ(Count(query), 5u);
    query.layers = CString("road/, water");
    EXPECT_EQ(Count(query), 4u);
    query.text = CString("Mill");
    query.matchMethod = TStringMatchMethod(TStringMatchMethod::KPrefix);
    EXPECT_EQ(Count(query), 3u);
    query.attributes = CString("ref");
    EXPECT_EQ(Count(query), 0u);
    query.layers = CString();
    query.attributes = CString("$ name:*");
    query.text = CString("Moulin");
    EXPECT_EQ(Count(query), 1u);
    query.text = CString();
    query.attributes = CString();
    query.condition = CString("ref='A1'");
    EXPECT_EQ(Count(query), 1u);
    query.condition = CString();
    query.maxCount = 2;
    EXPECT_EQ(Count(query), 2u);
    query.maxCount = -1;
    EXPECT_EQ(Count(query, MakeOutline("0,-5 10,-5 10,5 0,5", true)), 4u);
    // Time limits beyond the clock's range, or not numbers, mean no deadline.
    for (const double limit : {1e300, HUGE_VAL, std::nan(""), 9.3e9})
    {
        query.timeLimit = limit;
        EXPECT_EQ(Count(query), 5u) << limit;
    }
}

TEST_F(FindInMapDataBasesTest, ListSearch_StopsWhenCallbackSaysSo)
{
    int calls = 0;
    FindInMapDataBaseList({&m_first, &m_second}, CString("*"), TRect(-1000, -1000, 1000, 1000),
                          [&](std::unique_ptr<CMapObject>) { return ++calls < 4; });
    EXPECT_EQ(calls, 4);
    calls = 0;
    FindInMapDataBaseList({&m_first, &m_second}, CString("road/minor"), TRect(-1000, -1000, 1000, 1000),
                          [&](std::unique_ptr<CMapObject>) { return ++calls > 0; });
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace Galdrimon
