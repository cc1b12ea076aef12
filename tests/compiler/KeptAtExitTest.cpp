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

} // namespace
