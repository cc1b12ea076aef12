// Shared libraries loaded while the program runs rather than when it starts: a library that
// only some runs need (and that brings many more with it) then costs nothing in the others.
#pragma once

namespace Galdrimon
{
namespace Platform
{

// Loads the shared library of that file name (searched as the dynamic linker searches) with
// its symbols resolved at once and kept local; null when it cannot be loaded. A library once
// loaded stays loaded for the rest of the process.
void* LoadSharedLibrary(const char* name);

// The address of a symbol of a loaded library; null when it has none of that name.
void* SharedLibrarySymbol(void* library, const char* name);

// The reason the last load or look-up failed, for a message; never null.
const char* SharedLibraryError();

// Sets function to the symbol of that name in a loaded library, as a pointer of its own type;
// false (and null) when the library has none.
template <class F>
bool FindSharedLibraryFunction(void* library, const char* name, F*& function)
{
    function = reinterpret_cast<F*>(SharedLibrarySymbol(library, name));
    return function != nullptr;
}

} // namespace Platform
} // namespace Galdrimon
