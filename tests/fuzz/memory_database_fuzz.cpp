// fuzz-library: mapdata
// Drives the in-memory database with a sequence of inserts, deletes and searches read from
// the input, and checks every search against a plain scan of the objects still present.
#include "geometry/Outline.h"
#include "mapdata/MemoryMapDataBase.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace
{

using namespace Galdrimon;

// Hands out the input byte by byte. Byte() gives 0 once the data is used up, so an operation cut
// short at the end still completes with zero operands; only the main loop tests Done().
struct TReader
{
    const uint8_t* data;
    size_t size;
    bool Done() const { return size == 0; }
    uint8_t Byte()
    {
        if (!size)
            return 0;
        --size;
        return *data++;
    }
    // Small coordinates so that objects touch and overlap often, with the extremes mixed in.
    int32_t Coordinate()
    {
        const uint8_t b = Byte();
        if (b == 0xFF)
            return INT32_MAX;
        if (b == 0xFE)
            return INT32_MIN;
        // Bytes 0 to 253 map to -64 to 189, so byte 64 is coordinate 0.
        return int32_t(b) - 64;
    }
};

// Edges count as part of both rectangles: x ranges 0..10 and 10..20 overlap. The index search must
// follow the same closed rule.
bool Overlaps(const TRect& a, const TRect& b)
{
    return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TReader in{data, size};
    CMemoryMapDataBase db;
    const CString layer("l");
    // The model the database is checked against: the index rectangle of each object still present,
    // by id.
    std::map<uint64_t, TRect> present;
    while (!in.Done())
    {
        const uint8_t op = in.Byte() % 4;
        if (op <= 1)
        {
            COutline outline;
            CContour& contour = outline.AppendContour();
            const int points = 1 + in.Byte() % 4;
            for (int i = 0; i < points; ++i)
                contour.Points().push_back(TOutlinePoint(in.Coordinate(), in.Coordinate()));
            // Just 32 ids, so inserts often reuse one; the model then keeps only the newer
            // rectangle, and the database must replace the object likewise.
            uint64_t id = in.Byte() % 32;
            db.InsertObject(points == 1 ? KMapObjectPoint : KMapObjectLine, layer, outline, CString(), 0, id, true);
            present[id] = CMemoryMapDataBase::IndexRect(outline);
        }
        else if (op == 2)
        {
            const uint64_t first = in.Byte() % 32;
            const uint64_t last = first + in.Byte() % 8;
            uint64_t deleted = 0;
            db.DeleteObjectRange(first, last, deleted);
            size_t expected = 0;
            // The range includes last: first 5 and last 7 removes 5, 6 and 7. Ids without an
            // object are not counted.
            for (auto it = present.lower_bound(first); it != present.end() && it->first <= last;)
            {
                it = present.erase(it);
                ++expected;
            }
            if (deleted != expected)
                std::abort();
        }
        else
        {
            const TRect query(in.Coordinate(), in.Coordinate(), in.Coordinate(), in.Coordinate());
            std::vector<uint64_t> found;
            db.Store()->index.Search(query, [&](CMapObject* object) {
                found.push_back(object->Id());
                return true;
            });
            // The map yields ids in ascending order, so the hits are sorted to match; an object
            // reported twice still fails the comparison.
            std::sort(found.begin(), found.end());
            std::vector<uint64_t> expected;
            for (const auto& [id, rect] : present)
                if (Overlaps(rect, query))
                    expected.push_back(id);
            if (found != expected)
                std::abort();
        }
        // The extent is always the union of the index rectangles.
        TRect extent;
        // Rebuilt from nothing after each operation, so an extent that fails to shrink after a
        // delete is caught.
        for (const auto& entry : present)
            extent.Combine(entry.second);
        if (!(db.Extent() == extent) && !present.empty())
            std::abort();
    }
    return 0;
}
