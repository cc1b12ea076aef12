/*
 * Decompresses a whole zlib stream through libdeflate, with one decompressor for each thread that
 * later calls use again, so that calls on different threads share no state.
 */
#include "import/ZlibInflate.h"

#include <libdeflate.h>

#include <memory>

namespace Galdrimon
{

namespace
{
struct TFreeDecompressor
{
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
} // namespace

bool InflateZlib(const void* input, size_t inBytes, void* output, size_t outBytes, size_t& written)
{
    // One decompressor a thread (a few KB), made at its first use.
    thread_local std::unique_ptr<libdeflate_decompressor, TFreeDecompressor> decompressor;
    written = 0;
    if (!decompressor)
    {
        decompressor.reset(libdeflate_alloc_decompressor());
        if (!decompressor)
            return false;
    }
    size_t read = 0;
    // With &written passed, a stream that gives fewer than outBytes bytes still succeeds; with
    // null libdeflate would report short output.
    return libdeflate_zlib_decompress_ex(decompressor.get(), input, inBytes, output, outBytes, &read, &written) ==
           LIBDEFLATE_SUCCESS;
}

} // namespace Galdrimon
