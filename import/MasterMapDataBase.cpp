/*
 * Turns the road links and restrictions of a folder into line objects grouped by layer, and
 * answers layer searches from them. A read keeps a fixed order: link files, the two sorted
 * indexes, the restriction files that find their links by identifier, then the joining of links
 * into chains, which the import rules turn into objects. The indexes are plain pointers into the
 * owned links, so they must be rebuilt when links are added and dropped when links go. A search
 * context walks one layer's list and either copies objects or takes them out, leaving null places
 * behind.
 */
#include "import/MasterMapDataBase.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/StringMatch.h"
#include "base/XmlReader.h"
#include "geometry/Projection.h"
#include "geometry/ProjectionSection.h"
#include "import/MasterMapFileHandler.h"
#include "import/StackMapObject.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <deque>
#include <tuple>

namespace Galdrimon
{

namespace
{

std::string ParserErrorMessage(const std::string& name, const TXmlErrorLocation& where)
{
    return "XML parser error in file '" + name + "' at line " + std::to_string(int(where.line)) + ", column " +
           std::to_string(int(where.column)) + ", byte " + std::to_string(int(where.byteIndex));
}

// Boxes that only touch at an edge or corner count as meeting, since the comparisons include
// equality.
bool MeetsRect(const CMapObject& object, const TRect& rect)
{
    const TRect box = object.Bounds();
    return box.minX <= rect.maxX && box.maxX >= rect.minX && box.minY <= rect.maxY && box.maxY >= rect.minY;
}

// Orders by x, then by y. BuildObjects sorts the link ends and searches them with this same order;
// a different order in one of the two would make the search miss ends.
bool PointLess(const TPoint& a, const TPoint& b)
{
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// Links that are never merged with others: those with restrictions.
bool HasRestrictions(const TMasterMapRoadLink& link)
{
    return link.vehicle || !link.turnRestrictionCodes.empty();
}

// Compares the same three fields by which BuildIndexes sorts the class index, so links of one
// class stand next to each other there.
bool SameClass(const TMasterMapRoadLink& a, const TMasterMapRoadLink& b)
{
    return a.roadWord == b.roadWord && a.name.View() == b.name.View() && a.reference.View() == b.reference.View();
}

// The "R" text of a link: two units a code, bit 0 of each set so that none is 0.
CString RestrictionText(const std::vector<uint32_t>& codes)
{
    CString text;
    for (uint32_t code : codes)
    {
        // The first unit carries bits 15 to 29 of the code and the second bits 0 to 14, each above
        // the set bit 0. Code 32773 (32768 + 5) gives 2 | 1 = 3 and 10 | 1 = 11; shifted right by
        // one they are 1 and 5 again.
        text.Append(char16_t(((code >> 14) | 1) & 0xFFFF));
        text.Append(char16_t(((code << 1) | 1) & 0xFFFF));
    }
    return text;
}

} // namespace

// --- The object input ---

double CMasterMapObjectInput::Size()
{
    // 0 stands for "not computed yet", so a box whose size really is 0 is measured again at each
    // call, with the same result.
    if (m_size == 0)
        m_size = BoxSize(bounds);
    return m_size;
}

void CMasterMapObjectInput::Clear()
{
    CObjectInput::Clear();
    points.clear();
    bounds = TRect();
    // MakeInput reuses one input for line after line; a size left over here would be reported for
    // the next line.
    m_size = 0;
}

// --- The database ---

CMasterMapDataBase::CMasterMapDataBase(ImportRules::CRuleArrayForFile& rules, CMemoryArena& arena,
                                       CStringTable& stringTable) :
    m_rules(&rules), m_arena(&arena), m_stringTable(&stringTable)
{
    SetObjectArena(&arena);
    SetPointFormat(7);
    SetAxisFlags(true, true);
}

CMasterMapDataBase::~CMasterMapDataBase()
{
    DestroyObjects();
}

void CMasterMapDataBase::DestroyObjects()
{
    // The objects' memory belongs to the arena; only their destructors run here.
    for (TLayerObjects& layer : m_layers)
        for (CMapObject* object : layer.objects)
            delete object;
    // Layer() adds to both lists in step, so they are emptied in step too.
    m_layers.clear();
    Layers().clear();
    m_extent = TRect();
    SetExtent(m_extent);
}

const CProjection& CMasterMapDataBase::GridProjection()
{
    // Made at the first call and kept, so that the many position lists of a document share one
    // projection.
    if (!m_projection)
        m_projection = CreateProjection(TCoordPrecision{0, 0}, CString(KBritishNationalGridParameters));
    return *m_projection;
}

TMasterMapReadFailure CMasterMapDataBase::ReadDocument(MInputStream& stream, const std::string& name)
{
    TMasterMapReadFailure failure;
    CMasterMapFileHandler handler(*this);
    Sax::CXmlReader reader;
    reader.SetContentHandler(&handler);
    TXmlErrorLocation where;
    // A result thrown during the parse, also by the handler, becomes a code here; running out of
    // memory is the one that is thrown on instead of returned.
    const uint32_t code = CatchResult([&] { reader.Parse(stream, &where); });
    if (code == KErrorNoMemory)
        throw TResult(KErrorNoMemory);
    if (code)
    {
        // A message stored by the handler's Fatal takes precedence and changes the code to
        // KErrorErrorMessage. Without one the message is built from the position that Parse left
        // in where.
        failure.code = handler.FatalMessage().empty() ? code : KErrorErrorMessage;
        failure.message = handler.FatalMessage().empty() ? ParserErrorMessage(name, where) : handler.FatalMessage();
    }
    return failure;
}

void CMasterMapDataBase::ReadFile(const std::string& path)
{
    Logger.Notice("Starting to read Mastermap file '%s'", path.c_str());
    CSimpleFileInputStream stream(path, 0x100000);
    // The failure is stored before the throw: CatchResult in Read keeps only the code, and Read
    // takes the message from m_failure.
    m_failure = ReadDocument(stream, path);
    if (m_failure.code)
        throw TResult(m_failure.code);
}

size_t CMasterMapDataBase::ReadFiles(const std::string& directory, const char* pattern)
{
    // The paths are gathered first and read after the walk has ended, so a failure in a file is
    // not thrown through the directory walk.
    std::vector<std::string> paths;
    std::string error;
    const bool listed = Platform::WalkDirectory(
        directory, false,
        [&](const std::string& path) {
            // Only the last part of the path is matched, so a folder whose own name fits the
            // pattern does not select its files: of "x_RoadLink_1/a.gml" just "a.gml" is compared.
            const size_t slash = path.find_last_of("/\\");
            const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
            CString name;
            name.SetUtf8(leaf);
            if (WildMatch(name, pattern))
                paths.push_back(path);
        },
        error);
    if (!listed)
    {
        m_failure.code = KErrorIo;
        m_failure.message = "cannot read the MasterMap folder '" + directory + "': " + error;
        throw TResult(KErrorIo);
    }
    // The first file that fails throws, and the files after it stay unread.
    for (const std::string& path : paths)
        ReadFile(path);
    return paths.size();
}

TMasterMapReadFailure CMasterMapDataBase::Read(const std::string& directory)
{
    m_failure = TMasterMapReadFailure();
    const uint32_t code = CatchResult([&] {
        // Without road links the other files have nothing to apply to.
        if (ReadFiles(directory, "*_RoadLink_*") == 0)
            Logger.Warning("the MasterMap folder '%s' holds no road link files (*_RoadLink_*): it adds nothing to "
                           "the map",
                           directory.c_str());
        // Placed between the two groups of files: a link read after this call would be missing
        // from both indexes, and without the call FindLink finds nothing.
        BuildIndexes();
        ReadFiles(directory, "*_RestrictionForVehicles_*");
        ReadFiles(directory, "*_AccessRestriction_*");
        ReadFiles(directory, "*_TurnRestriction_*");
        BuildObjects();
    });
    TMasterMapReadFailure failure = m_failure;
    // Some failures arrive as a bare code, such as the lack of memory that ReadDocument throws on.
    // They get a message made from the code, while a failure already recorded keeps its own.
    if (code && !failure.code)
    {
        failure.code = code;
        failure.message = "cannot read the MasterMap folder '" + directory + "': " + ErrorText(code);
    }
    if (failure.code)
    {
        // A failed read leaves nothing half built. The indexes are cleared together with the links
        // because they would otherwise point to destroyed ones.
        DestroyObjects();
        m_links.clear();
        m_classIndex.clear();
        m_idIndex.clear();
    }
    return failure;
}

void CMasterMapDataBase::Load(const std::string& directory)
{
    const TMasterMapReadFailure failure = Read(directory);
    if (failure.code == KErrorNoMemory)
        throw TResult(KErrorNoMemory);
    if (failure.code)
    {
        // Parse errors and bad measures end the program with the error message code; a
        // file or folder that cannot be read with the code of the failure.
        const bool ownCode = failure.code != KErrorErrorMessage && failure.code < KErrorXmlBase;
        Logger.Error(ownCode ? TResult(failure.code) : TResult(KErrorErrorMessage), failure.message.c_str());
    }
}

void CMasterMapDataBase::BuildIndexes()
{
    m_classIndex.clear();
    m_idIndex.clear();
    for (const std::unique_ptr<TMasterMapRoadLink>& link : m_links)
    {
        m_classIndex.push_back(link.get());
        m_idIndex.push_back(link.get());
    }
    // The sort is stable, so links equal in all three fields keep their reading order, and with it
    // the order in which BuildObjects tries to join them.
    std::stable_sort(m_classIndex.begin(), m_classIndex.end(), [](const TMasterMapRoadLink* a, const TMasterMapRoadLink* b) {
        // Comparing as signed numbers affects only which class comes first, not which links stand
        // together.
        const int32_t wa = int32_t(a->roadWord);
        const int32_t wb = int32_t(b->roadWord);
        if (wa != wb)
            return wa < wb;
        if (a->name.View() != b->name.View())
            return a->name.View() < b->name.View();
        return a->reference.View() < b->reference.View();
    });
    // Of several links with the same identifier the one read first stays in front, and that is the
    // one FindLink returns.
    std::stable_sort(m_idIndex.begin(), m_idIndex.end(),
                     [](const TMasterMapRoadLink* a, const TMasterMapRoadLink* b) { return a->id < b->id; });
}

TMasterMapRoadLink* CMasterMapDataBase::FindLink(int64_t id)
{
    // lower_bound gives the first link whose identifier is not below the wanted one, which may be
    // a larger one or the end; hence the test for equality before it is returned.
    const auto found = std::lower_bound(m_idIndex.begin(), m_idIndex.end(), id,
                                        [](const TMasterMapRoadLink* link, int64_t value) { return link->id < value; });
    return found != m_idIndex.end() && (*found)->id == id ? *found : nullptr;
}

// Describes one finished chain to the import rules. The attributes come from first alone, which is
// enough because joined links agree in name, reference and road word, and a link with restrictions
// forms its chain by itself.
void CMasterMapDataBase::MakeInput(const TMasterMapRoadLink& first, std::vector<TPoint>&& points)
{
    CMasterMapObjectInput& input = m_input;
    input.Clear();
    if (!first.name.IsEmpty())
        input.AddAttribute(CString("n"), first.name);
    if (!first.reference.IsEmpty())
        input.AddAttribute(CString("r"), first.reference);
    // The restriction bits are added to this copy; the link's own word stays as it was read.
    uint64_t word = first.roadWord;
    if (!first.turnRestrictionCodes.empty())
    {
        input.AddAttribute(CString("R"), RestrictionText(first.turnRestrictionCodes));
        word |= 0x8;
    }
    if (first.vehicle)
    {
        word |= 0x20000000;
        const TVehicleType& v = *first.vehicle;
        const std::pair<const char*, double> limits[] = {{"x", v.width},    {"y", v.length},
                                                         {"z", v.height},   {"w", v.weight},
                                                         {"a", v.axleload}, {"b", v.doubleaxleload},
                                                         {"c", v.tripleaxleload}};
        // A limit of 0 means that no restriction set it, so it yields no attribute.
        for (const auto& [key, value] : limits)
            if (value != 0)
                input.AddAttribute(CString(key), value);
    }
    input.AddAttribute(CString("t"), word);
    input.points = std::move(points);
    // The box must be complete before AddObjects, since Size() and the database's extent are
    // computed from it.
    for (const TPoint& p : input.points)
        input.bounds.Combine(p);
    AddObjects(input);
}

// Cuts the class index into runs and joins the links of each run end to start. Take A from point 1
// to 2, B from 2 to 3 and C from 0 to 1: the chain starts as A, gains B at its back, finds nothing
// at 3, then gains C at its front and becomes C, A, B. A link that fits nowhere becomes a line of
// its own.
void CMasterMapDataBase::BuildObjects()
{
    struct TEnd
    {
        TPoint point;
        size_t order;
        size_t link;
    };
    std::vector<TEnd> ends;
    std::vector<bool> used;
    const size_t count = m_classIndex.size();
    size_t start = 0;
    while (start < count)
    {
        // The run: a link with restrictions alone, else the following links of the same
        // class without restrictions.
        size_t end = start + 1;
        // A restricted link also ends a run when it stands between links of one class, so those
        // before it and those after it are joined separately.
        if (!HasRestrictions(*m_classIndex[start]))
            while (end < count && !HasRestrictions(*m_classIndex[end]) &&
                   SameClass(*m_classIndex[start], *m_classIndex[end]))
                end++;
        const size_t runLength = end - start;
        TMasterMapRoadLink** run = &m_classIndex[start];

        ends.clear();
        // Links without points add no ends, so front() and back() are only called on links that
        // have some.
        for (size_t i = 0; i < runLength; i++)
            if (!run[i]->points.empty())
            {
                ends.push_back({run[i]->points.front(), ends.size(), i});
                ends.push_back({run[i]->points.back(), ends.size(), i});
            }
        // The sort itself is not stable. The order in which the ends were added decides between
        // equal points, so where several links meet, the earlier one of the run is tried first.
        std::sort(ends.begin(), ends.end(), [](const TEnd& a, const TEnd& b) {
            return PointLess(a.point, b.point) || (a.point == b.point && a.order < b.order);
        });
        // Finds the ends at a point by binary search. The range mixes starts and finishes of
        // links, so the caller still checks which end lies there; order and link are 0 because the
        // comparison ignores them.
        auto linksAt = [&](const TPoint& point) {
            return std::equal_range(ends.begin(), ends.end(), TEnd{point, 0, 0},
                                    [](const TEnd& a, const TEnd& b) { return PointLess(a.point, b.point); });
        };

        // A link enters one chain only. This also ends the joining of a ring, where after the last
        // link no unused one is left.
        used.assign(runLength, false);
        for (size_t first = 0; first < runLength; first++)
        {
            if (used[first] || run[first]->points.empty())
                continue;
            used[first] = true;
            std::deque<TPoint> chain(run[first]->points.begin(), run[first]->points.end());
            for (;;)
            {
                bool joined = false;
                const auto [atEnd, atEndLast] = linksAt(chain.back());
                for (auto it = atEnd; it != atEndLast; ++it)
                {
                    const TMasterMapRoadLink& link = *run[it->link];
                    // Links are not turned round: one that finishes at the chain's end is passed
                    // over, since reversing its points would make the direction bits of its road
                    // word untrue.
                    if (!used[it->link] && link.points.front() == chain.back())
                    {
                        used[it->link] = true;
                        // The link's points go in whole, so the joint stands twice: 1, 2 and 2, 3
                        // become 1, 2, 2, 3.
                        chain.insert(chain.end(), link.points.begin(), link.points.end());
                        joined = true;
                        break;
                    }
                }
                if (!joined)
                {
                    const auto [atStart, atStartLast] = linksAt(chain.front());
                    for (auto it = atStart; it != atStartLast; ++it)
                    {
                        const TMasterMapRoadLink& link = *run[it->link];
                        if (!used[it->link] && link.points.back() == chain.front())
                        {
                            used[it->link] = true;
                            chain.insert(chain.begin(), link.points.begin(), link.points.end());
                            joined = true;
                            break;
                        }
                    }
                }
                if (!joined)
                    break;
            }
            MakeInput(*run[0], std::vector<TPoint>(chain.begin(), chain.end()));
        }
        start = end;
    }
    // AddObjects has widened only m_extent; searches read the extent set here.
    SetExtent(m_extent);
}

CMasterMapDataBase::TLayerObjects& CMasterMapDataBase::Layer(const TLayerName& name)
{
    for (TLayerObjects& layer : m_layers)
        if (*layer.name == *name)
            return layer;
    // The order matters: the new entry takes its name from the end of the base class's list, where
    // AddLayer has just put it.
    AddLayer(*name);
    m_layers.push_back({Layers().back(), {}});
    // The reference holds only until the next new layer, which may move the entries of the vector.
    return m_layers.back();
}

void CMasterMapDataBase::AddObjects(CMasterMapObjectInput& input)
{
    ImportRules::RunRules(input, *m_rules, m_outputs, KMapObjectLine);
    for (const std::unique_ptr<ImportRules::TOutputObject>& output : m_outputs)
    {
        // An output to which the rules gave no layer is dropped.
        if (!output->layer || output->layer->IsEmpty())
            continue;
        TLayerObjects& layer = Layer(output->layer);
        TCodeList* codeList = output->stringAttributes ? m_stringTable->MakeCodeList(*output->stringAttributes) : nullptr;
        uint32_t attribute = output->CombinedIntAttribute();
        // With neither of the two bits in 0x30 set, both get set; a single one stays alone. So
        // 0x00 becomes 0x30, while 0x10 remains 0x10.
        if (output->lowFromRoad && ((attribute & 0x30) == 0 || (attribute & 0x30) == 0x30))
            attribute |= 0x30;
        CMapObject* object = CStackSingleContourMapObject::Create(*m_arena, layer.name, KMapObjectLine, codeList,
                                                                  input.points.data(), input.points.size(), attribute);
        layer.objects.push_back(object);
    }
    // The line counts towards the extent even when none of its outputs had a layer.
    m_extent.Combine(input.bounds);
}

std::unique_ptr<CMapDataContext> CMasterMapDataBase::NewContext()
{
    // The context notes the MultiplePasses setting when it is made, so a later change affects only
    // contexts made after it.
    return std::make_unique<CMasterMapContext>(*this);
}

// --- The context ---

bool CMasterMapContext::StartQuery()
{
    const TLayerQuery& query = Query();
    // Cleared first, so that after a query that returns false NextObject has nothing to hand out.
    m_objects = nullptr;
    const TRect extent = m_database->Extent();
    if (!StartPlainLayerQuery(extent, m_rect))
        return false;
    for (CMasterMapDataBase::TLayerObjects& layer : m_database->m_layers)
        if (*layer.name == *query.layer)
        {
            if (layer.objects.empty())
                return false;
            // This points into the database's layer list, so no layer may be added while the
            // search runs.
            m_objects = &layer.objects;
            break;
        }
    if (!m_objects)
        return false;
    m_next = 0;
    // If the rectangle covers the whole extent, no object can lie outside it and NextObject skips
    // the box tests.
    m_allInside = extent.minX >= m_rect.minX && extent.minY >= m_rect.minY && extent.maxX <= m_rect.maxX &&
                  extent.maxY <= m_rect.maxY;
    return true;
}

std::unique_ptr<CMapObject> CMasterMapContext::NextObject()
{
    if (!m_objects)
        return nullptr;
    while (m_next < m_objects->size())
    {
        // A reference to the place in the layer's list, not a copy of the pointer, so that taking
        // the object can empty the place.
        CMapObject*& slot = (*m_objects)[m_next++];
        // A place emptied by an earlier search that took its object.
        if (!slot)
            continue;
        if (!m_allInside && !MeetsRect(*slot, m_rect))
            continue;
        if (m_copy)
            return CopyOrThrow(*slot);
        // Ownership passes to the caller. The place becomes null so that neither a later search
        // nor DestroyObjects touches the object again.
        std::unique_ptr<CMapObject> object(slot);
        slot = nullptr;
        return object;
    }
    return nullptr;
}

std::unique_ptr<CMapDataBase> CMasterMapDataAccessor::Open(CFileInputStream&)
{
    throw TResult(KErrorUnimplemented);
}

std::unique_ptr<CMasterMapDataBase> CreateMasterMapDataBase(const std::string& directory,
                                                            ImportRules::CRuleArrayForFile& rules, CMemoryArena& arena,
                                                            CStringTable& stringTable)
{
    auto database = std::make_unique<CMasterMapDataBase>(rules, arena, stringTable);
    // If this throws, the new database is destroyed on the way out and the caller receives none.
    database->Load(directory);
    return database;
}

} // namespace Galdrimon
