/*
 * Keeps a map database in one SQLite file through two connections: a read-write one for the
 * schema, objects, layers, bounds and all changes, and a read-only one for the attribute query.
 * Construction either creates the schema and its global rows, or opens a file and loads settings,
 * extent and layers into the base class. A change notes the layer count and extent, then runs
 * Begin, the row statements and Commit; a failure in between rolls back the file and restores
 * those two values in memory. The row helpers return SQLite's codes, which the public operations
 * turn into thrown TResult values.
 */
#include "mapdata/SqliteDataBase.h"

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "geometry/CompactContour.h"
#include "geometry/Projection.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/SqliteContext.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <fmt/format.h>

namespace Galdrimon
{

namespace
{

// The schema, executed verbatim in this order when a database is created.
constexpr const char* KCreateStatements[] = {
    "CREATE TABLE galdrimon_global   (   global_attrib_name TEXT PRIMARY KEY NOT NULL,   global_attrib_value TEXT   )",
    "CREATE TABLE galdrimon_layer   (   layer_id INTEGER PRIMARY KEY NOT NULL,   layer_name TEXT NOT NULL   )",
    ("CREATE TABLE galdrimon_object   (   id INTEGER PRIMARY KEY NOT NULL,   layer_id INTEGER NOT NULL REFERENCES "
     "galdrimon_layer(layer_id),   object_type INTEGER NOT NULL,   int_attrib INTEGER NOT NULL,   geometry BLOB NOT "
     "NULL   )"),
    "CREATE VIRTUAL TABLE galdrimon_bounds USING rtree_i32   (id,min_x,max_x,min_y,max_y)",
    ("CREATE TABLE galdrimon_attrib   (   id INTEGER NOT NULL REFERENCES galdrimon_object(id),   attrib_name TEXT NOT "
     "NULL,   attrib_value TEXT NOT NULL,   PRIMARY KEY(id,attrib_name)   )")};

// The first 15 bytes of every SQLite 3 file.
constexpr char KSqliteHeader[] = "SQLite format 3";

// Shifts SQLite's code into the range of this library's errors: SQLITE_BUSY, 5, becomes
// 0x30000005.
uint32_t SqliteCode(int code)
{
    return KErrorSqliteBase + uint32_t(code);
}

// Prepares the statement on the connection; 0 or SQLite's code.
int Prepare(sqlite3* connection, const std::string& sql, TSqliteStatement& statement)
{
    sqlite3_stmt* raw = nullptr;
    const int code = sqlite3_prepare_v2(connection, sql.c_str(), int(sql.size()), &raw, nullptr);
    // The reset finalizes any statement the caller still held, so one variable can serve several
    // queries. SQLite sets raw to null on failure, which leaves the caller's statement null as
    // well.
    statement.reset(raw);
    return code;
}

// Steps a statement whose rows do not matter: 0 for a row or the end of rows, else SQLite's
// code.
int StepOnce(sqlite3_stmt* statement)
{
    const int code = sqlite3_step(statement);
    return code == SQLITE_ROW || code == SQLITE_DONE ? 0 : code;
}

// Copies the column out, because SQLite's pointer lasts only until the next step or finalize. The
// text is fetched before its length, since fetching may convert the value and change its size.
// NULL gives an empty string.
std::string ColumnText(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(statement, column)))
                : std::string();
}

// The precision of a projection for a point format: 1/32 map unit for format 8.
TCoordPrecision PrecisionOfStoredPoints(uint32_t pointFormat)
{
    // The 5 is the binary exponent of the unit: 2^5 = 32 steps to one map unit.
    return TCoordPrecision{0, uint8_t(pointFormat == KPointFormat32ndMapUnits ? 5 : 0)};
}

} // namespace

