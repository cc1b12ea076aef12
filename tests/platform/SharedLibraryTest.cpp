/*
 * Loads the C maths library through the platform's wrapper and calls a function found in it, then
 * goes through the failures: an unknown library, an unknown symbol, a null name and a null handle.
 */
#include "platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Galdrimon
{
namespace
{

TEST(SharedLibrary, LoadsAndLooksUpOrSaysWhyNot)
{
    void* math = Platform::LoadSharedLibrary("libm.so.6");
    ASSERT_NE(math, nullptr) << Platform::SharedLibraryError();
    using TCosine = double (*)(double);
    const auto cosine = reinterpret_cast<TCosine>(Platform::SharedLibrarySymbol(math, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0), 1);

    struct TCase
    {
        const char* library;
        const char* symbol;
    };
    // A null symbol marks a row whose load must itself fail; the other row must load and fail at
    // the lookup.
    const TCase missing[] = {
        {"libgaldrimon-no-such-library.so.1", nullptr},
        {"libm.so.6", "galdrimon_no_such_function"},
        {nullptr, nullptr},
    };
    for (const TCase& c : missing)
    {
        void* library = Platform::LoadSharedLibrary(c.library);
        if (!c.symbol)
        {
            EXPECT_EQ(library, nullptr) << (c.library ? c.library : "null name");
            continue;
        }
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(Platform::SharedLibrarySymbol(library, c.symbol), nullptr) << c.symbol;
        EXPECT_GT(std::strlen(Platform::SharedLibraryError()), 0u);
    }
    // In glibc's dlsym a null handle means the global search, which could find cos; here it must
    // find nothing.
    EXPECT_EQ(Platform::SharedLibrarySymbol(nullptr, "cos"), nullptr);
    EXPECT_NE(Platform::SharedLibraryError(), nullptr);
}

} // namespace
} // namespace Galdrimon
