// InflateZlib: a whole zlib stream (as a PBF blob holds one) decompressed in one call by
// libdeflate, about twice as fast as zlib's inflate. Only a stream that zlib's uncompress
// would take succeeds here, with the same bytes: a caller that fails here asks zlib, whose
// result (and messages) it gives as before.
#pragma once

#include <cstddef>

namespace Galdrimon
{

// Decompresses the zlib stream at the start of the input (bytes after its end are left, as
// zlib's uncompress leaves them) into at most outBytes bytes; written is set to their count.
// False when the stream is not whole and valid or does not fit, with the output undefined.
// Any thread.
bool InflateZlib(const void* input, size_t inBytes, void* output, size_t outBytes, size_t& written);

} // namespace Galdrimon
