// The XML reader: a SAX-style event reader over the expat parser. expat tokenises the bytes
// and checks well-formedness; the reader turns its UTF-8 names and texts into UTF-16 views
// for the content handler (base/SaxHandler.h), splits namespace-qualified names, feeds
// external entities from a caller's text, and turns every failure into one TResult.
#pragma once

#include "base/InputStream.h"
#include "base/Result.h"
#include "base/SaxHandler.h"
#include "base/XmlDepth.h"
#include "base/String.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct XML_ParserStruct;

namespace Galdrimon
{

// Where a parse stopped: column (from 0), line (from 1) and byte index of the parser when
// the failure happened; -1 in all three after success.
struct TXmlErrorLocation
{
    int64_t column = -1;
    int64_t line = -1;
    int64_t byteIndex = -1;
};

// A failure that a content handler found for an earlier event than the current one (a
// handler that works ahead of its own results): thrown by the handler, it stops the parse
// like any failure but is reported at the location it carries, that of the earlier event.
class TXmlEventFailure : public TResult
{
public:
    TXmlEventFailure(uint32_t code, const TXmlErrorLocation& location) : TResult(code), location(location) {}
    TXmlErrorLocation location;
};

namespace Sax
{

// The reader's features (CXmlReader::SetFeature).
enum : int
{
    // Namespace processing: element and attribute names arrive split into URI and local
    // name. Off at first.
    KFeatureNamespaces = 0,
    // Namespace prefixes: only stored; it cannot be on together with namespaces.
    KFeatureNamespacePrefixes = 1,
    // Validation: not available; only off is accepted.
    KFeatureValidation = 2,
    // External DTD: every document reads the external entity text as its external subset,
    // even one without a document type declaration, so the text's entity declarations can
    // be referred to. Off at first.
    KFeatureExternalDtd = 3,
    KFeatureCount = 4
};

class CXmlReader;

// The attribute list of one start tag, built by the reader for each StartElement call.
// Its texts live in the reader's buffers and are valid during that call only.
class TAttributes : public MAttributes
{
public:
    int Count() const override { return int(m_count); }
    TText Uri(int index) const override;
    TText LocalName(int index) const override;
    TText QualifiedName(int index) const override;
    TText Value(int index) const override;
    const TPreparedTag* Prepared() const override { return m_prepared; }

private:
    friend class CXmlReader;
    // Offsets and lengths in UTF-16 units: a unit buffer never holds more than 2^32 units.
    struct TEntry
    {
        uint32_t nameStart;
        uint32_t nameLength;
        uint32_t separator; // offset of the namespace separator within the name, or nameLength
        uint32_t valueStart;
        uint32_t valueLength;
    };
    TAttributes(const char16_t* units, const TEntry* entries, size_t count, bool namespaces)
        : m_units(units), m_entries(entries), m_count(count), m_namespaces(namespaces)
    {
    }
    const TEntry* Entry(int index) const;

    const char16_t* m_units;
    const TEntry* m_entries;
    size_t m_count;
    bool m_namespaces;
    const TPreparedTag* m_prepared = nullptr;
};

/*
The XML reader. A reader serves one document: construct it, set the content handler, the
features and the external entity text, call Parse, destroy it. The handler and the external
entity text are not owned and must outlive the parse. A handler may set another handler
while a parse runs; later events go to the new one. One reader is used by one thread at a
time; readers on different threads are independent.

Input: any encoding expat knows from the document (UTF-8, UTF-16, ISO-8859-1, US-ASCII).
Hostile input stays bounded: expat's protection against entity amplification ("billion
laughs") is kept on, so a document whose entities expand far beyond its own size fails with
an XML error code instead of exhausting memory or time.
*/
class CXmlReader : public MLocator
{
public:
    // A reader without namespace processing. Throws 2 when the parser cannot be created.
    CXmlReader();
    ~CXmlReader() override;
    CXmlReader(const CXmlReader&) = delete;
    CXmlReader& operator=(const CXmlReader&) = delete;

    // The content handler that receives the events (not owned); null drops them.
    void SetContentHandler(MContentHandler* handler) { m_handler = handler; }
    MContentHandler* ContentHandler() const { return m_handler; }

    /*
    Sets a feature (KFeatureNamespaces ...). Throws 62 for a feature number outside 0 to 3,
    for validation on, for namespaces and namespace prefixes on together, and for a change
    of namespaces or the external DTD while a parse runs. Switching namespaces recreates the
    parser; it throws 2 when that fails, leaving the reader as it was.
    */
    void SetFeature(int feature, bool value);
    // The stored value of a feature; false for numbers outside 0 to 3.
    bool GetFeature(int feature) const;

    // The zero-terminated UTF-8 text answered to every external entity reference, and read
    // as the external DTD with KFeatureExternalDtd (for example a list of "<!ENTITY "
    // declarations). Not copied: it must outlive the parse. Null (the default) answers
    // every reference with no content.
    void SetExternalEntityText(const char* text);

