// Operations on single map objects that several steps of the compiler share: clipping an
// object to a region while keeping its string attributes in the run's string table,
// splitting a line at the boundaries of a grid of degree tiles, and reading one string
// attribute whatever form the object keeps its attributes in.
//
// Clip result convention: a clip operation returns false when the object stays unchanged,
// and true when it is to be replaced by `result`, which may be null (nothing of the object
// remains), with any further pieces appended to the optional list of extra objects.
#pragma once

#include "base/String.h"
#include "geometry/ClipRegion.h"
#include "mapdata/MapObject.h"
#include "mapdata/StringTable.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace Galdrimon
{

// Owned map objects, such as the extra pieces of a clip.
using TMapObjectList = std::vector<std::unique_ptr<CMapObject>>;

// Clips `object` to `region` by the convention above.
//
// A rectangular region needs no clipping when every point lies inside it (or the object
// has no points, or the rectangle is unbounded). With another region a point object stays
// when the region contains its point and goes when not; other objects whose bounds miss
// the region's rectangle go. A line of one contour cut into several contours becomes one
// line per non-empty piece when `extra` is given (the first is `result`, the others are
// appended); without `extra` it stays unclipped when `keepUnsplit` is set and becomes one
// line of several contours otherwise. New objects keep the layer, type, extra value and
// integer attribute, get identifier 0 and a copy of the object's code list (made from its
// attribute text when it has none). Interns strings in `strings` (not synchronised).
bool ClipMapObject(CStringTable& strings, CMapObject& object, const TClipRegion& region,
                   std::unique_ptr<CMapObject>& result, TMapObjectList* extra, bool keepUnsplit);

// Splits a line or polygon (coordinates in 2^-21 degree) at the boundaries of the grid of
// `tileSize`-degree tiles that the tile maps use (anchored at 180 degrees west and 90 degrees
// south), by the convention above: the first piece is `result`, the
// others are appended to `extra`. A point object, or an object within one tile, stays
// (false). The tile size must be 1, 2, 4, 8 or 16; any other size is logged at error
// level ("unsupported tile size"), which ends the process.
bool SplitObjectAtDegreeTiles(int32_t tileSize, CStringTable& strings, CMapObject& object,
                              std::unique_ptr<CMapObject>& result, TMapObjectList& extra);

// The value of one string attribute: from the object's code list when it has one, else
// from its attribute text; empty when absent. The empty key reads the label.
CString GetStringAttribute(const CStringTable& strings, CMapObject& object, std::string_view key);

// A copy of a code list in the table's arena (null for null).
TCodeList* CopyCodeList(CStringTable& strings, const TCodeList* codeList);

// The code list that new objects made from `object` carry: a copy of its own, or one made
// from its attribute text.
TCodeList* CodeListForCopy(CStringTable& strings, CMapObject& object);

} // namespace Galdrimon
