#include "mapdata/KmlReader.h"

#include "base/Result.h"
#include "base/XmlReader.h"
#include "mapdata/MemoryMapDataBase.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

namespace Galdrimon
{

namespace
{

// The element names, in the order of CKmlHandler::TElement.
constexpr std::u16string_view KElementNames[] = {
    u"kml",   u"Document",  u"Folder",     u"Style",   u"Placemark",       u"styleUrl",
    u"name",  u"description", u"ExtendedData", u"Data", u"value",           u"Point",
    u"LineString", u"Polygon", u"outerBoundaryIs", u"innerBoundaryIs", u"LinearRing", u"coordinates"};
static_assert(std::size(KElementNames) == CKmlHandler::KElementCount);

// A Type value "N-k" as WriteKml writes it for contour k > 0 of a line of integer attribute
// N: both decimal without sign or leading zeros.
bool ReadContinuation(const CString& value, CString& of, uint64_t& contour)
{
    const std::u16string_view text = value.View();
    const size_t dash = text.find(u'-');
    const auto decimal = [](std::u16string_view digits) {
        if (digits.empty() || digits.size() > 19 || (digits.size() > 1 && digits[0] == u'0'))
            return false;
        for (const char16_t c : digits)
            if (c < u'0' || c > u'9')
                return false;
        return true;
    };
    if (dash == std::u16string_view::npos || !decimal(text.substr(0, dash)) || !decimal(text.substr(dash + 1)))
        return false;
    of = TText(text.data(), dash);
    contour = 0;
    for (const char16_t c : text.substr(dash + 1))
        contour = contour * 10 + uint64_t(c - u'0');
    return contour > 0;
}

[[noreturn]] void Misplaced()
{
    throw TResult(KErrorCorrupt);
}

} // namespace

void ReverseContour(CContour& contour)
{
    std::reverse(contour.Points().begin(), contour.Points().end());
}

CKmlHandler::TElement CKmlHandler::ElementOf(const TText& name)
{
    const std::u16string_view view = name.View();
    for (int i = 0; i < KElementCount; ++i)
        if (view == KElementNames[i])
            return TElement(i);
    return KUnknown;
}

void CKmlHandler::Characters(const TText& text)
{
    m_text.Append(text);
}

void CKmlHandler::EnterOnce(TElement element)
{
    if (m_depth[element]++ > 0)
        Misplaced();
}

void CKmlHandler::StartElement(const TText&, const TText&, const TText& qualifiedName,
                               const Sax::MAttributes& attributes)
{
    // Inside the texts the reader uses, markup (for instance HTML in a description that is
    // not in a CDATA section) is part of the text.
    if (Open(KStyleUrl) || Open(KName) || Open(KDescription) || Open(KValue))
        return;
    const TElement element = ElementOf(qualifiedName);
    switch (element)
    {
        case KKml:
        case KStyle:
            EnterOnce(element);
            break;
        case KDocument:
            // A Document inside a Folder groups its features as a folder would; only a
            // Document inside a Document is misplaced.
            if (Open(KFolder))
                ++m_depth[KFolder];
            else
                EnterOnce(KDocument);
            break;
        case KFolder:
            ++m_depth[KFolder];
            break;
        case KPlacemark:
            EnterOnce(KPlacemark);
            m_objectType = -1;
            m_outline.Clear();
            m_integerAttribute = 0;
            m_label.Clear();
            m_attributes.Clear();
            m_geometryId.Clear();
            m_continuation = false;
            break;
        case KStyleUrl:
            EnterOnce(KStyleUrl);
            m_text.Clear();
            break;
        case KName:
        case KDescription:
        case KValue:
            if (m_depth[element]++ == 0)
                m_text.Clear();
            break;
        case KExtendedData:
            EnterOnce(KExtendedData);
            if (!Open(KPlacemark))
                Misplaced();
            break;
        case KData:
            EnterOnce(KData);
            if (!Open(KExtendedData))
                Misplaced();
            m_dataName.Clear();
            m_dataValue.Clear();
            for (int i = 0; i < attributes.Count(); ++i)
                if (attributes.QualifiedName(i).View() == u"name")
                    m_dataName = attributes.Value(i);
            break;
        case KPoint:
        case KLineString:
        case KPolygon:
            EnterOnce(element);
            if (!Open(KPlacemark))
                Misplaced();
            m_objectType = element == KPoint ? KMapObjectPoint : element == KLineString ? KMapObjectLine : KMapObjectPolygon;
            m_geometryId.Clear();
            for (int i = 0; i < attributes.Count(); ++i)
                if (attributes.QualifiedName(i).View() == u"id")
                    m_geometryId = attributes.Value(i);
            break;
        case KOuterBoundaryIs:
        case KInnerBoundaryIs:
            EnterOnce(element);
            if (!Open(KPolygon) || Open(element == KOuterBoundaryIs ? KInnerBoundaryIs : KOuterBoundaryIs))
                Misplaced();
            break;
        case KLinearRing:
            EnterOnce(KLinearRing);
            if (!Open(KOuterBoundaryIs) && !Open(KInnerBoundaryIs))
                Misplaced();
            break;
        case KCoordinates:
            // Coordinates belong to a Point, LineString or Polygon; those of other elements
            // (an extension's image corners, for instance) are not read.
            if (Open(KCoordinates))
                ++m_depth[KCoordinates];
            else if (Open(KPoint) || Open(KLineString) || Open(KPolygon))
            {
                ++m_depth[KCoordinates];
                m_text.Clear();
            }
            break;
        default:
            break;
    }
}

void CKmlHandler::EndElement(const TText&, const TText&, const TText& qualifiedName)
{
    const TElement element = ElementOf(qualifiedName);
    if (Open(KStyleUrl))
    {
        if (element != KStyleUrl || --m_depth[KStyleUrl] > 0 || !Open(KPlacemark))
            return;
        if (m_text.Last(11).View() == u"ylw-pushpin")
            m_layerName = CString("pushpin");
        else if (m_text.Length() > 1 && m_text[0] == u'#')
            m_layerName = TText(m_text.Text() + 1, m_text.Length() - 1);
        else
            m_layerName.Clear();
        return;
    }
    if (Open(KName))
    {
        if (element == KName && --m_depth[KName] == 0)
            m_label = m_text;
        return;
    }
    if (Open(KDescription))
    {
        if (element == KDescription && --m_depth[KDescription] == 0)
        {
            m_attributes.Append(u'\0');
            m_attributes.Append(u"desc=");
            m_attributes.Append(m_text);
        }
        return;
    }
    if (Open(KValue))
    {
        if (element == KValue && --m_depth[KValue] == 0)
            m_dataValue = m_text;
        return;
    }
    switch (element)
    {
        case KDocument:
            // A Document opened inside a Folder was counted as a folder; that folder is
            // still open at its end.
            --m_depth[Open(KFolder) ? KFolder : KDocument];
            break;
        case KKml:
        case KFolder:
        case KStyle:
        case KExtendedData:
        case KPoint:
        case KLineString:
        case KPolygon:
        case KOuterBoundaryIs:
        case KInnerBoundaryIs:
        case KLinearRing:
            --m_depth[element];
            break;
        case KPlacemark:
            --m_depth[KPlacemark];
            EndPlacemark();
            break;
        case KData:
            if (--m_depth[KData] == 0)
                EndData();
            break;
        case KCoordinates:
            if (Open(KCoordinates) && --m_depth[KCoordinates] == 0)
                ParseCoordinates();
            break;
        default:
            break;
    }
}

void CKmlHandler::EndPlacemark()
{
    if (m_objectType < 0)
    {
        // A placemark without a geometry this reader knows is left out; the read goes on and
        // ReadKml reports it at the end.
        ++m_skippedPlacemarks;
        return;
    }
    if (ContinuesLine())
    {
        for (size_t k = 0; k < m_outline.ContourCount(); ++k)
            m_line.outline.AppendContour() = m_outline.Contour(k);
        if (m_continuation)
            m_line.lastContour = m_continuationContour;
        return;
    }
    Flush();
    CString attributes = m_label;
    if (m_continuation)
    {
        // Not a contour of the line before: the Type value stays a string attribute where it
        // stood.
        attributes.Append(TText(m_attributes.Text(), m_continuationAt));
        attributes.Append(u'\0');
        attributes.Append(u"Type=");
        attributes.Append(m_continuationOf);
        attributes.Append(u'-');
        attributes.Append(CString(std::to_string(m_continuationContour).c_str()));
        attributes.Append(TText(m_attributes.Text() + m_continuationAt, m_attributes.Length() - m_continuationAt));
    }
    else
        attributes.Append(m_attributes);
    if (m_objectType != KMapObjectLine)
    {
        Insert(m_objectType, m_layerName, m_outline, attributes, m_integerAttribute, m_geometryId);
        return;
    }
    m_line.held = true;
    m_line.layer = m_layerName;
    m_line.geometryId = m_geometryId;
    m_line.attributes = std::move(attributes);
    m_line.integerAttribute = m_integerAttribute;
    m_line.lastContour = 0;
    m_line.outline = std::move(m_outline);
    m_outline = COutline();
}

bool CKmlHandler::ContinuesLine() const
{
    if (!m_line.held || m_objectType != KMapObjectLine || m_geometryId.IsEmpty() ||
        m_geometryId.View() != m_line.geometryId.View() || m_layerName.View() != m_line.layer.View() ||
        m_integerAttribute != 0)
        return false;
    // Contour k > 0 of a line with an integer attribute N carries "N-k" with k growing;
    // without one, nothing.
    if (m_line.integerAttribute == 0)
    {
        if (m_continuation)
            return false;
    }
    else
    {
        const CString number(std::to_string(m_line.integerAttribute).c_str());
        if (!m_continuation || m_continuationOf.View() != number.View() || m_continuationContour <= m_line.lastContour)
            return false;
    }
    // The label and the attributes as the line's (labels hold no NUL, which starts every
    // attribute).
    CString attributes = m_label;
    attributes.Append(m_attributes);
    return attributes.View() == m_line.attributes.View();
}

void CKmlHandler::Flush()
{
    if (!m_line.held)
        return;
    m_line.held = false;
    Insert(KMapObjectLine, m_line.layer, m_line.outline, m_line.attributes, m_line.integerAttribute,
           m_line.geometryId);
}

void CKmlHandler::Insert(int32_t type, const MString& layer, const MPath& outline, const MString& attributes,
                         uint32_t integerAttribute, const CString& geometryId)
{
    std::function<bool(const CMapObject&)> distinct;
    if (!geometryId.IsEmpty())
        distinct = [&](const CMapObject& found) {
            const auto it = m_geometryIds.find(found.Id());
            return it != m_geometryIds.end() && it->second.View() != geometryId.View();
        };
    const uint64_t id = m_database.InsertMapObject(type, layer, outline, attributes, integerAttribute, distinct);
    if (id != 0 && !geometryId.IsEmpty())
        m_geometryIds.emplace(id, geometryId);
}

void CKmlHandler::EndData()
{
    if (m_dataName.IsEmpty() || m_dataValue.IsEmpty())
        return;
    if (m_dataName.View() == u"Type")
    {
        // The integer attribute, written by WriteKml as an unsigned decimal number: the
        // 32-bit parse wraps, so values from 2^31 on come back as the same bits.
        size_t consumed = 0;
        const int32_t value = m_dataValue.ToInt32(10, &consumed);
        if (consumed == m_dataValue.Length())
        {
            m_integerAttribute = uint32_t(value);
            return;
        }
        if (!m_continuation && ReadContinuation(m_dataValue, m_continuationOf, m_continuationContour))
        {
            m_continuation = true;
            m_continuationAt = m_attributes.Length();
            return;
        }
    }
    m_attributes.Append(u'\0');
    m_attributes.Append(m_dataName);
    m_attributes.Append(u'=');
    m_attributes.Append(m_dataValue);
}

void CKmlHandler::ParseCoordinates()
{
    CContour& contour = m_outline.AppendContour();
    const char16_t* text = m_text.Text();
    const size_t length = m_text.Length();
    size_t i = 0;
    // A token runs to the next ',' or white space (any unit up to 32); the comma after it is
    // stepped over.
    const auto token = [&] {
        const size_t start = i;
        while (i < length && text[i] != u',' && text[i] > 32)
            ++i;
        const TText result(text + start, i - start);
        if (i < length && text[i] == u',')
            ++i;
        return result;
    };
    while (i < length)
    {
        if (text[i] <= 32)
        {
            ++i;
            continue;
        }
        const TText longitude = token();
        const TText latitude = token();
        const TPoint point = m_database.DegreesToMapPointInt(longitude.ToDouble(), latitude.ToDouble());
        contour.Points().push_back(TOutlinePoint(point));
        // The altitude and any further values of the tuple are dropped.
        while (i < length && text[i] > 32)
            ++i;
    }
    if (!Open(KOuterBoundaryIs) && !Open(KInnerBoundaryIs))
        return;
    // KML repeats the first point of a ring at its end; a closed contour does not.
    std::vector<TOutlinePoint>& points = contour.Points();
    if (points.size() > 1 && points.back().x == points.front().x && points.back().y == points.front().y)
        points.pop_back();
    contour.SetClosed(true);
    // Outer rings are stored with a positive area, inner rings with a negative one.
    if ((contour.Area() > 0) != Open(KOuterBoundaryIs))
        ReverseContour(contour);
}

void ReadKml(CMemoryMapDataBase& database, MInputStream& input)
{
    CKmlHandler handler(database);
    Sax::CXmlReader reader;
    reader.SetContentHandler(&handler);
    try
    {
        reader.Parse(input);
    }
    catch (...)
    {
        handler.Flush();
        throw;
    }
    handler.Flush();
    if (handler.SkippedPlacemarks() > 0)
        throw TResult(KErrorUnimplemented);
}

} // namespace Galdrimon