    /*
    Parses the whole stream, calling the content handler: SetDocumentLocator and
    StartDocument first, then the document's events, then EndDocument, which is called
    after a failure as well.

    The stream is read chunk by chunk until it reports the end of its data or hands out an
    empty chunk. Every failure ends the parse as one thrown TResult, after EndDocument:
    - a malformed document: the packed XML code XmlErrorCode(expat error number, column,
      line) of the failure. expat's errors 1 to 26 keep their numbers; its later errors,
      which the packed form cannot hold, report as the nearest of those: entity
      amplification as 12 (recursive entity reference), the rest as 2 (syntax);
    - a handler throwing 10 (corrupt): XmlErrorCode(0, column, line) of the event; so does
      a start tag nested deeper than KMaxXmlElementDepth (base/XmlDepth.h), counted on the
      elements expat reports, which no document type declaration, comment or quote hides;
    - a handler throwing 0: the parse ends early as a success;
    - any other code thrown by the stream or a handler passes unchanged (an exception
      other than a TResult as 2 for memory exhaustion and 1 otherwise); so an empty file
      stream gives its 3 (end of data).
    location, when given, receives the position of the failure, or -1 in all three fields
    after success. A reader parses again only from the start of a new document.
    */
    void Parse(MInputStream& stream, TXmlErrorLocation* location = nullptr);

    /*
    Parse ahead: expat and the conversion of its names and texts run on a thread of their
    own, a few blocks of events ahead of the content handler, which still receives every
    event on the calling thread, in document order, with the same positions from the
    locator (those of the event being handled) and the same outcome of the parse. The
    difference: the stream may have been read further than the event at which a handler
    stops the parse. While such a parse runs, handlers must leave the reader's features and
    external entity text as they are (the expat thread reads them). Off at first; without
    a thread to be had the parse is a plain one.
    */
    void SetParseAhead(bool on) { m_parseAhead = on; }

    /*
    Split parse, for large documents made of many small top-level elements under one root
    element: the document is cut, at line starts whose first markup opens one of the given
    elements or closes the root element, into pieces of about chunkBytes bytes; each
    piece is tokenised and converted by a parser of its own on the shared thread pool
    (base/ThreadPool.h), a bounded number of pieces at a time, while the content handler
    receives every event on the calling thread, in document order, with the same positions
    and the same outcome as in a plain parse. The document's start up to the first cut and
    its end from the closing of the root on are parsed by the reader's own parser. Whatever
    a piece cannot show on its own (a piece that is not well-formed by itself, a start whose
    last token runs on over the first cut, a failure of the stream) sends the rest of the
    document from that piece on to the reader's own parser, which then reads it as a plain
    parse would. As with parse ahead, the stream may have been read further than the event
    at which a handler stops the parse.
    It applies only to documents in UTF-8, US-ASCII or ISO-8859-1 without a document type
    declaration or a character data section before the first cut, and only without
    namespaces, the external DTD or character data; other parses ignore it (parse ahead or
    plain). 0 (the default) turns it off. The names are given without "<".
    The pieces go to the pool in batches of one per two threads; batchesInFlight (at least
    2) bounds the batches parsed ahead of the one being handled: more keep the workers busy
    behind a slow piece, for the memory of the pieces held.
    */
    void SetSplitParse(size_t chunkBytes, std::vector<std::string> elementNames, size_t batchesInFlight = 3)
    {
        m_splitBytes = chunkBytes;
        m_splitNames = std::move(elementNames);
        m_splitBatchesInFlight = std::max<size_t>(batchesInFlight, 2);
    }

    // A preparer that the pieces of a split parse call for each start tag on the thread that
    // parsed them (base/SaxHandler.h); not owned, null (the default) for none. It must
    // outlive the parse. A tag whose record it marks KPreparedAttributesUnread reaches the
    // handler with the record and an empty attribute list.
    void SetTagPreparer(const MTagPreparer* preparer) { m_preparer = preparer; }

    // Whether the handler is given character data (on at first). A handler that ignores
    // it can turn it off for the next parse, which then neither converts nor passes it.
    void SetCharacterData(bool on) { m_characterData = on; }

    // Parses a whole document held in memory (size bytes at data) in the same way; an
    // empty document fails as having no element.
    void Parse(const void* data, size_t size, TXmlErrorLocation* location = nullptr);

    // The position of the current event (MLocator).
    int64_t ColumnNumber() const override;
    int64_t LineNumber() const override;
    int64_t ByteIndex() const override;

private:
    struct TCallbacks;
    friend struct TCallbacks;
    struct TEvent;
    struct TAhead;
    using XML_Parser = XML_ParserStruct*;

