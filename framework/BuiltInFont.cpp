#include "framework/BuiltInFont.h"

// The build names the TrueType file to carry (GALDRIMON_BUILTIN_FONT_FILE); the assembler
// copies its bytes into the library's read-only data, so the face lives as long as the
// program and is never copied at run time.
#ifdef GALDRIMON_BUILTIN_FONT_FILE
asm(".pushsection .rodata,\"a\"\n"
    ".balign 16\n"
    "galdrimon_builtin_font_begin:\n"
    ".incbin \"" GALDRIMON_BUILTIN_FONT_FILE "\"\n"
    "galdrimon_builtin_font_end:\n"
    ".popsection\n");

extern "C" const uint8_t galdrimon_builtin_font_begin[] asm("galdrimon_builtin_font_begin");
extern "C" const uint8_t galdrimon_builtin_font_end[] asm("galdrimon_builtin_font_end");
#endif

namespace Galdrimon
{

std::span<const uint8_t> BuiltInFontData()
{
#ifdef GALDRIMON_BUILTIN_FONT_FILE
    return {galdrimon_builtin_font_begin, size_t(galdrimon_builtin_font_end - galdrimon_builtin_font_begin)};
#else
    return {};
#endif
}

} // namespace Galdrimon
