#include "mapdata/Type1MapFile.h"

#include "base/MemoryStream.h"
#include "base/Result.h"

#include <vector>

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

// A node record at position 0 with two children at the given positions (4-byte positions),
// followed by an object count of 0.
std::vector<uint8_t> NodeBytes(uint32_t first, uint32_t second)
{
    std::vector<uint8_t> b = {0, 1};
    auto put = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(uint8_t(v >> shift));
    };
    put(50);
    put(first);
    put(100);
    put(second);
    put(0);
    b.resize(64, 0);
    return b;
}

} // namespace

// Each subtree lies after its parent and earlier siblings and before the next sibling; a
// corrupt file that shares or reorders subtrees is refused instead of searched.
TEST(Type1TreeNode, ChildrenMustFollowInOrderWithinTheirLimit)
{
    struct TCase
    {
        uint32_t first;
        uint32_t second;
        int64_t limit;
        uint32_t code;
    };
    const TCase cases[] = {
        {30, 40, INT64_MAX, 0},
        {30, 30, INT64_MAX, KErrorCorrupt}, // shared subtree
        {40, 30, INT64_MAX, KErrorCorrupt}, // out of order
        {30, 40, 35, KErrorCorrupt},        // beyond the parent's limit
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << "," << c.second << " limit " << c.limit);
        const std::vector<uint8_t> bytes = NodeBytes(c.first, c.second);
        TMemoryInputStream source(bytes.data(), bytes.size());
        TType1Reader reader(source);
        TType1TreeNode node;
        node.rectangle = TRect(0, 0, 100, 100);
        node.position = 0;
        node.limit = c.limit;
        std::vector<TType1TreeNode> children;
        const uint32_t code = CatchResult([&] { ReadType1TreeNode(reader, 0, node, true, children); });
        EXPECT_EQ(code, c.code);
        if (code == 0)
        {
            ASSERT_EQ(children.size(), 2u);
            EXPECT_EQ(children[0].limit, 40);
            EXPECT_EQ(children[1].limit, INT64_MAX);
        }
    }
}
