#include "base/XmlReader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include <expat.h>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "base/ThreadPool.h"
#include "platform/File.h"

namespace Galdrimon::Sax
{

static_assert(sizeof(XML_Char) == 1, "the reader converts expat's UTF-8 names and texts to UTF-16");

namespace
{

// expat's separator between the URI and the local name of a name in a namespace.
constexpr char KNamespaceSeparator = '!';

// How deeply external entities may nest. The entity text is the same at every level; expat
// already refuses a reference to an entity that is being read, and this bound keeps the
// recursion of sub-parsers (and so the stack) small whatever the text holds.
constexpr int KMaxEntityDepth = 8;

// XML_Parse takes an int length: larger chunks are fed in pieces of this size.
constexpr size_t KMaxPiece = size_t(1) << 24;
// The size of an incomplete token from which the reader holds input back (Feed).
constexpr int64_t KDeferFrom = 16384;

// The packed XML code of a failure of expat. The packed form holds error numbers up to 26
// (expat's errors up to XML_ERROR_CANT_CHANGE_FEATURE_ONCE_PARSING); expat's later errors
// would overflow into other code ranges (error 32 would read as an SQLite code), so they
// report as the nearest error that the packed form has.
uint32_t ExpatFailureCode(XML_Parser parser, int64_t lineShift = 0)
{
    XML_Error error = XML_GetErrorCode(parser);
    uint32_t number;
    if (error >= XML_ERROR_NO_MEMORY && error <= XML_ERROR_CANT_CHANGE_FEATURE_ONCE_PARSING)
        number = uint32_t(error);
    else if (error == XML_ERROR_AMPLIFICATION_LIMIT_BREACH)
        number = XML_ERROR_RECURSIVE_ENTITY_REF;
    else
        number = XML_ERROR_SYNTAX;
    return XmlErrorCode(number, uint32_t(XML_GetCurrentColumnNumber(parser)),
                        uint32_t(int64_t(XML_GetCurrentLineNumber(parser)) + lineShift));
}

} // namespace

const TAttributes::TEntry* TAttributes::Entry(int index) const
{
    return index >= 0 && size_t(index) < m_count ? m_entries + index : nullptr;
}

TText TAttributes::Uri(int index) const
{
    const TEntry* entry = Entry(index);
    if (!entry || !m_namespaces || entry->separator == entry->nameLength)
        return {};
    return TText(m_units + entry->nameStart, entry->separator);
}

TText TAttributes::LocalName(int index) const
{
    const TEntry* entry = Entry(index);
    if (!entry || !m_namespaces)
        return {};
    if (entry->separator == entry->nameLength)
        return TText(m_units + entry->nameStart, entry->nameLength);
    return TText(m_units + entry->nameStart + entry->separator + 1, entry->nameLength - entry->separator - 1);
}

TText TAttributes::QualifiedName(int index) const
{
    const TEntry* entry = Entry(index);
    if (!entry || m_namespaces)
        return {};
    return TText(m_units + entry->nameStart, entry->nameLength);
}

TText TAttributes::Value(int index) const
{
    const TEntry* entry = Entry(index);
    if (!entry)
        return {};
    return TText(m_units + entry->valueStart, entry->valueLength);
}

// One event of the document, its names and texts given as offsets into the reader's UTF-16
// buffer and its attributes as a run of the attribute entries. A plain parse hands each
// event to the handler as soon as it is made; a parse ahead keeps it in a block for the
// handler's thread, with the position at which it was made.
struct CXmlReader::TEvent
{
    enum TKind : uint8_t
    {
        KStartElement,
        KEndElement,
        KCharacters,
        KProcessingInstruction,
        KStartPrefixMapping,
        KEndPrefixMapping,
        KSkippedEntity
    };
    TKind kind = KCharacters;
    // Skipped entity: a parameter entity.
    bool flag = false;
    // The name (with the offset of its namespace separator) or the first text.
    size_t start = 0;
    size_t length = 0;
    size_t separator = 0;
    // The second text (processing instruction data, namespace URI).
    size_t start2 = 0;
    size_t length2 = 0;
    size_t attributesStart = 0;
    size_t attributeCount = 0;
    TXmlErrorLocation location;
};

// A parse ahead (SetParseAhead): the thread that runs expat records the events in blocks and
// queues them; the calling thread hands them to the content handler.
struct CXmlReader::TAhead
{
    // Events of a block, and blocks queued at most: a few MiB ahead of the handler.
    static constexpr size_t KBlockEvents = 1024;
    static constexpr size_t KBlockUnits = 64 * 1024;
    static constexpr size_t KQueuedBlocks = 8;

    struct TBlock
    {
        CUnitBuffer units;
        std::vector<TAttributes::TEntry> attributes;
        std::vector<TEvent> events;
        // The last block of the document: how the parse ended on the expat thread
        // (ParseChunks' result; a failure thrown there is in the reader's failure fields).
        bool last = false;
        uint32_t result = 0;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<TBlock>> full;
    std::vector<std::unique_ptr<TBlock>> spare;
    // Set by the handler's thread when it stops early: the expat thread stops at its next
    // event.
    bool cancel = false;
    // The block being recorded; its buffers are swapped into the reader's while it is.
    std::unique_ptr<TBlock> current;
    std::thread thread;
};

// expat's callbacks. Each converts what expat hands over into an event and hands it to the
// current content handler, or records it in a parse ahead. An exception of the handler
// stops the parser (CXmlReader::Fail), since it must not unwind through expat.
struct CXmlReader::TCallbacks
{
    template <class F>
    static void Dispatch(void* userData, F&& fill)
    {
        CXmlReader& reader = *static_cast<CXmlReader*>(userData);
        if (reader.m_stopped)
            return;
        if (reader.m_ahead)
        {
            try
            {
                TEvent& event = reader.m_ahead->current->events.emplace_back();
                event.location = reader.ParserLocation();
                fill(reader, event);
                reader.EventRecorded();
            }
            catch (...)
            {
                reader.Fail(CurrentExceptionCode());
            }
            return;
        }
        if (!reader.m_handler)
            return;
        try
        {
            reader.m_units.Clear();
            reader.m_attributes.clear();
            TEvent event;
            fill(reader, event);
            reader.Deliver(event, reader.m_units.Data(), reader.m_attributes.data(), *reader.m_handler);
        }
        catch (const TXmlEventFailure& failure)
        {
            reader.Fail(failure.Code(), failure.location);
        }
        catch (...)
        {
            reader.Fail(CurrentExceptionCode());
        }
    }

    static void XMLCALL StartElement(void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        CXmlReader& opened = *static_cast<CXmlReader*>(userData);
        if (++opened.m_depth > int64_t(KMaxXmlElementDepth))
        {
            opened.Fail(KErrorCorrupt);
            return;
        }
        if (opened.m_depth == 1 && opened.m_entityDepth == 0)
            opened.m_rootName = name;
        Dispatch(userData, [name, attributes](CXmlReader& reader, TEvent& event) {
            event.kind = TEvent::KStartElement;
            reader.AppendName(name, event.start, event.length, event.separator);
            event.attributesStart = reader.m_attributes.size();
            for (const XML_Char** pair = attributes; pair[0]; pair += 2)
            {
                // The unit buffer holds at most 2^32 units: its offsets fit the entry.
                size_t nameStart, nameLength, separator;
                reader.AppendName(pair[0], nameStart, nameLength, separator);
                const size_t valueStart = reader.m_units.Size();
                const size_t valueLength = reader.AppendUtf16(pair[1], std::strlen(pair[1]));
                reader.m_attributes.push_back({uint32_t(nameStart), uint32_t(nameLength), uint32_t(separator),
                                               uint32_t(valueStart), uint32_t(valueLength)});
            }
            event.attributeCount = reader.m_attributes.size() - event.attributesStart;
        });
    }

    static void XMLCALL EndElement(void* userData, const XML_Char* name)
    {
        static_cast<CXmlReader*>(userData)->m_depth--;
        Dispatch(userData, [name](CXmlReader& reader, TEvent& event) {
            event.kind = TEvent::KEndElement;
            reader.AppendName(name, event.start, event.length, event.separator);
        });
    }

    static void XMLCALL Characters(void* userData, const XML_Char* text, int length)
    {
        if (length <= 0)
            return;
        Dispatch(userData, [text, length](CXmlReader& reader, TEvent& event) {
            event.kind = TEvent::KCharacters;
            event.start = reader.m_units.Size();
            event.length = reader.AppendUtf16(text, size_t(length));
        });
    }

    static void XMLCALL ProcessingInstruction(void* userData, const XML_Char* target, const XML_Char* data)
    {
        Dispatch(userData, [target, data](CXmlReader& reader, TEvent& event) {
            event.kind = TEvent::KProcessingInstruction;
            event.start = reader.m_units.Size();
            event.length = reader.AppendUtf16(target, std::strlen(target));
            event.start2 = reader.m_units.Size();
            event.length2 = reader.AppendUtf16(data, std::strlen(data));
        });
    }

    static void XMLCALL StartNamespace(void* userData, const XML_Char* prefix, const XML_Char* uri)
    {
        Dispatch(userData, [prefix, uri](CXmlReader& reader, TEvent& event) {
            event.kind = TEvent::KStartPrefixMapping;
            event.start = reader.m_units.Size();
            event.length = prefix ? reader.AppendUtf16(prefix, std::strlen(prefix)) : 0;
            event.start2 = reader.m_units.Size();
            event.length2 = uri ? reader.AppendUtf16(uri, std::strlen(uri)) : 0;
        });
    }

