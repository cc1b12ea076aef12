// CSqliteDataBase: a writable map database kept in an SQLite 3 file.
//
// The file holds five tables, created in this order:
//
//   galdrimon_global  (global_attrib_name TEXT PRIMARY KEY, global_attrib_value TEXT)
//       six rows: "point_format" (2 whole map units, 8 1/32 map unit), "x_axis_right" and
//       "y_axis_up" (0 or 1), "proj4_param" (PROJ text, empty for none), "data_set_name",
//       "copyright"
//   galdrimon_layer   (layer_id INTEGER PRIMARY KEY, layer_name TEXT)
//       layer_id is the position in the layer table, 0 for the first layer created
//   galdrimon_object  (id INTEGER PRIMARY KEY, layer_id, object_type 0..2, int_attrib
//                      as a signed 32-bit number, geometry BLOB)
//       the geometry is the object's path in the compact outline encoding (CompactContour.h)
//   galdrimon_bounds  R-tree of 32-bit integers (id, min_x, max_x, min_y, max_y)
//       the path's bounds, both maxima grown by 1 when the width or height is 0
//   galdrimon_attrib  (id, attrib_name, attrib_value, PRIMARY KEY(id, attrib_name))
//       "$" names the label; entries with empty values are not stored
//
// Two connections are kept: a read-write one for every write, the globals, the extent, the
// layers, LoadObject and the searches, and a read-only one through which the attribute rows
// of found objects are read. Every write runs in a transaction of its own: it either
// completes or leaves the file, the layer table, the extent and the caller's identifier as
// they were, and throws. SQLite failures are thrown as 0x30000000 plus SQLite's code
// (extended codes on databases created here, primary codes on databases opened).
//
// A database is used by one thread at a time; Clone gives an independent one over the same
// file. SQLite's file locks apply between databases and processes.
#pragma once

#include "mapdata/MapDataBase.h"
#include "mapdata/SqliteAccessor.h"
#include "mapdata/WritableMapDataBase.h"

