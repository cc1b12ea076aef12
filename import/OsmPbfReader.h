// The OpenStreetMap PBF reader: decodes a PBF file with libosmium and hands its nodes, ways
// and relations to the OSM content handler (import/OsmFileHandler.h) as the XML reader would
// hand it the same data written as XML, in the file's order.
//
// Each element reaches the handler as one start tag and one end tag, its start tag carrying
// the prepared record and the prepared content (tags, node references, way members) that the
// XML reader's tag preparer would have made of it (import/OsmTagPreparer.h). Where the XML
// reader would leave an element to the handler's own reading (an identifier of 0 or below, a
// node reference of 0 or below, a member identifier too wide for a member), the element comes
// with attributes as text and with its tag, nd and member children as events, so that the
// handler warns or stops exactly as it does for the XML. The rules, relations, multipolygons,
// restrictions and the text index therefore see the same objects from either form.
//
// What the two forms carry differently, and what the reader does with it:
// - coordinates: PBF holds them in units of 10^-7 degree; each is handed on as the double
//   nearest to that decimal value, which is what the XML reader makes of the same value
//   written with seven decimals;
// - the header's bounding box, like the XML's <bounds>, is not used: the map's extent comes
//   from the objects;
// - node locations stored on ways are not used, as the XML reader does not use lat and lon on
//   nd elements: the nodes themselves give the positions;
// - visible flags are not read by either reader; a history file (required feature
//   HistoricalInformation, several versions of an object) or any required feature libosmium
//   does not know ends the read with an error, as does any fault of the file's structure.
//
// The blocks of a file whose blobs can be listed beforehand (a regular file, or one held in
// memory) are decoded with libosmium's block decoder on the compile's pool (CThreadPool), as
// few ahead of the handler as keep it from waiting; those of standard input, or of a file
// whose structure is at fault, by libosmium's reader on a pool of its own, sized by the
// caller. With more than one thread the elements are prepared on the compile's pool a block
// ahead; they still reach the handler in the file's order, one at a time, so the outcome does
// not depend on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Galdrimon
{

class COsmFileHandler;

// A read that failed: its code and the one line that names the file and the fault.
struct TOsmPbfOutcome
{
    uint32_t code = 0;
    std::string message;
};

/*
Reads the PBF file `fileName` (UTF-8; standard input for a name beginning "-.", such as
"-.pbf") and feeds its elements to the handler, from the start tag of the osm element to
its end tag, after which the handler has resolved its objects. threads: the decoding
threads (at least 1; of blocks decoded ahead on the compile's pool, at most half as many). Failures of the file (missing: code 6; truncated, corrupt, a blob
that does not decompress or is too large, an unknown required feature, a history file:
code 10) are returned with their message "PBF error in file '<name>': <fault>"; a failure
of the handler (TResult) is thrown, as the XML reader throws it, once the reading has
stopped. A read that failed leaves the handler inside the osm element.
*/
TOsmPbfOutcome ReadOsmPbf(const std::string& fileName, COsmFileHandler& handler, int threads);

/*
The smallest file whose relations, when they come last in blocks of their own, are read in a
pass of their own after the nodes and ways (8 MiB unless set; negative returns to that):
below it, where the node store stays in memory, the pass saves little, and its looks at the
relations' blocks before and during the first pass cost about 1.4 % of a 6 MB file's
instructions. For tests and measurements.
*/
void SetOsmPbfRelationPassBytes(int64_t bytes);

// The same for a PBF file held in memory (tests and fuzzing); name is used in messages.
TOsmPbfOutcome ReadOsmPbf(const void* data, size_t size, const std::string& name, COsmFileHandler& handler,
                          int threads);

} // namespace Galdrimon
