// CSqliteAccessor: the accessor of SQLite map databases (SqliteDataBase.h), the writable
// file-based kind. It opens such files by name and creates new ones.
//
// SQLite is initialised when the first accessor or SQLite database comes to life and shut
// down when the last of them is gone: a database therefore stays usable after the accessor
// that opened it has been destroyed.
#pragma once

#include "mapdata/MapDataAccessor.h"

namespace Galdrimon
{

// Keeps SQLite initialised while it lives: the first live holder initialises SQLite, the
// last one shuts it down. Accessors and databases hold one each. Thread-safe.
class TSqliteUse
{
public:
    // Throws 0x30000000 plus SQLite's code when SQLite cannot be initialised.
    TSqliteUse();
    ~TSqliteUse();
    TSqliteUse(const TSqliteUse&) = delete;
    TSqliteUse& operator=(const TSqliteUse&) = delete;

    // The number of live holders.
    static int32_t Count();
};

class CSqliteAccessor : public CMapDataAccessor
{
public:
    // Throws 0x30000000 plus SQLite's code when SQLite cannot be initialised.
    CSqliteAccessor();
    ~CSqliteAccessor() override;
    CSqliteAccessor(const CSqliteAccessor&) = delete;
    CSqliteAccessor& operator=(const CSqliteAccessor&) = delete;

    // SQLite reads its files itself, never through a stream: throws 7 (unimplemented). The
    // encrypted open of the base ends here too.
    std::unique_ptr<CMapDataBase> Open(CFileInputStream& stream) override;
    // Opens an existing SQLite map database by name (CSqliteDataBase's codes).
    std::unique_ptr<CMapDataBase> OpenFile(const MString& name) override;
    // Creates a new SQLite map database file from the parameters (point format, axis
    // flags, PROJ text, data-set name, copyright, file name), replacing any file of that
    // name; its Writable() is non-null.
    std::unique_ptr<CMapDataBase> Create(const TMapDataBaseParam& param) override;
    int32_t WritableKind() const override { return 1; }

private:
    TSqliteUse m_use;
};

} // namespace Galdrimon