    static void XMLCALL EndNamespace(void* userData, const XML_Char* prefix)
    {
        Dispatch(userData, [prefix](CXmlReader& reader, TEvent& event) {
            event.kind = TEvent::KEndPrefixMapping;
            event.start = reader.m_units.Size();
            event.length = prefix ? reader.AppendUtf16(prefix, std::strlen(prefix)) : 0;
        });
    }

    static void XMLCALL SkippedEntity(void* userData, const XML_Char* name, int isParameterEntity)
    {
        Dispatch(userData, [name, isParameterEntity](CXmlReader& reader, TEvent& event) {
            event.kind = TEvent::KSkippedEntity;
            event.flag = isParameterEntity != 0;
            event.start = reader.m_units.Size();
            event.length = reader.AppendUtf16(name, std::strlen(name));
        });
    }

    // Answers an external entity reference (and, with the external DTD feature, the
    // document's external subset) with the external entity text, parsed by a sub-parser
    // that shares the document's entity declarations.
    static int XMLCALL ExternalEntity(XML_Parser parser, const XML_Char* context, const XML_Char*, const XML_Char*,
                                      const XML_Char*)
    {
        CXmlReader& reader = *static_cast<CXmlReader*>(XML_GetUserData(parser));
        if (reader.m_stopped)
            return XML_STATUS_ERROR;
        if (!reader.m_externalText)
            return XML_STATUS_OK;
        if (reader.m_entityDepth >= KMaxEntityDepth || reader.m_externalTextLength > size_t(INT_MAX))
            return XML_STATUS_ERROR;
        XML_Parser entityParser = XML_ExternalEntityParserCreate(parser, context, nullptr);
        if (!entityParser)
            return XML_STATUS_ERROR;
        XML_Parser outer = reader.m_activeParser;
        reader.m_activeParser = entityParser;
        reader.m_entityDepth++;
        XML_Status status =
            XML_Parse(entityParser, reader.m_externalText, int(reader.m_externalTextLength), XML_TRUE);
        reader.m_entityDepth--;
        reader.m_activeParser = outer;
        XML_ParserFree(entityParser);
        return reader.m_stopped ? XML_STATUS_ERROR : status;
    }
};

CXmlReader::CXmlReader() { m_parser = NewParser(false); }

CXmlReader::XML_Parser CXmlReader::NewParser(bool namespaces)
{
    XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, KNamespaceSeparator) : XML_ParserCreate(nullptr);
    if (!parser)
        throw TResult(KErrorNoMemory);
    Configure(parser);
    return parser;
}

// Installs the callbacks and settings on a new or reset parser. expat's protection against
// entity amplification is on by default in every parser and is left so.
void CXmlReader::Configure(XML_Parser parser)
{
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, TCallbacks::StartElement, TCallbacks::EndElement);
    XML_SetCharacterDataHandler(parser, m_characterData ? TCallbacks::Characters : nullptr);
    XML_SetProcessingInstructionHandler(parser, TCallbacks::ProcessingInstruction);
    XML_SetNamespaceDeclHandler(parser, TCallbacks::StartNamespace, TCallbacks::EndNamespace);
    XML_SetSkippedEntityHandler(parser, TCallbacks::SkippedEntity);
    XML_SetExternalEntityRefHandler(parser, TCallbacks::ExternalEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
    XML_UseForeignDTD(parser, m_feature[KFeatureExternalDtd] ? XML_TRUE : XML_FALSE);
    // expat's own deferral of reparses decides by the state of its buffer, which depends on
    // everything fed before: the reader defers by the input alone instead (Feed), so that a
    // split parse, whose parser skips the pieces parsed elsewhere, ends as a plain parse.
    XML_SetReparseDeferralEnabled(parser, XML_FALSE);
}

void CXmlReader::SetFeature(int feature, bool value)
{
    const TResult unsupported(KErrorXmlFeatureNotSupported);
    switch (feature)
    {
    case KFeatureNamespaces:
        if (value && m_feature[KFeatureNamespacePrefixes])
            throw unsupported;
        if (value != m_feature[KFeatureNamespaces])
        {
            // Freeing the parser under a running parse would pull it from under expat.
            if (m_parsing)
                throw unsupported;
            XML_Parser parser = NewParser(value);
            XML_ParserFree(m_parser);
            m_parser = parser;
            m_used = false;
            m_feature[KFeatureNamespaces] = value;
        }
        return;
    case KFeatureNamespacePrefixes:
        if (value && m_feature[KFeatureNamespaces])
            throw unsupported;
        m_feature[KFeatureNamespacePrefixes] = value;
        return;
    case KFeatureValidation:
        if (value)
            throw unsupported;
        return;
    case KFeatureExternalDtd:
        if (m_parsing)
            throw unsupported;
        // A parser that has parsed is reset, with this setting, by the next Parse.
        if (!m_used && XML_UseForeignDTD(m_parser, value ? XML_TRUE : XML_FALSE) != XML_ERROR_NONE)
            throw unsupported;
        m_feature[KFeatureExternalDtd] = value;
        return;
    default:
        throw unsupported;
    }
}

bool CXmlReader::GetFeature(int feature) const
{
    return feature >= 0 && feature < KFeatureCount && m_feature[feature];
}

void CXmlReader::SetExternalEntityText(const char* text)
{
    m_externalText = text;
    m_externalTextLength = text ? std::strlen(text) : 0;
}

// While a parse ahead hands out its events, the position is the one recorded with the
// event; expat is then busy on its own thread.
int64_t CXmlReader::ColumnNumber() const
{
    return m_replaying ? m_eventLocation.column : int64_t(XML_GetCurrentColumnNumber(m_parser));
}

int64_t CXmlReader::LineNumber() const
{
    return m_replaying ? m_eventLocation.line : int64_t(XML_GetCurrentLineNumber(m_parser)) + m_lineShift;
}

int64_t CXmlReader::ByteIndex() const
{
    return m_replaying ? m_eventLocation.byteIndex : int64_t(XML_GetCurrentByteIndex(m_parser)) + m_byteShift;
}

TXmlErrorLocation CXmlReader::ParserLocation() const
{
    return {int64_t(XML_GetCurrentColumnNumber(m_parser)), int64_t(XML_GetCurrentLineNumber(m_parser)) + m_lineShift,
            int64_t(XML_GetCurrentByteIndex(m_parser)) + m_byteShift};
}

void CXmlReader::Fail(uint32_t code) { Fail(code, ParserLocation()); }

void CXmlReader::Fail(uint32_t code, const TXmlErrorLocation& location)
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_failure = code;
    m_failureLocation = location;
    XML_StopParser(m_activeParser, XML_FALSE);
}

