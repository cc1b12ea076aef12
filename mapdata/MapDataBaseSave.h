// Saving the objects of any map database - in-memory, compiled or SQLite - to a file: as
// serialized map data, as KML, or as a new SQLite map database. This is how a compiled map
// is exported.
#pragma once

#include "mapdata/KmlWriter.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Galdrimon
{

class CMapDataBase;
class CMapObject;
class MOutputStream;
class MString;
struct TObjectQuery;

// The test of a layer name against a layer list (patterns as below); none (an empty function)
// for an empty list, which takes every layer.
std::function<bool(const MString& layer)> LayerListFilter(const MString& layers);

// Hands every object of the accepted layers (none: every layer) to the callback, layer by
// layer in table order, straight from the database's search contexts: no clip region and no
// merging. A layer named twice in the table is read each time.
void ForEachObjectOfLayers(CMapDataBase& database, const std::function<bool(const MString& layer)>& accept,
                           const std::function<void(std::unique_ptr<CMapObject> object)>& callback);

/*
Saves the objects of the layers that the list names (layer-name patterns separated by spaces
or commas, a pattern ending in "/" taking the layers below it; empty: every layer) as
serialized map data (type 4, every object as stored: no merging, no time limit), KML (5) or
an SQLite map database (6, array objects left out) with the database's point format, axes,
projection and names. The file is made under a temporary name beside it and replaces an
existing file only once it is complete, so a failed save leaves that file as it was
(CreateFileReplacing: a write beyond the file-size limit fails rather than ending the
process). An SQLite database saved onto its own file goes on with the file saved. Throws 7
for another type, 15 for an empty name, 6 when no file can be made there, 9 when it cannot
be completed, and the codes of the database and the writers. A KML document takes its
layers' styles from kmlStyles when given (WriteKml).
*/
void SaveMapDataBase(CMapDataBase& database, const MString& fileName, int32_t type, const MString& layers,
                     const TKmlStyleSource& kmlStyles = {});

/*
Writes the serialized form (SerializedMapDataBase.cpp) of the database's names, of its layer
names that the query's layer list selects and of the objects that the query finds in it
(clip and location in map units), unmerged only when the query says so. Objects that cannot
be placed in degrees are left out; other failures are thrown.
*/
void WriteSerializedMapData(CMapDataBase& database, MOutputStream& stream, const TObjectQuery& query);

} // namespace Galdrimon
