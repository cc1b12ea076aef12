#include "import/OsmNodeStore.h"

#include "base/Result.h"
#include "base/ThreadPool.h"

#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

constexpr double KUnit = 1.0 / 2097152.0; // 2^-21 degree

// Runs f with standard error captured and returns what the logger wrote.
template <class F>
std::string Logged(F f)
{
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}

} // namespace

TEST(OsmNodeStore, CoordinatesRoundHalfAwayFromZero)
{
    struct Case
    {
        double degrees;
        int32_t fixed;
    };
    const Case cases[] = {{0.5 * KUnit, 1},    {-0.5 * KUnit, -1},      {0.49 * KUnit, 0},
                          {180.0, 377487360},  {-90.0, -188743680},     {1e12, INT32_MAX},
                          {-1e12, INT32_MIN},  {std::nan(""), 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(COsmNodeStore::DegreesToFixed(c.degrees), c.fixed);
    }
    COsmNodeStore store(false);
    store.Add(7, -0.5 * KUnit, 0.5 * KUnit);
    EXPECT_EQ(store.Find(7), TPoint(-1, 1));
}

TEST(OsmNodeStore, AscendingNodesNeedNoSort)
{
    COsmNodeStore store(false);
    for (int64_t id : {-3, 1, 5, 5, 9})
        store.Add(id, double(id), -double(id));
    EXPECT_TRUE(store.IsSorted());
    EXPECT_EQ(Logged([&] { store.Sort(); }), "");
    EXPECT_EQ(store.Find(-3), TPoint(COsmNodeStore::DegreesToFixed(-3), COsmNodeStore::DegreesToFixed(3)));
    EXPECT_TRUE(store.Find(5).has_value());
    for (int64_t id : std::initializer_list<int64_t>{-4, 0, 4, 6, 10, INT64_MIN, INT64_MAX})
        EXPECT_EQ(store.Find(id), std::nullopt) << id;
    EXPECT_EQ(store.Count(), 5u);
}

TEST(OsmNodeStore, UnorderedNodesAreSortedOnce)
{
    COsmNodeStore store(false);
    store.Add(30, 3, 3);
    store.Add(10, 1, 1);
    store.Add(20, 2, 2);
    EXPECT_FALSE(store.IsSorted());
    EXPECT_EQ(Logged([&] { store.Sort(); }), "notice: sorting 3 OSM nodes\n");
    EXPECT_TRUE(store.IsSorted());
    EXPECT_EQ(store.Find(10), TPoint(COsmNodeStore::DegreesToFixed(1), COsmNodeStore::DegreesToFixed(1)));
    EXPECT_EQ(store.Find(30), TPoint(COsmNodeStore::DegreesToFixed(3), COsmNodeStore::DegreesToFixed(3)));
    // Sorted again: later nodes keep the flag only while they ascend.
    store.Add(40, 4, 4);
    EXPECT_TRUE(store.IsSorted());
    store.Add(35, 4, 4);
    EXPECT_FALSE(store.IsSorted());
    EXPECT_EQ(Logged([&] { store.Sort(); }), "notice: sorting 5 OSM nodes\n");
    EXPECT_TRUE(store.Find(35).has_value());
}

TEST(OsmNodeStore, NoticeEveryTenMillionNodes)
{
    // A whole-world store with a direct array of one identifier takes ten million nodes
    // without holding them.
    COsmNodeStore store(true, 1, 8);
    const std::string log = Logged([&] {
        for (int i = 0; i < 10000000; i++)
            store.Add(0, 0, 0);
    });
    EXPECT_EQ(log, "notice: added 10 million nodes\n");
    EXPECT_EQ(store.Count(), 10000000u);
    EXPECT_EQ(store.EntryCount(), 0u);
}

TEST(OsmNodeStore, MoveToLargeModeKeepsEveryNode)
{
    // Direct limit 1000, large mode at 6 entries.
    COsmNodeStore store(false, 1000, 6);
    const int64_t ids[] = {500, -7, 0, 999, 1000, 2000};
    std::string log = Logged([&] {
        for (int64_t id : ids)
            store.Add(id, id == 0 ? 0.0 : 1.0, id == 0 ? 0.0 : double(id) / 100);
    });
    EXPECT_EQ(log, "");
    EXPECT_FALSE(store.IsLarge());
    EXPECT_FALSE(store.IsSorted());

    // The seventh node moves the six entries first.
    log = Logged([&] { store.Add(3, 0.0, 0.0); });
    EXPECT_EQ(log, "notice: moving to large node array because there are more than 2^30 nodes\n"
                   "notice: move to large node array completed: there are 3 nodes with IDs >= 1000\n");
    EXPECT_TRUE(store.IsLarge());
    EXPECT_EQ(store.EntryCount(), 3u) << "-7, 1000 and 2000 stay in the vector";
    EXPECT_FALSE(store.IsSorted()) << "the sorted flag keeps its value";

    Logged([&] { store.Sort(); });
    for (int64_t id : ids)
    {
        SCOPED_TRACE(id);
        const std::optional<TPoint> p = store.Find(id);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(*p, id == 0 ? TPoint(0, 0)
                              : TPoint(COsmNodeStore::DegreesToFixed(1.0), COsmNodeStore::DegreesToFixed(double(id) / 100)));
    }
    // Nodes at exactly (0, 0) below the limit are found, not taken for empty elements.
    EXPECT_EQ(store.Find(0), TPoint(0, 0));
    EXPECT_EQ(store.Find(3), TPoint(0, 0));
    for (int64_t id : std::initializer_list<int64_t>{1, 4, 998, -1, -8, 1001, INT64_MIN, INT64_MAX})
        EXPECT_EQ(store.Find(id), std::nullopt) << id;
    EXPECT_EQ(store.Count(), 7u);
}

TEST(OsmNodeStore, WorldStoreStartsInLargeMode)
{
    COsmNodeStore store(true, 1 << 20, 6);
    EXPECT_TRUE(store.IsLarge());
    store.Add((1 << 20) - 1, 1.0, 2.0);
    store.Add(0, 0.0, 0.0);
    // A negative identifier never indexes the direct array.
    store.Add(-1, 5.0, 6.0);
    store.Add(1 << 20, 3.0, 4.0);
    EXPECT_EQ(store.EntryCount(), 2u);
    EXPECT_TRUE(store.IsSorted());
    EXPECT_EQ(store.Find(0), TPoint(0, 0));
    EXPECT_EQ(store.Find(-1), TPoint(COsmNodeStore::DegreesToFixed(5.0), COsmNodeStore::DegreesToFixed(6.0)));
    EXPECT_EQ(store.Find((1 << 20) - 1), TPoint(COsmNodeStore::DegreesToFixed(1.0), COsmNodeStore::DegreesToFixed(2.0)));
    EXPECT_EQ(store.Find(1 << 20), TPoint(COsmNodeStore::DegreesToFixed(3.0), COsmNodeStore::DegreesToFixed(4.0)));
    EXPECT_EQ(store.Find(1), std::nullopt);
}

TEST(OsmNodeStore, FullSizeWorldArrayIsOnlyAddressSpace)
{
    // 2^33 identifiers: 64 GiB reserved, a few pages touched.
    COsmNodeStore store(true);
    EXPECT_EQ(store.DirectLimit(), int64_t(1) << 33);
    store.Add((int64_t(1) << 33) - 1, 10.0, 20.0);
    store.Add(12345678901, 0.0, 0.0);
    EXPECT_EQ(store.Find(12345678901), TPoint(0, 0)) << "above the limit, in the vector";
    EXPECT_EQ(store.Find(12345678900), std::nullopt);
    EXPECT_EQ(store.Find(0), std::nullopt);
    EXPECT_EQ(store.Find((int64_t(1) << 33) - 1),
              TPoint(COsmNodeStore::DegreesToFixed(10.0), COsmNodeStore::DegreesToFixed(20.0)));
}

TEST(OsmNodeStore, FindAcrossManyEntriesAndLaterAdditions)
{
    COsmNodeStore store(false);
    auto x = [](int64_t id) { return double(id % 1000) / 10; };
    auto add = [&](int64_t id) { store.Add(id, x(id), 0); };
    auto found = [&](int64_t id) {
        const std::optional<TPoint> p = store.Find(id);
        return p && p->x == COsmNodeStore::DegreesToFixed(x(id));
    };
    // Every third identifier from 3 to 3000, the run at 192 to 195 repeated.
    for (int64_t id = 3; id <= 3000; id += 3)
        add(id);
    for (int64_t id : {192, 195})
        add(id);
    Logged([&] { store.Sort(); });
    for (int64_t id = -2; id <= 3004; id++)
        ASSERT_EQ(found(id), id % 3 == 0 && id >= 3 && id <= 3000) << id;

    // Ascending additions need no sort; Sort only extends the search index.
    for (int64_t id = 3003; id <= 3300; id += 3)
        add(id);
    EXPECT_EQ(Logged([&] { store.Sort(); }), "");
    for (int64_t id = 2990; id <= 3305; id++)
        ASSERT_EQ(found(id), id % 3 == 0 && id <= 3300) << id;

    // An identifier out of order sorts the whole again.
    add(1000);
    EXPECT_EQ(Logged([&] { store.Sort(); }), "notice: sorting 1103 OSM nodes\n");
    for (int64_t id : {3, 999, 1000, 1002, 3300})
        EXPECT_TRUE(found(id)) << id;
    for (int64_t id : {1, 1001, 3301})
        EXPECT_FALSE(found(id)) << id;
}

// Sorted entries are packed by the identifiers' high 32 bits; a search must not find a node
// of another group with the same low bits, and a node added afterwards unpacks them.
TEST(OsmNodeStore, PackedEntriesFindEveryNodeOfEveryGroupAndUnpackForLaterNodes)
{
    COsmNodeStore store(false);
    const int64_t KHigh = int64_t(1) << 32;
    std::vector<int64_t> ids;
    // Groups: negative identifiers, the lowest 2^32, both sides of 2^32 and one far above;
    // 100,000 nodes in all, so that the entries are in large pages.
    for (int64_t base : {-3 * KHigh, int64_t(0), KHigh - 30000, 5 * KHigh})
        for (int64_t i = 0; i < 25000; i++)
            ids.push_back(base + 1 + 2 * i);
    auto point = [](int64_t id) { return TPoint(int32_t(id % 100000), int32_t(id / 1000 % 1000)); };
    // Added in descending order, so that they are sorted.
    for (size_t i = ids.size(); i-- > 0;)
        store.Add(ids[i], point(ids[i]).x * KUnit, point(ids[i]).y * KUnit);
    Logged([&] { store.Sort(); });
    ASSERT_TRUE(store.IsPacked());
    EXPECT_EQ(store.EntryCount(), ids.size());
    EXPECT_LE(store.EntryBytes(), (ids.size() * 12 + 4095) / 4096 * 4096);
    const auto check = [&](const char* when) {
        std::vector<int64_t> sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        for (int64_t id : ids)
        {
            ASSERT_EQ(store.Find(id), point(id)) << when << " " << id;
            // The same low bits in the neighbouring groups, and the even neighbours.
            for (int64_t other : {id + KHigh, id - KHigh, id + 1, id - 1})
            {
                if (!std::binary_search(sorted.begin(), sorted.end(), other))
                {
                    ASSERT_EQ(store.Find(other), std::nullopt) << when << " " << other;
                }
            }
        }
        for (int64_t other : {int64_t(0), -1 - 3 * KHigh, 2 * KHigh + 1, 6 * KHigh + 1, INT64_MIN, INT64_MAX})
            ASSERT_EQ(store.Find(other), std::nullopt) << when << " " << other;
    };
    check("packed");
    // Spilled to an unnamed file in TMPDIR, which stays empty: searches read each run from
    // the file, and find the same.
    {
        Galdrimon::Test::CTemporaryFolder folder("node-spill");
        Galdrimon::Test::CScopedEnvironment tmpdir("TMPDIR", folder.Path().c_str());
        EXPECT_FALSE(store.Spill(ids.size() * 12 + 1));
        ASSERT_TRUE(store.Spill(0));
        EXPECT_TRUE(store.IsSpilled());
        EXPECT_EQ(store.EntryCount(), ids.size());
        EXPECT_EQ(store.EntryBytes(), 0u);
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
        check("spilled");
    }
    // A node added afterwards brings the entries back from the file and the 16-byte entries
    // back; they are not packed again.
    ids.push_back(7 * KHigh);
    store.Add(ids.back(), point(ids.back()).x * KUnit, point(ids.back()).y * KUnit);
    EXPECT_FALSE(store.IsSpilled());
    EXPECT_FALSE(store.IsPacked());
    Logged([&] { store.Sort(); });
    EXPECT_FALSE(store.IsPacked());
    check("unpacked");

    // Identifiers scattered over more high values than there are runs of 64 stay unpacked.
    COsmNodeStore scattered(false);
    for (int64_t i = 0; i < 10; i++)
        scattered.Add(i * KHigh + 5, 1, 1);
    scattered.Sort();
    EXPECT_FALSE(scattered.IsPacked());
    EXPECT_FALSE(scattered.Spill(0));
    EXPECT_TRUE(scattered.Find(9 * KHigh + 5));
}

// A spilled store read back a window at a time: every node is found in exactly one window,
// with its point, across groups of the identifiers' high bits and runs of the index; no
// window finds an identifier the store lacks.
TEST(OsmNodeStore, SpilledEntriesFoundWindowByWindow)
{
    const int64_t KHigh = int64_t(1) << 32;
    std::vector<int64_t> ids;
    for (int64_t base : {-3 * KHigh, int64_t(0), KHigh - 300, 5 * KHigh})
        for (int64_t i = 0; i < 500; i++)
            ids.push_back(base + 1 + 2 * i);
    auto point = [](int64_t id) { return TPoint(int32_t(id % 100000), int32_t(id / 1000 % 1000)); };
    COsmNodeStore store(false);
    for (int64_t id : ids)
        store.Add(id, point(id).x * KUnit, point(id).y * KUnit);
    Logged([&] { store.Sort(); });
    ASSERT_TRUE(store.IsPacked());
    Galdrimon::Test::CTemporaryFolder folder("node-window");
    Galdrimon::Test::CScopedEnvironment tmpdir("TMPDIR", folder.Path().c_str());
    bool spilled = false;
    Logged([&] { spilled = store.Spill(0); });
    ASSERT_TRUE(spilled);
    ASSERT_EQ(store.SpilledCount(), ids.size());
    std::vector<int64_t> absent = {INT64_MIN, -3 * KHigh, 0, KHigh - 300, KHigh + 1000, 5 * KHigh + 1000, INT64_MAX};
    for (int64_t id : ids)
        for (int64_t other : {id + 1, id + KHigh})
            if (!std::binary_search(ids.begin(), ids.end(), other))
                absent.push_back(other);
    for (size_t window : {size_t(3), size_t(64), size_t(100), size_t(5000)})
    {
        SCOPED_TRACE(window);
        std::vector<int> found(ids.size(), 0);
        for (size_t first = 0; first < store.SpilledCount(); first += window)
        {
            store.LoadWindow(first, window);
            for (size_t i = 0; i < ids.size(); i++)
                if (const std::optional<TPoint> p = store.FindInWindow(ids[i]))
                {
                    EXPECT_EQ(*p, point(ids[i])) << ids[i];
                    found[i]++;
                }
            for (int64_t id : absent)
                ASSERT_EQ(store.FindInWindow(id), std::nullopt) << id;
        }
        EXPECT_EQ(found, std::vector<int>(ids.size(), 1));
        store.DropWindow();
        EXPECT_EQ(store.FindInWindow(ids[0]), std::nullopt);
    }
    // The store is still in its file, and loads back whole as before.
    EXPECT_TRUE(store.IsSpilled());
    store.Load();
    EXPECT_EQ(store.Find(ids.back()), point(ids.back()));
}

// A store whose file cannot be made stays in memory; a spilled one loads its entries back
// whole, and one killed while spilled leaves nothing in the temporary folder.
TEST(OsmNodeStore, SpilledEntriesComeBackOrStayWhenNoFileCanBeMade)
{
    Galdrimon::Test::CTemporaryFolder folder("node-spill");
    const auto filled = [](COsmNodeStore& store) {
        for (int64_t id = 1; id <= 5000; id++)
            store.Add(id * 3, double(id % 360) - 180, 0);
        store.Sort();
    };
    const auto findsAll = [](const COsmNodeStore& store) {
        for (int64_t id = 1; id <= 5000; id++)
            if (store.Find(id * 3) != TPoint(COsmNodeStore::DegreesToFixed(double(id % 360) - 180), 0) ||
                store.Find(id * 3 + 1))
                return false;
        return true;
    };
    {
        Galdrimon::Test::CScopedEnvironment tmpdir("TMPDIR", (folder / "missing").c_str());
        COsmNodeStore store(false);
        filled(store);
        EXPECT_FALSE(store.Spill(0));
        EXPECT_FALSE(store.IsSpilled());
        EXPECT_TRUE(findsAll(store));
    }
    Galdrimon::Test::CScopedEnvironment tmpdir("TMPDIR", folder.Path().c_str());
    COsmNodeStore store(false);
    filled(store);
    ASSERT_TRUE(store.Spill(0));
    store.Load();
    EXPECT_FALSE(store.IsSpilled());
    EXPECT_TRUE(store.IsPacked());
    EXPECT_TRUE(findsAll(store));

    const auto killedWhileSpilled = [&filled] {
        COsmNodeStore killed(false);
        filled(killed);
        killed.Spill(0);
        raise(SIGKILL);
    };
    EXPECT_EXIT(killedWhileSpilled(), ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// The packed entries written to their file on the pool while the store is still searched:
// Spill then takes that file, and the store finds every node from it; a node added meanwhile,
// or the store going, drops the write and closes its file. On one thread and on four.
TEST(OsmNodeStore, EntriesWrittenAheadAreTheSpilledOnesOrDropped)
{
    Galdrimon::Test::CTemporaryFolder folder("node-ahead");
    Galdrimon::Test::CScopedEnvironment tmpdir("TMPDIR", folder.Path().c_str());
    const auto pointOf = [](int64_t id) { return TPoint(int32_t(id % 1000), int32_t(id / 1000)); };
    const auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    enum TThen { KSpill, KNodeAdded, KStoreGone };
    for (const uint32_t threads : {1u, 4u})
        for (const TThen then : {KSpill, KNodeAdded, KStoreGone})
        {
            SCOPED_TRACE(testing::Message() << threads << " threads, case " << int(then));
            CThreadPool::Shared().SetSize(threads);
            const auto filesBefore = openFiles();
            {
                COsmNodeStore store(false);
                // Two groups of the identifiers' high bits.
                std::vector<int64_t> ids;
                for (int64_t i = 1; i <= 20000; i++)
                    ids.push_back(i % 2 ? i * 3 : (int64_t(1) << 32) + i);
                for (int64_t id : ids)
                    store.AddFixed(id, pointOf(id).x, pointOf(id).y);
                Logged([&] { store.Sort(); });
                ASSERT_TRUE(store.IsPacked());
                store.SpillAhead(0);
                // Searched while the file is written.
                for (int64_t id : ids)
                    ASSERT_EQ(store.Find(id), pointOf(id)) << id;
                if (then == KNodeAdded)
                {
                    ids.push_back(5);
                    store.AddFixed(5, 7, 7);
                    Logged([&] { store.Sort(); });
                    EXPECT_FALSE(store.Spill(0));
                    EXPECT_FALSE(store.IsSpilled());
                    EXPECT_EQ(openFiles(), filesBefore);
                }
                else if (then == KSpill)
                {
                    bool spilled = false;
                    Logged([&] { spilled = store.Spill(0); });
                    ASSERT_TRUE(spilled);
                    EXPECT_EQ(store.EntryBytes(), 0u);
                    EXPECT_EQ(openFiles(), filesBefore + 1);
                }
                for (int64_t id : ids)
                    ASSERT_EQ(store.Find(id), id == 5 ? TPoint(7, 7) : pointOf(id)) << id;
            }
            CThreadPool::Shared().SetSize(0);
            EXPECT_EQ(openFiles(), filesBefore);
            EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
        }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A node that comes after the packing needs the room of the 16-byte entries; when the system
// refuses it (an address-space limit set in a child process) the store reports result 2 and
// still finds every node, and takes the node once the room is there.
TEST(OsmNodeStore, PackedEntriesKeptWhenTheRoomToUnpackIsRefused)
{
    const auto refusedThenAdded = [] {
        COsmNodeStore store(false);
        for (int64_t id = 1; id <= 100000; id++)
            store.Add(id, double(id % 360) - 180, 0);
        store.Sort();
        if (!store.IsPacked())
            std::_Exit(2);
        unsigned long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%lu", &pages) != 1)
            std::_Exit(3);
        std::fclose(statm);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        limit.rlim_cur = pages * 4096 + 256 * 1024;
        setrlimit(RLIMIT_AS, &limit);
        uint32_t code = 0;
        try
        {
            store.Add(200000, 1, 1);
        }
        catch (const TResult& result)
        {
            code = result.Code();
        }
        limit.rlim_cur = unlimited;
        setrlimit(RLIMIT_AS, &limit);
        if (code != KErrorNoMemory)
            std::_Exit(4);
        for (int64_t id = 1; id <= 100000; id++)
            if (store.Find(id) != TPoint(COsmNodeStore::DegreesToFixed(double(id % 360) - 180), 0))
                std::_Exit(5);
        store.Add(200000, 1, 1);
        store.Sort();
        const bool found = store.Find(200000) && store.Find(100000) && !store.Find(150000);
        std::_Exit(found ? 0 : 6);
    };
    EXPECT_EXIT(refusedThenAdded(), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(OsmNodeStore, EntryMemoryGivenAwayLeavesAStoreThatFindsNothingAndStillAdds)
{
    COsmNodeStore store(false);
    for (int64_t id : {30, 10, 20})
        store.Add(id, 1, 1);
    Logged([&] { store.Sort(); });
    const size_t bytes = store.EntryBytes();
    COsmLargeArray<uint64_t> scratch;
    store.GiveEntryMemory(scratch);
    EXPECT_EQ(scratch.Bytes(), bytes);
    EXPECT_EQ(store.EntryCount(), 0u);
    EXPECT_EQ(store.EntryBytes(), 0u);
    for (int64_t id : {10, 20, 30})
        EXPECT_EQ(store.Find(id), std::nullopt) << id;
    store.Add(40, 2, 2);
    EXPECT_EQ(Logged([&] { store.Sort(); }), "");
    EXPECT_EQ(store.Find(40), TPoint(COsmNodeStore::DegreesToFixed(2), COsmNodeStore::DegreesToFixed(2)));
    EXPECT_EQ(store.Find(30), std::nullopt);
}

// A large unordered store is sorted on the thread pool; a node given twice with different
// points yields the same point on one thread and on eight.
TEST(OsmNodeStore, UnorderedDuplicatesFindTheSamePointOnAnyNumberOfThreads)
{
    const auto foundPoints = [](uint32_t threads) {
        CThreadPool::Shared().SetSize(threads);
        COsmNodeStore store(false);
        for (int64_t i = 0; i < 100000; i++)
        {
            const int64_t id = (i * 7919) % 100000;
            store.Add(id, double(i % 360) - 180, 0);
            if (id % 1000 == 0)
                store.Add(id, double(i % 100), 1);
        }
        Logged([&] { store.Sort(); });
        CThreadPool::Shared().SetSize(0);
        std::vector<TPoint> points;
        for (int64_t id = 0; id < 100000; id++)
            points.push_back(store.Find(id).value_or(TPoint(-1, -1)));
        return points;
    };
    const std::vector<TPoint> one = foundPoints(1);
    EXPECT_EQ(foundPoints(8), one);
    EXPECT_NE(one[0], TPoint(-1, -1));
}

// From 16 MiB of entries (about a million nodes) each half is sorted in turn and the halves
// merged in place: every node is found at its point, on one thread and on several, also the
// ones at the ends of either half's order.
TEST(OsmNodeStore, NodesSortedInHalvesAreFoundAtTheirPoints)
{
    constexpr int64_t KNodes = 1100000;
    const auto pointOf = [](int64_t id) { return TPoint(int32_t(id % 1000), int32_t(id / 1000)); };
    for (const uint32_t threads : {1u, 8u})
    {
        SCOPED_TRACE(threads);
        CThreadPool::Shared().SetSize(threads);
        COsmNodeStore store(false);
        // Every identifier once, in an order that runs across both halves; the largest
        // first, so that the first half's order ends the merge.
        store.AddFixed(KNodes, pointOf(KNodes).x, pointOf(KNodes).y);
        for (int64_t i = 0; i < KNodes; i++)
        {
            const int64_t id = (i * 7919) % KNodes;
            const TPoint point = pointOf(id);
            store.AddFixed(id, point.x, point.y);
        }
        Logged([&] { store.Sort(); });
        CThreadPool::Shared().SetSize(0);
        EXPECT_TRUE(store.IsSorted());
        int64_t wrong = 0;
        for (int64_t id = 0; id <= KNodes; id++)
            if (store.Find(id) != std::optional<TPoint>(pointOf(id)))
                wrong++;
        EXPECT_EQ(wrong, 0);
        EXPECT_FALSE(store.Find(KNodes + 1).has_value());
    }
}

TEST(OsmNodeStore, RunsOfNodesStoreWhatNodesOneByOneStore)
{
    // Each case adds its nodes in runs (cut at the given sizes) to one store and one by one to
    // another, with the same direct limit and large-mode size: both must then hold, find and
    // log the same. A sort before a run exercises the packed entries.
    struct Case
    {
        const char* name;
        std::vector<int64_t> ids;
        std::vector<size_t> runs;
        size_t largeModeEntries;
        bool sortBeforeLastRun;
    };
    const Case cases[] = {
        {"ascending", {1, 2, 5, 9, 40, 41}, {2, 4}, 100, false},
        {"falling inside a run", {1, 7, 3, 9, 8}, {5}, 100, false},
        {"falling between runs", {10, 11, 2, 3}, {2, 2}, 100, false},
        {"equal identifiers", {4, 4, 4, 5}, {1, 3}, 100, false},
        {"run into large mode", {300, -7, 1, 2000, 5, 6, 7, 8}, {3, 5}, 4, false},
        {"run ending at large mode", {1, 2, 3, 4, 5}, {4, 1}, 4, false},
        {"after packing", {5, 6, 20, 7, 8}, {3, 2}, 100, true},
        {"empty run", {1, 2}, {0, 2, 0}, 100, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<COsmNodeStore::TFixedNode> nodes;
        for (int64_t id : c.ids)
            nodes.push_back({id, int32_t(id * 3), int32_t(-id)});
        COsmNodeStore single(false, 1000, c.largeModeEntries);
        COsmNodeStore runs(false, 1000, c.largeModeEntries);
        std::string singleLog, runLog;
        size_t at = 0;
        for (size_t r = 0; r < c.runs.size(); r++)
        {
            const size_t n = c.runs[r];
            const bool sort = c.sortBeforeLastRun && r + 1 == c.runs.size();
            singleLog += Logged([&] {
                if (sort)
                    single.Sort();
                for (size_t i = at; i < at + n; i++)
                    single.AddFixed(nodes[i].identifier, nodes[i].x, nodes[i].y);
            });
            runLog += Logged([&] {
                if (sort)
                    runs.Sort();
                runs.AddFixedRun(nodes.data() + at, n);
            });
            at += n;
        }
        ASSERT_EQ(at, nodes.size());
        EXPECT_EQ(runLog, singleLog);
        EXPECT_EQ(runs.Count(), single.Count());
        EXPECT_EQ(runs.EntryCount(), single.EntryCount());
        EXPECT_EQ(runs.IsSorted(), single.IsSorted());
        EXPECT_EQ(runs.IsLarge(), single.IsLarge());
        Logged([&] {
            single.Sort();
            runs.Sort();
        });
        for (int64_t id : {int64_t(-8), int64_t(-7), int64_t(0), int64_t(1), int64_t(3), int64_t(4), int64_t(6),
                           int64_t(9), int64_t(20), int64_t(300), int64_t(2000)})
            EXPECT_EQ(runs.Find(id), single.Find(id)) << id;
    }
}
