// Lending an object arena to a database for the length of a bulk read: readers that honour
// the database's arena build the objects they hand out in it, which makes copying a whole
// map far cheaper than one allocation per object.
#pragma once

#include "base/MemoryArena.h"
#include "mapdata/MapDataBase.h"

namespace Galdrimon
{

// Puts the arena into the database for the life of the object, and the previous one back.
class TArenaInstallation
{
public:
    TArenaInstallation(CMapDataBase& database, CMemoryArena& arena)
        : m_database(database), m_previous(database.ObjectArena())
    {
        m_database.SetObjectArena(&arena);
        m_database.ArenaChanged();
    }
    ~TArenaInstallation()
    {
        m_database.SetObjectArena(m_previous);
        m_database.ArenaChanged();
    }
    TArenaInstallation(const TArenaInstallation&) = delete;
    TArenaInstallation& operator=(const TArenaInstallation&) = delete;

private:
    CMapDataBase& m_database;
    CMemoryArena* m_previous;
};

} // namespace Galdrimon
