#include "compiler/KeptAtExit.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace Galdrimon;

namespace
{

// The data outlives its owner only where it is to be kept and its scope ends normally; a
// scope left by an exception frees it, as does one where keeping is off.
TEST(KeptAtExit, DataOutlivesItsOwnerOnlyWhenKeptAndTheScopeEndsNormally)
{
    struct TCase
    {
        bool keep;
        bool fails;
        bool alive;
    };
    for (const TCase& c : {TCase{false, false, false}, TCase{true, false, true}, TCase{true, true, false}})
    {
        std::weak_ptr<int> watched;
        try
        {
            std::vector<std::shared_ptr<int>> owner{std::make_shared<int>(1)};
            watched = owner.front();
            const TKeptAtExit kept(c.keep, owner);
            if (c.fails)
                throw std::runtime_error("failed");
        }
        catch (const std::runtime_error&)
        {
        }
        EXPECT_EQ(!watched.expired(), c.alive) << "keep " << c.keep << ", fails " << c.fails;
    }
}

// A run that makes several maps holds the graphs of one at a time: what is kept next frees what
// was kept before.
TEST(KeptAtExit, TheNextDataKeptFreesTheLast)
{
    std::weak_ptr<int> watched[2];
    for (std::weak_ptr<int>& w : watched)
    {
        auto owner = std::make_shared<int>(1);
        w = owner;
        const TKeptAtExit kept(true, owner);
    }
    EXPECT_TRUE(watched[0].expired());
    EXPECT_FALSE(watched[1].expired());
}

} // namespace