// Hands the reader's parser the next bytes of the document; false when it failed or was
// stopped. A token left incomplete by the parser is parsed again from its start with the
// next bytes; so that a huge token fed in small chunks does not cost quadratic time, the
// bytes are held back while they are fewer than those of an incomplete token of
// KDeferFrom bytes or more, and handed over together once they are as many. This depends
// on the input alone (the bytes and where the stream cut them), not on what the parser had
// before the incomplete token. Smaller tokens are never held back: a split parse restarts
// the parser after pieces that a plain parse may still be holding bytes for, which would
// change where some failures are reported.
bool CXmlReader::Feed(const char* data, size_t length, bool final)
{
    // The parser's position after a parse is where its incomplete token starts.
    const int64_t consumed = int64_t(XML_GetCurrentByteIndex(m_parser));
    const int64_t incomplete = m_fedBytes - std::max<int64_t>(consumed, 0);
    if (!final && incomplete >= KDeferFrom && int64_t(m_deferred.size() + length) < incomplete)
    {
        m_deferred.append(data, length);
        return true;
    }
    if (!m_deferred.empty())
    {
        m_deferred.append(data, length);
        data = m_deferred.data();
        length = m_deferred.size();
    }
    do
    {
        const size_t piece = std::min(length, KMaxPiece);
        const bool last = final && piece == length;
        m_fedBytes += int64_t(piece);
        if (XML_Parse(m_parser, data, int(piece), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            return false;
        data += piece;
        length -= piece;
    } while (length > 0);
    m_deferred.clear();
    return true;
}

// Feeds the document to the parser. Returns 0 at the end of a well-formed document, the XML
// code of a failure of expat, or 0 when a callback stopped the parser (m_stopped).
uint32_t CXmlReader::ParseChunks(const TNextChunk& nextChunk)
{
    for (;;)
    {
        const uint8_t* data = nullptr;
        size_t length = 0;
        bool final = nextChunk(data, length);
        if (!Feed(reinterpret_cast<const char*>(data), length, final))
            return m_stopped ? 0 : ExpatFailureCode(m_parser, m_lineShift);
        if (final)
            return 0;
    }
}

void CXmlReader::Deliver(const TEvent& event, const char16_t* units, const TAttributes::TEntry* attributes,
                         MContentHandler& handler) const
{
    const auto view = [units](size_t start, size_t length) { return TText(units + start, length); };
    switch (event.kind)
    {
    case TEvent::KStartElement:
    case TEvent::KEndElement:
    {
        TText uri, localName, qualifiedName;
        if (!m_feature[KFeatureNamespaces])
            qualifiedName = view(event.start, event.length);
        else if (event.separator == event.length)
            localName = view(event.start, event.length);
        else
        {
            uri = view(event.start, event.separator);
            localName = view(event.start + event.separator + 1, event.length - event.separator - 1);
        }
        if (event.kind == TEvent::KEndElement)
            handler.EndElement(uri, localName, qualifiedName);
        else
        {
            TAttributes list(units, attributes + event.attributesStart, event.attributeCount,
                             m_feature[KFeatureNamespaces]);
            handler.StartElement(uri, localName, qualifiedName, list);
        }
        return;
    }
    case TEvent::KCharacters:
        handler.Characters(view(event.start, event.length));
        return;
    case TEvent::KProcessingInstruction:
        handler.ProcessingInstruction(view(event.start, event.length), view(event.start2, event.length2));
        return;
    case TEvent::KStartPrefixMapping:
        handler.StartPrefixMapping(view(event.start, event.length), view(event.start2, event.length2));
        return;
    case TEvent::KEndPrefixMapping:
        handler.EndPrefixMapping(view(event.start, event.length));
        return;
    case TEvent::KSkippedEntity:
        handler.SkippedEntity(view(event.start, event.length), event.flag);
        return;
    }
}

// On the expat thread of a parse ahead, after an event has been recorded: a full block goes
// to the queue, waiting while the queue is full; the handler's thread may have stopped
// taking blocks, which stops the parser.
void CXmlReader::EventRecorded()
{
    TAhead& ahead = *m_ahead;
    if (ahead.current->events.size() < TAhead::KBlockEvents && m_units.Size() < TAhead::KBlockUnits)
        return;
    std::unique_ptr<TAhead::TBlock> next;
    bool cancelled;
    {
        std::unique_lock lock(ahead.mutex);
        ahead.changed.wait(lock, [&ahead] { return ahead.cancel || ahead.full.size() < TAhead::KQueuedBlocks; });
        cancelled = ahead.cancel;
        if (!cancelled)
        {
            m_units.Swap(ahead.current->units);
            m_attributes.swap(ahead.current->attributes);
            ahead.full.push_back(std::move(ahead.current));
            if (!ahead.spare.empty())
            {
                next = std::move(ahead.spare.back());
                ahead.spare.pop_back();
            }
        }
    }
    if (cancelled)
    {
        Fail(0);
        return;
    }
    ahead.changed.notify_all();
    if (!next)
    {
        next = std::make_unique<TAhead::TBlock>();
        next->events.reserve(TAhead::KBlockEvents);
    }
    next->units.Clear();
    next->attributes.clear();
    next->events.clear();
    m_units.Swap(next->units);
    m_attributes.swap(next->attributes);
    ahead.current = std::move(next);
}

// Runs expat on a thread of its own and hands the events it records to the handler on this
// one. Returns as ParseChunks does, with the failure fields set as a plain parse sets them.
uint32_t CXmlReader::ParseChunksAhead(const TNextChunk& nextChunk)
{
    auto ahead = std::make_unique<TAhead>();
    ahead->current = std::make_unique<TAhead::TBlock>();
    ahead->current->events.reserve(TAhead::KBlockEvents);
    m_units.Clear();
    m_attributes.clear();
    m_ahead = ahead.get();
    try
    {
        ahead->thread = std::thread([this, &nextChunk] {
            TAhead& own = *m_ahead;
            uint32_t result = 0;
            try
            {
                result = ParseChunks(nextChunk);
            }
            catch (...)
            {
                // The input failed: as in a plain parse, at the parser's position.
                if (!m_stopped)
                {
                    m_stopped = true;
                    m_failure = CurrentExceptionCode();
                    m_failureLocation = ParserLocation();
                }
            }
            m_units.Swap(own.current->units);
            m_attributes.swap(own.current->attributes);
            own.current->last = true;
            own.current->result = result;
            {
                std::lock_guard lock(own.mutex);
                own.full.push_back(std::move(own.current));
            }
            own.changed.notify_all();
        });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: a plain parse.
        m_ahead = nullptr;
        return ParseChunks(nextChunk);
    }

    // Stops the expat thread and waits for it, on every way out.
    struct TJoin
    {
        CXmlReader& reader;
        TAhead& ahead;
        ~TJoin()
        {
            {
                std::lock_guard lock(ahead.mutex);
                ahead.cancel = true;
            }
            ahead.changed.notify_all();
            ahead.thread.join();
            reader.m_ahead = nullptr;
            reader.m_replaying = false;
        }
    };

    uint32_t result = 0;
    bool failed = false;
    uint32_t failure = 0;
    TXmlErrorLocation failureLocation;
    {
        TJoin join{*this, *ahead};
        for (;;)
        {
            std::unique_ptr<TAhead::TBlock> block;
            {
                std::unique_lock lock(ahead->mutex);
                ahead->changed.wait(lock, [&ahead] { return !ahead->full.empty(); });
                block = std::move(ahead->full.front());
                ahead->full.pop_front();
            }
            ahead->changed.notify_all();
            m_replaying = true;
            for (const TEvent& event : block->events)
            {
                if (!m_handler)
                    continue;
                m_eventLocation = event.location;
                try
                {
                    Deliver(event, block->units.Data(), block->attributes.data(), *m_handler);
                }
                catch (const TXmlEventFailure& thrown)
                {
                    failed = true;
                    failure = thrown.Code();
                    failureLocation = thrown.location;
                }
                catch (...)
                {
                    failed = true;
                    failure = CurrentExceptionCode();
                    failureLocation = event.location;
                }
                if (failed)
                    break;
            }
            m_replaying = false;
            if (failed || block->last)
            {
                result = block->result;
                break;
            }
            std::lock_guard lock(ahead->mutex);
            ahead->spare.push_back(std::move(block));
        }
    }
    if (failed)
    {
        // The handler's failure comes first in document order: whatever the expat thread met
        // further on is not reached.
        m_stopped = true;
        m_failure = failure;
        m_failureLocation = failureLocation;
        return 0;
    }
    return m_stopped ? 0 : result;
}

namespace
{

// What a piece of a split parse is wrapped in to make a document of its own. The newline
// keeps the piece's lines whole: its first line is the second of the wrapped document.
constexpr char KPieceStart[] = "<r>\n";
constexpr char KPieceEnd[] = "</r>";
constexpr int64_t KPieceStartBytes = 4;
// The bytes of a piece handed to its parser at a time.
constexpr size_t KPieceFeedBytes = 16384;
// The bytes of a chunk whose pages one task reads ahead of the cutting (ParseChunksSplit).
constexpr size_t KTouchSliceBytes = size_t(1) << 18;

// The encoding of a document from its start (which holds its XML declaration, if any), as
// expat names it, when pieces of the document can be parsed on their own: a single-byte
// encoding or UTF-8, whose line starts and markup can be found byte by byte. Null otherwise.
const char* SplitEncoding(std::string_view start)
{
    bool utf8Mark = false;
    if (start.substr(0, 3) == "\xEF\xBB\xBF")
    {
        start.remove_prefix(3);
        utf8Mark = true;
    }
    if (start.substr(0, 5) != "<?xml")
        return start.substr(0, 1) == "<" ? "UTF-8" : nullptr;
    const size_t end = start.find("?>");
    if (end == std::string_view::npos)
        return nullptr;
    const std::string_view declaration = start.substr(0, end);
    size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return "UTF-8";
    at = declaration.find_first_of("'\"", at);
    if (at == std::string_view::npos)
        return nullptr;
    const size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos)
        return nullptr;
    std::string name(declaration.substr(at + 1, close - at - 1));
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name == "utf-8")
        return "UTF-8";
    if (utf8Mark)
        return nullptr;
    if (name == "us-ascii")
        return "US-ASCII";
    if (name == "iso-8859-1")
        return "ISO-8859-1";
    return nullptr;
}

enum class TCut
{
    KNone,
    // A line that opens one of the split elements.
    KElement,
    // A line that closes the root element.
    KClose,
    // The line is not complete enough to tell.
    KUndecided
};

// Whether the name at the start of text is one of names (or the given name), followed by a
// character that ends a name; undecided when text ends before that can be told.
TCut NameAt(std::string_view text, std::string_view name)
{
    if (text.size() <= name.size())
        return name.substr(0, text.size()) == text ? TCut::KUndecided : TCut::KNone;
    const char after = text[name.size()];
    if (text.substr(0, name.size()) == name &&
        (after == ' ' || after == '\t' || after == '\r' || after == '\n' || after == '/' || after == '>'))
        return TCut::KElement;
    return TCut::KNone;
}

// Whether the line starting at index `at` of text opens one of the split elements or closes
// the root (rootName; empty when not looked for).
TCut CutAt(std::string_view text, size_t at, const std::vector<std::string>& names, std::string_view rootName)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        at++;
    if (at + 1 >= text.size())
        return TCut::KUndecided;
    if (text[at] != '<')
        return TCut::KNone;
    if (text[at + 1] == '/')
    {
        if (rootName.empty())
            return TCut::KNone;
        const TCut kind = NameAt(text.substr(at + 2), rootName);
        return kind == TCut::KElement ? TCut::KClose : kind;
    }
    bool undecided = false;
    for (const std::string& name : names)
    {
        const TCut kind = NameAt(text.substr(at + 1), name);
        if (kind == TCut::KElement)
            return kind;
        undecided = undecided || kind == TCut::KUndecided;
    }
    return undecided ? TCut::KUndecided : TCut::KNone;
}

