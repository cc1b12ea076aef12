/*
 * Ranks found objects by one number, smaller first, kept in each object's extra value.
 * SortFoundObjects computes the numbers, lets PutPlacesFirst raise those of boundaries and roads
 * that share a place's name, and then sorts. The other key sorts read the stored number without
 * recomputing it, so it has to be set beforehand. House-number order ignores that number and reads
 * labels and address attributes. The sorts are stable, so ties keep their incoming order.
 */
#include "mapdata/FoundObjectOrder.h"

#include "base/CaseConversion.h"
#include "base/StringMatch.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapObject.h"
#include "mapdata/MapObjectGroup.h"
#include "mapdata/NameMatch.h"

#include <limits>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace Galdrimon
{

namespace
{

// Adds a name term, a category term and a distance term; an empty text or a null centre leaves its
// term out. A name quality of 3, category 100 and a distance of 10,000 m give 256 + 310 + 100 =
// 666.
int32_t Key(const CMapObject& object, const TNameMatchText& text, const TPointFP* centre, double unitSize)
{
    static constexpr int32_t KTextTerm[] = {4096, 2048, 512, 256, 0};
    int32_t key = 0;
    if (!text.Text().IsEmpty())
    {
        const int32_t quality = NameMatchQuality(object, text);
        key = quality >= 0 && quality <= 4 ? KTextTerm[quality] : 0;
    }
    key += 510 - 2 * object.FeatureCategory();
    if (centre)
    {
        const TPointFP c = object.Centroid();
        const double metres = std::hypot(c.x - centre->x, c.y - centre->y) * unitSize;
        // The square root makes near differences weigh more than far ones: 100 m adds 10, 10,000 m
        // adds 100, and from 65,025 m on the term stays at 255.
        key += int32_t(std::min(255.0, std::sqrt(metres)));
    }
    return key;
}

// Places, and the boundaries and roads that often carry a place's name.
enum class TNamedKind
{
    Place,
    BoundaryOrRoad,
    Other
};

TNamedKind NamedKind(const CMapObject& object)
{
    const MString& layer = object.Layer();
    if (LayerNameMatch(layer, "place/"))
        return TNamedKind::Place;
    if (LayerNameMatch(layer, "boundary/") || IsRoadLayer(layer))
        return TNamedKind::BoundaryOrRoad;
    return TNamedKind::Other;
}

// The label as names are compared: letter case and accents folded, symbols and white space
// left out ("Escaldes-Engordany" and "escaldes engordany" are one name).
std::u16string NameKey(const CMapObject& object)
{
    CString label(object.Label());
    SetCase(label, KLetterCaseLower);
    const TStringMatchMethod method(TStringMatchMethod::KIgnoreSymbols, TStringMatchMethod::KIgnoreWhiteSpace);
    std::u16string key;
    for (size_t i = 0; i < label.Length(); i++)
        if (!method.Ignores(label[i]))
            key.push_back(char16_t(FoldAccent(label[i])));
    return key;
}

// A place found by its name comes before the boundaries and roads of the same name, which are
// given keys just above the best place's: a town before the boundary of its municipality or
// the street named after it, whatever their categories and distances.
void PutPlacesFirst(std::span<std::unique_ptr<CMapObject>> objects)
{
    std::unordered_map<std::u16string, int64_t> places;
    for (const std::unique_ptr<CMapObject>& object : objects)
        if (NamedKind(*object) == TNamedKind::Place && !object->Label().IsEmpty())
        {
            // Several places may share a name; the smallest key is kept, so boundaries and roads
            // are measured against the best of them.
            const int64_t key = int64_t(object->ExtraValue());
            const auto [at, added] = places.try_emplace(NameKey(*object), key);
            if (!added)
                at->second = std::min(at->second, key);
        }
    if (places.empty())
        return;
    for (const std::unique_ptr<CMapObject>& object : objects)
        if (NamedKind(*object) == TNamedKind::BoundaryOrRoad && !object->Label().IsEmpty())
        {
            const auto at = places.find(NameKey(*object));
            // Only keys not already above the place's are raised: with a town at 410, a boundary
            // at 300 becomes 411, while a road at 500 keeps 500.
            if (at != places.end() && int64_t(object->ExtraValue()) <= at->second)
                object->SetExtraValue(uint64_t(at->second + 1));
        }
}

int64_t Key(const std::unique_ptr<CMapObject>& object)
{
    return int64_t(object->ExtraValue());
}

// A group without a first object gets the lowest 64-bit value, so nothing is dereferenced for it.
int64_t FirstKey(const TMapObjectGroup& group)
{
    return group.objects.empty() || !group.objects.front() ? std::numeric_limits<int64_t>::min()
                                                           : Key(group.objects.front());
}

TText HouseText(const CMapObject& object)
{
    const TText label = object.Label();
    return label.IsEmpty() ? object.StringAttributes().Attribute("addr:housename") : label;
}

int32_t HouseNumber(const CMapObject& object)
{
    const TText value = object.StringAttributes().Attribute("addr:housenumber");
    // The emptiness test has to come first because value[0] is read after it.
    if (value.IsEmpty() || !(value[0] == u'-' || (value[0] >= u'0' && value[0] <= u'9')))
        return std::numeric_limits<int32_t>::max();
    return value.ToInt32(10);
}

} // namespace

void KeySortFoundObjects(std::span<std::unique_ptr<CMapObject>> objects)
{
    std::stable_sort(objects.begin(), objects.end(),
                     [](const std::unique_ptr<CMapObject>& a, const std::unique_ptr<CMapObject>& b) {
                         return Key(a) < Key(b);
                     });
}

// Each criterion decides only when those before it tie, which gives std::stable_sort the strict
// weak ordering it requires. Two objects with equal number and text give false both ways and so
// keep their order.
bool CompareHouseNumbers(const CMapObject& a, const CMapObject& b)
{
    const TText textA = HouseText(a);
    const TText textB = HouseText(b);
    if (textA.IsEmpty() != textB.IsEmpty())
        return !textA.IsEmpty();
    const int32_t numberA = HouseNumber(a);
    const int32_t numberB = HouseNumber(b);
    if (numberA != numberB)
        return numberA < numberB;
    return textA.View() < textB.View();
}

void SortByHouseNumber(std::span<std::unique_ptr<CMapObject>> objects)
{
    std::stable_sort(objects.begin(), objects.end(),
                     [](const std::unique_ptr<CMapObject>& a, const std::unique_ptr<CMapObject>& b) {
                         return CompareHouseNumbers(*a, *b);
                     });
}

// Objects inside a group are not reordered; a tie in text looks only at the front object, so the
// group's best must already stand there to count.
void SortGroupsByText(std::span<TMapObjectGroup> groups)
{
    std::stable_sort(groups.begin(), groups.end(), [](const TMapObjectGroup& a, const TMapObjectGroup& b) {
        const std::u16string_view ta = a.text.View();
        const std::u16string_view tb = b.text.View();
        return ta != tb ? ta < tb : FirstKey(a) < FirstKey(b);
    });
}

void SortGroupsByFirstKey(std::span<TMapObjectGroup> groups)
{
    std::stable_sort(groups.begin(), groups.end(),
                     [](const TMapObjectGroup& a, const TMapObjectGroup& b) { return FirstKey(a) < FirstKey(b); });
}

// Judges one object alone, without the raising PutPlacesFirst does over a list, so a boundary or
// road may get a lower key here than SortFoundObjects stores.
int32_t FoundObjectKey(const CMapObject& object, const MString& text, const MPath* location, double unitSize)
{
    const TPointFP centre = location ? location->Centroid() : TPointFP();
    return Key(object, TNameMatchText(text), location ? &centre : nullptr, unitSize);
}

void SortFoundObjects(std::vector<std::unique_ptr<CMapObject>>& objects, const MString& text, size_t start,
                      const MPath* location, double unitSize)
{
    if (start >= objects.size())
        return;
    const TPointFP centre = location ? location->Centroid() : TPointFP();
    const TNameMatchText prepared(text);
    // Every key must be stored before PutPlacesFirst compares them, and the sort must follow it to
    // see the raised keys. Going through int64_t keeps the sign of a negative key.
    for (size_t i = start; i < objects.size(); i++)
        objects[i]->SetExtraValue(
            uint64_t(int64_t(Key(*objects[i], prepared, location ? &centre : nullptr, unitSize))));
    PutPlacesFirst(std::span(objects).subspan(start));
    std::stable_sort(objects.begin() + std::ptrdiff_t(start), objects.end(),
                     [](const std::unique_ptr<CMapObject>& a, const std::unique_ptr<CMapObject>& b) {
                         return int64_t(a->ExtraValue()) < int64_t(b->ExtraValue());
                     });
}

} // namespace Galdrimon
