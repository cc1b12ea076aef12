/*
 * Loads a tab-separated postcode file into point objects held in memory and serves them to layer
 * queries. The constructor cuts the stream into lines, and ReadLine turns each line inside the
 * requested extent into attributes, runs the import rules on them and stores one object per rule
 * output. Queries go through a context: StartQuery settles the layer and rectangle, and NextObject
 * scans the stored objects from where it last stopped. DropUnprojectable thins out the stored
 * objects and recomputes the extent that StartQuery tests.
 */
#include "import/GeoNamesPostCodeDataBase.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "import/OpenFileInputStream.h"
#include "mapdata/ContourMapObject.h"
#include "mapdata/IntegerAttribute.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace Galdrimon
{

namespace
{

constexpr size_t KMaxLineLength = 1023;
constexpr size_t KFieldCount = 12;
constexpr double KUnitsPerDegree = 2097152.0;

// Inclusive: a point on the edge of the rectangle meets it.
bool PointMeetsRect(const TPoint& point, const TRect& rect)
{
    return point.x >= rect.minX && point.x <= rect.maxX && point.y >= rect.minY && point.y <= rect.maxY;
}

bool EndsWith(std::string_view text, std::string_view ending)
{
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// A decimal number of degrees in 2^-21 degree, rounded half away from zero; false for a
// field that is no number or whose value leaves the 32-bit range.
bool ReadCoordinate(std::string_view field, int32_t& value)
{
    double degrees = 0;
    const char* begin = field.data();
    const char* end = begin + field.size();
    // std::from_chars accepts a minus sign but no plus sign, so a plus is stepped over here.
    if (begin != end && *begin == '+')
        begin++;
    const auto [stop, error] = std::from_chars(begin, end, degrees);
    if (error != std::errc() || stop == begin || !std::isfinite(degrees))
        return false;
    const double units = std::round(degrees * KUnitsPerDegree);
    // Checked before the cast, since converting a double outside the range of int32_t is
    // undefined. The limit lies at 1024 degrees: 1024 * 2097152 is 2147483648, one more than
    // INT32_MAX.
    if (!(units >= double(INT32_MIN) && units <= double(INT32_MAX)))
        return false;
    value = int32_t(units);
    return true;
}

} // namespace

std::string PostCodePlaceName(std::string_view countryCode, std::string_view placeName,
                              std::string_view communityName)
{
    if (countryCode != "GB" || !EndsWith(placeName, " Ward"))
        return std::string(placeName);
    std::string_view community = communityName;
    if (community.starts_with("City of"))
        community.remove_prefix(7);
    // Each ending is tried once, in this order, so stacked endings come off from the outside in:
    // "Derby City (B)" loses " (B)" and then " City", and the place "Mill Ward" becomes "Mill
    // Ward, Derby".
    for (std::string_view ending : {" (B)", " City", " County", " District", " London Boro"})
        if (EndsWith(community, ending))
            community.remove_suffix(ending.size());
    std::string name(placeName);
    name += ", ";
    name += community;
    return name;
}

CGeoNamesPostCodeDataBase::CGeoNamesPostCodeDataBase(MInputStream& stream, ImportRules::CRuleArrayForFile& rules,
                                                     const TRect& requestedExtent) :
    m_rules(&rules)
{
    SetPointFormat(7);
    SetAxisFlags(true, true);
    DataSetName() = CString("geonames postcodes");
    Copyright() = CString("Creative Commons Attribution 3.0 License");
    // Inverted bounds, so that the first Combine in ReadLine takes over the point as it is. If no
    // object results, the extent is replaced by TRect() after the loop.
    SetExtent(TRect(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN));

    // Lines are gathered across the stream's chunks. A line longer than the limit is cut
    // there and its rest read as the next line; a newline directly after the cut belongs to
    // the cut line, so that a line of exactly the limit does not leave an empty line that
    // would end the file.
    std::string line;
    line.reserve(KMaxLineLength);
    bool justCut = false;
    bool ended = false;
    while (!ended && !stream.EndOfData())
    {
        const uint8_t* data = nullptr;
        size_t length = 0;
        stream.Read(data, length);
        if (length == 0)
            break;
        for (size_t i = 0; i < length && !ended; i++)
        {
            const char c = char(data[i]);
            if (c == '\n')
            {
                if (justCut)
                {
                    justCut = false;
                    continue;
                }
                if (line.empty())
                    ended = true;
                else
                    ReadLine(line, requestedExtent);
                line.clear();
                continue;
            }
            justCut = false;
            line.push_back(c);
            // A line of 1500 bytes is read as one of 1023 and one of 477.
            if (line.size() == KMaxLineLength)
            {
                ReadLine(line, requestedExtent);
                line.clear();
                justCut = true;
            }
        }
    }
    if (!ended && !line.empty())
        ReadLine(line, requestedExtent);
    if (m_objects.empty())
        SetExtent(TRect());
    if (m_malformedLines)
    {
        const std::string name = stream.Name();
        const std::string file = name.empty() ? "the postcode file" : "the postcode file '" + name + "'";
        const bool one = m_malformedLines == 1;
        Logger.Warning("%llu line%s of %s %s left out because %s latitude or longitude is missing or not a number",
                       (unsigned long long)m_malformedLines, one ? "" : "s", file.c_str(), one ? "was" : "were",
                       one ? "its" : "their");
    }
}

void CGeoNamesPostCodeDataBase::ReadLine(std::string_view line, const TRect& requestedExtent)
{
    std::array<std::string_view, KFieldCount> fields{};
    size_t count = 0;
    size_t start = 0;
    // Stops after eleven tabs, so the twelfth field takes the rest of the line, further tabs
    // included. The fields are views into line and hold only during this call.
    while (count + 1 < KFieldCount)
    {
        const size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos)
            break;
        fields[count++] = line.substr(start, tab - start);
        start = tab + 1;
    }
    fields[count++] = line.substr(start);
    TPoint point;
    // Longitude is field 10 and latitude field 9, counted from 0, which is why at least eleven
    // fields are needed.
    if (count < 11 || !ReadCoordinate(fields[10], point.x) || !ReadCoordinate(fields[9], point.y))
    {
        m_malformedLines++;
        return;
    }
    // The minimum is inside and the maximum outside, so of two extents that share an edge just one
    // takes a point on it.
    if (point.x < requestedExtent.minX || point.y < requestedExtent.minY || point.x >= requestedExtent.maxX ||
        point.y >= requestedExtent.maxY)
        return;

    // The keys match the first nine fields by position; entry 2 gets the name made by
    // PostCodePlaceName instead of the raw field.
    static const char* const KKeys[] = {"_c", "pco", "_p", "_a1", "_c1", "_a2", "_c2", "_a3", "_c3"};
    m_input.Clear();
    for (size_t i = 0; i < 9; i++)
    {
        if (i == 2)
        {
            const std::string place = PostCodePlaceName(fields[0], fields[2], fields[7]);
            m_input.SetAttribute(CString(KKeys[i]), CString(place));
        }
        else
            m_input.SetAttribute(CString(KKeys[i]), CString(fields[i].data(), fields[i].size()));
    }

    // Grown before the rules run, so the extent also covers a line for which they give no object.
    TRect extent = Extent();
    extent.Combine(point);
    SetExtent(extent);

    ImportRules::RunRules(m_input, *m_rules, m_outputs, KMapObjectPoint);
    for (const auto& output : m_outputs)
    {
        static const CString noName("");
        const MString& name = output->layer ? static_cast<const MString&>(*output->layer) : noName;
        int32_t index = LayerIndex(name);
        if (index < 0)
        {
            AddLayer(name);
            index = int32_t(LayerCount() - 1);
        }
        auto object = std::make_unique<COnCurveMapObject>(LayerName(size_t(index)), output->objectType, nullptr, 0,
                                                          uint64_t(-1));
        object->AppendContour().AppendPoint(TOutlinePoint(point));
        if (output->stringAttributes)
            object->SetStringAttributes(*output->stringAttributes);
        uint32_t value = output->CombinedIntAttribute();
        // The direction bits are cleared only when the whole mask is set; a value with just some
        // of them keeps them.
        if (output->lowFromRoad && (value & KRoadDirectionMask) == KRoadDirectionMask)
            value &= ~uint32_t(KRoadDirectionMask);
        object->SetIntegerAttribute(value);
        m_objects.push_back(std::move(object));
    }
    m_input.Clear();
    m_outputs.clear();
}

// Moves the objects that stay to the front of m_objects in their old order and returns a label for
// each one dropped: its "pco" value, or its coordinates when that is missing or empty. Every slot
// is dereferenced without a test, so none may be null when this is called.
std::vector<std::string> CGeoNamesPostCodeDataBase::DropUnprojectable(const CProjection& projection)
{
    std::vector<std::string> dropped;
    TRect extent(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    size_t kept = 0;
    for (auto& object : m_objects)
    {
        const TPoint point = object->ContourAt(0).PointAt(0);
        bool fits = true;
        try
        {
            // Postcodes are in 2^-21 degree; the projection takes 16.16 fixed degrees.
            const TPoint2<double> degrees(point.x / KUnitsPerDegree, point.y / KUnitsPerDegree);
            const TPoint2<double> map = projection.DegreesToMapPoint(degrees);
            // The map position has to fit a 32-bit coordinate. A TResult thrown by the projection
            // counts as not fitting, too.
            fits = std::isfinite(map.x) && std::isfinite(map.y) && std::abs(map.x) < 2147483647.0 &&
                   std::abs(map.y) < 2147483647.0;
        }
        catch (const TResult&)
        {
            fits = false;
        }
        if (!fits)
        {
            std::string name;
            size_t position = 0;
            TText key, value;
            while (name.empty() && object->NextStringAttribute(position, key, value))
                if (key.View() == u"pco")
                    name = CString(value).ToUtf8();
            if (name.empty())
            {
                char text[64];
                std::snprintf(text, sizeof text, "%.6f,%.6f", point.x / KUnitsPerDegree, point.y / KUnitsPerDegree);
                name = text;
            }
            dropped.push_back(std::move(name));
            continue;
        }
        extent.Combine(point);
        // kept never runs ahead of the object being looked at, so no unread slot is overwritten.
        // While nothing has been dropped this assigns a pointer to itself, which unique_ptr
        // tolerates.
        m_objects[kept++] = std::move(object);
    }
    m_objects.resize(kept);
    SetExtent(kept ? extent : TRect());
    return dropped;
}

std::unique_ptr<CMapDataContext> CGeoNamesPostCodeDataBase::NewContext()
{
    return std::make_unique<CGeoNamesPostCodeContext>(*this);
}

bool CGeoNamesPostCodeContext::StartQuery()
{
    const TLayerQuery& query = Query();
    // Cleared first, so that after a refusal below NextObject returns null instead of going on
    // with an earlier query.
    m_active = false;
    if (!query.layer)
        return false;
    if (Tests())
        throw TResult(KErrorUnimplemented);
    m_rect = query.clipRegion.Rect().IsEmpty() ? TRect::Unbounded() : query.clipRegion.Rect();
    const TRect extent = m_database->Extent();
    // Touching edges count as meeting, in agreement with PointMeetsRect, so no point on the border
    // is lost.
    if (m_database->m_objects.empty() || extent.minX > m_rect.maxX || extent.maxX < m_rect.minX ||
        extent.minY > m_rect.maxY || extent.maxY < m_rect.minY)
        return false;
    const int32_t index = m_database->LayerIndex(*query.layer);
    if (index < 0)
        return false;
    m_layer = m_database->LayerName(size_t(index));
    m_next = 0;
    m_active = true;
    return true;
}

std::unique_ptr<CMapObject> CGeoNamesPostCodeContext::NextObject()
{
    if (!m_active)
        return nullptr;
    auto& objects = m_database->m_objects;
    while (m_next < objects.size())
    {
        // m_next moves on before the tests, so the next call resumes behind the object returned
        // here.
        std::unique_ptr<CMapObject>& slot = objects[m_next++];
        if (!slot || slot->LayerName()->View() != m_layer->View())
            continue;
        if (!PointMeetsRect(slot->ContourAt(0).PointAt(0), m_rect))
            continue;
        return HandOutObject(slot, m_copy);
    }
    return nullptr;
}

std::unique_ptr<CMapDataBase> CGeoNamesPostCodeAccessor::Open(CFileInputStream&)
{
    // This signature carries neither rules nor an extent, both of which the database's constructor
    // needs; CreateGeoNamesPostCodeDataBase takes them.
    throw TResult(KErrorUnimplemented);
}

std::unique_ptr<CGeoNamesPostCodeDataBase> CreateGeoNamesPostCodeDataBase(const std::string& fileName,
                                                                          ImportRules::CRuleArrayForFile& rules,
                                                                          const TRect& requestedExtent)
{
    std::unique_ptr<CFileInputStream> stream = OpenFileInputStream(fileName);
    // The constructor reads all its lines before it returns, so the stream may be destroyed here.
    // The database keeps a pointer to rules, not a copy.
    return std::make_unique<CGeoNamesPostCodeDataBase>(*stream, rules, requestedExtent);
}

} // namespace Galdrimon