// The first line start after index `from` that is a cut, and its kind; npos with KUndecided
// when the text ends before one could be told (next then gives where to look again), npos
// with KNone when there is none.
size_t FindCut(std::string_view text, size_t from, const std::vector<std::string>& names, std::string_view rootName,
               TCut& kind, size_t& next)
{
    for (size_t at = from; at < text.size();)
    {
        const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
        if (!found)
            break;
        const size_t newline = size_t(static_cast<const char*>(found) - text.data());
        kind = CutAt(text, newline + 1, names, rootName);
        if (kind == TCut::KUndecided)
        {
            next = newline;
            return std::string_view::npos;
        }
        if (kind != TCut::KNone)
            return newline + 1;
        at = newline + 1;
    }
    next = text.empty() ? 0 : text.size() - 1;
    kind = TCut::KUndecided;
    return std::string_view::npos;
}

// The line feeds in text. Every piece's are counted: 16 bytes at a time where the processor
// has SSE2, the compares summed per byte lane for up to 255 blocks before the lanes are
// added up.
int64_t CountLineFeeds(std::string_view text)
{
    const char* const data = text.data();
    const size_t size = text.size();
    int64_t count = 0;
    size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i feed = _mm_set1_epi8('\n');
    while (size - i >= 16)
    {
        const size_t blocks = std::min<size_t>((size - i) / 16, 255);
        __m128i sums = _mm_setzero_si128();
        for (size_t b = 0; b < blocks; b++, i += 16)
            sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), feed));
        const __m128i total = _mm_sad_epu8(sums, _mm_setzero_si128());
        count += int64_t(_mm_cvtsi128_si64(total)) + int64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    }
#endif
    for (; i < size; i++)
        count += data[i] == '\n';
    return count;
}

// The line breaks in text as the parser counts them: LF, CR LF and a CR alone.
int64_t CountLines(std::string_view text)
{
    int64_t lines = CountLineFeeds(text);
    if (std::memchr(text.data(), '\r', text.size()))
        for (size_t i = 0; i < text.size(); i++)
            lines += text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
    return lines;
}

} // namespace

// A split parse (SetSplitParse): the pieces in flight, each parsed by a parser of its own
// on the pool into events with their positions in the whole document.
//
// A piece's records are kept small, since a whole batch of pieces is held at a time: events
// of 32 bytes with 32-bit offsets, the end of an empty element folded into its start, names
// that recur written once a piece, and no attributes for a tag whose prepared record the
// handler reads instead (KPreparedAttributesUnread). Pieces are used again; their buffers
// are sized beforehand by what the pieces before them needed per byte, so that the workers
// seldom grow them, and an unusually large buffer is given back.
struct CXmlReader::TSplit
{
    // The most bytes of a piece: its positions and offsets are 32-bit. A larger piece is
    // parsed by the reader's parser instead.
    static constexpr size_t KMaxPieceBytes = size_t(UINT32_MAX) - 64;

    struct TPieceEvent
    {
        enum TKind : uint8_t
        {
            KStart,
            KEnd,
            KProcessingInstruction
        };
        TKind kind = KStart;
        // A start tag whose element is empty: its end follows at the same position and is
        // not recorded.
        bool empty = false;
        // Start and end tags: the name, and the run of attribute entries (start tags).
        // Processing instructions: the target and the data.
        uint32_t start = 0;
        uint32_t length = 0;
        uint32_t start2 = 0;
        uint32_t length2 = 0;
        // The position: column, line counted from the piece's first line (0), and byte index
        // from the piece's first byte (the byte index taken first, the others afterwards).
        uint32_t column = 0;
        uint32_t line = 0;
        uint32_t byte = 0;
    };
    static_assert(sizeof(TPieceEvent) == 32);

    // What a piece holds per byte of its input, from the pieces parsed so far; guesses for
    // OpenStreetMap-like documents at first.
    struct TDensity
    {
        double bytes = 0;
        double events = 0;
        double attributes = 0;
        double units = 0;
        double prepared = 0;
        size_t Expected(size_t pieceBytes, double count, double guess) const
        {
            const double perByte = bytes > 0 ? count / bytes : guess;
            return size_t(double(pieceBytes) * perByte * 1.25) + 64;
        }
    };

    struct TPiece
    {
        std::string bytes;
        // The piece's bytes: those of its own buffer, or a view of the stream's chunks when
        // they stay (MInputStream::ChunksStay).
        std::string_view text;
        // Byte index of the piece's first byte in the document.
        int64_t offset = 0;
        // The line breaks in the piece, counted by its parse; the events' lines are counted
        // from the piece's first line (0), which the calling thread adds when it hands them on.
        int64_t lines = 0;
        // The pool's job that parses the piece with the others of its batch; the last piece
        // of a batch waits for the job when it goes.
        std::shared_ptr<CThreadPool::TJob> job;
        bool lastOfBatch = false;
        // A batch of one piece goes to no worker: the calling thread parses it.
        bool alone = false;
        // Called for each start tag of the piece, when not null, with its state for the piece
        // when it keeps one (made on the piece's first parse, kept for its later ones).
        const MTagPreparer* preparer = nullptr;
        std::unique_ptr<MTagPreparerState> preparerState;
        bool stateMade = false;
        // The document's root element, for the preparer.
        std::string_view rootName;
        // The element open whose start tag's record has KPreparedChildrenUnread: its depth
        // (0 for none), its start tag's event and record, and the sizes of the attribute and
        // unit buffers after its start tag, to which they are cut back when the handler takes
        // its content.
        int64_t takeDepth = 0;
        size_t takeEvent = 0;
        size_t takeRecord = 0;
        size_t takeAttributes = 0;
        size_t takeUnits = 0;
        std::atomic<bool> done{false};
        // The records per byte of the pieces handed on before this one (see Load).
        TDensity density;
        // Filled by the piece's parse. With a preparer, every start tag has its record, in
        // the order of the start tags.
        CUnitBuffer units;
        std::vector<TAttributes::TEntry> attributes;
        std::vector<TPieceEvent> events;
        std::vector<TPreparedTag> prepared;
        // The parser lent to the piece while it is parsed (CParsers).
        XML_Parser parser = nullptr;
        int64_t depth = 0;
        // Not well-formed on its own (or out of memory): parsed again by the reader's parser.
        bool failed = false;
        // Names already written to the units in this parse (element and attribute names
        // recur on nearly every tag).
        struct TName
        {
            char utf8[23];
            uint8_t size;
            uint32_t start;
            uint32_t length;
            // Attributes of the name are read (MTagPreparer::ReadsAttribute).
            bool read;
        };
        static constexpr size_t KNames = 16;
        TName names[KNames];
        size_t nameCount = 0;

        TPiece() = default;
        TPiece(const TPiece&) = delete;
        TPiece& operator=(const TPiece&) = delete;

        void Reset()
        {
            bytes.clear();
            text = {};
            job.reset();
            lines = 0;
            lastOfBatch = false;
            alone = false;
            done.store(false, std::memory_order_relaxed);
            units.Clear();
            attributes.clear();
            events.clear();
            prepared.clear();
            depth = 0;
            takeDepth = 0;
            failed = false;
            nameCount = 0;
        }

        // The buffer of the piece's bytes: the caller puts the bytes of its next use there.
        std::string& Bytes() { return bytes; }
        // Sizes the buffers for the bytes of its next use, from what the pieces before it
        // held (`density`, set by the calling thread). Done by the parse, on a worker: the
        // first use of grown buffers and the freeing of shrunk ones cost the calling thread
        // nothing.
        void Load()
        {
            Fit(events, density.Expected(text.size(), density.events, 1.0 / 32));
            Fit(attributes, density.Expected(text.size(), density.attributes, 1.0 / 64));
            Fit(prepared, preparer ? density.Expected(text.size(), density.prepared, 1.0 / 48) : 0);
            const size_t unitCount = density.Expected(text.size(), density.units, 1.0 / 4);
            if (units.Capacity() < unitCount || units.Capacity() > 4 * unitCount + 4096)
                units.Reallocate(unitCount);
        }
        template <class T>
        static void Fit(std::vector<T>& records, size_t count)
        {
            if (records.capacity() > 4 * count + 256)
                std::vector<T>().swap(records);
            records.reserve(count);
        }

        // Writes a name to the units, or finds it written already; gives whether attributes
        // of the name are read.
        bool Name(const char* utf8, uint32_t& start, uint32_t& length)
        {
            const size_t size = std::strlen(utf8);
            if (size < sizeof(TName::utf8))
                for (size_t i = 0; i < nameCount; i++)
                    if (names[i].size == size && std::memcmp(names[i].utf8, utf8, size) == 0)
                    {
                        start = names[i].start;
                        length = names[i].length;
                        return names[i].read;
                    }
            const bool read = !preparer || preparer->ReadsAttribute(std::string_view(utf8, size));
            start = uint32_t(units.Size());
            length = uint32_t(units.AppendUtf8(utf8, size));
            if (size < sizeof(TName::utf8) && nameCount < KNames)
            {
                TName& name = names[nameCount++];
                std::memcpy(name.utf8, utf8, size);
                name.size = uint8_t(size);
                name.start = start;
                name.length = length;
                name.read = read;
            }
            return read;
        }
        // Forgets the names written from the unit index on (the units are cut back there).
        void ForgetNames(size_t from)
        {
            while (nameCount > 0 && names[nameCount - 1].start >= from)
                nameCount--;
        }

