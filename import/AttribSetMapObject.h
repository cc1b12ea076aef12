// Factories of heap map objects whose string attributes are a code list of the run's
// CStringTable (COnCurveMapObjectWithAttribSet). The layer builder turns any object into
// one; its densifying, clipping and island steps make new ones from parts.
#pragma once

#include "mapdata/ContourMapObject.h"

#include <cstdint>
#include <memory>

namespace Galdrimon
{

// A heap object with the source's layer, type, identifier, extra value and integer
// attribute, and a copy of every contour in order (closed flag and points). When the
// source keeps a code list (CodeList) the new object shares it; otherwise the source's
// attribute text becomes the new object's text.
std::unique_ptr<COnCurveMapObjectWithAttribSet> NewMapObjectWithAttribSet(const CMapObject& source);

// An empty heap object (no contours, extra value 0) of a layer, type, integer attribute,
// identifier and code list (shared, may be null).
std::unique_ptr<COnCurveMapObjectWithAttribSet> NewMapObjectWithAttribSet(TLayerName layer, int32_t type,
                                                                          uint32_t integerAttribute, uint64_t id,
                                                                          TCodeList* codeList);

} // namespace Galdrimon