    XML_Parser NewParser(bool namespaces);
    void Configure(XML_Parser parser);
    void Fail(uint32_t code);
    void Fail(uint32_t code, const TXmlErrorLocation& location);
    // Hands out the next chunk of the document; returns true for the last one.
    using TNextChunk = std::function<bool(const uint8_t*& data, size_t& length)>;
    void ParseDocument(const TNextChunk& nextChunk, TXmlErrorLocation* location);
    uint32_t ParseChunks(const TNextChunk& nextChunk);
    bool Feed(const char* data, size_t length, bool final);
    uint32_t ParseChunksAhead(const TNextChunk& nextChunk);
    struct TSplit;
    uint32_t ParseChunksSplit(const TNextChunk& nextChunk);
    bool SplitApplies() const;
    void EventRecorded();
    // Calls the handler for one event whose texts are in units.
    void Deliver(const TEvent& event, const char16_t* units, const TAttributes::TEntry* attributes,
                 MContentHandler& handler) const;
    // The position of expat's parser.
    TXmlErrorLocation ParserLocation() const;
    size_t AppendUtf16(const char* utf8, size_t length);
    void AppendName(const char* utf8, size_t& start, size_t& length, size_t& separator);

    // A growable array of UTF-16 units whose new room is not filled before it is written; at
    // most 2^32 units (more throws 2, out of memory), so that offsets into it fit 32 bits.
    class CUnitBuffer
    {
    public:
        size_t Size() const { return m_size; }
        const char16_t* Data() const { return m_data.get(); }
        char16_t* Data() { return m_data.get(); }
        void Clear() { m_size = 0; }
        void Swap(CUnitBuffer& other) noexcept
        {
            m_data.swap(other.m_data);
            std::swap(m_size, other.m_size);
            std::swap(m_capacity, other.m_capacity);
        }
        // Makes room for n more units after the size (not counted in it) and returns it.
        char16_t* Extend(size_t n)
        {
            if (n > m_capacity - m_size)
                Grow(n);
            return m_data.get() + m_size;
        }
        // Sets the size, at most the size plus the room last made.
        void SetSize(size_t size) { m_size = size; }
        // Appends the UTF-16 form of length bytes of UTF-8; returns the units appended.
        size_t AppendUtf8(const char* utf8, size_t length);
        size_t Capacity() const { return m_capacity; }
        // Makes the room exactly n units (at least the size): to reserve, or to give back the
        // room of an unusually large use.
        void Reallocate(size_t n);

    private:
        void Grow(size_t n);
        std::unique_ptr<char16_t[]> m_data;
        size_t m_size = 0;
        size_t m_capacity = 0;
    };

    XML_Parser m_parser = nullptr;
    MContentHandler* m_handler = nullptr;
    bool m_feature[KFeatureCount] = {};
    const char* m_externalText = nullptr;
    size_t m_externalTextLength = 0;

    // The parser that is running: the document's or an external entity's.
    XML_Parser m_activeParser = nullptr;
    int m_entityDepth = 0;
    bool m_parsing = false;
    bool m_used = false;
    // A failure raised inside a callback: the parser is stopped and the code kept with the
    // position at that moment, since no exception may pass through expat's C frames.
    bool m_stopped = false;
    uint32_t m_failure = 0;
    TXmlErrorLocation m_failureLocation;

    // UTF-16 forms of the current event's names and texts, and the attribute offsets; kept
    // between events so that their capacity is reused. In a parse ahead they belong to the
    // expat thread and are the buffers of the block it records.
    CUnitBuffer m_units;
    std::vector<TAttributes::TEntry> m_attributes;

    bool m_parseAhead = false;
    bool m_characterData = true;
    // The parse ahead that runs (null otherwise): set before its expat thread starts and
    // cleared after it has ended.
    TAhead* m_ahead = nullptr;
    // On the calling thread of a parse ahead: an event is being handed to the handler, at
    // this position.
    bool m_replaying = false;
    TXmlErrorLocation m_eventLocation;

    size_t m_splitBytes = 0;
    size_t m_splitBatchesInFlight = 3;
    // The pieces of the last split parse with their buffers, kept until the next parse or
    // the reader goes: a reader destroyed on another thread frees them there.
    struct TKeptPieces;
    std::unique_ptr<TKeptPieces> m_keptPieces;
    // The parse's chunks stay valid and follow each other (a document in memory, or a
    // stream whose chunks stay): a split parse takes its pieces as views of them.
    bool m_chunksStay = false;
    std::vector<std::string> m_splitNames;
    const MTagPreparer* m_preparer = nullptr;
    // Depth of elements opened by the reader's own parser, and the name of the root element
    // it opened (UTF-8), for a tag preparer.
    int64_t m_depth = 0;
    std::string m_rootName;
    // What the positions of the reader's own parser are off by, once it has been handed the
    // rest of a split document after skipping the pieces parsed elsewhere (line and byte
    // index; pieces start at line starts, so columns stay).
    int64_t m_lineShift = 0;
    int64_t m_byteShift = 0;
    // The reader's own deferral of input to its parser (see Feed): the bytes held back and
    // the bytes handed to the parser since the start of the document.
    std::string m_deferred;
    int64_t m_fedBytes = 0;
};

} // namespace Sax
} // namespace Galdrimon
