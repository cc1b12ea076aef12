/*
 * Checks the table of EPSG definitions from three sides: chosen codes against their exact text,
 * the order and decoding of the rows, and PROJ's acceptance of the texts. The row walks take the
 * code from KRows but the text from FindEpsgDefinition, so a row that the lookup cannot reach
 * fails as well.
 */
#include "geometry/EpsgTable.h"

#include "geometry/EpsgTableData.h"

#include <gtest/gtest.h>
#include <proj.h>

using namespace Galdrimon;

namespace
{

TEST(EpsgTable, FixedRows)
{
    struct TCase
    {
        uint32_t code;
        const char* text;
    };
    const TCase cases[] = {
        {2000, "+proj=tmerc +lat_0=0 +lon_0=-62 +k=0.9995000000000001 +x_0=400000 +y_0=0 +ellps=clrk80 +units=m "
               "+no_defs"},
        {4326, "+proj=longlat +datum=WGS84 +no_defs"},
        {27700, "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +datum=OSGB36 +units=m "
                "+no_defs"},
        {32631, "+proj=utm +zone=31 +datum=WGS84 +units=m +no_defs"},
        {104305, "+proj=longlat +ellps=clrk80 +no_defs"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.code);
        std::optional<std::string> text = FindEpsgDefinition(c.code);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.text);
    }
    // Below the first code (2000) or above the last (104305), the lookup must give nothing rather
    // than the nearest row.
    for (uint32_t code : {0u, 1999u, 3u, 104306u, 900913u, 0xFFFFFFFFu})
        EXPECT_FALSE(FindEpsgDefinition(code)) << code;
}

TEST(EpsgTable, RowsAscendAndDecode)
{
    ASSERT_GT(EpsgTable::KRowCount, 6000u);
    EXPECT_EQ(EpsgTable::KRows[0].code, 2000u);
    EXPECT_EQ(EpsgTable::KRows[EpsgTable::KRowCount - 1].code, 104305u);
    for (size_t i = 0; i < EpsgTable::KRowCount; i++)
    {
        if (i > 0)
        {
            // Strictly ascending, so a duplicate code fails too.
            ASSERT_LT(EpsgTable::KRows[i - 1].code, EpsgTable::KRows[i].code);
        }
        std::optional<std::string> text = FindEpsgDefinition(EpsgTable::KRows[i].code);
        ASSERT_TRUE(text);
        ASSERT_EQ(text->rfind("+proj=", 0), 0u) << EpsgTable::KRows[i].code;
    }
}

// Every definition is one PROJ can build (a generator that garbles a parameter fails here).
TEST(EpsgTable, EveryRow_AcceptedByProj)
{
    PJ_CONTEXT* context = proj_context_create();
    proj_log_level(context, PJ_LOG_NONE);
    for (size_t i = 0; i < EpsgTable::KRowCount; i++)
    {
        std::string text = *FindEpsgDefinition(EpsgTable::KRows[i].code);
        PJ* projection = proj_create(context, text.c_str());
        // Does not stop the test, so one run reports all the rejected rows.
        EXPECT_NE(projection, nullptr) << EpsgTable::KRows[i].code << ": " << text;
        proj_destroy(projection);
    }
    // The context goes last, after the projections created in it.
    proj_context_destroy(context);
}

} // namespace
