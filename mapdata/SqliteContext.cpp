/*
 * Turns the query's rectangle and layer into one SQL statement that joins object rows to their
 * R-tree bounds, then steps that statement an object at a time. StartQuery leaves the prepared
 * statement in m_statement, and NextObject draws rows from it through the database's ObjectFromRow
 * until one passes the tests. A null m_statement means that no search is running, so NextObject
 * returns null before a successful StartQuery and after the end.
 */
#include "mapdata/SqliteContext.h"

#include "base/Result.h"
#include "mapdata/BasicMapObject.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace Galdrimon
{

bool CSqliteContext::StartQuery()
{
    // Dropping the old search first means that a false return leaves nothing for NextObject to
    // step.
    m_statement.reset();
    const TRect& queryRect = Query().clipRegion.Rect();
    TRect rect = m_database.Extent();
    if (!queryRect.IsEmpty())
        rect.Intersection(queryRect);
    // A rectangle that only touches the extent still finds the objects on its edge, as the
    // bounds condition below does: only a rectangle wholly outside it leaves nothing.
    if (!Query().layer || rect.minX > rect.maxX || rect.minY > rect.maxY)
        return false;
    const int32_t layerIndex = m_database.LayerIndex(*Query().layer);
    if (layerIndex < 0)
        return false;
    // The five columns stand in the order in which ObjectFromRow reads them by number.
    const std::string sql = fmt::format(
        "SELECT galdrimon_object.id, layer_id, object_type, int_attrib, geometry FROM galdrimon_object JOIN "
        "galdrimon_bounds ON galdrimon_object.id = galdrimon_bounds.id WHERE min_x <= {} AND max_x >= {} AND min_y <= "
        "{} AND max_y >= {} AND layer_id = {}",
        rect.maxX, rect.minX, rect.maxY, rect.minY, layerIndex);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_database.Connection(), sql.c_str(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize(statement);
        return false;
    }
    m_statement.reset(statement);
    return true;
}

std::unique_ptr<CMapObject> CSqliteContext::NextObject()
{
    while (m_statement)
    {
        const int code = sqlite3_step(m_statement.get());
        if (code == SQLITE_DONE)
        {
            // Without this, a further step would start the statement over and deliver the objects
            // again.
            m_statement.reset();
            return nullptr;
        }
        if (code != SQLITE_ROW)
            throw TResult(KErrorSqliteBase + uint32_t(code));
        std::unique_ptr<CBasicMapObject> object = m_database.ObjectFromRow(m_statement.get());
        const CMapAttributeTestList* tests = Tests();
        const CMapAttributeTest* test = nullptr;
        if (tests && tests->HasTests())
        {
            test = tests->FindMatch(*object);
            if (!test)
                continue;
        }
        object->SetExtraValue(test ? test->UserValue() : UINT64_MAX);
        return object;
    }
    return nullptr;
}

} // namespace Galdrimon
