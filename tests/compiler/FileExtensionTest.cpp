/*
 * Runs one table of paths and extensions through the in-place and the copying replacement and
 * expects the same text from both.
 */
#include "compiler/FileExtension.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

TEST(FileExtension, Replace)
{
    struct TCase
    {
        const char* path;
        const char* extension;
        const char* expected;
    };
    // A dot in a folder name does not count, and the leading dot of ".profile" belongs to the
    // name.
    const TCase cases[] = {
        {"c:\\a.b\\name", ".qvf1", "c:\\a.b\\name.qvf1"},
        {"map.osm", "", "map"},
        {"dir.x/map.osm.gz", ".qvf1", "dir.x/map.osm.qvf1"},
        {"maps/.profile", ".qvf1", "maps/.profile.qvf1"},
        {"", ".qvf1", ".qvf1"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        CString path(c.path);
        ReplaceFileExtension(path, c.extension);
        EXPECT_EQ(path.ToUtf8(), c.expected);
        // The old text must be gone from the target afterwards.
        CString copy("old");
        ReplaceFileExtensionCopy(copy, CString(c.path), c.extension);
        EXPECT_EQ(copy.ToUtf8(), c.expected);
    }
}

} // namespace
