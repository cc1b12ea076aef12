#include "mapdata/FoundObjectOrder.h"

#include "mapdata/MapObject.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

int32_t Key(const CMapObject& object, const MString& text, const TPointFP* centre, double unitSize)
{
    static constexpr int32_t KTextTerm[] = {4096, 2048, 512, 256, 0};
    int32_t key = 0;
    if (!text.IsEmpty())
    {
        const int32_t quality = object.NameMatchQuality(text);
        key = quality >= 0 && quality <= 4 ? KTextTerm[quality] : 0;
    }
    key += 510 - 2 * object.FeatureCategory();
    if (centre)
    {
        const TPointFP c = object.Centroid();
        const double metres = std::hypot(c.x - centre->x, c.y - centre->y) * unitSize;
        key += int32_t(std::min(255.0, std::sqrt(metres)));
    }
    return key;
}

} // namespace

int32_t FoundObjectKey(const CMapObject& object, const MString& text, const MPath* location, double unitSize)
{
    const TPointFP centre = location ? location->Centroid() : TPointFP();
    return Key(object, text, location ? &centre : nullptr, unitSize);
}

void SortFoundObjects(std::vector<std::unique_ptr<CMapObject>>& objects, const MString& text, size_t start,
                      const MPath* location, double unitSize)
{
    if (start >= objects.size())
        return;
    const TPointFP centre = location ? location->Centroid() : TPointFP();
    for (size_t i = start; i < objects.size(); i++)
        objects[i]->SetExtraValue(uint64_t(int64_t(Key(*objects[i], text, location ? &centre : nullptr, unitSize))));
    std::stable_sort(objects.begin() + std::ptrdiff_t(start), objects.end(),
                     [](const std::unique_ptr<CMapObject>& a, const std::unique_ptr<CMapObject>& b) {
                         return int64_t(a->ExtraValue()) < int64_t(b->ExtraValue());
                     });
}

} // namespace Galdrimon
