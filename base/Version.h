// The library's version and build texts. The version numbers stored in compiled map files
// and shown in the program's banner are taken from them: readers parse the version with
// "%d.%d" and the build with "%d"; a compiled map stores major x 100 + minor (708) and the
// build (28) as 16-bit numbers.
#pragma once

namespace Galdrimon
{

// "7.8": major version 7, minor version 8. A constant zero-terminated text.
const char* VersionText();
// "28". A constant zero-terminated text.
const char* BuildText();

} // namespace Galdrimon
