#include "mapdata/Type1MapDataBase.h"

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "geometry/ClipRegion.h"
#include "geometry/Projection.h"
#include "graphics/Palette.h"
#include "mapdata/MapAttributeTest.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/ObjectQuery.h"
#include "mapdata/Type1Array.h"
#include "mapdata/Type1MapDataContext.h"
#include "mapdata/Type1MapFormat.h"
#include "mapdata/Type1MapObject.h"
#include "mapdata/Type1StringTable.h"
#include "mapdata/Type1TextIndex.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace Galdrimon
{

std::unique_ptr<CMapDataBase> CType1MapDataAccessor::Open(CFileInputStream& stream)
{
    return std::make_unique<CType1MapDataBase>(stream, int32_t(ReaderSetting()));
}

CType1MapDataBase::CType1MapDataBase(MInputStream& stream, int32_t preloadDepth) : m_preloadDepth(preloadDepth)
{
    m_reader = ReadType1MapStructure(stream, m_structure);
    const TType1MapStructure& s = m_structure;
    LoadTextIndex(preloadDepth);
    LoadStringTable();

    SetHeaderValues(s.majorVersion, s.minorVersion);
    DataSetName() = s.name;
    Copyright() = s.copyright;
    SetExtent(s.extent);
    if (s.hasDegreeExtent)
        SetDegreeExtent(s.degreeExtent);
    SetPointFormat(s.pointFormat);
    SetAxisFlags(s.xAxisRight, s.yAxisUp);
    for (const TType1Layer& layer : s.layers)
    {
        m_firstOfName.push_back(int32_t(m_firstOfName.size()));
        for (size_t i = 0; i < m_firstOfName.size() - 1; i++)
            if (s.layers[i].name.View() == layer.name.View())
            {
                m_firstOfName.back() = int32_t(i);
                break;
            }
        AddLayer(layer.name);
    }
    if (s.projection)
        SetProjection(s.projection);
    m_reader->SetProjection(Projection());
    for (const std::vector<uint32_t>& colors : s.palettes)
    {
        std::vector<TColor> palette;
        palette.reserve(colors.size());
        for (const uint32_t color : colors)
            palette.push_back(TColor(color));
        m_palettes.push_back(CPalette::CreateShared(std::move(palette)));
    }
    m_reader->SetPalettes(m_palettes);

    TMapMetaData& m = m_metaData;
    m.formatMajor = s.majorVersion;
    m.formatMinor = s.minorVersion;
    m.libraryMajor = s.libraryMajor;
    m.libraryMinor = s.libraryMinor;
    m.build = s.libraryBuild;
    m.dataSetName = s.name.ToUtf8();
    m.copyright = s.copyright.ToUtf8();
    m.projectionName = s.projectionName;
    m.projParameters = s.projectionParameters;
    m.pointFormat = int32_t(s.pointFormat);
    m.extent = s.extent;
    if (s.hasDegreeExtent)
        m.extentInDegrees = TRectFP(s.degreeExtent.minX / 65536.0, s.degreeExtent.minY / 65536.0,
                                    s.degreeExtent.maxX / 65536.0, s.degreeExtent.maxY / 65536.0);
    m.routeTableKind = s.routeTableKind;
    m.fiveBytePositions = s.fiveBytePositions;
    if (s.majorVersion >= 7)
    {
        m.drivingSideKnown = (s.headerFlags & KMapFlagDrivingSideKnown) != 0;
        m.routeTableUsesHeights = (s.headerFlags & KMapFlagRouteTableUsesHeights) != 0;
        m.driveOnLeft = (s.headerFlags & KMapFlagDriveOnLeft) != 0;
    }
}

CType1MapDataBase::~CType1MapDataBase() = default;

void CType1MapDataBase::LoadTextIndex(int32_t preloadDepth)
{
    m_preloadDepth = preloadDepth;
    if (!m_structure.HasSection(KSectionTextIndex))
        return;
    m_reader->Seek(m_structure.Section(KSectionTextIndex).start);
    m_textIndex = std::make_shared<CType1TextIndex>(*m_reader, preloadDepth);
}

void CType1MapDataBase::LoadStringTable()
{
    if (!m_structure.HasSection(KSectionStringTable))
        return;
    auto table = std::make_unique<CType1StringTable>(m_structure.Section(KSectionStringTable).start, *m_reader);
    m_reader->SetStringTable(table.get());
    m_stringTable = std::move(table);
}

std::unique_ptr<CMapDataBase> CType1MapDataBase::Clone(bool keepDepth)
{
    if (!FileStream())
        throw TResult(KErrorUnimplemented);
    std::unique_ptr<CFileInputStream> stream = FileStream()->Copy();
    auto clone = std::make_unique<CType1MapDataBase>(*stream, keepDepth ? m_preloadDepth : -1);
    clone->SetFileStream(std::move(stream));
    clone->SetNoClip(NoClip());
    clone->SetKeepDecodedRecords(m_keepDecodedRecords);
    clone->ClipBoundary() = ClipBoundary();
    return clone;
}

std::unique_ptr<CMapObject> CType1MapDataBase::LoadObject(uint64_t id)
{
    for (size_t i = 0; i < m_structure.layers.size(); i++)
    {
        const TLayerTreeEntry entry = FindTreeEntry(i, 0, false);
        const uint64_t start = uint64_t(entry.sectionStart + entry.treePosition);
        if (entry.treePosition == 0 || id < start || id >= start + uint64_t(entry.treeSize))
            continue;
        m_reader->SetClip(TType1Reader::Everywhere(), 0);
        m_reader->Seek(int64_t(id));
        std::unique_ptr<CMapObject> object;
        ReadObject(i, nullptr, object);
        if (!object)
            break;
        return object;
    }
    throw TResult(KErrorNotFound);
}

int32_t CType1MapDataBase::SetCacheSize(int32_t size)
{
    m_arrayCache.SetLimit(size < 0 ? 0 : uint64_t(size));
    return size;
}

TDataInputStream* CType1MapDataBase::RouteTableReader(int32_t kind)
{
    if (kind < KSectionRouteAStar || kind > KSectionRouteTurnExpandedCompact || !m_structure.HasSection(kind))
        return nullptr;
    m_reader->Seek(m_structure.Section(kind).start);
    return m_reader.get();
}

void CType1MapDataBase::FindAllLayers(const MString& text, const TFoundObjectCallback& callback,
                                      TStringMatchMethod method, const std::vector<CString>& keys, const TRect* clip,
                                      int64_t deadline)
{
    if (m_textIndex)
        FindText(text, callback, method, TText(), keys, clip, deadline);
    else
        CMapDataBase::FindAllLayers(text, callback, method, keys, clip, deadline);
}

void CType1MapDataBase::FindLayer(const MString& text, const TFoundObjectCallback& callback,
                                  TStringMatchMethod method, const MString& layer, const std::vector<CString>& keys,
                                  const TRect* clip, int64_t deadline)
{
    if (m_textIndex)
        FindText(text, callback, method, layer, keys, clip, deadline);
    else
        CMapDataBase::FindLayer(text, callback, method, layer, keys, clip, deadline);
}


void CType1MapDataBase::FindText(const MString& text, const TFoundObjectCallback& callback,
                                 TStringMatchMethod method, const MString& layer, const std::vector<CString>& keys,
                                 const TRect* clip, int64_t deadline)
{
    const TClipRegion region(clip && clip->minX < clip->maxX && clip->minY < clip->maxY ? *clip : TRect::Unbounded());
    TType1Reader& reader = *m_reader;
    const std::shared_ptr<CType1TextIndex> held = m_textIndex;
    CType1TextIndex& index = *held;
    // The reader must not keep pointing at the local region, whatever ends the search.
    struct TClipReset
    {
        TType1Reader& reader;
        ~TClipReset() { reader.SetClip(TType1Reader::Everywhere(), 0); }
    } reset{reader};
    // One search of the index through every layer (or the first of the given name): the
    // index goes through the layers in order, and each layer hands out a record once.
    std::vector<uint32_t> layerNumbers;
    for (size_t i = 0; i < m_structure.layers.size(); i++)
    {
        if (!layer.IsEmpty() && !(*LayerName(i) == layer))
            continue;
        layerNumbers.push_back(uint32_t(i));
        if (!layer.IsEmpty())
            break;
    }
    if (layerNumbers.empty())
        return;
    size_t read = 0;
    // The index hands out each record once.
    index.Find(
        [&](uint64_t position) {
            const uint32_t layerNumber = index.CurrentLayer();
            // Checked before the first record is read and then before every 16th (a look at
            // the clock costs about as much as reading a record).
            if ((read++ & 15) == 0 && PerformanceCounterNanoseconds() > deadline)
            {
                index.Stop();
                return;
            }
            reader.SetClip(region, 0);
            reader.Seek(int64_t(position));
            std::unique_ptr<CMapObject> object;
            ReadObject(layerNumber, nullptr, object);
            if (!object)
                return;
            // As when each layer is searched on its own, a false ends only this layer.
            if (!callback(std::move(object)))
                index.StopLayer();
        },
        reader, text, method, layerNumbers.data(), layerNumbers.size(), keys.empty() ? nullptr : &keys);
}

int32_t CType1MapDataBase::FindLayerIndex(const MString& name)
{
    const size_t count = std::min(m_firstOfName.size(), LayerCount());
    const size_t guess = m_nextLayerGuess;
    for (size_t k = 0; k < count; k++)
    {
        const size_t i = guess + k < count ? guess + k : guess + k - count;
        if (LayerName(i).get() == &name)
        {
            m_nextLayerGuess = i + 1;
            return m_firstOfName[i];
        }
    }
    return LayerIndex(name);
}

void CType1MapDataBase::ArenaChanged()
{
    m_reader->SetObjectArena(ObjectArena());
}

namespace
{

// Records of at least this many units of text plus points are large ones.
constexpr size_t KLeastDecodedRecordSize = 1024;
// Units of text plus points kept of all large records together; a record of over a quarter
// of it is not kept.
constexpr size_t KDecodedRecordsSize = size_t(1) << 21;
// Units of text plus points kept of all small records together. Copying a small record
// still costs about a third of decoding it again (its text from UTF-8 through the string
// table, its points from deltas), and the records that name searches find are mostly
// small: a search repeated or refined finds them kept. They have a share of their own, so
// that many small records never push out the large ones.
constexpr size_t KSmallDecodedRecordsSize = size_t(1) << 20;

// The points of a kept record seen as a path, without copying them: contour i holds the
// counts[i] points after those of the contours before it.
class TKeptGeometry final : public MPath
{
public:
    TKeptGeometry(const TPoint* points, const uint32_t* counts, size_t contourCount, bool closed) :
        m_points(points), m_counts(counts), m_contourCount(contourCount), m_closed(closed)
    {
    }
    size_t ContourCount() const override { return m_contourCount; }
    TContour ContourAt(size_t index) const override
    {
        size_t start = 0;
        for (size_t i = 0; i < index; i++)
            start += m_counts[i];
        return TContour(m_points + start, m_counts[index], m_closed);
    }
    bool SupportsCurves() const override { return false; }

private:
    const TPoint* m_points;
    const uint32_t* m_counts;
    size_t m_contourCount;
    bool m_closed;
};

} // namespace

int CType1MapDataBase::ReadObject(size_t layerIndex, const CMapDataContext* context,
                                  std::unique_ptr<CMapObject>& object)
{
    TType1Reader& reader = *m_reader;
    const TType1RecordHeader header = ReadType1RecordHeader(reader);
    const int64_t end = header.position + int64_t(header.length);
    auto skip = [&](int status) {
        reader.Seek(end);
        return status;
    };
    // A box without width or height is made one unit wide or high.
    const TRect box = header.box.Thickened(true);
    if (!box.Intersects(reader.ClipRegion().Rect()))
        return skip(KObjectOutside);
    if (context && context->Query().searchRect && !box.Intersects(*context->Query().searchRect))
        return skip(KObjectOutside);

    const uint32_t integerAttribute = (header.flags & KRecordIntegerAttribute) ? reader.ReadUint32() : 0;
    const int32_t type = header.flags & KRecordTypeMask;
    const CMapAttributeTestList* tests = context ? context->Tests() : nullptr;
    const bool hasTests = tests && tests->HasTests();
    const TLayerName& layer = LayerName(layerIndex);
    const CMapAttributeTest* match = nullptr;
    if (context)
    {
        if (int32_t(integerAttribute) > context->HighestAttributeBound())
            return skip(KObjectAboveBound);
        if (hasTests && (!(header.flags & KRecordAttributeText) || !tests->NeedsStringAttributes()))
        {
            match = tests->FindMatch(uint64_t(header.position), type, *layer, integerAttribute, nullptr);
            if (!match)
                return skip(KObjectRejected);
        }
    }
    // Only objects the query's tests accept are handed out; the tests not yet run on the raw
    // record run on the object. Gives the test's value for the object's extra value, or
    // false when no test accepts it.
    auto accept = [&](CMapObject& found) {
        if (hasTests && !match)
            match = tests->FindMatch(found);
        if (hasTests && !match)
            return false;
        found.SetExtraValue(hasTests ? match->UserValue() : UINT64_MAX);
        return true;
    };

    // The rectangle that objects must meet themselves (the query's meetRect, with objects
    // handed out whole). Other records than arrays are then tested on their geometry first:
    // the text of a record that misses it is never read.
    const TRect* meetRect = context && reader.ClipMode() == 0 ? context->Query().meetRect : nullptr;

    // Fills a new object from the rest of the record: its identifier, integer attribute and
    // text, then (when the query's tests accept it) its geometry; or, against a rectangle to
    // meet, the geometry first. KObjectFound, or KObjectRejected or KObjectOutside.
    auto decode = [&](CType1MapObjectBase& made, bool severalContours) -> int {
        made.SetId(uint64_t(header.position));
        made.SetIntegerAttribute(integerAttribute);
        bool geometryFirst = meetRect && type != KRecordTypeArray;
        if (type != KRecordTypeArray && !m_decodedRecords.empty())
            if (const auto kept = m_decodedRecords.find(header.position); kept != m_decodedRecords.end())
            {
                const TDecodedRecord& record = kept->second;
                // Tested on the kept points themselves (a few contours: the view finds each
                // contour's start by adding up the counts before it).
                if (geometryFirst && record.counts.size() <= 64 &&
                    !TKeptGeometry(record.points.data(), record.counts.data(), record.counts.size(),
                                   made.Type() == KRecordTypePolygon)
                         .MeetsRect(*meetRect))
                    return KObjectOutside;
                if (geometryFirst && record.counts.size() > 64)
                {
                    made.SetGeometry(record.points.data(), record.counts.data(), record.counts.size());
                    if (!made.MeetsRect(*meetRect))
                        return KObjectOutside;
                }
                if (header.flags & KRecordAttributeText)
                    made.SetStringAttributes(record.text);
                if (!accept(made))
                    return KObjectRejected;
                if (!geometryFirst || record.counts.size() <= 64)
                    made.SetGeometry(record.points.data(), record.counts.data(), record.counts.size());
                reader.Seek(end);
                return KObjectFound;
            }
        int64_t textStart = -1;
        int64_t textEnd = -1;
        if (header.flags & KRecordAttributeText)
        {
            if (geometryFirst)
            {
                textStart = reader.Position();
                geometryFirst = reader.SkipStringAttributes(end);
                textEnd = reader.Position();
            }
            if (!geometryFirst)
                made.SetStringAttributes(reader.ReadStringAttributes());
        }
        if (!geometryFirst && !accept(made))
            return KObjectRejected;
        TType1Reader::TRecordState& record = reader.Record();
        record.corner = TPoint(header.box.minX, header.box.minY);
        record.box = header.box;
        record.end = end;
        record.countWidth = (header.flags & KRecordOver65535Points) ? 4 : (header.flags & KRecordOver255Points) ? 2 : 1;
        record.deltas = (header.flags & KRecordDeltas) != 0;
        record.severalContours = severalContours;
        made.ReadGeometry(reader);
        if (geometryFirst)
        {
            if (!made.MeetsRect(*meetRect))
            {
                // A large record is kept all the same, text and points, for the searches
                // that read it again (the text's bytes stand for its units here;
                // KeepDecodedRecord counts exactly).
                size_t size = textStart >= 0 ? size_t(textEnd - textStart) : 0;
                for (size_t i = 0, n = made.ContourCount(); i < n; i++)
                    size += made.ContourAt(i).PointCount();
                if (size >= KLeastDecodedRecordSize && type != KRecordTypeArray)
                {
                    if (textStart >= 0)
                    {
                        reader.Seek(textStart);
                        made.SetStringAttributes(reader.ReadStringAttributes());
                    }
                    KeepDecodedRecord(header.position, made);
                }
                return KObjectOutside;
            }
            if (textStart >= 0)
            {
                reader.Seek(textStart);
                made.SetStringAttributes(reader.ReadStringAttributes());
            }
            if (!accept(made))
                return KObjectRejected;
        }
        reader.Seek(end);
        if (type != KRecordTypeArray)
            KeepDecodedRecord(header.position, made);
        return KObjectFound;
    };

    std::unique_ptr<CMapObject> found;
    if (type == KRecordTypeArray)
    {
        if (const CType1Array* cached = m_arrayCache.Find(header.position))
        {
            // The block is not read again: the array shares the data decoded before. The
            // record's box, which met the clip rectangle above, is the cached array's box
            // widened as every record box is; testing the cached box as stored would lose a
            // record without width or height that the first read found.
            reader.Seek(end);
            cached->Data()->ResetContour();
            auto array = std::make_unique<CType1Array>(*cached);
            if (!accept(*array))
                return KObjectRejected;
            found = std::move(array);
        }
        else
        {
            auto data = std::make_shared<CType1ArrayData>(layer, Projection());
            if (decode(*data, false) != KObjectFound)
                return skip(KObjectRejected);
            auto array = std::make_unique<CType1Array>(std::move(data));
            m_arrayCache.Insert(std::make_unique<CType1Array>(*array));
            found = std::move(array);
        }
    }
    else
    {
        const bool severalContours = (header.flags & KRecordCountField) != 0;
        std::unique_ptr<CType1MapObjectBase> made = reader.CreateObject(type, severalContours, layer);
        if (const int status = decode(*made, severalContours); status != KObjectFound)
            return skip(status);
        found = std::move(made);
    }
    // Arrays, decoded or shared, are tested whole.
    if (meetRect && type == KRecordTypeArray && !found->MeetsRect(*meetRect))
        return skip(KObjectOutside);

    if (reader.ClipMode() != 0)
    {
        std::unique_ptr<CMapObject> clipped;
        if (found->ClipToRegion(reader.ClipRegion(), clipped, nullptr, reader.ClipMode() == 2) != 0)
        {
            // The clipped object is a new heap object; the original is no longer needed.
            object = std::move(clipped);
            return object ? KObjectFound : KObjectOutside;
        }
    }
    object = std::move(found);
    return KObjectFound;
}

void CType1MapDataBase::SetKeepDecodedRecords(bool keep)
{
    m_keepDecodedRecords = keep;
}

void CType1MapDataBase::KeepDecodedRecord(int64_t position, const CMapObject& object)
{
    if (!m_keepDecodedRecords)
        return;
    size_t points = 0;
    const size_t contours = object.ContourCount();
    for (size_t i = 0; i < contours; i++)
        points += object.ContourAt(i).PointCount();
    const TText text = object.StringAttributes();
    const size_t size = text.Length() + points;
    if (size > KDecodedRecordsSize / 4)
        return;
    const bool small = size < KLeastDecodedRecordSize;
    size_t& kept = small ? m_smallDecodedRecordsSize : m_decodedRecordsSize;
    if (kept + size > (small ? KSmallDecodedRecordsSize : KDecodedRecordsSize))
    {
        // Those of the full share go, the others stay.
        std::erase_if(m_decodedRecords, [&](const auto& entry) {
            const TDecodedRecord& record = entry.second;
            return (record.text.Length() + record.points.size() < KLeastDecodedRecordSize) == small;
        });
        kept = 0;
    }
    TDecodedRecord record;
    record.text = CString(text);
    record.points.reserve(points);
    record.counts.reserve(contours);
    for (size_t i = 0; i < contours; i++)
    {
        const TContour contour = object.ContourAt(i);
        record.counts.push_back(uint32_t(contour.PointCount()));
        for (size_t j = 0, n = contour.PointCount(); j < n; j++)
            record.points.push_back(contour.XY(j));
    }
    if (m_decodedRecords.emplace(position, std::move(record)).second)
        kept += size;
}

void CType1MapDataBase::ClearCache()
{
    m_decodedRecords.clear();
    m_decodedRecordsSize = 0;
    m_smallDecodedRecordsSize = 0;
    m_arrayCache.Clear();
    m_nodeRecords.Clear();
}

std::unique_ptr<CMapDataContext> CType1MapDataBase::NewContext()
{
    return std::make_unique<CType1MapDataContext>(*this);
}

TLayerTreeEntry CType1MapDataBase::FindTreeEntry(size_t layerIndex, int32_t unitsPerPixel, bool anyResolution) const
{
    const std::vector<TLayerTreeEntry>& trees = m_structure.layers[layerIndex].trees;
    if (trees.empty())
        return {};
    // The trees' resolutions are whole metres, the query's map units: a tree of r metres
    // serves a query of at least r << unit shift map units per pixel. Comparing in map units
    // keeps the fraction of a metre that the query may have (1/32 metre in maps of the
    // default precision), and 64 bits hold any resolution the file gives shifted.
    const int32_t shift = Projection() ? Projection()->UnitShift() : 0;
    const auto inMapUnits = [shift](int32_t metres) { return int64_t(metres) * (int64_t(1) << shift); };
    TLayerTreeEntry candidate = trees[0];
    if (!(trees[0].typeFlags & KLayerHasPoints))
        for (size_t i = 1; i < trees.size() && inMapUnits(trees[i].resolution) <= unitsPerPixel; i++)
            if (trees[i].treePosition != 0)
                candidate = trees[i];
    if (anyResolution || inMapUnits(candidate.resolution) >= unitsPerPixel)
        return candidate;
    return {};
}

std::unique_ptr<TMapMetaData> CType1MapDataBase::MetaData()
{
    return std::make_unique<TMapMetaData>(m_metaData);
}

TSectionPosition CType1MapDataBase::SectionLookup(uint32_t sectionCode)
{
    const auto it = m_structure.directory.find(int(sectionCode));
    if (it == m_structure.directory.end())
        return {};
    return {uint64_t(it->second.start), uint64_t(it->second.end - it->second.start)};
}

} // namespace Galdrimon
