// Which arguments of a galdrimon command line name maps.
#include "galdrimon/CommandLine.h"
#include "galdrimon/MapSet.h"

#include <gtest/gtest.h>

using namespace Galdrimon;
using namespace Galdrimon::Program;

TEST(ProgramMapSet, SplitMapArguments_TakesTheLeadingMaps)
{
    using TList = std::vector<std::string>;
    struct TCase
    {
        TList args;
        TList maps;
        TList rest;
    };
    // Maps are taken from the front until the first argument that does not look like one, so
    // "b.qvf1" after "x" stays in the rest. Letter case does not matter, and a further suffix as
    // in "a.qvf1.tech" is allowed.
    const TCase cases[] = {
        {{"a.qvf1", "15", "1", "2"}, {"a.qvf1"}, {"15", "1", "2"}},
        {{"a.qvf1.tech", "A.QVF1", "b.qvf1.cs", "Rathaus"}, {"a.qvf1.tech", "A.QVF1", "b.qvf1.cs"}, {"Rathaus"}},
        {{"a.qvf1", "x", "b.qvf1"}, {"a.qvf1"}, {"x", "b.qvf1"}},
        {{"dir/map.qvf1"}, {"dir/map.qvf1"}, {}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.args.front());
        const auto [maps, rest] = SplitMapArguments(c.args);
        EXPECT_EQ(maps, c.maps);
        EXPECT_EQ(rest, c.rest);
    }
    // At least one map must lead the list: an empty list and a map that follows another word are
    // both errors.
    for (const TList& args : {TList{}, TList{"Rathaus", "a.qvf1"}, TList{"a.qvf"}, TList{".qvf1x"}})
    {
        SCOPED_TRACE(args.empty() ? "none" : args.front());
        try
        {
            SplitMapArguments(args);
            // Reached only when the call above did not throw; without it a missing error would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        }
        catch (const CCommandError& error)
        {
            EXPECT_EQ(error.Code(), KErrorInvalidArgument);
        }
    }
}