#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace Galdrimon
{

struct TMapDataBaseParam;
class CBasicMapObject;

// The text as UTF-8 with every single quote doubled, for a quoted SQL literal.
std::string QuoteSqlText(const MString& text);

// Prepares the statement, binds the identifier to parameter 1 as a 64-bit integer and steps
// it once. Returns 0 when the step gave a row or the end of rows, else SQLite's code.
int ExecuteWithId(sqlite3* connection, const std::string& sql, uint64_t id);

// Closes an SQLite connection.
struct TSqliteCloser
{
    void operator()(sqlite3* connection) const;
};
using TSqliteConnection = std::unique_ptr<sqlite3, TSqliteCloser>;

// Finalizes an SQLite statement.
struct TSqliteFinalizer
{
    void operator()(sqlite3_stmt* statement) const;
};
using TSqliteStatement = std::unique_ptr<sqlite3_stmt, TSqliteFinalizer>;

class CSqliteDataBase : public CMapDataBase, public MWritableMapDataBase
{
public:
    // With a parameter block, creates the database file (replacing any file of that name);
    // without, opens the existing file. Opening throws the file stream's codes (6 for a
    // missing file), 3 for an empty file, 11 for a file not starting with the SQLite
    // header, 1 when a connection cannot be opened, 10 for a missing global, and 0x30000000
    // plus SQLite's code for a failed query. Creating throws 7 for a point format other than
    // 2 and 8 and 0x30000000 plus SQLite's code for a failed open or statement. On failure
    // every connection opened so far is closed again.
    explicit CSqliteDataBase(const std::string& fileName, const TMapDataBaseParam* param = nullptr);
    ~CSqliteDataBase() override;

    // --- CMapDataBase ---

    std::unique_ptr<CMapDataContext> NewContext() override;
    // A new database opened on the same file.
    std::unique_ptr<CMapDataBase> Clone() override;
    MWritableMapDataBase* Writable() override { return this; }
    // Throws 6 when no object has the identifier, 10 for a corrupt row and 0x30000000 plus
    // SQLite's code when the query fails.
    std::unique_ptr<CMapObject> LoadObject(uint64_t id) override;

    // --- MWritableMapDataBase ---

    // Writes one object in a transaction of its own. Throws 7 for a type other than 0, 1
    // and 2 (nothing written), 1 for a geometry without points and 0x30000000 plus SQLite's
    // code for a failed statement (an existing identifier without the replace flag gives
    // SQLite's constraint code); the transaction is then rolled back and the identifier
    // left as it was. With the replace flag an existing object of the identifier is
    // replaced whole, its attributes and bounds included. An identifier of 0 receives the
    // new row id.
    void InsertObject(int32_t type, const MString& layer, const MPath& geometry, const MString& stringAttributes,
                      uint32_t integerAttribute, uint64_t& id, bool replace) override;
    // Deletes the objects with identifiers from first to last with their attribute and
    // bounds rows, in one transaction. Throws 7 for a non-empty condition (this database
    // deletes by identifier only) and 0x30000000 plus SQLite's code when a statement fails
    // (nothing is deleted then).
    void DeleteObjectRange(uint64_t first, uint64_t last, uint64_t& deleted, const MString* condition = nullptr) override;
    // Writes every object of the list under a new identifier, in one transaction: either
    // all are written or none. Throws as InsertObject; an array object gives 7.
    void InsertObjects(const std::vector<std::unique_ptr<CMapObject>>& objects, bool replace) override;

    // --- Rows ---

    // Writes the rows of one object inside the caller's transaction: 0 when all were
    // written, 1 when the geometry has no points (nothing written), otherwise SQLite's code
    // of the failed statement. The identifier receives the object's row id once its object
    // row is written.
    int InsertObjectRows(int32_t type, const MString& layer, const MPath& geometry, const MString& stringAttributes,
                         uint32_t integerAttribute, uint64_t& id, bool replace);
    // The object of a statement row whose columns are id, layer_id, object_type,
    // int_attrib and geometry. Throws 10 for a layer or type out of range and the codes of
    // the geometry decoder.
    std::unique_ptr<CBasicMapObject> ObjectFromRow(sqlite3_stmt* statement);

    // --- Globals ---

    // Read one global attribute; 10 when the row is missing, 0x30000000 plus SQLite's code
    // when the query fails.
    int32_t ReadGlobalInt(const char* key);
    void ReadGlobalText(const char* key, MString& value);
    // Add one global attribute; 0x30000000 plus SQLite's code when the insert fails.
    void WriteGlobalInt(const char* key, int32_t value);
    void WriteGlobalText(const char* key, const MString& value);

    sqlite3* Connection() const { return m_connection.get(); }
    const std::string& FileName() const { return m_fileName; }
    // Opens the connections again on the file of the name, which has been replaced (a save
    // onto the database's own file): the globals, extent and layer table are read from the
    // new file. Throws as opening does; the database then has no connection, and every
    // operation fails.
    void Reopen();

private:
    void Open();
    // The label and attributes of an object, in the order written, the label first; rows
    // that cannot be read are left out.
    void ReadAttributes(uint64_t id, CString& attributes);
    void Create(const TMapDataBaseParam& param);
    // Runs a statement without results on the read-write connection; returns SQLite's code.
    int Execute(const char* sql);
    // The query of one global attribute stepped to its row; throws as ReadGlobalInt.
    TSqliteStatement GlobalRow(const char* key);
    // Rolls the open transaction back and throws the code (0x30000000 plus a non-zero SQLite
    // code, or the code as it is when it is below 0x100, such as 1 for an empty geometry).
    // The layer table and the extent are put back to what they were at its start.
    [[noreturn]] void RollBackAndThrow(uint32_t code, size_t layerCount, const TRect& extent);
    // Rolls the open transaction back and puts the layer table and the extent back to what
    // they were at its start; returns SQLite's code of the rollback.
    int RollBack(size_t layerCount, const TRect& extent);
    // Starts a transaction; throws a failure.
    void Begin();
    // InsertObjectRows inside the open transaction: a failure, thrown or returned, rolls
    // the transaction back and is thrown.
    void InsertObjectRowsOrRollBack(int32_t type, const MString& layer, const MPath& geometry,
                                    const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id,
                                    bool replace, size_t layerCount, const TRect& extent);
    // Ends the open transaction; a failure is rolled back and thrown.
    void Commit(size_t layerCount, const TRect& extent);

    TSqliteUse m_use;
    std::string m_fileName;
    TSqliteConnection m_readConnection;
    TSqliteConnection m_connection;
    // The attribute query on the read-only connection, prepared once.
    TSqliteStatement m_attributeStatement;
};

} // namespace Galdrimon