        // The byte index of an event; its line and column are worked out from the text
        // once the piece is parsed (Position), for the events kept.
        void Locate(TPieceEvent& event) const
        {
            event.byte = uint32_t(int64_t(XML_GetCurrentByteIndex(parser)) - KPieceStartBytes);
        }
        // The line and column of every event from its byte index, counted as the parser
        // counts them: a line break at LF, CR LF and a lone CR; a column per character (in
        // UTF-8 one per sequence, of a well-formed piece; in the single-byte encodings one per
        // byte). The events' byte indices never decrease.
        void Position(bool utf8)
        {
            const char* const data = text.data();
            const bool carriageReturns = std::memchr(data, '\r', text.size()) != nullptr;
            const auto characters = [utf8](const char* from, size_t n) {
                if (!utf8)
                    return n;
                size_t count = 0;
                size_t i = 0;
                for (; i + 8 <= n; i += 8)
                {
                    uint64_t word;
                    std::memcpy(&word, from + i, sizeof word);
                    if (!(word & 0x8080808080808080u))
                        count += 8;
                    else
                        for (size_t k = 0; k < 8; k++)
                            count += (uint8_t(from[i + k]) & 0xC0) != 0x80;
                }
                for (; i < n; i++)
                    count += (uint8_t(from[i]) & 0xC0) != 0x80;
                return count;
            };
            size_t at = 0;
            uint32_t line = 0;
            uint32_t column = 0;
            for (TPieceEvent& event : events)
            {
                const size_t target = std::min<size_t>(event.byte, text.size());
                if (!carriageReturns)
                {
                    // Whole lines are skipped by their line feeds; the characters are counted
                    // on the event's line only.
                    size_t from = at;
                    while (at < target)
                    {
                        const void* found = std::memchr(data + at, '\n', target - at);
                        if (!found)
                            break;
                        at = size_t(static_cast<const char*>(found) - data) + 1;
                        from = at;
                        line++;
                        column = 0;
                    }
                    column += uint32_t(characters(data + from, target - from));
                    at = target;
                }
                else
                    while (at < target)
                    {
                        const uint8_t c = uint8_t(data[at]);
                        if (c == '\n' || c == '\r')
                        {
                            line++;
                            column = 0;
                            at++;
                            if (c == '\r' && at < target && data[at] == '\n')
                                at++;
                            continue;
                        }
                        column++;
                        at += !utf8 || c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                    }
                event.line = line;
                event.column = column;
            }
        }
        void Stop()
        {
            failed = true;
            XML_StopParser(parser, XML_FALSE);
        }
    };

    static void XMLCALL StartElement(void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        TPiece& piece = *static_cast<TPiece*>(userData);
        // The wrapping element gives no event. It stands for the root, so the depth is that in
        // the document: a piece nested too deep is left to the reader's own parser, which
        // reports where.
        if (piece.depth++ == 0 || piece.failed)
            return;
        if (piece.depth > int64_t(KMaxXmlElementDepth))
        {
            piece.Stop();
            return;
        }
        try
        {
            TPieceEvent& event = piece.events.emplace_back();
            event.kind = TPieceEvent::KStart;
            piece.Locate(event);
            piece.Name(name, event.start, event.length);
            const size_t mark = piece.units.Size();
            event.start2 = uint32_t(piece.attributes.size());
            for (const XML_Char** pair = attributes; pair[0]; pair += 2)
            {
                uint32_t nameStart = 0;
                uint32_t nameLength = 0;
                if (!piece.Name(pair[0], nameStart, nameLength))
                    continue;
                TAttributes::TEntry& entry = piece.attributes.emplace_back();
                entry.nameStart = nameStart;
                entry.nameLength = nameLength;
                entry.separator = entry.nameLength;
                entry.valueStart = uint32_t(piece.units.Size());
                entry.valueLength = uint32_t(piece.units.AppendUtf8(pair[1], std::strlen(pair[1])));
            }
            event.length2 = uint32_t(piece.attributes.size() - event.start2);
            if (piece.preparer)
            {
                const TAttributes list(piece.units.Data(), piece.attributes.data() + event.start2, event.length2, false);
                TPreparedTag& prepared = piece.prepared.emplace_back();
                prepared = TPreparedTag{};
                const TText name(piece.units.Data() + event.start, event.length);
                if (piece.preparerState)
                    piece.preparer->Prepare(*piece.preparerState, name, list, prepared);
                else
                    piece.preparer->Prepare(name, list, prepared);
                if (prepared.flags & KPreparedAttributesUnread)
                {
                    piece.attributes.resize(event.start2);
                    piece.units.SetSize(mark);
                    piece.ForgetNames(mark);
                    event.length2 = 0;
                }
                if ((prepared.flags & KPreparedChildrenUnread) && piece.preparerState && piece.takeDepth == 0)
                {
                    piece.takeDepth = piece.depth;
                    piece.takeEvent = piece.events.size() - 1;
                    piece.takeRecord = piece.prepared.size() - 1;
                    piece.takeAttributes = piece.attributes.size();
                    piece.takeUnits = piece.units.Size();
                }
            }
        }
        catch (...)
        {
            piece.Stop();
        }
    }

    static void XMLCALL EndElement(void* userData, const XML_Char* name)
    {
        TPiece& piece = *static_cast<TPiece*>(userData);
        if (--piece.depth == 0 || piece.failed)
            return;
        try
        {
            if (piece.preparerState)
                piece.preparer->End(*piece.preparerState);
            if (piece.takeDepth != 0 && piece.depth < piece.takeDepth)
            {
                // The end of an element whose content the handler may take: what its
                // descendants left is dropped when it does.
                piece.takeDepth = 0;
                if (piece.preparer->ChildrenTaken(*piece.preparerState, piece.prepared[piece.takeRecord]))
                {
                    piece.events.resize(piece.takeEvent + 1);
                    piece.prepared.resize(piece.takeRecord + 1);
                    piece.attributes.resize(piece.takeAttributes);
                    piece.units.SetSize(piece.takeUnits);
                    piece.ForgetNames(piece.takeUnits);
                }
            }
            TPieceEvent end;
            end.kind = TPieceEvent::KEnd;
            piece.Locate(end);
            // The end of an empty element comes right after its start, at the same position.
            if (!piece.events.empty())
            {
                TPieceEvent& last = piece.events.back();
                if (last.kind == TPieceEvent::KStart && !last.empty && last.byte == end.byte &&
                    last.line == end.line && last.column == end.column)
                {
                    last.empty = true;
                    return;
                }
            }
            piece.Name(name, end.start, end.length);
            piece.events.push_back(end);
        }
        catch (...)
        {
            piece.Stop();
        }
    }

    static void XMLCALL ProcessingInstruction(void* userData, const XML_Char* target, const XML_Char* data)
    {
        TPiece& piece = *static_cast<TPiece*>(userData);
        if (piece.failed)
            return;
        try
        {
            TPieceEvent& event = piece.events.emplace_back();
            event.kind = TPieceEvent::KProcessingInstruction;
            piece.Locate(event);
            event.start = uint32_t(piece.units.Size());
            event.length = uint32_t(piece.units.AppendUtf8(target, std::strlen(target)));
            event.start2 = uint32_t(piece.units.Size());
            event.length2 = uint32_t(piece.units.AppendUtf8(data, std::strlen(data)));
        }
        catch (...)
        {
            piece.Stop();
        }
    }

    // The parsers of one split parse, each lent to a thread for one piece at a time, all freed
    // when the parse is over. Pieces share parsers rather than make one each: a parser keeps
    // the buffer that its last piece was copied into (twice a piece's size), and many more
    // pieces are held, waiting for the handler, than are parsed at once. Kept beyond the
    // parse (as one parser per thread was), those buffers stayed in the heaps for the rest of
    // the run, under what the later steps allocate.
    class CParsers
    {
    public:
        CParsers() = default;
        CParsers(const CParsers&) = delete;
        CParsers& operator=(const CParsers&) = delete;
        ~CParsers()
        {
            for (XML_Parser parser : m_idle)
                XML_ParserFree(parser);
        }
        // A parser reset for a piece in the given encoding; null when none can be had.
        XML_Parser Take(const char* encoding) noexcept
        {
            XML_Parser parser = nullptr;
            {
                std::lock_guard lock(m_mutex);
                if (!m_idle.empty())
                {
                    parser = m_idle.back();
                    m_idle.pop_back();
                }
            }
            // A parser used before starts afresh, with its handlers to be set again.
            if (parser && !XML_ParserReset(parser, encoding))
            {
                XML_ParserFree(parser);
                parser = nullptr;
            }
            return parser ? parser : XML_ParserCreate(encoding);
        }
        void Give(XML_Parser parser) noexcept
        {
            try
            {
                std::lock_guard lock(m_mutex);
                m_idle.push_back(parser);
                return;
            }
            catch (...)
            {
            }
            XML_ParserFree(parser);
        }

