#include "import/OsmDataBase.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/ThreadPool.h"
#include "base/XmlReader.h"
#include "import/DecompressingInputStream.h"
#include "import/OsmPbfReader.h"
#include "import/OsmRawObjects.h"
#include "import/OsmTagPreparer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Galdrimon
{

namespace
{

const char* const KOsmCopyright =
    "Copyright (C) OpenStreetMap contributors. Data licensed under the Open Data Commons Open Database License.";

// expat's errors that only arise when the data ends too early: no element found (the root
// element is not closed), unclosed token, partial character.
bool IsTruncation(uint32_t code)
{
    if (code < KErrorXmlBase || code > KErrorXmlLast)
        return false;
    const uint32_t error = (code >> 24) - 0x10;
    return error == 3 || error == 5 || error == 6;
}

std::string ParserErrorMessage(const std::string& name, const TXmlErrorLocation& where)
{
    return "XML parser error " + (name.empty() ? std::string() : "in file '" + name + "' ") + "at line " +
           std::to_string(int(where.line)) + ", column " + std::to_string(int(where.column)) + ", byte " +
           std::to_string(int(where.byteIndex));
}

// The forms of OpenStreetMap data that a file's name can give.
enum class EOsmForm
{
    Xml,
    Pbf,
    Gzip,
    Bzip2
};

// What a file that fails within its first bytes holds instead of the form its name gives, told
// by its first bytes, with the name ending that makes it read as such; empty when it holds that
// form or none of them (or is standard input, which cannot be read again).
std::string OtherOsmForm(const std::string& name, EOsmForm named)
{
    if (name.size() >= 2 && name[0] == '-' && name[1] == '.')
        return std::string();
    unsigned char head[16] = {};
    size_t n = 0;
    if (std::FILE* file = std::fopen(name.c_str(), "rb"))
    {
        n = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
    }
    const auto other = [named](EOsmForm held, const char* text) { return held == named ? std::string() : text; };
    if (n >= 2 && head[0] == 0x1F && head[1] == 0x8B)
        return other(EOsmForm::Gzip, "gzip-compressed data: name it '.osm.gz'");
    if (n >= 3 && head[0] == 'B' && head[1] == 'Z' && head[2] == 'h')
        return other(EOsmForm::Bzip2, "bzip2-compressed data: name it '.osm.bz2'");
    // A PBF file starts with the length of its first blob header, whose type is "OSMHeader".
    if (n >= 15 && head[4] == 0x0A && head[5] == 0x09 && std::memcmp(head + 6, "OSMHeader", 9) == 0)
        return other(EOsmForm::Pbf, "OpenStreetMap PBF data: name it '.osm.pbf'");
    size_t i = n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;
    while (i < n && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
        i++;
    if (i < n && head[i] == '<')
        return other(EOsmForm::Xml, "XML: name it '.osm'");
    return std::string();
}

// True when the object's bounding box meets the rectangle, edges included.
bool MeetsRect(const CMapObject& object, const TRect& rect)
{
    const TRect box = object.Bounds();
    return box.minX <= rect.maxX && box.maxX >= rect.minX && box.minY <= rect.maxY && box.maxY >= rect.minY;
}

} // namespace

COsmDataBase::COsmDataBase(ImportRules::CRuleArrayForFile& rules, bool driveOnLeft, CMemoryArena& arena,
                           CStringTable& stringTable, bool world) :
    m_rules(&rules),
    m_driveOnLeft(driveOnLeft),
    m_stringTable(&stringTable),
    m_world(world),
    m_osmArena(&arena)
{
    SetObjectArena(&arena);
}

COsmDataBase::~COsmDataBase()
{
    DestroyObjects();
}

void COsmDataBase::DestroyObjects()
{
    // The objects' memory belongs to the arena; only their destructors run here.
    for (CMapObject* object : m_rawObjects)
        if (object)
            DestroyOsmObject(object);
    m_rawObjects.clear();
    m_layers.clear();
    m_untaken = 0;
    m_layerUntaken.clear();
}

void COsmDataBase::ObjectTaken(size_t layer)
{
    // A layer's run of the list that holds nothing more gives its pages back at once: the
    // gathering of a map takes one layer after another, and the list would otherwise stay
    // whole until the last (up to 2.8 MB on the 385 MB input).
    if (layer < m_layerUntaken.size() && m_layerUntaken[layer] > 0 && --m_layerUntaken[layer] == 0)
        ReleaseEmptyEntries(m_layers[layer]->objects, size_t(m_layers[layer]->count));
    if (m_untaken == 0 || --m_untaken > 0)
        return;
    // Every layer's place is empty: nothing a search can find is left, and the list (8
    // bytes an object read, 2.8 MB on the 385 MB input) would only wait for the database's
    // end beside the builder's copies of the layers and the spill of their objects. The
    // objects of no layer (pieces joined into others, those with missing nodes) go with it.
    for (CMapObject* object : m_rawObjects)
        if (object)
            DestroyOsmObject(object);
    TOsmObjectList().swap(m_rawObjects);
    for (const std::unique_ptr<COsmLayerObjects>& layer : m_layers)
    {
        layer->objects = nullptr;
        layer->count = 0;
    }
}

namespace
{

std::atomic<int64_t> ParseAheadBytes{int64_t(1) << 20};
std::atomic<int64_t> SplitParseBytes{int64_t(1) << 20};

} // namespace

void SetOsmParseAheadBytes(int64_t bytes) { ParseAheadBytes.store(bytes); }

int64_t OsmParseAheadBytes() { return ParseAheadBytes.load(); }

void SetOsmSplitParseBytes(int64_t bytes) { SplitParseBytes.store(bytes); }

int64_t OsmSplitParseBytes() { return SplitParseBytes.load(); }

TOsmReadFailure COsmDataBase::Read(MInputStream& stream)
{
    TOsmReadFailure failure;
    COsmFileHandler handler(m_rawObjects, *m_osmArena, *m_rules, *m_stringTable, m_driveOnLeft, m_world);
    // The numbers of start tags are read by the workers that tokenise a split parse.
    const COsmTagPreparer preparer;
    // Freed before the resolution, or by a pool task once a document that did not end is read
    // (its pieces' buffers, allocated mostly by the workers, take the main thread 1 to 1.5 ms
    // to free on eight processors).
    auto ownedReader = std::make_unique<Sax::CXmlReader>();
    Sax::CXmlReader& reader = *ownedReader;
    reader.SetContentHandler(&handler);
    // The objects are resolved once the reader is gone (below): its pieces, held until its
    // parse returns, took about 7 MB beside the resolution of the 385 MB input.
    handler.DeferResolution();
    // The handler takes no character data.
    reader.SetCharacterData(false);
    // expat runs ahead on a thread of its own while this one handles the elements, for
    // documents large enough to repay the hand-over of the events between the threads.
    // A stream of unknown size (standard input, often a decompressor's output) throws when
    // asked for it, and is taken to be large.
    int64_t size = -1;
    CatchResult([&] { size = stream.Size(); });
    // Room for the raw objects that a document of this size makes (about one per KiB): the
    // list then grows without copies, and what is not used is never touched.
    if (size > 0)
        m_rawObjects.reserve(size_t(std::min<int64_t>(size / 512, int64_t(1) << 24)));
    reader.SetParseAhead(CThreadPool::Shared().Size() > 1 && (size < 0 || size >= OsmParseAheadBytes()));
    // Larger still, the tokenising itself is shared among the pool's workers, in pieces cut
    // before the top-level elements: about 32 KiB each, or a 64th of a smaller document, at
    // most 16 KiB below 16 MiB and 24 KiB from 64 MiB (where five batches of pieces are in
    // flight rather than three, see below). The pieces held count in the peak memory (each
    // holds its bytes and what its parse made of them, about seven times its size), reached
    // during the parse below 16 MiB (Monaco's peak about 2.5 MiB lower than with 64 KiB
    // pieces, in the same time) and at the parse's end and in the resolution above (the 93 MB
    // input's about 4.5 MiB lower than with 64 KiB, in the same time on two processors;
    // with 16 KiB, 2 MiB lower still but about 4 % slower).
    if (CThreadPool::Shared().Size() > 1 && (size < 0 || size >= OsmSplitParseBytes()))
    {
        const int64_t largest = size >= 0 && size < (int64_t(16) << 20) ? int64_t(16) << 10
                                : size >= (int64_t(64) << 20)           ? int64_t(24) << 10
                                                                        : int64_t(32) << 10;
        const int64_t pieceBytes = size < 0 ? largest : std::clamp(size / 64, int64_t(4) << 10, largest);
        // From 64 MiB, five batches rather than three are parsed ahead: a slow piece (long
        // relations) then holds up the workers less (the 93 MB file about 4 % faster); the
        // pieces held cost about 2 MiB, which on a smaller document would add to its peak,
        // reached during the parse, while a large one peaks later.
        const size_t batchesInFlight = size >= (int64_t(64) << 20) ? 5 : 3;
        reader.SetSplitParse(size_t(pieceBytes), {"node", "way", "relation", "bounds"}, batchesInFlight);
        reader.SetTagPreparer(&preparer);
    }
    TXmlErrorLocation where;
    uint32_t code = CatchResult([&] { reader.Parse(stream, &where); });
    // Elements whose rules were still queued when the XML or the stream ended the parse
    // are committed as their end tags would have been on one thread; a rule failure among
    // them is then what stopped the parse, at its element.
    try
    {
        handler.CommitQueuedRules();
    }
    catch (const TXmlEventFailure& failed)
    {
        code = failed.Code() == KErrorCorrupt
                   ? XmlErrorCode(0, uint32_t(failed.location.column), uint32_t(failed.location.line))
                   : failed.Code();
        where = failed.location;
    }
    catch (...)
    {
        code = CurrentExceptionCode();
    }
    if (code)
    {
        if (!handler.FatalMessage().empty())
        {
            failure.code = code;
            failure.message = handler.FatalMessage();
        }
        else if (IsTruncation(code) && handler.InsideOsm())
        {
            // A cut-off file keeps what was read before the cut.
            Logger.Warning("%s", (ParserErrorMessage(stream.Name(), where) + ": " + ErrorText(code)).c_str());
        }
        else
        {
            failure.code = code;
            failure.message = ParserErrorMessage(stream.Name(), where);
            if (where.byteIndex >= 0 && where.byteIndex < 16)
            {
                const std::string form = OtherOsmForm(stream.Name(), EOsmForm::Xml);
                if (!form.empty())
                    failure.message += ": the file holds " + form;
            }
            // A compressed file's own fault comes first, and where its data is another form
            // (its decompressor fails at once), that form.
            if (const auto* compressed = dynamic_cast<const CDecompressingInputStream*>(&stream))
                if (!compressed->Fault().empty())
                {
                    failure.message = "error in file '" + stream.Name() + "': " + compressed->Fault();
                    const std::string form = OtherOsmForm(
                        stream.Name(), compressed->Format() == CDecompressingInputStream::TFormat::Bzip2 ? EOsmForm::Bzip2 : EOsmForm::Gzip);
                    if (!form.empty())
                        failure.message += ": the file holds " + form;
                }
        }
        if (failure.code)
        {
            DestroyObjects();
            return failure;
        }
    }
    if (handler.ResolutionPending())
    {
        // Freed here rather than on the pool, so that its memory is free before the
        // resolution (1 to 1.5 ms).
        ownedReader.reset();
        const uint32_t resolveCode = CatchResult([&] { handler.ResolveObjects(); });
        if (resolveCode)
        {
            DestroyObjects();
            failure.code = resolveCode;
            failure.message = handler.FatalMessage().empty() ? ParserErrorMessage(stream.Name(), handler.EndLocation())
                                                             : handler.FatalMessage();
            return failure;
        }
    }
    else if (handler.InsideOsm())
    {
        Logger.Warning("</osm> not found; inserting it");
        const uint32_t resolveCode = CatchResult([&] { handler.ResolveObjects(); });
        if (resolveCode)
        {
            DestroyObjects();
            failure.code = resolveCode;
            failure.message = ErrorText(resolveCode);
            return failure;
        }
    }
    TakeResults(handler);
    CatchResult([&] { handler.ReleaseInBackground(m_releasing); });
    if (ownedReader)
        CatchResult([&] {
            m_readerRelease.Start([released = std::shared_ptr<Sax::CXmlReader>(std::move(ownedReader))]() mutable {
                released.reset();
            });
        });
    return failure;
}

template <class TFeed>
TOsmReadFailure COsmDataBase::ReadPbfWith(const std::string& name, TFeed feed)
{
    TOsmReadFailure failure;
    COsmFileHandler handler(m_rawObjects, *m_osmArena, *m_rules, *m_stringTable, m_driveOnLeft, m_world);
    TOsmPbfOutcome outcome;
    uint32_t code = CatchResult([&] { outcome = feed(handler); });
    // Elements whose rules were still queued when the read stopped are committed as after the
    // XML; a rule failure among them is what stopped the read.
    const uint32_t commitCode = CatchResult([&] { handler.CommitQueuedRules(); });
    if (!code && !outcome.code)
        code = commitCode;
    if (outcome.code)
    {
        failure.code = outcome.code;
        failure.message = outcome.message;
        // A file of another form fails at its first blob header.
        const std::string form = OtherOsmForm(name, EOsmForm::Pbf);
        if (!form.empty())
            failure.message += ": the file holds " + form;
    }
    else if (code)
    {
        failure.code = code;
        failure.message = "PBF error in file '" + name + "': " +
                          (handler.FatalMessage().empty() ? std::string(ErrorText(code)) : handler.FatalMessage());
    }
    if (failure.code)
    {
        DestroyObjects();
        return failure;
    }
    TakeResults(handler);
    CatchResult([&] { handler.ReleaseInBackground(m_releasing); });
    return failure;
}

TOsmReadFailure COsmDataBase::ReadPbf(const std::string& fileName, int threads)
{
    return ReadPbfWith(fileName, [&](COsmFileHandler& handler) { return ReadOsmPbf(fileName, handler, threads); });
}

TOsmReadFailure COsmDataBase::ReadPbf(const void* data, size_t size, const std::string& name, int threads)
{
    return ReadPbfWith(name, [&](COsmFileHandler& handler) { return ReadOsmPbf(data, size, name, handler, threads); });
}

void COsmDataBase::Load(MInputStream& stream)
{
    const TOsmReadFailure failure = Read(stream);
    if (failure.code == KErrorNoMemory)
        throw TResult(KErrorNoMemory);
    if (failure.code)
        Logger.Error(failure.message.c_str());
}

void COsmDataBase::TakeResults(COsmFileHandler& handler)
{
    m_counts = handler.Counts();
    const TOsmReadCounts& c = m_counts;
    Logger.Info("OSM data read: %llu nodes, %llu ways, %llu relations", (unsigned long long)c.nodes,
                (unsigned long long)c.ways, (unsigned long long)c.relations);
    if (c.missingNodes)
        Logger.Notice("%d objects could not be created because they referred to missing nodes", int(c.missingNodes));
    if (c.noLayer)
        Logger.Notice("%d objects could not be created from relations because no layer was specified", int(c.noLayer));
    if (c.notMultipolygon)
        Logger.Notice("%d objects could not be created from relations because they were not multi-polygons",
                      int(c.notMultipolygon));
    if (c.invalidPolygons)
        Logger.Notice("%d objects could not be created because they were not valid polygons", int(c.invalidPolygons));
    if (c.invalidNodes)
        Logger.Notice("%d nodes were ignored because their ID, latitude or longitude was missing or invalid",
                      int(c.invalidNodes));
    if (c.shortWays)
        Logger.Notice("%d ways were ignored because they had fewer than 2 nodes", int(c.shortWays));
    if (c.otherRelations)
        Logger.Info("%d relations were ignored because their type is not multipolygon, boundary, restriction, route, "
                    "street or associatedStreet",
                    int(c.otherRelations));
    if (c.relationsWithoutMembers)
        Logger.Notice("%d relations were ignored because none of their member ways was found or usable",
                      int(c.relationsWithoutMembers));
    if (c.unknownRestrictions)
        Logger.Notice("%d turn restrictions were ignored because their restriction type is not supported",
                      int(c.unknownRestrictions));
    if (c.crossingRelations)
        Logger.Notice("%d polygons were made from relations whose rings cross themselves or each other",
                      int(c.crossingRelations));

    // The layer table shares the names of the layer records.
    for (std::unique_ptr<COsmLayerObjects>& layer : handler.Layers())
    {
        if (layer->count == 0)
            continue;
        Layers().push_back(layer->name);
        m_untaken += layer->count;
        m_layerUntaken.push_back(layer->count);
        m_layers.push_back(std::move(layer));
    }
    SetPointFormat(7);
    SetAxisFlags(true, true);
    SetExtent(handler.Extent());
    DataSetName() = handler.DataSetName();
    Copyright() = CString(KOsmCopyright);
}

std::unique_ptr<CMapDataContext> COsmDataBase::NewContext()
{
    return std::make_unique<COsmContext>(*this);
}

bool COsmContext::StartQuery()
{
    const TLayerQuery& query = Query();
    m_layer = nullptr;
    const TRect extent = m_database->Extent();
    if (!StartPlainLayerQuery(extent, m_rect))
        return false;
    const TRect& rect = m_rect;
    const int index = m_database->LayerIndex(*query.layer);
    if (index < 0 || size_t(index) >= m_database->m_layers.size())
        return false;
    m_layer = m_database->m_layers[size_t(index)].get();
    m_layerIndex = size_t(index);
    m_next = 0;
    m_wholeLayer = extent.minX >= rect.minX && extent.minY >= rect.minY && extent.maxX <= rect.maxX && extent.maxY <= rect.maxY;
    return true;
}

std::unique_ptr<CMapObject> COsmContext::NextObject()
{
    if (!m_layer)
        return nullptr;
    const TRect& rect = m_rect;
    while (m_next < m_layer->count)
    {
        CMapObject*& slot = m_layer->objects[m_next++];
        // A place emptied by an earlier search that took its object.
        if (!slot)
            continue;
        if (!m_wholeLayer && !MeetsRect(*slot, rect))
            continue;
        if (m_copy)
            return CopyOrThrow(*slot);
        std::unique_ptr<CMapObject> object(slot);
        slot = nullptr;
        m_database->ObjectTaken(m_layerIndex);
        return object;
    }
    return nullptr;
}

std::unique_ptr<CMapDataBase> COsmMapDataAccessor::Open(CFileInputStream&)
{
    throw TResult(KErrorUnimplemented);
}

std::unique_ptr<COsmDataBase> CreateOsmDataBase(MInputStream& stream, ImportRules::CRuleArrayForFile& rules, bool driveOnLeft,
                                                CMemoryArena& arena, CStringTable& stringTable, bool world)
{
    auto database = std::make_unique<COsmDataBase>(rules, driveOnLeft, arena, stringTable, world);
    database->Load(stream);
    return database;
}

std::unique_ptr<COsmDataBase> CreateOsmDataBase(const std::string& fileName, ImportRules::CRuleArrayForFile& rules,
                                                bool driveOnLeft, CMemoryArena& arena, CStringTable& stringTable, bool world,
                                                int threads)
{
    const TOsmInputKind kind = OsmInputKindOf(CString(fileName.c_str()));
    if (kind == TOsmInputKind::Pbf)
    {
        auto database = std::make_unique<COsmDataBase>(rules, driveOnLeft, arena, stringTable, world);
        const TOsmReadFailure failure = database->ReadPbf(fileName, threads);
        if (failure.code == KErrorNoMemory)
            throw TResult(KErrorNoMemory);
        if (failure.code)
            Logger.Error("%s", failure.message.c_str());
        return database;
    }
    if (kind == TOsmInputKind::XmlGzip || kind == TOsmInputKind::XmlBzip2)
    {
        CDecompressingInputStream stream(fileName, kind == TOsmInputKind::XmlGzip
                                                       ? CDecompressingInputStream::TFormat::Gzip
                                                       : CDecompressingInputStream::TFormat::Bzip2);
        return CreateOsmDataBase(stream, rules, driveOnLeft, arena, stringTable, world);
    }
    // Read sequentially in large pieces: the parse never seeks. The next piece is read by a
    // worker while this thread parses or cuts the last one. (A mapping of the file, handed on
    // without copies, had cost more: on a virtual machine the first read of every mapped page
    // costs about as much as a fault, and many threads touching the pages of one mapping at
    // once slow each other down.)
    // The two buffers are held through the resolution, which is called from the end of the
    // document, and so count in the peak memory: 256 KiB each at any size (with 1 MiB, Monaco
    // peaked about 2 MiB higher, and so did the parse and resolution of the 93 MB input, for
    // the same time).
    CSimpleFileInputStream stream(fileName, size_t(256) << 10, true);
    return CreateOsmDataBase(stream, rules, driveOnLeft, arena, stringTable, world);
}

TOsmInputKind OsmInputKindOf(const MString& name)
{
    const std::u16string_view text = name.View();
    const auto endsWith = [text](std::u16string_view end) {
        if (text.size() < end.size())
            return false;
        for (size_t i = 0; i < end.size(); i++)
        {
            char16_t c = text[text.size() - end.size() + i];
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c - u'A' + u'a');
            if (c != end[i])
                return false;
        }
        return true;
    };
    if (endsWith(u".osm"))
        return TOsmInputKind::Xml;
    if (endsWith(u".osm.gz"))
        return TOsmInputKind::XmlGzip;
    if (endsWith(u".osm.bz2"))
        return TOsmInputKind::XmlBzip2;
    if (endsWith(u".pbf"))
        return TOsmInputKind::Pbf;
    return TOsmInputKind::None;
}

} // namespace Galdrimon
