// CSqliteContext: a search of one layer of an SQLite map database by rectangle. The R-tree
// of bounds selects the objects whose stored bounds meet the search rectangle (touching
// edges included); the query's attribute tests, when it has any, then choose among them.
// The clip outline of the query is not used.
#pragma once

#include "mapdata/MapDataContext.h"
#include "mapdata/SqliteDataBase.h"

namespace Galdrimon
{

class CSqliteContext : public CMapDataContext
{
public:
    // A context over the database, which must outlive it; no search yet.
    explicit CSqliteContext(CSqliteDataBase& database) : m_database(database) {}

    // Prepares the search: the query's rectangle cut to the database extent (the whole
    // extent when the query's rectangle is empty). False, without throwing, when the query
    // names no layer or one the database does not have, when the rectangle lies wholly
    // outside the extent (touching counts as meeting it), or when the statement cannot be
    // prepared.
    bool StartQuery() override;
    // The next object of the search that passes the query's tests, with the matching test's
    // value as its extra value (all ones without tests); null at the end. Throws 10 for a
    // corrupt row and 0x30000000 plus SQLite's code when a step fails.
    std::unique_ptr<CMapObject> NextObject() override;

private:
    CSqliteDataBase& m_database;
    TSqliteStatement m_statement;
};

} // namespace Galdrimon