// Doubles each apostrophe, so that O'Hare becomes O''Hare and can stand inside an SQL literal; the
// enclosing quotes are left to the caller. Going byte by byte is enough, as no byte of a
// multi-byte UTF-8 character equals an apostrophe.
std::string QuoteSqlText(const MString& text)
{
    const std::string utf8 = text.ToUtf8();
    std::string quoted;
    quoted.reserve(utf8.size());
    for (char c : utf8)
    {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted;
}

// Runs a statement whose parameters are the ids, in order; returns SQLite's code.
int ExecuteWithIds(sqlite3* connection, const std::string& sql, std::initializer_list<uint64_t> ids)
{
    TSqliteStatement statement;
    int code = Prepare(connection, sql, statement);
    int parameter = 1;
    // The first code other than SQLITE_OK stops further binding and stepping and is what the
    // caller gets. Identifiers of 2^63 and above are bound as negative numbers, the form in which
    // InsertObjectRows stores them.
    for (const uint64_t id : ids)
        if (code == SQLITE_OK)
            code = sqlite3_bind_int64(statement.get(), parameter++, sqlite3_int64(id));
    if (code == SQLITE_OK)
        code = StepOnce(statement.get());
    // The statement is null when preparing it failed, and SQLite must not be handed a null one
    // here.
    if (statement)
        sqlite3_clear_bindings(statement.get());
    return code;
}

int ExecuteWithId(sqlite3* connection, const std::string& sql, uint64_t id)
{
    return ExecuteWithIds(connection, sql, {id});
}

// sqlite3_close refuses to close a connection that still has unfinalized statements, so every
// statement on it has to go first.
void TSqliteCloser::operator()(sqlite3* connection) const
{
    sqlite3_close(connection);
}

void TSqliteFinalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

// A null param opens an existing file, as Clone does; otherwise a new file is created from it.
CSqliteDataBase::CSqliteDataBase(const std::string& fileName, const TMapDataBaseParam* param) : m_fileName(fileName)
{
    // A failure leaves the members to their destructors, which close the connections
    // opened so far.
    if (param)
        Create(*param);
    else
        Open();
}

CSqliteDataBase::~CSqliteDataBase()
{
    // The kept attribute statement belongs to m_readConnection and must be finalized before that
    // connection can close.
    m_attributeStatement.reset();
    m_connection.reset();
    m_readConnection.reset();
}

void CSqliteDataBase::Open()
{
    {
        // sqlite3_open_v2 does not check the contents, so a foreign file would fail only at the
        // first query. Looking at the header here gives it KErrorUnknownDataFormat instead, also
        // when it is shorter than 16 bytes. The inner scope ends the stream before SQLite opens
        // the file.
        CFileInputStream stream(m_fileName, 65536, 32);
        const uint8_t* data = nullptr;
        size_t length = 0;
        stream.Read(data, length);
        if (length < 16 || std::memcmp(data, KSqliteHeader, 15) != 0)
            throw TResult(KErrorUnknownDataFormat);
    }

    sqlite3* raw = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error and is not created empty.
    int code = sqlite3_open_v2(m_fileName.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // SQLite usually hands back a connection even when opening fails, and it must still be closed;
    // taking ownership before the check sees to that.
    m_connection.reset(raw);
    if (code != SQLITE_OK)
        throw TResult(KErrorGeneral);
    raw = nullptr;
    code = sqlite3_open_v2(m_fileName.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    m_readConnection.reset(raw);
    if (code != SQLITE_OK)
        throw TResult(KErrorGeneral);

    // A global row that is missing makes these reads throw KErrorCorrupt. The format is kept in a
    // local because the projection's precision depends on it below.
    const uint32_t pointFormat = uint32_t(ReadGlobalInt("point_format"));
    const bool xAxisRight = ReadGlobalInt("x_axis_right") != 0;
    const bool yAxisUp = ReadGlobalInt("y_axis_up") != 0;
    SetPointFormat(pointFormat);
    SetAxisFlags(xAxisRight, yAxisUp);
    ReadGlobalText("data_set_name", DataSetName());
    ReadGlobalText("copyright", Copyright());
    CString projection;
    ReadGlobalText("proj4_param", projection);
    if (projection.Length())
        SetProjection(std::make_unique<CProjection>(PrecisionOfStoredPoints(pointFormat), projection));

    TSqliteStatement statement;
    // An aggregate gives one row even over an empty table, with NULL columns that read as 0. A
    // file without objects therefore opens with zeros for its extent, and the absence of any row
    // counts as corruption.
    code = Prepare(Connection(), "SELECT min(min_x), min(min_y), max(max_x), max(max_y) FROM galdrimon_bounds", statement);
    if (code != SQLITE_OK)
        throw TResult(SqliteCode(code));
    code = sqlite3_step(statement.get());
    if (code != SQLITE_ROW)
        throw TResult(code == SQLITE_DONE ? KErrorCorrupt : SqliteCode(code));
    SetExtent(TRect(sqlite3_column_int(statement.get(), 0), sqlite3_column_int(statement.get(), 1),
                    sqlite3_column_int(statement.get(), 2), sqlite3_column_int(statement.get(), 3)));

    // The rows come in layer_id order, which is the order of the layer table.
    code = Prepare(Connection(), "SELECT * FROM galdrimon_layer", statement);
    if (code != SQLITE_OK)
        throw TResult(SqliteCode(code));
    // Only the name is read: a layer's place in the list stands for its layer_id. The ids must
    // therefore run 0, 1, 2 and so on without gaps, which is how InsertObjectRows hands them out.
    while ((code = sqlite3_step(statement.get())) == SQLITE_ROW)
    {
        CString name;
        name.SetUtf8(ColumnText(statement.get(), 1));
        AddLayer(name);
    }
    if (code != SQLITE_DONE)
        throw TResult(SqliteCode(code));
}

// Loads the file again under the same name, with fresh connections. As in the destructor, the
// statement goes before its connection.
void CSqliteDataBase::Reopen()
{
    m_attributeStatement.reset();
    m_connection.reset();
    m_readConnection.reset();
    // Open appends the layers it reads, so old entries left in the list would shift the new ones
    // away from their layer_id.
    Layers().clear();
    Open();
}

void CSqliteDataBase::Create(const TMapDataBaseParam& param)
{
    // A journal left by an earlier database of that name would otherwise be played back into
    // the new file.
    std::remove(m_fileName.c_str());
    std::remove((m_fileName + "-journal").c_str());
    if (param.pointFormat != KPointFormatMapUnits && param.pointFormat != KPointFormat32ndMapUnits)
        throw TResult(KErrorUnimplemented);
    SetPointFormat(param.pointFormat);
    SetAxisFlags(param.xAxisRight, param.yAxisUp);
    if (param.projection.Length())
        SetProjection(std::make_unique<CProjection>(PrecisionOfStoredPoints(param.pointFormat), param.projection));
    DataSetName() = param.dataSetName;
    Copyright() = param.copyright;

    // The read-write connection comes first because it creates the file, which a read-only open
    // must find in place.
    sqlite3* raw = nullptr;
    int code = sqlite3_open_v2(m_fileName.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    m_connection.reset(raw);
    if (code != SQLITE_OK)
        throw TResult(SqliteCode(code));
    raw = nullptr;
    code = sqlite3_open_v2(m_fileName.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    m_readConnection.reset(raw);
    if (code != SQLITE_OK)
        throw TResult(SqliteCode(code));
    // Extended codes tell the causes of a failure apart: a duplicate object id gives 1555 (0x613)
    // in place of the plain 19, and so is thrown as 0x30000613.
    if ((code = sqlite3_extended_result_codes(Connection(), 1)) != SQLITE_OK ||
        (code = sqlite3_extended_result_codes(m_readConnection.get(), 1)) != SQLITE_OK)
        throw TResult(SqliteCode(code));
    for (const char* statement : KCreateStatements)
        if ((code = Execute(statement)) != SQLITE_OK)
            throw TResult(SqliteCode(code));

    // Open reads these six keys by the same names and treats a missing one as corruption, so a key
    // added or renamed here has to change there too. Empty texts are written as well for that
    // reason.
    WriteGlobalInt("point_format", int32_t(param.pointFormat));
    WriteGlobalInt("x_axis_right", param.xAxisRight ? 1 : 0);
    WriteGlobalInt("y_axis_up", param.yAxisUp ? 1 : 0);
    WriteGlobalText("proj4_param", param.projection);
    WriteGlobalText("data_set_name", param.dataSetName);
    WriteGlobalText("copyright", param.copyright);
}

// Runs SQL without parameters on the read-write connection, drops any rows and returns SQLite's
// code without throwing. The transaction commands go through here, so that callers can choose how
// to react.
int CSqliteDataBase::Execute(const char* sql)
{
    return sqlite3_exec(Connection(), sql, nullptr, nullptr, nullptr);
}

// Returns the statement standing on the key's row, so that the caller can read column 0; the row
// is valid while the statement lives. A missing key throws KErrorCorrupt.
TSqliteStatement CSqliteDataBase::GlobalRow(const char* key)
{
    TSqliteStatement statement;
    const std::string sql = fmt::format(
        "SELECT global_attrib_value FROM galdrimon_global WHERE global_attrib_name = '{}'", QuoteSqlText(CString(key)));
    int code = Prepare(Connection(), sql, statement);
    if (code != SQLITE_OK)
        throw TResult(SqliteCode(code));
    code = sqlite3_step(statement.get());
    if (code != SQLITE_ROW)
        throw TResult(code == SQLITE_DONE ? KErrorCorrupt : SqliteCode(code));
    return statement;
}

// The value column has TEXT type, so numbers are kept as text and SQLite converts them back here.
// NULL, or text that does not start with a number, reads as 0.
int32_t CSqliteDataBase::ReadGlobalInt(const char* key)
{
    const TSqliteStatement statement = GlobalRow(key);
    return sqlite3_column_int(statement.get(), 0);
}

void CSqliteDataBase::ReadGlobalText(const char* key, MString& value)
{
    const TSqliteStatement statement = GlobalRow(key);
    if (value.IsWritable())
        value.Clear();
    value.SetUtf8(ColumnText(statement.get(), 0));
}

void CSqliteDataBase::WriteGlobalInt(const char* key, int32_t value)
{
    const std::string sql =
        fmt::format("INSERT INTO galdrimon_global VALUES ( '{}' , {} )", QuoteSqlText(CString(key)), value);
    const int code = Execute(sql.c_str());
    if (code != SQLITE_OK)
        throw TResult(SqliteCode(code));
}

// As in WriteGlobalInt, this is a plain INSERT: the key is the table's primary key, so writing one
// a second time throws.
void CSqliteDataBase::WriteGlobalText(const char* key, const MString& value)
{
    const std::string sql = "INSERT INTO galdrimon_global VALUES ( '" + QuoteSqlText(CString(key)) + "' , '" +
                            QuoteSqlText(value) + "' )";
    const int code = Execute(sql.c_str());
    if (code != SQLITE_OK)
        throw TResult(SqliteCode(code));
}

std::unique_ptr<CMapDataContext> CSqliteDataBase::NewContext()
{
    return std::make_unique<CSqliteContext>(*this);
}

// Opens the file anew by name, with connections, layers and extent of its own. The clone sees what
// has been committed, not a transaction still open here, and the file must still exist under that
// name.
std::unique_ptr<CMapDataBase> CSqliteDataBase::Clone()
{
    return std::make_unique<CSqliteDataBase>(m_fileName);
}

// Selects the same five columns in the same order as the search in CSqliteContext, so that
// ObjectFromRow serves both. An unknown id throws KErrorNotFound.
std::unique_ptr<CMapObject> CSqliteDataBase::LoadObject(uint64_t id)
{
    TSqliteStatement statement;
    int code = Prepare(Connection(), "SELECT id, layer_id, object_type, int_attrib, geometry FROM galdrimon_object WHERE id = ?",
                       statement);
    if (code == SQLITE_OK)
        code = sqlite3_bind_int64(statement.get(), 1, sqlite3_int64(id));
    if (code != SQLITE_OK)
        throw TResult(SqliteCode(code));
    code = sqlite3_step(statement.get());
    if (code == SQLITE_DONE)
        throw TResult(KErrorNotFound);
    if (code != SQLITE_ROW)
        throw TResult(SqliteCode(code));
    return ObjectFromRow(statement.get());
}

// Builds an object from the row on which the statement stands: id, layer, type, integer attribute
// and geometry, in columns 0 to 4. It neither steps nor finalizes the statement, which stays with
// the caller. A layer or type outside the known range throws KErrorCorrupt.
std::unique_ptr<CBasicMapObject> CSqliteDataBase::ObjectFromRow(sqlite3_stmt* statement)
{
    const uint64_t id = uint64_t(sqlite3_column_int64(statement, 0));
    const int layerId = sqlite3_column_int(statement, 1);
    RefreshLayers();
    // The layer_id is used as an index into the layer list below, so it must lie within it.
    if (layerId < 0 || size_t(layerId) >= LayerCount())
        throw TResult(KErrorCorrupt);
    const int type = sqlite3_column_int(statement, 2);
    if (type < KMapObjectPoint || type > KMapObjectPolygon)
        throw TResult(KErrorCorrupt);
    const uint32_t integerAttribute = uint32_t(sqlite3_column_int(statement, 3));
    // The blob belongs to SQLite and lasts until the statement moves on, so it is decoded at once.
    // A NULL or empty blob leaves the outline empty.
    const uint8_t* blob = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 4));
    const int blobSize = sqlite3_column_bytes(statement, 4);
    COutline outline;
    if (blob && blobSize > 0)
        outline = DecodeCompactOutline(blob, size_t(blobSize));

    // The attributes in the order they were written (their row order), the label first
    // wherever its row stands.
    CString attributes;
    ReadAttributes(id, attributes);

    std::unique_ptr<CBasicMapObject> object =
        NewBasicMapObject(LayerName(size_t(layerId)), type, Projection(), id, UINT64_MAX);
    object->SetContours(outline);
    object->SetIntegerAttribute(integerAttribute);
    object->SetStringAttributes(attributes);
    return object;
}

// Appends each row as a zero character, the key, '=' and the value, and puts the label's value,
// stored under "$", at the front. Rows ("name", "A1") and ("$", "Main") give "Main", zero,
// "name=A1". Failures are not thrown: the object keeps what was read up to then.
void CSqliteDataBase::ReadAttributes(uint64_t id, CString& attributes)
{
    // One statement serves every object; it is reset after each, so that it never holds a
    // read lock on the file between objects.
    if (!m_attributeStatement &&
        Prepare(m_readConnection.get(), "SELECT attrib_name, attrib_value FROM galdrimon_attrib WHERE id = ? ORDER BY rowid",
                m_attributeStatement) != SQLITE_OK)
    {
        // With the statement left null, the next object tries to prepare it again.
        m_attributeStatement.reset();
        return;
    }
    sqlite3_stmt* statement = m_attributeStatement.get();
    // The guard's destructor runs on every way out from here on, the early return and exceptions
    // included.
    struct TReset
    {
        sqlite3_stmt* statement;
        ~TReset()
        {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } reset{statement};
    if (sqlite3_bind_int64(statement, 1, sqlite3_int64(id)) != SQLITE_OK)
        return;
    CString key;
    CString value;
    while (sqlite3_step(statement) == SQLITE_ROW)
    {
        const unsigned char* name = sqlite3_column_text(statement, 0);
        const unsigned char* text = sqlite3_column_text(statement, 1);
        if (!name || !text)
            continue;
        value.SetUtf8(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(statement, 1)));
        if (std::strcmp(reinterpret_cast<const char*>(name), "$") == 0)
        {
            attributes.Replace(0, 0, value);
            continue;
        }
        key.SetUtf8(reinterpret_cast<const char*>(name), size_t(sqlite3_column_bytes(statement, 0)));
        attributes.Append(char16_t(0));
        attributes.Append(key);
        attributes.Append(char16_t('='));
        attributes.Append(value);
    }
}

// Writes one object into the layer, object, attribute and bounds tables. Returns 0, 1 for an empty
// geometry, or SQLite's code. It must run inside a transaction whose owner undoes a failure,
// because rows, a new layer or the wider extent may already be in place by then. An id of 0 lets
// SQLite choose one; on success id holds the row's identifier.
int CSqliteDataBase::InsertObjectRows(int32_t type, const MString& layer, const MPath& geometry,
                                      const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id,
                                      bool replace)
{
    if (geometry.IsEmpty())
        return 1;

    int32_t layerIndex = LayerIndex(layer);
    int code = SQLITE_OK;
    if (layerIndex < 0)
    {
        // The new layer goes into the list in memory first, and its position becomes its layer_id:
        // after layers 0, 1 and 2 the count is 4 and the index 3. RollBack cuts the list again if
        // a later step fails.
        AddLayer(layer);
        RefreshLayers();
        layerIndex = int32_t(LayerCount()) - 1;
        TSqliteStatement statement;
        code = Prepare(Connection(),
                       fmt::format("INSERT INTO galdrimon_layer VALUES ({}, '{}')", layerIndex, QuoteSqlText(layer)),
                       statement);
        if (code == SQLITE_OK)
            code = StepOnce(statement.get());
        if (code != SQLITE_OK)
            return code;
    }

    // A replaced object leaves nothing of its old self: its attribute and bounds rows go
    // before the new rows are written.
    if (replace && id != 0)
    {
        // The object row itself is not deleted here, as the REPLACE below overwrites it.
        if ((code = ExecuteWithId(Connection(), "DELETE FROM galdrimon_attrib WHERE id = ?", id)) != SQLITE_OK ||
            (code = ExecuteWithId(Connection(), "DELETE FROM galdrimon_bounds WHERE id = ?", id)) != SQLITE_OK)
            return code;
    }

    const std::vector<uint8_t> blob = EncodeCompactPath(geometry);
    // The identifier is written as a signed 64-bit number, as SQLite keeps row ids, so that
    // identifiers of 2^63 and above come back unchanged.
    std::string sql;
    // The integer attribute also goes in as signed: 0xFFFFFFFF is written as -1, and the cast in
    // ObjectFromRow turns it back. With INSERT, an id already in use fails on the primary key.
    if (id != 0)
        sql = fmt::format("{} INTO galdrimon_object (id, layer_id, object_type, int_attrib, geometry) VALUES ( {}, {}, "
                          "{}, {}, ? )",
                          replace ? "REPLACE" : "INSERT", int64_t(id), layerIndex, type, int32_t(integerAttribute));
    else
        sql = fmt::format(
            "INSERT INTO galdrimon_object (layer_id, object_type, int_attrib, geometry) VALUES ( {}, {}, {}, ? )",
            layerIndex, type, int32_t(integerAttribute));
    {
        TSqliteStatement statement;
        code = Prepare(Connection(), sql, statement);
        // SQLITE_STATIC lets SQLite read the vector's memory without a copy, so blob must stay
        // alive and unchanged until the step is done.
        if (code == SQLITE_OK)
            code = sqlite3_bind_blob(statement.get(), 1, blob.data(), int(blob.size()), SQLITE_STATIC);
        if (code == SQLITE_OK)
            code = StepOnce(statement.get());
        if (statement)
            sqlite3_clear_bindings(statement.get());
    }
    if (code != SQLITE_OK)
        return code;
    // This must be read before the attribute rows are written, since each of those inserts changes
    // the connection's last row id.
    id = uint64_t(sqlite3_last_insert_rowid(Connection()));

    // One row per key: a key met again (or an attribute named like the label's "$") would
    // break the table's key and is left out; lookups find the first entry of a key anyway.
    std::vector<std::u16string_view> written;
    size_t position = 0;
    TText key;
    TText value;
    while (stringAttributes.NextAttribute(position, key, value))
    {
        // Attributes with an empty value are not stored, so they are absent when the object is
        // read back.
        if (value.IsEmpty())
            continue;
        std::string row;
        if (key.IsEmpty())
        {
            // Only the first entry, the label, has an empty key; an empty entry has an empty
            // value and was skipped above.
            if (std::find(written.begin(), written.end(), std::u16string_view(u"$")) != written.end())
                continue;
            written.push_back(u"$");
            row = "INSERT INTO galdrimon_attrib (id, attrib_name, attrib_value) VALUES ( ?, '$', '" +
                  QuoteSqlText(value) + "' )";
        }
        else
        {
            const std::u16string_view keyView = key.View();
            if (keyView == u"$" || std::find(written.begin(), written.end(), keyView) != written.end())
                continue;
            written.push_back(keyView);
            row = "INSERT INTO galdrimon_attrib (id, attrib_name, attrib_value) VALUES ( ?, '" + QuoteSqlText(key) +
                  "', '" + QuoteSqlText(value) + "' )";
        }
        if ((code = ExecuteWithId(Connection(), row, id)) != SQLITE_OK)
            return code;
    }

    // The same box goes into the R-tree and the extent. The extent thus covers each box added, and
    // StartQuery's cut to the extent loses none of them.
    const TRect bounds = geometry.Bounds().Thickened();
    // The R-tree table wants its columns in pairs, minimum and maximum for each axis, which
    // differs from the order of TRect's constructor.
    code = ExecuteWithId(Connection(),
                         fmt::format("INSERT INTO galdrimon_bounds (id, min_x, max_x, min_y, max_y) VALUES ( ?, {}, "
                                     "{}, {}, {} )",
                                     bounds.minX, bounds.maxX, bounds.minY, bounds.maxY),
                         id);
    if (code != SQLITE_OK)
        return code;
    TRect extent = Extent();
    extent.Combine(bounds);
    SetExtent(extent);
    return 0;
}

// Never returns, and its callers count on that. If the rollback itself fails, its code is thrown
// in place of the original one.
void CSqliteDataBase::RollBackAndThrow(uint32_t code, size_t layerCount, const TRect& extent)
{
    const int rollback = RollBack(layerCount, extent);
    if (rollback != SQLITE_OK)
        throw TResult(SqliteCode(rollback));
    throw TResult(code);
}

// Restores the layer list and extent in memory even when the ROLLBACK fails. It returns the code
// and does not throw it, so that a catch block can undo the work and still pass on the first
// exception.
int CSqliteDataBase::RollBack(size_t layerCount, const TRect& extent)
{
    const int rollback = Execute("ROLLBACK");
    // The minimum keeps resize from adding blank layers if the list is already shorter.
    Layers().resize(std::min(layerCount, LayerCount()));
    SetExtent(extent);
    return rollback;
}

// Throws before anything has changed, so its callers have nothing to undo. SQLite does not nest
// transactions: a BEGIN inside an open one fails.
void CSqliteDataBase::Begin()
{
    const int code = Execute("BEGIN");
    if (code != SQLITE_OK)
        throw TResult(SqliteCode(code));
}

// Handles both ways in which InsertObjectRows can fail. An exception is passed on unchanged after
// the rollback, while a returned code is thrown by RollBackAndThrow. The layer count and extent
// must be those from before Begin.
void CSqliteDataBase::InsertObjectRowsOrRollBack(int32_t type, const MString& layer, const MPath& geometry,
                                                 const MString& stringAttributes, uint32_t integerAttribute,
                                                 uint64_t& id, bool replace, size_t layerCount, const TRect& extent)
{
    int code = 0;
    try
    {
        code = InsertObjectRows(type, layer, geometry, stringAttributes, integerAttribute, id, replace);
    }
    catch (...)
    {
        RollBack(layerCount, extent);
        throw;
    }
    // The 1 for an empty geometry becomes KErrorGeneral; SQLITE_ERROR has the same value and is
    // reported alike.
    if (code != 0)
        RollBackAndThrow(code == 1 ? KErrorGeneral : SqliteCode(code), layerCount, extent);
}

// END is SQLite's other word for COMMIT. A commit refused because the file is busy leaves the
// transaction open, so it is rolled back here; otherwise the next Begin would fail.
void CSqliteDataBase::Commit(size_t layerCount, const TRect& extent)
{
    const int code = Execute("END");
    if (code != SQLITE_OK)
        RollBackAndThrow(SqliteCode(code), layerCount, extent);
}

void CSqliteDataBase::InsertObject(int32_t type, const MString& layer, const MPath& geometry,
                                   const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id,
                                   bool replace)
{
    // Checked before Begin, so that a wrong type needs no rollback.
    if (type < KMapObjectPoint || type > KMapObjectPolygon)
        throw TResult(KErrorUnimplemented);
    const size_t layerCount = LayerCount();
    const TRect extent = Extent();
    Begin();
    // Working on a copy leaves the caller's id untouched unless the commit succeeds.
    uint64_t newId = id;
    InsertObjectRowsOrRollBack(type, layer, geometry, stringAttributes, integerAttribute, newId, replace, layerCount,
                               extent);
    Commit(layerCount, extent);
    id = newId;
}

// Inserts all the objects in one transaction, so a single failure undoes the whole list. Null
// entries are skipped.
void CSqliteDataBase::InsertObjects(const std::vector<std::unique_ptr<CMapObject>>& objects, bool)
{
    const size_t layerCount = LayerCount();
    const TRect extent = Extent();
    Begin();
    for (const std::unique_ptr<CMapObject>& object : objects)
    {
        if (!object)
            continue;
        // The transaction is already open here, so a wrong type has to roll back the objects
        // inserted before it.
        if (object->Type() < KMapObjectPoint || object->Type() > KMapObjectPolygon)
            RollBackAndThrow(KErrorUnimplemented, layerCount, extent);
        // Starting from 0 gives each object a new identifier; the chosen one is not handed back.
        uint64_t id = 0;
        InsertObjectRowsOrRollBack(object->Type(), object->Layer(), *object, object->StringAttributes(),
                                   object->IntegerAttribute(), id, false, layerCount, extent);
    }
    Commit(layerCount, extent);
}

// Deletes the objects from first to last, both included, with their attribute and bounds rows. A
// condition with any text is refused. The extent in memory is not shrunk.
void CSqliteDataBase::DeleteObjectRange(uint64_t first, uint64_t last, uint64_t& deleted, const MString* condition)
{
    deleted = 0;
    if (condition && condition->Length())
        throw TResult(KErrorUnimplemented);
    const size_t layerCount = LayerCount();
    const TRect extent = Extent();
    Begin();

    // Identifiers of 2^63 and above are kept as negative row ids (see InsertObjectRows), so an
    // unsigned range becomes up to two signed ones: the part below 2^63 as it stands and the
    // part from 2^63 on as negative numbers. A range that is not needed is bound empty (1..0).
    constexpr uint64_t KSignedTop = uint64_t(std::numeric_limits<int64_t>::max());
    // With first = 5 and last = 2^63 + 2, low becomes 5 to 2^63 - 1 and high 2^63 to 2^63 + 2,
    // which is bound as -2^63 to -2^63 + 2. If first is greater than last, both stay empty and
    // nothing is deleted.
    uint64_t low[2] = {1, 0};
    uint64_t high[2] = {1, 0};
    if (first <= last)
    {
        if (first <= KSignedTop)
        {
            low[0] = first;
            low[1] = std::min(last, KSignedTop);
        }
        if (last > KSignedTop)
        {
            high[0] = std::max(first, KSignedTop + 1);
            high[1] = last;
        }
    }
    // The table name is put in as text because SQL parameters can stand for values only, not for
    // names.
    const auto deleteRange = [&](const char* table) {
        return ExecuteWithIds(Connection(),
                              fmt::format("DELETE FROM {} WHERE (id >= ? AND id <= ?) OR (id >= ? AND id <= ?)", table),
                              {low[0], low[1], high[0], high[1]});
    };
    int code = deleteRange("galdrimon_object");
    if (code != SQLITE_OK)
        RollBackAndThrow(SqliteCode(code), layerCount, extent);
    // sqlite3_changes reports on the latest DELETE, so it is read before the other tables are
    // touched and counts objects alone.
    const uint64_t count = uint64_t(sqlite3_changes(Connection()));
    if (count != 0)
    {
        if ((code = deleteRange("galdrimon_attrib")) != SQLITE_OK ||
            (code = deleteRange("galdrimon_bounds")) != SQLITE_OK)
            RollBackAndThrow(SqliteCode(code), layerCount, extent);
    }
    Commit(layerCount, extent);
    // Set only after the commit, so that a failure leaves the caller with 0.
    deleted = count;
}

} // namespace Galdrimon