    private:
        std::mutex m_mutex;
        std::vector<XML_Parser> m_idle;
    };

    // Parses the piece, on a worker of the pool.
    static void Parse(TPiece& piece, const char* encoding, CParsers& parsers) noexcept
    {
        piece.lines = CountLines(piece.text);
        if (piece.text.size() > KMaxPieceBytes || CatchResult([&piece] { piece.Load(); }) != 0)
        {
            piece.failed = true;
            return;
        }
        piece.parser = parsers.Take(encoding);
        if (!piece.parser)
        {
            piece.failed = true;
            return;
        }
        // The parser goes back to the others for the next piece.
        struct TLetGo
        {
            TPiece& piece;
            CParsers& parsers;
            ~TLetGo()
            {
                parsers.Give(piece.parser);
                piece.parser = nullptr;
            }
        } letGo{piece, parsers};
        try
        {
            if (piece.preparer && !piece.stateMade)
            {
                piece.stateMade = true;
                piece.preparerState = piece.preparer->NewState();
            }
            if (piece.preparerState)
                piece.preparer->Begin(*piece.preparerState, piece.rootName);
        }
        catch (...)
        {
            piece.failed = true;
            return;
        }
        XML_SetUserData(piece.parser, &piece);
        XML_SetElementHandler(piece.parser, StartElement, EndElement);
        XML_SetProcessingInstructionHandler(piece.parser, ProcessingInstruction);
        bool parsed = XML_Parse(piece.parser, KPieceStart, int(KPieceStartBytes), XML_FALSE) == XML_STATUS_OK;
        // The piece and the end tag in one final call, straight into the parser's buffer
        // (which the parser keeps for its next use): after each call that is not final,
        // expat counts the lines and columns of all it was given, a walk over every byte
        // that the piece's events, placed from their byte indices, never need.
        const size_t whole = piece.text.size() + sizeof KPieceEnd - 1;
        if (parsed && whole <= KPieceFeedBytes * 8)
        {
            void* buffer = XML_GetBuffer(piece.parser, int(whole));
            parsed = buffer != nullptr;
            if (parsed)
            {
                std::memcpy(buffer, piece.text.data(), piece.text.size());
                std::memcpy(static_cast<char*>(buffer) + piece.text.size(), KPieceEnd, sizeof KPieceEnd - 1);
                parsed = XML_ParseBuffer(piece.parser, int(whole), XML_TRUE) == XML_STATUS_OK;
            }
        }
        else
        {
            // A large piece (an element of hundreds of KiB) in slices, so that the parser's
            // buffer stays small.
            const char* data = piece.text.data();
            for (size_t left = piece.text.size(); parsed && left > 0;)
            {
                const size_t length = std::min(left, KPieceFeedBytes);
                parsed = XML_Parse(piece.parser, data, int(length), XML_FALSE) == XML_STATUS_OK;
                data += length;
                left -= length;
            }
            parsed = parsed && XML_Parse(piece.parser, KPieceEnd, int(sizeof KPieceEnd - 1), XML_TRUE) == XML_STATUS_OK;
        }
        if (!parsed || piece.depth != 0)
            piece.failed = true;
        if (!piece.failed)
            piece.Position(std::strcmp(encoding, "UTF-8") == 0);
        if (piece.failed)
        {
            piece.events = {};
            piece.attributes = {};
            piece.prepared = {};
            piece.units.Clear();
        }
    }
};

struct CXmlReader::TKeptPieces
{
    std::vector<std::unique_ptr<TSplit::TPiece>> pieces;
};

CXmlReader::~CXmlReader() { XML_ParserFree(m_parser); }

bool CXmlReader::SplitApplies() const
{
    return m_splitBytes > 0 && !m_splitNames.empty() && !m_characterData && !m_feature[KFeatureNamespaces] &&
           !m_feature[KFeatureExternalDtd];
}

