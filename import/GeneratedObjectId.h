// The run-wide sequence of generated object identifiers. The importers and the compiler give
// objects they make (and the members of turn restrictions) identifiers from one counter, so
// that the identifiers of one run never collide. Not synchronised: it is advanced from the
// thread that reads an input file.
#pragma once

#include <cstdint>

namespace Galdrimon
{

// Advances the counter by one; after 0x1FFFFFFF it returns to 1. Returns the new value.
uint32_t NextGeneratedObjectId();
// The current counter times 8, plus kind when kind is 1 or 2, plus 4 when flag is set.
uint32_t MakeGeneratedObjectId(int32_t kind, bool flag);
// Sets the counter (for tests and for the start of a run).
void SetGeneratedObjectIdCounter(uint32_t value);

} // namespace Galdrimon
