/*
 * Turns shapefile records into map objects grouped by layer, then answers layer queries on them.
 * The database constructor does all the reading: each wanted record passes through ReadRecord,
 * which builds a shape, fetches its attribute row, runs the import rules and files one object per
 * rule output with LayerFor and AddObject. The input, output and value lists are members reused
 * from record to record, so each record has to reset what it leaves in them. Layer groups are kept
 * in the order their layers were added, and a context finds its group by that index. Handing
 * objects out can empty their slots, so later queries step over empty ones. Failures travel as
 * exceptions up to the two factory functions near the end, which log them or return them.
 */
#include "import/ShpDataBase.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "import/AttribSetMapObject.h"
#include "import/CodeListCompare.h"
#include "mapdata/IntegerAttribute.h"

#include <cinttypes>
#include <cstdio>

namespace Galdrimon
{

namespace
{

// Compares bounding boxes only, so a diagonal line can pass although none of its points lies in
// the rectangle. Boxes that merely share an edge count as meeting.
bool MeetsRect(const CMapObject& object, const TRect& rect)
{
    const TRect box = object.Bounds();
    return box.minX <= rect.maxX && box.maxX >= rect.minX && box.minY <= rect.maxY && box.maxY >= rect.minY;
}

// The clip rectangle, split at longitude 180: the part beyond moves west by 360 degrees.
std::vector<TRect> SplitClip(const TRect& clip)
{
    // Coordinates count 2^-21 degree, so 180 degrees is 377487360. The constants are 64 bits wide
    // so that the differences below are formed in 64 bits before they are narrowed.
    constexpr int64_t K180 = int64_t(180) << 21;
    constexpr int64_t K360 = int64_t(360) << 21;
    if (clip.maxX <= K180)
        return {clip};
    if (clip.minX >= K180)
        return {TRect(int32_t(clip.minX - K360), clip.minY, int32_t(clip.maxX - K360), clip.maxY)};
    // A clip from 170 to 190 degrees becomes 170 to 180 and -180 to -170, which is where records
    // stored with western longitudes lie.
    return {TRect(clip.minX, clip.minY, int32_t(K180), clip.maxY),
            TRect(int32_t(-K180), clip.minY, int32_t(clip.maxX - K360), clip.maxY)};
}

// Appends one entry to an attribute text. The leading NUL separates it from whatever stands before
// it, so the caller needs no separator of its own. With leaveOutLow, the values 1.5, -1e40 and 2
// under "_M" give NUL "_M=1.5,,2".
void AppendValues(std::string& text, const char* key, const double* values, size_t count, bool leaveOutLow)
{
    text += '\0';
    text += key;
    text += '=';
    char buffer[32];
    for (size_t i = 0; i < count; i++)
    {
        if (i)
            text += ',';
        // The comma is already written at this point, so a left-out value still holds its place
        // and the later values keep their positions.
        if (leaveOutLow && values[i] < -1e39)
            continue;
        // "%g" keeps six significant digits: 1234567 is written as 1.23457e+06. Its longest output
        // for a double fits the buffer easily.
        std::snprintf(buffer, sizeof buffer, "%g", values[i]);
        text += buffer;
    }
}

} // namespace

// --- Shapes ---

void CShpPoint::Read(CShpReader& reader, const TShpRecordHeader&)
{
    AppendContour().AppendPoint(TOutlinePoint(reader.ReadPoint()));
}

void CShpPointM::Read(CShpReader& reader, const TShpRecordHeader& header)
{
    CShpPoint::Read(reader, header);
    // bytesLeft is the figure from the record header and does not shrink as the point is read. The
    // 24 bytes are therefore 16 for X and Y plus 8 for M.
    if (header.bytesLeft < 24)
        throw TResult(KErrorCorrupt);
    m_m = reader.Stream().ReadDouble();
}

void CShpPointZ::Read(CShpReader& reader, const TShpRecordHeader& header)
{
    CShpPoint::Read(reader, header);
    if (header.bytesLeft < 24)
        throw TResult(KErrorCorrupt);
    m_z = reader.Stream().ReadDouble();
    // The M value is optional in the format.
    m_hasM = header.bytesLeft >= 32;
    // 32 bytes are X, Y, Z and M at 8 each. Without the last one MCount stays 0 and no "_M" entry
    // is written for the point.
    if (m_hasM)
        m_m = reader.Stream().ReadDouble();
}

void CShpMultiPoint::Read(CShpReader& reader, const TShpRecordHeader& header)
{
    TDataInputStream& stream = reader.Stream();
    const int64_t count = int64_t(stream.ReadUint32());
    // The count is compared by division, so a huge one cannot overflow. With 36 bytes left, (36 -
    // 4) / 16 allows two points at most.
    if (header.bytesLeft < 4 || count > (header.bytesLeft - 4) / 16)
        throw TResult(KErrorCorrupt);
    reader.ReadPoints(AppendContour(), count);
}

// Reads the part table and the points into one contour per part, and leaves the stream just behind
// the points, where ReadValues continues. The result is the point count stated in the file, not
// the number of vertices kept: closing points dropped from polygons and points skipped before the
// first part are still counted, because the M and Z arrays hold a value for them too.
int64_t CShpLineOrPolygon::ReadParts(CShpReader& reader, const TShpRecordHeader& header, bool& reversed)
{
    TDataInputStream& stream = reader.Stream();
    if (header.bytesLeft < 8)
        throw TResult(KErrorCorrupt);
    // Both counts are read as signed 32-bit numbers and widened, so the size sum below cannot
    // overflow. Two parts with five points need 2 * 4 + 5 * 16 = 88 bytes after the two counts.
    const int64_t partCount = int32_t(stream.ReadUint32());
    const int64_t pointCount = int32_t(stream.ReadUint32());
    // Counts that the content cannot hold would read beyond the record (and allocate for
    // nothing).
    if (partCount < 0 || pointCount < 0 || partCount * 4 + pointCount * 16 > header.bytesLeft - 8)
        throw TResult(KErrorCorrupt);
    std::vector<int64_t> starts(size_t(partCount) + 1);
    for (int64_t i = 0; i < partCount; i++)
    {
        starts[size_t(i)] = int32_t(stream.ReadUint32());
        // Indices beyond the point count or going back would read points of other parts
        // or of nothing.
        if (starts[size_t(i)] < 0 || starts[size_t(i)] > pointCount || (i > 0 && starts[size_t(i)] < starts[size_t(i - 1)]))
            throw TResult(KErrorCorrupt);
    }
    // The extra last entry lets each part's length be the difference of two neighbours. Starts 0,
    // 4, 7 with ten points give lengths 4, 3 and 3. Equal neighbours are accepted and give an
    // empty contour.
    starts[size_t(partCount)] = pointCount;
    // Points before the first part's start belong to no part: they are skipped.
    if (partCount > 0 && starts[0] > 0)
        stream.Skip(starts[0] * 16);
    const bool polygon = Type() == KMapObjectPolygon;
    for (int64_t i = 0; i < partCount; i++)
    {
        COnCurveContour& contour = AppendContour();
        reader.ReadPoints(contour, starts[size_t(i) + 1] - starts[size_t(i)]);
        if (polygon)
        {
            contour.SetClosed(true);
            auto& points = contour.Points();
            // A closed contour implies its last edge, so a repeated first point would add an edge
            // of zero length. A contour of a single point is left as it is.
            if (points.size() > 1 && points.back() == points.front())
                points.pop_back();
        }
    }
    reversed = false;
    // Only the first two parts of a line are compared. If the first runs from B to C and the
    // second from A to B, the order is turned round so that A to B comes first. The flag tells the
    // callers to have ReadValues store the values last first.
    if (!polygon && ContourCount() > 1)
    {
        TContour first = ContourAt(0);
        TContour second = ContourAt(1);
        if (first.PointCount() && second.PointCount() && second.XY(second.PointCount() - 1) == first.XY(0))
        {
            ReverseContourOrder();
            reversed = true;
        }
    }
    return pointCount;
}

// Returns false without moving the stream or touching the values when the rest of the record is
// too short. The caller decides whether that is an error. The n passed in must be the count
// ReadParts returned, or the next block would be read from the wrong place.
bool CShpLineOrPolygon::ReadValues(CShpReader& reader, std::vector<double>& values, int64_t n, bool reversed)
{
    TDataInputStream& stream = reader.Stream();
    if (reader.RecordEnd() - stream.Position() < 16 + n * 8)
        return false;
    stream.Skip(16);
    values.resize(size_t(n));
    for (int64_t i = 0; i < n; i++)
        values[size_t(reversed ? n - 1 - i : i)] = stream.ReadDouble();
    return true;
}

void CShpLineOrPolygon::Read(CShpReader& reader, const TShpRecordHeader& header)
{
    bool reversed;
    ReadParts(reader, header, reversed);
}

void CShpLineOrPolygonM::Read(CShpReader& reader, const TShpRecordHeader& header)
{
    bool reversed;
    int64_t n = ReadParts(reader, header, reversed);
    // The result is ignored on purpose: a record that ends after its points simply leaves the M
    // values empty.
    ReadValues(reader, m_m, n, reversed);
}

void CShpLineOrPolygonZ::Read(CShpReader& reader, const TShpRecordHeader& header)
{
    bool reversed;
    int64_t n = ReadParts(reader, header, reversed);
    // Z stands before M in the record, so it has to be read first, and here a short record is an
    // error.
    if (!ReadValues(reader, m_z, n, reversed))
        throw TResult(KErrorCorrupt);
    // The M values are optional in the format.
    ReadValues(reader, m_m, n, reversed);
}

// A null result makes ReadRecord throw KErrorUnimplemented, which ends the reading of the whole
// file. KShpNull does not get that far, because the constructor passes over such records.
std::unique_ptr<CShpMapObject> NewShpMapObject(int32_t shapeType, TLayerName layer)
{
    switch (shapeType)
    {
        case KShpPoint:
            return std::make_unique<CShpPoint>(std::move(layer));
        case KShpPointM:
            return std::make_unique<CShpPointM>(std::move(layer));
        case KShpPointZ:
            return std::make_unique<CShpPointZ>(std::move(layer));
        case KShpMultiPoint:
            return std::make_unique<CShpMultiPoint>(std::move(layer));
        case KShpPolyLine:
            return std::make_unique<CShpLine>(std::move(layer));
        case KShpPolygon:
            return std::make_unique<CShpPolygon>(std::move(layer));
        case KShpPolyLineM:
            return std::make_unique<CShpLineM>(std::move(layer));
        case KShpPolygonM:
            return std::make_unique<CShpPolygonM>(std::move(layer));
        case KShpPolyLineZ:
            return std::make_unique<CShpLineZ>(std::move(layer));
        case KShpPolygonZ:
            return std::make_unique<CShpPolygonZ>(std::move(layer));
        default:
            return nullptr;
    }
}

std::string ShpMeasureText(const CShpMapObject& shape)
{
    std::string text;
    if (shape.MCount())
        AppendValues(text, "_M", shape.MValues(), shape.MCount(), true);
    if (shape.ZCount())
        AppendValues(text, "_Z", shape.ZValues(), shape.ZCount(), false);
    return text;
}

// --- Object input ---

double CShpObjectInput::Size()
{
    // The bounds are worked out only when something asks for the size. SetShape and Clear drop the
    // cached value, so a size cannot carry over to the next record.
    if (!m_sizeCached)
    {
        m_size = m_shape ? BoxSize(m_shape->Bounds()) : 0;
        m_sizeCached = true;
    }
    return m_size;
}

void CShpObjectInput::Clear()
{
    CObjectInput::Clear();
    m_shape = nullptr;
    m_sizeCached = false;
}

// --- Layer groups ---

namespace
{

// Gives a readable name for the debug messages. An object may have no code list slot, an empty
// slot or a label without text, and all three give "(unnamed)".
std::string LabelOf(const CMapObject& object, const CStringTable& strings)
{
    TCodeList* const* codeList = const_cast<CMapObject&>(object).CodeList();
    const char* label = codeList && *codeList ? strings.Label(*codeList) : nullptr;
    return label && *label ? label : "(unnamed)";
}

} // namespace

// Takes ownership of the object. After a join the piece's points live on in the earlier object and
// the piece itself is destroyed, so callers must not keep a pointer to it.
void CShpLayerObjects::AddObject(std::unique_ptr<CMapObject> object, const CStringTable& strings)
{
    constexpr size_t KLookBack = 8;
    // Requiring two points makes front, back and the iterator steps below valid, and the single
    // contour makes index 0 valid.
    auto singleContour = [](CMapObject& o) { return o.Type() == KMapObjectLine && o.ContourCount() == 1 && o.ContourAt(0).PointCount() >= 2; };
    auto codeListOf = [](CMapObject& o) -> const uint32_t* {
        TCodeList** list = o.CodeList();
        return list ? *list : nullptr;
    };
    if (singleContour(*object))
    {
        const size_t n = objects.size();
        // The search runs from the newest object backwards and stops at the first join. A piece
        // that closes the gap between two earlier lines is joined to the newer one only, and the
        // other stays separate.
        for (size_t k = 0; k < KLookBack && k < n; k++)
        {
            CMapObject& candidate = *objects[n - 1 - k];
            if (!singleContour(candidate) || candidate.IntegerAttribute() != object->IntegerAttribute() ||
                CodeListCompare(codeListOf(candidate), codeListOf(*object)) != 0)
                continue;
            // Every object of a group is an on-curve object (a shape or a copy of one).
            std::vector<TPoint>& target = static_cast<COnCurveMapObject&>(candidate).Contours()[0].Points();
            std::vector<TPoint>& piece = static_cast<COnCurveMapObject&>(*object).Contours()[0].Points();
            // Pieces are joined only where an end meets a start, which keeps the direction of
            // both. A-B followed by B-C becomes A-B-C, with the shared point stored once. Two
            // lines that meet end to end or start to start remain two objects.
            if (target.back() == piece.front())
            {
                target.insert(target.end(), piece.begin() + 1, piece.end());
                Logger.Debug("merged %s end to start", LabelOf(candidate, strings).c_str());
                return;
            }
            // Here the new piece goes in front: B-C in the group and a new A-B also give A-B-C.
            if (piece.back() == target.front())
            {
                target.insert(target.begin(), piece.begin(), piece.end() - 1);
                Logger.Debug("merged %s start to end", LabelOf(candidate, strings).c_str());
                return;
            }
        }
    }
    objects.push_back(std::move(object));
}

// --- Database ---

CShpDataBase::CShpDataBase(std::unique_ptr<CShpReader> reader, ImportRules::CRuleArrayForFile& rules,
                           const TRect& clip, bool driveOnLeft, CStringTable& strings) :
    m_rules(&rules),
    m_clip(clip),
    m_reader(std::move(reader)),
    m_provisionalLayer(MakeLayerName("_dummy_layer")),
    m_driveOnLeft(driveOnLeft),
    m_strings(&strings)
{
    m_reader->ReadHeaders();
    SetPointFormat(7);
    SetAxisFlags(true, true);
    SetExtent(m_reader->Extent());
    // Record rectangles are compared with the split clip, while objects are kept or dropped whole;
    // nothing is cut here.
    const std::vector<TRect> clips = SplitClip(m_clip);
    while (!m_reader->AtEnd())
    {
        TShpRecordHeader header = m_reader->ReadRecordHeader();
        bool wanted = false;
        if (header.shapeType != KShpNull)
            for (const TRect& rect : clips)
                if (header.rect.Intersects(rect))
                    wanted = true;
        if (wanted)
            ReadRecord(header);
        // This has to run for each record, wanted or not. ReadRecord may return early or leave
        // trailing bytes unread, and the next header must start exactly at the record's end.
        m_reader->SkipToRecordEnd();
    }
    // The header's box is the extent the file states; the objects read are taken in too,
    // so that no vertex of a reprojected file lies outside its extent and is cut off by a
    // clip to it.
    TRect extent = m_reader->Extent();
    for (const auto& group : m_groups)
        for (const auto& object : group->objects)
            extent.Combine(object->Bounds().Thickened());
    // The extent must enclose all objects, since StartQuery skips the test of single objects when
    // the query rectangle covers it.
    SetExtent(extent);
}

CShpDataBase::~CShpDataBase() = default;

// Shape, attribute row and rules are handled in this order because the rules can ask for the
// shape's type and size. A deleted row or an empty output list drops the record without an error.
void CShpDataBase::ReadRecord(const TShpRecordHeader& header)
{
    // The layer is known only after the rules have run, so the shape starts with a provisional
    // name that is replaced below.
    std::unique_ptr<CShpMapObject> shape = NewShpMapObject(header.shapeType, m_provisionalLayer);
    if (!shape)
        throw TResult(KErrorUnimplemented);
    shape->Read(*m_reader, header);
    const std::string measures = ShpMeasureText(*shape);

    // Record numbers count from 1: number 0 has no row.
    if (header.number <= 0)
        throw TResult(KErrorInvalidArgument);
    bool deleted = false;
    // Record 1 of the shape file belongs to row 0 of the table.
    m_reader->ReadDbfRecord(uint64_t(header.number) - 1, m_values, deleted);
    if (deleted)
        return;
    m_input.Clear();
    for (const auto& [key, value] : m_values)
        m_input.AddAttribute(key, value);
    m_input.SetFileName(m_reader->BaseName());
    m_input.SetShape(shape.get());

    int32_t defaultType = shape->Type();
    ImportRules::RunRules(m_input, *m_rules, m_outputs, defaultType);
    // The input outlives the shape, which is about to change owner, so its pointer must not stay
    // behind.
    m_input.SetShape(nullptr);
    if (m_outputs.empty())
        return;

    // The first output gets the shape itself, each later one a plain copy whose M and Z
    // values live on only in its attributes.
    std::vector<std::unique_ptr<CMapObject>> objects(m_outputs.size());
    for (size_t i = 1; i < m_outputs.size(); i++)
    {
        auto copy = std::make_unique<COnCurveMapObjectWithAttribSet>(shape->LayerName(), shape->Type(), shape->Id(),
                                                                     shape->ExtraValue(), nullptr);
        for (size_t c = 0; c < shape->ContourCount(); c++)
            copy->AppendContour(shape->ContourAt(c));
        objects[i] = std::move(copy);
    }
    // The shape is moved only after the copies have been made, because they read their contours
    // from it.
    objects[0] = std::move(shape);
    for (size_t i = 0; i < m_outputs.size(); i++)
    {
        const ImportRules::TOutputObject& output = *m_outputs[i];
        std::unique_ptr<CMapObject>& object = objects[i];
        uint32_t value = output.CombinedIntAttribute();
        // Only direction bits that are all clear or all set are rewritten: all set when driving on
        // the left, all clear otherwise. Any other pattern is a real choice of direction and
        // stays.
        if (output.lowFromRoad)
        {
            const uint32_t direction = value & KRoadDirectionMask;
            if (direction == 0 || direction == KRoadDirectionMask)
                value = (value & ~uint32_t(KRoadDirectionMask)) | (m_driveOnLeft ? uint32_t(KRoadDirectionMask) : 0);
        }
        object->SetIntegerAttribute(value);
        std::string text = output.stringAttributes ? output.stringAttributes->ToUtf8() : std::string();
        // The measures begin with their own NUL, so they can be appended directly. Each output of
        // the record gets them, including the plain copies.
        text += measures;
        if (!text.empty())
            *object->CodeList() = m_strings->MakeCodeList(std::string_view(text));
        // An output without a layer name goes to the layer named after the data set.
        CShpLayerObjects& group =
            LayerFor(output.layer && !output.layer->IsEmpty() ? static_cast<const MString&>(*output.layer)
                                                              : static_cast<const MString&>(*m_reader->BaseName()));
        object->SetLayerName(group.name);
        group.AddObject(std::move(object), *m_strings);
    }
}

// Finds the group of a layer or creates it. AddLayer and the push onto m_groups belong together:
// layer indices are used directly as group indices in LayerObjects and StartQuery. The returned
// reference stays valid when more groups are added, since the vector holds pointers.
CShpLayerObjects& CShpDataBase::LayerFor(const MString& name)
{
    for (auto& group : m_groups)
        if (group->name->View() == name.View())
            return *group;
    auto group = std::make_unique<CShpLayerObjects>();
    group->name = MakeLayerName(name);
    AddLayer(name);
    m_groups.push_back(std::move(group));
    return *m_groups.back();
}

// The pointer leads to the live list, whose slots may be null once objects have been handed out.
std::vector<std::unique_ptr<CMapObject>>* CShpDataBase::LayerObjects(int32_t layerIndex)
{
    if (layerIndex < 0 || size_t(layerIndex) >= m_groups.size())
        return nullptr;
    return &m_groups[size_t(layerIndex)]->objects;
}

std::unique_ptr<CMapDataContext> CShpDataBase::NewContext()
{
    return std::make_unique<CShpContext>(*this);
}

bool CShpContext::StartQuery()
{
    const TLayerQuery& query = Query();
    // Cleared first, so that NextObject returns null after a query that could not start.
    m_group = nullptr;
    const TRect extent = m_database->Extent();
    if (!StartPlainLayerQuery(extent, m_rect))
        return false;
    const int32_t index = m_database->LayerIndex(*query.layer);
    if (index < 0 || size_t(index) >= m_database->m_groups.size())
        return false;
    m_group = m_database->m_groups[size_t(index)].get();
    m_next = 0;
    // When the query rectangle encloses the whole extent, each object must lie in it and the
    // bounding box tests can be left out.
    m_wholeLayer = extent.minX >= m_rect.minX && extent.minY >= m_rect.minY && extent.maxX <= m_rect.maxX &&
                   extent.maxY <= m_rect.maxY;
    return true;
}

std::unique_ptr<CMapObject> CShpContext::NextObject()
{
    if (!m_group)
        return nullptr;
    while (m_next < m_group->objects.size())
    {
        // The index advances before the slot is examined, so skipped and handed-out objects alike
        // are passed only once in a query.
        std::unique_ptr<CMapObject>& slot = m_group->objects[m_next++];
        if (!slot)
            continue;
        if (!m_wholeLayer && !MeetsRect(*slot, m_rect))
            continue;
        // m_copy was fixed when the context was created, so SetMultiplePasses has to be called
        // before NewContext to have an effect on it.
        return HandOutObject(slot, m_copy);
    }
    return nullptr;
}

std::unique_ptr<CMapDataBase> CShpAccessor::Open(CFileInputStream&)
{
    throw TResult(KErrorUnimplemented);
}

std::unique_ptr<CShpDataBase> ReadShpDataBase(std::unique_ptr<CShpReader> reader, ImportRules::CRuleArrayForFile& rules,
                                              const TRect& clip, bool driveOnLeft, CStringTable& strings,
                                              TShpFailure& failure)
{
    // Reset first, so a failure left from an earlier call cannot be mistaken for one of this call.
    failure = TShpFailure();
    try
    {
        return std::make_unique<CShpDataBase>(std::move(reader), rules, clip, driveOnLeft, strings);
    }
    catch (const TShpFailure& f)
    {
        failure = f;
    }
    catch (const TResult& result)
    {
        failure.code = result.Code();
    }
    return nullptr;
}

std::unique_ptr<CShpDataBase> CreateShpDataBase(const std::string& fileName, ImportRules::CRuleArrayForFile& rules,
                                                int32_t codePage, const TRect& clip, bool driveOnLeft,
                                                CStringTable& strings, int32_t latitudeLimit)
{
    std::unique_ptr<CShpReader> reader;
    try
    {
        reader = std::make_unique<CStandardShpReader>(fileName, codePage);
        // The limit must be set before the database is constructed, because the constructor reads
        // all points.
        reader->SetLatitudeLimit(latitudeLimit);
    }
    catch (const TShpFailure& failure)
    {
        Logger.Error(TResult(failure.code), failure.message.c_str());
    }
    catch (const TResult& result)
    {
        Logger.Error(result, "could not create the shapefile reader");
    }
    std::unique_ptr<CShpDataBase> database;
    try
    {
        database = std::make_unique<CShpDataBase>(std::move(reader), rules, clip, driveOnLeft, strings);
    }
    catch (const TShpFailure& failure)
    {
        Logger.Error(TResult(failure.code), failure.message.c_str());
    }
    catch (const TResult& result)
    {
        // A file that ends inside a record, or a record of an unknown kind.
        Logger.Error(result, "cannot read the shapefile '%s'", fileName.c_str());
    }
    // The count of moved points is complete only now that all records are read. This line relies
    // on error-level messages ending the program, as database would be null after a failure.
    WarnOfMovedPoints(database->Reader(), fileName);
    return database;
}

void WarnOfMovedPoints(const CShpReader& reader, const std::string& fileName)
{
    const uint64_t moved = reader.PointsMovedToLatitudeLimit();
    if (moved == 0)
        return;
    // Dividing by 2097152, which is 2^21, turns the stored limit into degrees: 178257920 is
    // printed as 85.0000.
    Logger.Warning("%llu point%s of '%s' lay beyond latitude %.4f north or south, the limit of the map's projection, "
                   "and %s moved onto it",
                   (unsigned long long)moved, moved == 1 ? "" : "s", fileName.c_str(),
                   reader.LatitudeLimit() / 2097152.0, moved == 1 ? "was" : "were");
}

} // namespace Galdrimon