// The split parse. Returns as ParseChunks does.
uint32_t CXmlReader::ParseChunksSplit(const TNextChunk& nextChunk)
{
    m_keptPieces.reset();
    CThreadPool& pool = CThreadPool::Shared();
    // The input read and not yet handed on, from document byte index `offset` on. `line` is
    // the line of the first piece in flight, or of the input when there is none.
    std::string pending;
    // When the stream's chunks stay, the input read is a view of them instead (`stayed`),
    // and the pieces are views of it: nothing is copied on this thread.
    bool stay = m_chunksStay;
    std::string_view stayed;
    const auto input = [&] { return stay ? stayed : std::string_view(pending); };
    // The bytes of the input already handed on (dropped when they are half of it).
    size_t consumed = 0;
    const auto rest = [&] { return input().substr(consumed); };
    int64_t offset = 0;
    int64_t line = 1;
    bool end = false;
    std::exception_ptr streamFailure;
    // Where the stream's chunks end (document byte indices) from the first piece in flight
    // on: the reader's parser is handed the document in the stream's chunks, as in a plain
    // parse, since where expat reports some failures depends on where its input was cut.
    std::deque<int64_t> chunkEnds;
    // The start of the first piece in flight, or of the pending input when there is none.
    std::function<int64_t()> restart;
    // The stream's current chunk is taken into pending a slice at a time, so that what is
    // left over after a cut, copied into the next piece's buffer, stays small: the bytes not
    // yet taken are `chunk`, `chunkLeft` long. The stream keeps them until it is read again.
    const char* chunk = nullptr;
    size_t chunkLeft = 0;
    // Document byte index of the end of the bytes taken from the stream.
    int64_t streamed = 0;
    const size_t slice = std::max<size_t>(m_splitBytes / 4, 4096);
    // The stream has ended and every byte of it is in pending.
    const auto exhausted = [&] { return end && chunkLeft == 0; };
    // Chunks that stay may be a mapping of a file, whose pages enter the process when first
    // read, at a cost per page: a worker reads every page of each chunk as it is taken, a
    // chunk ahead of the cutting, so that this thread, which reads only where it cuts, does
    // not take the faults of nearly every page of the document. Having the system map the
    // pages in is not enough: on a virtual machine the first read of each page may still cost
    // about as much as a fault (the host maps it then), so the worker reads a byte of every
    // page too.
    std::vector<std::shared_ptr<CThreadPool::TJob>> touches;
    size_t lastChunk = 0;
    const auto touchPages = [&](const char* data, size_t length) {
        lastChunk = length;
        // Only a saving: a failure to start it changes nothing.
        // In slices, which several workers may take.
        CatchResult([&] {
            touches.push_back(pool.Start((length + KTouchSliceBytes - 1) / KTouchSliceBytes, [data, length](size_t slice) {
                // The system maps a slice's pages in with one call where it can; then a byte
                // of each page is read.
                const size_t from = slice * KTouchSliceBytes;
                const size_t to = std::min(length, from + KTouchSliceBytes);
                Platform::PopulatePages(data + from, to - from);
                unsigned sum = 0;
                for (size_t at = from; at < to; at += 4096)
                    sum += static_cast<unsigned char>(static_cast<const volatile char*>(data)[at]);
                static_cast<void>(sum);
            }));
        });
    };
    const auto read = [&] {
        try
        {
            if (chunkLeft == 0 && !end)
            {
                const uint8_t* data = nullptr;
                size_t length = 0;
                end = nextChunk(data, length);
                chunk = reinterpret_cast<const char*>(data);
                chunkLeft = length;
                const int64_t from = restart ? restart() : 0;
                while (!chunkEnds.empty() && chunkEnds.front() <= from)
                    chunkEnds.pop_front();
                if (length > 0)
                    chunkEnds.push_back(streamed + int64_t(length));
                streamed += int64_t(length);
            }
            if (stay && chunkLeft > 0 && !stayed.empty() && chunk != stayed.data() + stayed.size())
            {
                // Not where the last chunk ended: the input is copied from here on.
                pending.assign(stayed);
                stay = false;
            }
            if (stay)
            {
                if (chunkLeft > 0)
                    touchPages(chunk, chunkLeft);
                stayed = std::string_view(stayed.empty() ? chunk : stayed.data(), stayed.size() + chunkLeft);
                chunk += chunkLeft;
                chunkLeft = 0;
                return;
            }
            if (consumed > 0 && consumed >= pending.size() / 2)
            {
                pending.erase(0, consumed);
                consumed = 0;
            }
            const size_t length = std::min(chunkLeft, slice);
            // Room for a piece and the slice that runs over its cut, made once per buffer.
            if (pending.size() + length > pending.capacity())
                pending.reserve(std::max(pending.size() + length, m_splitBytes + 2 * slice));
            pending.append(chunk, length);
            chunk += length;
            chunkLeft -= length;
        }
        catch (...)
        {
            // Thrown again when the reader's parser reaches this point.
            streamFailure = std::current_exception();
            end = true;
            chunkLeft = 0;
        }
    };
    // Freed after every parse of a piece has ended (waitAll, below).
    TSplit::CParsers parsers;
    std::deque<std::unique_ptr<TSplit::TPiece>> pieces;
    std::vector<std::unique_ptr<TSplit::TPiece>> spare;
    TSplit::TDensity density;
    // Tells the calling thread that a piece is done.
    std::mutex doneMutex;
    std::condition_variable pieceDone;
    // On every way out, the pieces' parses end before their bytes go; then the pieces are
    // kept by the reader (freed with it, or at its next parse) rather than freed here.
    struct TWaitAll
    {
        CThreadPool& pool;
        std::deque<std::unique_ptr<TSplit::TPiece>>& pieces;
        std::vector<std::unique_ptr<TSplit::TPiece>>& spare;
        std::vector<std::shared_ptr<CThreadPool::TJob>>& touches;
        ~TWaitAll()
        {
            for (auto& touch : touches)
                try
                {
                    pool.Wait(*touch);
                }
                catch (...)
                {
                }
            for (auto& piece : pieces)
                if (piece->job)
                    try
                    {
                        pool.Wait(*piece->job);
                    }
                    catch (...)
                    {
                    }
            try
            {
                auto kept = std::make_unique<TKeptPieces>();
                kept->pieces = std::move(spare);
                for (auto& piece : pieces)
                    kept->pieces.push_back(std::move(piece));
                reader.m_keptPieces = std::move(kept);
            }
            catch (...)
            {
            }
            pieces.clear();
            reader.m_replaying = false;
        }
        CXmlReader& reader;
    } waitAll{pool, pieces, spare, touches, *this};

    // The reader's parser reads the rest of the document from the first piece in flight (or
    // the pending input) on, the pieces' bytes first, then the pending input, then the stream.
    int64_t headOffset = 0;
    int64_t headLine = 1;
    restart = [&] { return pieces.empty() ? offset : pieces.front()->offset; };
    const auto sequential = [&]() -> uint32_t {
        const int64_t from = restart();
        m_lineShift = line - headLine;
        m_byteShift = from - headOffset;
        std::string bytes;
        for (auto& piece : pieces)
        {
            if (piece->job)
                pool.Wait(*piece->job);
            bytes += piece->text;
        }
        pieces.clear();
        bytes += rest();
        bytes.append(chunk, chunkLeft);
        chunkLeft = 0;
        // The parser is handed the bytes as a plain parse would be: in the stream's chunks
        // (the first one from where the pieces start), nothing empty before the end (feeding
        // nothing still moves its position off "none").
        std::deque<std::string> held;
        size_t at = 0;
        for (const int64_t chunkEnd : chunkEnds)
        {
            if (chunkEnd <= from)
                continue;
            const size_t length = std::min(size_t(chunkEnd - from), bytes.size()) - at;
            if (length > 0)
                held.push_back(bytes.substr(at, length));
            at += length;
        }
        if (at < bytes.size())
            held.push_back(bytes.substr(at));
        bytes = {};
        std::string current;
        return ParseChunks([&](const uint8_t*& data, size_t& length) {
            if (!held.empty())
            {
                current = std::move(held.front());
                held.pop_front();
                data = reinterpret_cast<const uint8_t*>(current.data());
                length = current.size();
                return held.empty() && end && !streamFailure;
            }
            if (streamFailure)
                std::rethrow_exception(streamFailure);
            if (end)
            {
                data = nullptr;
                length = 0;
                return true;
            }
            return nextChunk(data, length);
        });
    };

    // The start of the document, up to the first cut, goes to the reader's own parser.
    const size_t giveUp = 64 * m_splitBytes + (size_t(1) << 20);
    size_t head = std::string_view::npos;
    for (size_t from = 0;;)
    {
        TCut kind = TCut::KNone;
        size_t next = 0;
        head = FindCut(input(), from, m_splitNames, {}, kind, next);
        if (head != std::string_view::npos || exhausted() || input().size() > giveUp)
            break;
        from = next;
        read();
    }
    // A document type may declare entities and default attributes that pieces parsed on their
    // own would not know; a character data section may run on over the cuts.
    const std::string_view document = input();
    const char* encoding = head == std::string_view::npos ? nullptr : SplitEncoding(document);
    const std::string_view start(document.data(), head == std::string_view::npos ? 0 : head);
    if (!encoding || start.find("<!DOCTYPE") != std::string_view::npos ||
        start.find("<![CDATA[") != std::string_view::npos)
        return sequential();
    {
        // In the stream's chunks, as a plain parse would be fed them. A token left incomplete
        // (or bytes held back) at the cut send the rest to the reader's parser below.
        size_t done = 0;
        for (const int64_t chunkEnd : chunkEnds)
        {
            const size_t stop = std::min(size_t(chunkEnd), head);
            if (done < stop && !Feed(document.data() + done, stop - done, false))
                return m_stopped ? 0 : ExpatFailureCode(m_parser);
            done = std::max(done, stop);
            if (done == head)
                break;
        }
    }
    // The root element's name, from the first tag that is not a declaration, comment or
    // processing instruction.
    std::string rootName;
    for (size_t at = document.find('<'); at < head; at = document.find('<', at + 1))
    {
        if (at + 1 < head && document[at + 1] != '?' && document[at + 1] != '!')
        {
            const size_t nameEnd = document.find_first_of(" \t\r\n/>", at + 1);
            rootName = std::string(document.substr(at + 1, std::min(nameEnd, head) - at - 1));
            break;
        }
    }
    headOffset = offset = int64_t(head);
    headLine = line = 1 + CountLines(document.substr(0, head));
    consumed = head;
    // Anything but the root element open, or a token of the start left incomplete (a start
    // tag across the first cut, say): the reader's parser goes on alone.
    if (m_depth != 1 || XML_GetCurrentByteIndex(m_parser) != int64_t(head))
        return sequential();

    // Pieces go to the pool in batches of one per two threads (two at least), a few batches in
    // flight at most (SetSplitParse): one being handed to the handler while the next ones are
    // parsed. Parsing a piece takes a worker longer than handing it on takes the handler, so
    // the handler is kept fed only by several batches ahead, with little memory held.
    const size_t batchPieces = std::max<size_t>(pool.Size() / 2, 2);
    bool tail = false;
    size_t from = 0;
    std::vector<TSplit::TPiece*> batch;
    const auto startBatch = [&] {
        if (batch.empty())
            return;
        batch.back()->lastOfBatch = true;
        batch.back()->alone = batch.size() == 1;
        auto job = pool.Start(batch.size(), [parsed = batch, encoding, &parsers, &doneMutex, &pieceDone](size_t index) {
            TSplit::Parse(*parsed[index], encoding, parsers);
            {
                std::lock_guard lock(doneMutex);
                parsed[index]->done.store(true, std::memory_order_release);
            }
            pieceDone.notify_all();
        });
        for (TSplit::TPiece* piece : batch)
            piece->job = job;
        batch.clear();
    };
    for (;;)
    {
        // Cuts pieces off the input while there is room for them.
        while (!tail && pieces.size() < m_splitBatchesInFlight * batchPieces)
        {
            // Chunks that stay are taken a few chunks ahead of the cutting, for their pages to
            // be read by the workers before this thread cuts there (touchPages).
            if (stay && !exhausted() && rest().size() < m_splitBytes + 2 * lastChunk)
                read();
            size_t cut = std::string_view::npos;
            TCut kind = TCut::KNone;
            if (rest().size() > m_splitBytes)
            {
                size_t next = 0;
                cut = FindCut(rest(), std::max(from, m_splitBytes - 1), m_splitNames, rootName, kind, next);
                if (cut == std::string_view::npos)
                    from = next;
            }
            if (cut == std::string_view::npos && exhausted())
            {
                // The last piece ends where the root is closed; the rest is the tail.
                for (size_t at = 0;;)
                {
                    size_t next = 0;
                    cut = FindCut(rest(), at, m_splitNames, rootName, kind, next);
                    if (cut == std::string_view::npos || kind == TCut::KClose)
                        break;
                    at = cut;
                }
                if (streamFailure || cut == std::string_view::npos)
                    cut = 0;
                tail = true;
            }
            else if (cut == std::string_view::npos)
            {
                if (rest().size() > giveUp)
                    tail = true;
                else
                    read();
                continue;
            }
            else if (kind == TCut::KClose)
                tail = true;
            from = 0;
            if (cut == 0)
                break;
            // Pieces are used again, with the room of their buffers.
            std::unique_ptr<TSplit::TPiece> piece;
            if (spare.empty())
                piece = std::make_unique<TSplit::TPiece>();
            else
            {
                piece = std::move(spare.back());
                spare.pop_back();
            }
            piece->preparer = m_preparer;
            piece->rootName = m_rootName;
            if (stay)
            {
                piece->text = rest().substr(0, cut);
                consumed += cut;
            }
            else
            {
                // The piece takes pending's buffer with its bytes; the little read beyond the
                // cut goes into the buffer the piece had before, which becomes pending.
                if (consumed > 0)
                {
                    pending.erase(0, consumed);
                    consumed = 0;
                }
                std::string& bytes = piece->Bytes();
                bytes.swap(pending);
                if (pending.capacity() > 4 * (m_splitBytes + slice) + 65536)
                    std::string().swap(pending);
                pending.assign(std::string_view(bytes).substr(cut));
                bytes.resize(cut);
                piece->text = bytes;
            }
            piece->density = density;
            piece->offset = offset;
            offset += int64_t(cut);
            batch.push_back(piece.get());
            pieces.push_back(std::move(piece));
            if (batch.size() == batchPieces)
                startBatch();
        }
        // A batch is started when it is full, or at the end of the input, or when the
        // handler has caught up with it.
        if (tail || pieces.empty() || !pieces.front()->job)
            startBatch();
        if (pieces.empty())
            return sequential();
        TSplit::TPiece& piece = *pieces.front();
        const auto frontDone = [&piece] { return piece.done.load(std::memory_order_acquire); };
        // This thread has the handler's work to do: it parses pieces only while it would
        // otherwise wait for the front one. A lone piece is waited for (and parsed here if no
        // worker has taken it). While a worker parses the front piece of a batch, this thread
        // parses pieces that no worker has taken yet, earliest first (where the workers are
        // the bottleneck, as they are while nodes are read); with none left, it waits, and
        // after a while takes what is left of the batch itself (there may be no worker to be
        // had).
        if (!frontDone() && piece.alone)
            pool.Wait(*piece.job);
        else if (!frontDone())
        {
            const CThreadPool::TJob* helped = nullptr;
            for (size_t k = 0; k < pieces.size() && pieces[k]->job && !frontDone(); k++)
            {
                CThreadPool::TJob* job = pieces[k]->job.get();
                if (job == helped)
                    continue;
                helped = job;
                while (!frontDone() && CThreadPool::WorkOnce(*job))
                {
                }
            }
        }
        if (!frontDone() && !piece.alone)
        {
            std::unique_lock lock(doneMutex);
            if (!pieceDone.wait_for(lock, std::chrono::milliseconds(100),
                                    [&piece] { return piece.done.load(std::memory_order_acquire); }))
            {
                lock.unlock();
                pool.Wait(*piece.job);
            }
        }
        if (piece.failed)
            return sequential();
        if (m_handler)
        {
            m_replaying = true;
            // The start tags' records, in order.
            const TPreparedTag* prepared = piece.preparer ? piece.prepared.data() : nullptr;
            const char16_t* units = piece.units.Data();
            for (const TSplit::TPieceEvent& event : piece.events)
            {
                const TPreparedTag* record = nullptr;
                if (prepared && event.kind == TSplit::TPieceEvent::KStart)
                    record = prepared++;
                if (!m_handler)
                    continue;
                m_eventLocation = {int64_t(event.column), line + int64_t(event.line), piece.offset + int64_t(event.byte)};
                bool failed = false;
                try
                {
                    const TText text(units + event.start, event.length);
                    switch (event.kind)
                    {
                    case TSplit::TPieceEvent::KStart:
                    {
                        TAttributes list(units, piece.attributes.data() + event.start2, event.length2, false);
                        list.m_prepared = record;
                        m_handler->StartElement({}, {}, text, list);
                        if (event.empty && m_handler)
                            m_handler->EndElement({}, {}, text);
                        break;
                    }
                    case TSplit::TPieceEvent::KEnd:
                        m_handler->EndElement({}, {}, text);
                        break;
                    case TSplit::TPieceEvent::KProcessingInstruction:
                        m_handler->ProcessingInstruction(text, TText(units + event.start2, event.length2));
                        break;
                    }
                }
                catch (const TXmlEventFailure& thrown)
                {
                    failed = true;
                    m_failure = thrown.Code();
                    m_failureLocation = thrown.location;
                }
                catch (...)
                {
                    failed = true;
                    m_failure = CurrentExceptionCode();
                    m_failureLocation = m_eventLocation;
                }
                if (failed)
                {
                    m_stopped = true;
                    return 0;
                }
            }
            m_replaying = false;
        }
        line += piece.lines;
        density.bytes += double(piece.text.size());
        density.events += double(piece.events.size());
        density.attributes += double(piece.attributes.size());
        density.units += double(piece.units.Size());
        density.prepared += double(piece.prepared.size());
        if (piece.lastOfBatch)
            pool.Wait(*piece.job);
        piece.Reset();
        spare.push_back(std::move(pieces.front()));
        pieces.pop_front();
    }
}

