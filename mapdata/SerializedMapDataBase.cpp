// The serialized form of the memory database: a file of its own that holds the database's
// names, its layer names and its objects with their geometry in degrees, so that it can be
// loaded into a database of any projection.
//
//   tag              4 bytes "QVfS"
//   version          varint, 3 (2 is read too: it has one more varint after the layer names)
//   header values    two varints (16-bit values)
//   data-set name    varint string (varint byte length, UTF-8)
//   copyright        varint string
//   layer count      varint, then that many layer names as varint strings
//   objects          object records up to the end of the data
//
// Object record: identifier (varint), layer name (varint string), type (varint: 0 point,
// 1 line, 2 polygon, 3 array), integer attribute (zigzag varint of the 32 bits taken as an
// unsigned number), attribute text (varint string), the geometry as a contour count and
// compact contours with every point in degrees times 2^22, rounded; arrays then add the
// pixel-to-map transform (six doubles) and the bitmap's serial form.
#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/Result.h"
#include "base/StringMatch.h"
#include "base/Tokenizer.h"
#include "geometry/Outline.h"
#include "geometry/Projection.h"
#include "geometry/Transform.h"
#include "graphics/Bitmap.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/FindInMapDataBases.h"
#include "mapdata/MapDataBaseSave.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/ObjectQuery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Galdrimon
{

namespace
{

constexpr char KSerializedTag[4] = {'Q', 'V', 'f', 'S'};
constexpr uint32_t KSerializedVersion = 3;
// Points are stored as degrees with this many fraction bits.
constexpr int32_t KSerializedDegreeShift = 22;

// A coordinate as a 32-bit integer; 13 when it is not a number or out of range (rounding
// would otherwise saturate it silently).
int32_t CheckedCoordinate(double value)
{
    const double rounded = std::round(value);
    if (!(rounded >= INT32_MIN && rounded <= INT32_MAX))
        throw TResult(KErrorProjectionOverflow);
    return int32_t(rounded);
}

// Converts every point between map units and degrees with KSerializedDegreeShift fraction
// bits, in either direction.
void ConvertOutline(COutline& outline, const CProjection& projection, bool toDegrees)
{
    const double scale = std::ldexp(1.0, KSerializedDegreeShift);
    for (CContour& contour : outline.Contours())
        for (TOutlinePoint& p : contour.Points())
        {
            const TPointFP q = toDegrees ? projection.MapPointToDegrees(TPointFP(p.x, p.y))
                                         : projection.DegreesToMapPoint(TPointFP(p.x / scale, p.y / scale));
            p.x = CheckedCoordinate(toDegrees ? q.x * scale : q.x);
            p.y = CheckedCoordinate(toDegrees ? q.y * scale : q.y);
        }
}

} // namespace

TResult CMapObject::WriteSerialized(TDataOutputStream& stream, const CProjection* fallback) const
{
    try
    {
        const std::shared_ptr<CProjection> own = Projection();
        const CProjection* projection = own ? own.get() : fallback;
        if (!projection)
            return TResult(KErrorNoProjection);
        COutline outline(*this);
        ConvertOutline(outline, *projection, true);
        stream.WriteUint64Varint(Id());
        stream.WriteVarintString(Layer());
        stream.WriteUint64Varint(uint64_t(uint32_t(Type())));
        stream.WriteInt64Varint(int64_t(uint64_t(IntegerAttribute())));
        stream.WriteVarintString(StringAttributes());
        outline.WriteCompact(stream);
        if (Type() == KMapObjectArray)
        {
            const TTransform* transform = ArrayTransform();
            (transform ? *transform : TTransform()).Write(stream);
            const CBitmap* bitmap = ArrayData();
            const TResult written = (bitmap ? *bitmap : CBitmap()).Write(stream);
            if (written)
                return written;
        }
        return TResult();
    }
    catch (const TResult& result)
    {
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return TResult(KErrorNoMemory);
    }
    catch (...)
    {
        return TResult(KErrorGeneral);
    }
}

void CMemoryMapDataBase::WriteSerialized(MOutputStream& output, const TObjectQuery& query)
{
    WriteSerializedMapData(*this, output, query);
}

void WriteSerializedMapData(CMapDataBase& database, MOutputStream& output, const TObjectQuery& query)
{
    TDataOutputStream stream(output);
    stream.SetTextEncoding(TDataStream::KTextEncodingUtf8);
    stream.SetLittleEndian(false);
    stream.Write(KSerializedTag, sizeof KSerializedTag);
    stream.WriteUint64Varint(KSerializedVersion);
    stream.WriteUint64Varint(database.HeaderValue1());
    stream.WriteUint64Varint(database.HeaderValue2());
    stream.WriteVarintString(database.DataSetName());
    stream.WriteVarintString(database.Copyright());

    if (MWritableMapDataBase* writable = database.Writable())
        writable->RefreshLayers();
    const std::function<bool(const MString&)> accept = LayerListFilter(query.layers);
    std::vector<TLayerName> selected;
    for (const TLayerName& layer : database.Layers())
        if (!accept || accept(*layer))
            selected.push_back(layer);
    stream.WriteUint64Varint(selected.size());
    for (const TLayerName& layer : selected)
        stream.WriteVarintString(*layer);

    std::vector<std::unique_ptr<CMapObject>> found;
    const COutline clip = query.clip.IsEmpty() ? COutline() : query.clip.ToOutline();
    const COutline location = query.location.IsEmpty() ? COutline() : query.location.ToOutline();
    std::vector<CMapDataBase*> databases{&database};
    FindInMapDataBases(found, databases, query, clip, location);
    const CProjection* projection = database.Projection().get();
    for (const std::unique_ptr<CMapObject>& object : found)
    {
        // An object that cannot be placed in degrees is left out; any other failure ends
        // the save.
        const TResult result = object->WriteSerialized(stream, projection);
        if (result && result != TResult(KErrorNoProjection))
            throw result;
    }
}

void CMemoryMapDataBase::ReadSerialized(MInputStream& input)
{
    TDataInputStream stream(input);
    stream.SetTextEncoding(TDataStream::KTextEncodingUtf8);
    stream.SetLittleEndian(false);
    CData& data = *m_data;
    const bool wasEmpty = data.objects.empty();

    char tag[4];
    size_t copied = 0;
    try
    {
        stream.Read(tag, sizeof tag, copied);
    }
    catch (const TResult&)
    {
        copied = 0;
    }
    if (copied != sizeof tag || std::memcmp(tag, KSerializedTag, sizeof tag) != 0)
        throw TResult(KErrorCorrupt);
    const uint32_t version = stream.ReadUint32Varint();
    if (version != 2 && version != 3)
        throw TResult(KErrorUnimplemented);
    const uint16_t value1 = uint16_t(stream.ReadUint64Varint());
    const uint16_t value2 = uint16_t(stream.ReadUint64Varint());
    if (wasEmpty)
        SetHeaderValues(value1, value2);
    CString name = stream.ReadVarintString();
    CString copyright = stream.ReadVarintString();
    if (wasEmpty)
    {
        DataSetName() = std::move(name);
        Copyright() = std::move(copyright);
    }
    // Names are added as they arrive, so a false count costs nothing beyond the data.
    const uint32_t layerCount = stream.ReadUint32Varint();
    for (uint32_t i = 0; i < layerCount; ++i)
        SharedLayerLocked(stream.ReadVarintString());
    if (data.layerVersion != m_seenLayerVersion)
    {
        Layers() = data.layerNames;
        m_seenLayerVersion = data.layerVersion;
    }
    if (!Projection())
        throw TResult(KErrorNoProjection);
    if (version == 2)
        stream.ReadUint64Varint();

    while (!stream.EndOfData())
    {
        std::unique_ptr<CMapObject> object = ReadSerializedObject(stream);
        if (!wasEmpty)
            object->SetId(ChooseIdLocked());
        MergingInsertLocked(std::move(object));
    }
}

std::unique_ptr<CMapObject> CMemoryMapDataBase::ReadSerializedObject(TDataInputStream& stream)
{
    const uint64_t id = stream.ReadUint64Varint();
    const std::shared_ptr<CProjection> projection = Projection();
    if (!projection)
        throw TResult(KErrorNoProjection);
    const CString layer = stream.ReadVarintString();
    const auto known = std::find_if(m_data->layerNames.begin(), m_data->layerNames.end(),
                                    [&](const TLayerName& name) { return *name == layer; });
    if (known == m_data->layerNames.end())
        throw TResult(KErrorNotFound);
    const uint32_t type = uint32_t(stream.ReadUint64Varint());
    std::unique_ptr<CBasicMapObject> object;
    if (type < KMapObjectArray)
        object = std::make_unique<CBasicMapObject>(*known, int32_t(type), projection, id, UINT64_MAX);
    else if (type == KMapObjectArray)
        object = std::make_unique<CBasicArrayMapObject>(*known, projection, id, UINT64_MAX);
    else
        throw TResult(KErrorUnimplemented);
    object->SetIntegerAttribute(uint32_t(uint64_t(stream.ReadInt64Varint())));
    object->SetStringAttributes(stream.ReadVarintString());
    COutline outline(stream);
    // Every object the writer stores has points; a record without any is not one of its.
    if (outline.IsEmpty())
        throw TResult(KErrorCorrupt);
    ConvertOutline(outline, *projection, false);
    object->SetContours(outline);
    if (type == KMapObjectArray)
    {
        object->ArrayTransform()->Read(stream);
        TResult result;
        CBitmap bitmap = CBitmap::ReadFromDataStream(result, stream);
        if (result)
            throw result;
        *object->ArrayData() = std::move(bitmap);
    }
    return object;
}

} // namespace Galdrimon
