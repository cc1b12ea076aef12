// The framework's address operations: addresses of objects and points, the address
// searches, the buildings along a street, and the display texts of grouped find results.
#include "framework/Framework.h"

#include "draw/AddressSearch.h"
#include "draw/BuildDate.h"
#include "draw/FindAddress.h"
#include "draw/Map.h"
#include "mapdata/FoundObjectOrder.h"

namespace Galdrimon
{

TResult CFramework::GetAddress(CAddressParts& address, const CMapObject& object) const
{
    address.Clear();
    return CatchResult([&] { address = m_map->GetObjectAddress(object, m_locale); });
}

TResult CFramework::GetAddressIfUseful(CAddressParts& address, const CMapObject& object) const
{
    address.Clear();
    return CatchResult([&] {
        bool useful = false;
        address = m_map->GetObjectAddressIfUseful(object, m_locale, useful);
        if (!useful)
            throw TResult(KErrorNotFound);
    });
}

TResult CFramework::GetAddressAtPoint(CAddressParts& address, double x, double y, int32_t coordType,
                                      bool full) const
{
    address.Clear();
    const TResult code =
        CatchResult([&] { address = m_map->GetAddressAtPoint(x, y, TCoordType(coordType), m_locale, full); });
    if (code)
        address.Clear();
    return code;
}

TResult CFramework::GetAddressText(CString& text, const CMapObject& object) const
{
    text = CString();
    CAddressParts address;
    const TResult code = GetAddress(address, object);
    if (code)
        return code;
    return CatchResult([&] { text = address.ToString(true); });
}

TResult CFramework::GetAddressTextAtPoint(CString& text, double x, double y, int32_t coordType) const
{
    text = CString();
    CAddressParts address;
    const TResult code = GetAddressAtPoint(address, x, y, coordType, true);
    if (code)
        return code;
    return CatchResult([&] {
        double lon = x, lat = y;
        m_map->ConvertPoint(lon, lat, coordType, KCoordTypeDegrees);
        const TPointFP location(lon, lat);
        text = address.ToString(true, &location);
    });
}

TResult CFramework::FindAddress(TFoundObjects& objects, int64_t maxCount, const CAddressParts& address,
                                bool fuzzy) const
{
    objects.clear();
    return CatchResult([&] { objects = Galdrimon::FindAddress(*m_map, address, maxCount, fuzzy); });
}

TResult CFramework::FindAddressPart(TFoundObjects& objects, int64_t maxCount, const MString& text, int32_t part,
                                    bool fuzzy, bool prefix) const
{
    objects.clear();
    if (part < 0 || part >= KAddressPartCount)
        return TResult(KErrorInvalidArgument);
    const TResult code = CatchResult([&] {
        TFoundObjects found;
        Galdrimon::FindAddressPart(*m_map, text, part, found, maxCount, fuzzy, 0, 0, false, prefix);
        m_map->MergeRoads(found);
        objects = std::move(found);
    });
    if (code)
        objects.clear();
    return code;
}

TResult CFramework::FindAddressInArea(TFoundObjects& objects, uint64_t maxCount, const CAddressParts& address,
                                      const TGeometry* area) const
{
    objects.clear();
    const TResult code = CatchResult([&] {
        std::unique_ptr<CAddressSearch> search = CAddressSearch::Create(*m_map, maxCount, area, address);
        if (!search)
            return;
        while (CAddressSearch::Step(*m_map, search.get()))
        {
        }
        objects = search->TakeResults();
    });
    if (code)
        objects.clear();
    return code;
}

TResult CFramework::FindBuildingsNearStreet(TFoundObjects& objects, const CMapObject& street) const
{
    objects.clear();
    if (street.Type() != KMapObjectLine)
        return TResult(KErrorInvalidArgument);
    const TResult code = CatchResult([&] {
        objects = Galdrimon::FindBuildingsNearStreet(*m_map, street, KStringMatchExact, nullptr, false, false);
        SortByHouseNumber(objects);
    });
    if (code)
        objects.clear();
    return code;
}

void CFramework::GroupFoundObjects(std::vector<TMapObjectGroup>& groups, TFoundObjects& objects,
                                   const TObjectQuery& query) const
{
    const CString* keys = query.attributes.IsEmpty() ? nullptr : &query.attributes;
    for (std::unique_ptr<CMapObject>& object : objects)
    {
        if (!object)
            continue;
        TMapObjectGroup group;
        CAddressParts address;
        const TResult addressCode = GetAddressIfUseful(address, *object);
        if (addressCode.Code() == uint32_t(KErrorNoMemory))
            throw addressCode;
        if (!addressCode)
            group.text = address.ToString(false);
        if (group.text.IsEmpty() && !query.text.IsEmpty())
        {
            TTextMatch match;
            if (!object->FindTextMatch(match, query.text, query.matchMethod, keys, false))
            {
                if (match.key.IsEmpty())
                    group.text = match.value;
                else
                {
                    group.text = CString("[");
                    group.text.Append(match.key);
                    group.text.Append(u'=');
                    group.text.Append(match.value);
                    group.text.Append(u']');
                }
            }
        }
        if (group.text.IsEmpty())
            group.text = CString(object->Label());
        if (group.text.IsEmpty())
        {
            group.text = CString("{");
            group.text.Append(object->FeatureDescription());
            group.text.Append(u'}');
        }
        group.objects.push_back(std::move(object));
        groups.push_back(std::move(group));
    }

    SortGroupsByText(groups);
    // Neighbouring groups of equal text become one, the first of the run keeping them all.
    size_t kept = 0;
    for (size_t i = 0; i < groups.size(); ++i)
    {
        if (kept > 0 && groups[kept - 1].text == groups[i].text)
        {
            for (std::unique_ptr<CMapObject>& object : groups[i].objects)
                groups[kept - 1].objects.push_back(std::move(object));
            continue;
        }
        if (kept != i)
            groups[kept] = std::move(groups[i]);
        ++kept;
    }
    groups.resize(kept);
    SortGroupsByFirstKey(groups);
}

double CFramework::DisplayPixels(double length, const char* unit) const
{
    if (!unit || std::char_traits<char>::length(unit) != 2)
        return length;
    const double dpi = 72 / m_map->PointsPerPixel();
    const std::string_view u(unit, 2);
    if (u == "pt")
        return length * dpi / 72;
    if (u == "pc")
        return length * dpi / 72 * 12;
    if (u == "cm")
        return length * (dpi / 2.54 * 100) / 100;
    if (u == "mm")
        return length * (dpi / 2.54 * 100) / 1000;
    if (u == "in")
        return length * dpi;
    return length;
}

std::string CFramework::BuildDate() const
{
    return BuildDateText();
}

} // namespace Galdrimon
