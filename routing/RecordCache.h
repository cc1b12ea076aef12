// TRecordCache: the fixed-size cache in which the routers over stored hierarchies keep the
// node and arc records they have read, by record key (a file position or an identifier).
//
// A key chooses its bucket as key modulo Buckets; a bucket holds Slots records, and a record
// put into a full bucket replaces the one with the smallest key. Memory is thus bounded by
// Buckets x Slots records. The buckets are allocated in pages of KPageBuckets on the first
// look-up that reaches them, so that a new cache costs next to nothing: a router made for a
// few routes touches a small part of it.
//
// Not thread-safe; the owner's thread alone uses it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon::Router
{

template <class T, size_t Buckets, size_t Slots = 8> class TRecordCache
{
public:
    static constexpr size_t KPageBuckets = 16;

    TRecordCache() : m_pages((Buckets + KPageBuckets - 1) / KPageBuckets) {}

    // The cached entry of a key (never empty), or null.
    std::shared_ptr<T>* Find(uint64_t key)
    {
        const size_t index = size_t(key % Buckets);
        TPage* page = m_pages[index / KPageBuckets].get();
        if (!page)
            return nullptr;
        TBucket& bucket = (*page)[index % KPageBuckets];
        for (size_t i = 0; i < Slots; i++)
            if (bucket.keys[i] == key && bucket.items[i])
                return &bucket.items[i];
        return nullptr;
    }

    // Puts a record under its key: into the bucket's first free slot, else in place of the
    // record with the smallest key. The entry that holds it.
    std::shared_ptr<T>& Insert(uint64_t key, std::shared_ptr<T> item)
    {
        const size_t index = size_t(key % Buckets);
        std::unique_ptr<TPage>& page = m_pages[index / KPageBuckets];
        if (!page)
            page = std::make_unique<TPage>();
        TBucket& bucket = (*page)[index % KPageBuckets];
        size_t slot = 0;
        for (size_t i = 0; i < Slots; i++)
        {
            if (!bucket.items[i])
            {
                slot = i;
                break;
            }
            if (bucket.keys[i] < bucket.keys[slot])
                slot = i;
        }
        bucket.keys[slot] = key;
        bucket.items[slot] = std::move(item);
        return bucket.items[slot];
    }

private:
    struct TBucket
    {
        std::array<uint64_t, Slots> keys{};
        std::array<std::shared_ptr<T>, Slots> items;
    };
    using TPage = std::array<TBucket, KPageBuckets>;
    std::vector<std::unique_ptr<TPage>> m_pages;
};

} // namespace Galdrimon::Router
