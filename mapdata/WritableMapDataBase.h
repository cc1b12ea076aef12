// MWritableMapDataBase: the interface through which objects are inserted into and deleted
// from a map database (the in-memory and SQLite databases implement it).
//
// Object types are those of CMapObject (0 point, 1 line, 2 polygon). String attributes are
// one text in the layout of AttributeString.h. An identifier of 0 asks the database to
// choose one, which is written back. The replace flag decides what happens when an object
// with the same identifier exists: with it the old object is replaced, without it the new
// one is dropped (no error).
#pragma once

#include "base/String.h"
#include "geometry/Point.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMapObject;
class MInputStream;
class MPath;

// Kinds of data that a writable database loads or saves.
enum : int32_t
{
    // The serialized memory-database format.
    KMapDataSerialized = 4,
    KMapDataKml = 5,
    // An SQLite map database (saving only).
    KMapDataSqlite = 6
};

class MWritableMapDataBase
{
public:
    // Inserts an object of that type, layer, geometry (its contours and points are copied),
    // string attributes and integer attribute. Throws 7 for a type above 2 and 15 for a
    // geometry without points. The base throws 7 (unimplemented).
    virtual void InsertObject(int32_t type, const MString& layer, const MPath& geometry,
                              const MString& stringAttributes, uint32_t integerAttribute, uint64_t& id,
                              bool replace);
    // Deletes the objects with identifiers from first to last inclusive that meet the
    // condition (an expression; null or empty for all); `deleted` receives their number.
    // Throws 10 for a condition that does not compile. The base throws 7.
    virtual void DeleteObjectRange(uint64_t first, uint64_t last, uint64_t& deleted,
                                   const MString* condition = nullptr);
    // Brings the database's extent up to date with its objects.
    virtual void RefreshExtent() {}
    // Brings the database's layer table up to date with its objects; true when it changed.
    virtual bool RefreshLayers() { return false; }
    // Inserts each object in order, each under a new identifier chosen by the database
    // (whatever the object's own).
    virtual void InsertObjects(const std::vector<std::unique_ptr<CMapObject>>& objects, bool replace);
    // Reads objects of a kind of data into the database. The base throws 7.
    virtual void Load(MInputStream& stream, int32_t type);

    // Deletes the objects of the identifiers, one DeleteObjectRange for each run of
    // identifiers ascending by one; `deleted` receives the sum.
    void DeleteObjects(const uint64_t* ids, size_t count, uint64_t& deleted, const MString* condition = nullptr);
    // Inserts a point object (type 0) of one point.
    void InsertPoint(const MString& layer, const TPoint& point, const MString& stringAttributes,
                     uint32_t integerAttribute, uint64_t& id, bool replace);
    // Inserts as a polygon the circle of that radius round the centre.
    void InsertCircle(const MString& layer, const TPoint& centre, double radius, const MString& stringAttributes,
                      uint32_t integerAttribute, uint64_t& id, bool replace);
    // Inserts as a polygon the path grown by the radius; a path of one point becomes the
    // circle of that radius round it.
    void InsertEnvelope(const MString& layer, const MPath& path, double radius, const MString& stringAttributes,
                        uint32_t integerAttribute, uint64_t& id, bool replace);

protected:
    // Writable databases are owned and destroyed through CMapDataBase.
    ~MWritableMapDataBase() = default;
};

} // namespace Galdrimon