void CXmlReader::Parse(MInputStream& stream, TXmlErrorLocation* location)
{
    m_chunksStay = stream.ChunksStay();
    ParseDocument(
        [&stream](const uint8_t*& data, size_t& length) {
            stream.Read(data, length);
            // A stream that hands out nothing has nothing more to give: taking that as the
            // end keeps a stream that never reports its end from looping for ever.
            return length == 0 || stream.EndOfData();
        },
        location);
}

void CXmlReader::Parse(const void* data, size_t size, TXmlErrorLocation* location)
{
    m_chunksStay = true;
    ParseDocument(
        [data, size](const uint8_t*& chunk, size_t& length) {
            chunk = static_cast<const uint8_t*>(data);
            length = size;
            return true;
        },
        location);
}

void CXmlReader::ParseDocument(const TNextChunk& nextChunk, TXmlErrorLocation* location)
{
    // A handler cannot start a second parse on the reader that is calling it.
    if (m_parsing)
        throw TResult(KErrorInvalidArgument);
    if (m_used)
    {
        // expat's reset clears the callbacks and settings along with the document state.
        if (!XML_ParserReset(m_parser, nullptr))
            throw TResult(KErrorNoMemory);
        Configure(m_parser);
    }
    else
        XML_SetCharacterDataHandler(m_parser, m_characterData ? TCallbacks::Characters : nullptr);
    m_used = true;
    m_parsing = true;
    m_stopped = false;
    m_failure = 0;
    m_activeParser = m_parser;
    m_entityDepth = 0;
    m_depth = 0;
    m_rootName.clear();
    m_lineShift = 0;
    m_byteShift = 0;
    m_deferred.clear();
    m_fedBytes = 0;

    uint32_t result = 0;
    try
    {
        if (m_handler)
            m_handler->SetDocumentLocator(*this);
        if (m_handler)
            m_handler->StartDocument();
        if (SplitApplies())
            result = ParseChunksSplit(nextChunk);
        else
            result = m_parseAhead ? ParseChunksAhead(nextChunk) : ParseChunks(nextChunk);
    }
    catch (...)
    {
        // Thrown outside expat (by the input or the first two events): nothing to stop.
        m_stopped = true;
        m_failure = CurrentExceptionCode();
        m_failureLocation = ParserLocation();
    }

    TXmlErrorLocation where;
    if (m_stopped)
    {
        // A handler's "corrupt" becomes an XML code that tells where the document is bad;
        // a thrown 0 ends the parse as a success.
        result = m_failure;
        if (result == KErrorCorrupt)
            result = XmlErrorCode(0, uint32_t(m_failureLocation.column), uint32_t(m_failureLocation.line));
        if (result)
            where = m_failureLocation;
    }
    else if (result)
        where = {ColumnNumber(), LineNumber(), ByteIndex()};
    m_parsing = false;
    m_activeParser = nullptr;

    if (location)
        *location = where;
    if (m_handler)
        m_handler->EndDocument();
    if (result)
        throw TResult(result);
}

void CXmlReader::CUnitBuffer::Grow(size_t n)
{
    constexpr size_t KMaxUnits = size_t(UINT32_MAX);
    if (n > KMaxUnits - m_size)
        throw TResult(KErrorNoMemory);
    Reallocate(std::min(std::max({m_size + n, m_capacity * 2, size_t(256)}), KMaxUnits));
}

void CXmlReader::CUnitBuffer::Reallocate(size_t n)
{
    const size_t capacity = std::max(n, m_size);
    std::unique_ptr<char16_t[]> grown(capacity ? new char16_t[capacity] : nullptr);
    if (m_size)
        std::memcpy(grown.get(), m_data.get(), m_size * sizeof(char16_t));
    m_data = std::move(grown);
    m_capacity = capacity;
}

size_t CXmlReader::AppendUtf16(const char* utf8, size_t length) { return m_units.AppendUtf8(utf8, length); }

size_t CXmlReader::CUnitBuffer::AppendUtf8(const char* utf8, size_t length)
{
    // UTF-16 never takes more units than UTF-8 takes bytes.
    char16_t* units = Extend(length);
    // Markup and most texts are ASCII, which is copied unit for unit, eight bytes at a time
    // while no byte has its top bit set; the string conversion decodes the rest, from the
    // first byte of a multi-byte sequence on.
    size_t count = 0;
    for (; count + 8 <= length; count += 8)
    {
        uint64_t word;
        std::memcpy(&word, utf8 + count, sizeof word);
        if (word & 0x8080808080808080u)
            break;
        for (size_t i = 0; i < 8; i++)
            units[count + i] = char16_t(uint8_t(utf8[count + i]));
    }
    while (count < length && uint8_t(utf8[count]) < 0x80)
    {
        units[count] = char16_t(utf8[count]);
        count++;
    }
    if (count < length)
    {
        TWritableText rest(units + count, length - count);
        rest.AppendUtf8(utf8 + count, length - count);
        count += rest.Length();
    }
    SetSize(Size() + count);
    return count;
}

void CXmlReader::AppendName(const char* utf8, size_t& start, size_t& length, size_t& separator)
{
    start = m_units.Size();
    length = AppendUtf16(utf8, std::strlen(utf8));
    separator = length;
    if (m_feature[KFeatureNamespaces])
    {
        // expat writes URI, separator, local name. A local name never holds the separator
        // while a URI may, so the last one splits them.
        const char16_t* begin = m_units.Data() + start;
        for (size_t i = length; i > 0; i--)
            if (begin[i - 1] == char16_t(KNamespaceSeparator))
            {
                separator = i - 1;
                break;
            }
    }
}

} // namespace Galdrimon::Sax
