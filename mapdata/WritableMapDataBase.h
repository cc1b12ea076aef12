// MWritableMapDataBase: the interface through which objects are inserted into and deleted
// from a map database (the in-memory and SQLite databases implement it).
#pragma once

namespace Galdrimon
{

class MWritableMapDataBase
{
public:
    // Brings the database's extent up to date with its objects.
    virtual void RefreshExtent() {}
    // Brings the database's layer table up to date with its objects; true when it changed.
    virtual bool RefreshLayers() { return false; }

protected:
    // Writable databases are owned and destroyed through CMapDataBase.
    ~MWritableMapDataBase() = default;
};

} // namespace Galdrimon
