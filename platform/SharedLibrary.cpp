/*
 * Thin wrappers over dlopen, dlsym and dlerror.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace Galdrimon
{
namespace Platform
{

void* LoadSharedLibrary(const char* name)
{
    return name ? dlopen(name, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

void* SharedLibrarySymbol(void* library, const char* name)
{
    return library && name ? dlsym(library, name) : nullptr;
}

const char* SharedLibraryError()
{
    // dlerror forgets the error once it is read, so a second call in a row gives the fallback
    // text.
    const char* error = dlerror();
    return error ? error : "no error";
}

} // namespace Platform
} // namespace Galdrimon
