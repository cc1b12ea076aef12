// CSqliteAccessor: the accessor of SQLite map databases, the writable file-based kind.
//
// The SQLite database itself is not part of this build yet: opening and creating throw 7
// (unimplemented), so that saving a memory database as SQLite reports it.
#pragma once

#include "mapdata/MapDataAccessor.h"

namespace Galdrimon
{

class CSqliteAccessor : public CMapDataAccessor
{
public:
    CSqliteAccessor() = default;

    std::unique_ptr<CMapDataBase> Open(CFileInputStream& stream) override;
    // SQLite opens its files by name itself.
    std::unique_ptr<CMapDataBase> OpenFile(const MString& name) override;
    // Creates a new SQLite map database file from the parameters (point format, axis
    // flags, PROJ text, data-set name, copyright, file name); its Writable() is non-null.
    std::unique_ptr<CMapDataBase> Create(const TMapDataBaseParam& param) override;
    int32_t WritableKind() const override { return 1; }
};

} // namespace Galdrimon
