#include "routing/RecordCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Galdrimon::Router::TRecordCache;

// A cache of 300 buckets (two pages, the second partly used) of 3 records: keys 5, 305, 605
// and so on share bucket 5.
TEST(RecordCache, KeepsWhatABucketHoldsAndReplacesTheSmallestKey)
{
    TRecordCache<int, 300, 3> cache;
    EXPECT_EQ(cache.Find(5), nullptr);
    EXPECT_EQ(cache.Find(299), nullptr);
    for (uint64_t key : {605, 5, 905})
        cache.Insert(key, std::make_shared<int>(int(key)));
    cache.Insert(299, std::make_shared<int>(299));
    for (uint64_t key : {605, 5, 905, 299})
    {
        SCOPED_TRACE(key);
        ASSERT_NE(cache.Find(key), nullptr);
        EXPECT_EQ(**cache.Find(key), int(key));
    }
    // A fourth record of bucket 5 takes the place of key 5, the smallest.
    cache.Insert(1205, std::make_shared<int>(1205));
    EXPECT_EQ(cache.Find(5), nullptr);
    for (uint64_t key : {605, 905, 1205})
        EXPECT_NE(cache.Find(key), nullptr) << key;
    // A key whose entry was emptied is not found, and its slot is the first to be used again:
    // 305 goes there, and then 5 replaces it.
    *cache.Find(905) = nullptr;
    EXPECT_EQ(cache.Find(905), nullptr);
    cache.Insert(305, std::make_shared<int>(305));
    EXPECT_NE(cache.Find(305), nullptr);
    cache.Insert(5, std::make_shared<int>(5));
    EXPECT_EQ(cache.Find(305), nullptr);
    for (uint64_t key : {605, 1205, 5})
        EXPECT_NE(cache.Find(key), nullptr) << key;
}
