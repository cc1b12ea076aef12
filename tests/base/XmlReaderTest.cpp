#include "base/XmlReader.h"

#include "base/MemoryStream.h"
#include "base/ThreadPool.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <expat.h>
#include <gtest/gtest.h>

using namespace Galdrimon;
using namespace Galdrimon::Sax;

namespace
{

// A stream that hands out a text in chunks of a fixed size, and can fail with a code once
// a given number of bytes has been handed out.
// How the chunks of a test stream stay: not at all (as far as the reader is told), as views
// of the text one after the other, or each in a buffer of its own (they stay, but the next
// does not start where the last one ended).
enum class TStay
{
    No,
    Contiguous,
    Scattered
};

class TChunkStream : public MInputStream
{
public:
    TChunkStream(std::string text, size_t chunkSize = 1 << 20, size_t failAt = size_t(-1), uint32_t failCode = 0,
                 TStay stay = TStay::No)
        : m_text(std::move(text)), m_chunkSize(chunkSize), m_failAt(failAt), m_failCode(failCode), m_stay(stay)
    {
    }
    void Read(const uint8_t*& data, size_t& length) override
    {
        if (m_position >= m_failAt)
            throw TResult(m_failCode);
        if (m_position >= m_text.size())
            throw TResult(KErrorEndOfData);
        length = std::min({m_chunkSize, m_text.size() - m_position, m_failAt - m_position});
        data = reinterpret_cast<const uint8_t*>(m_text.data()) + m_position;
        if (m_stay == TStay::Scattered)
        {
            // With a gap in front, so that no two chunks can follow each other.
            m_copies.push_back(" " + m_text.substr(m_position, length));
            data = reinterpret_cast<const uint8_t*>(m_copies.back().data()) + 1;
        }
        m_position += length;
    }
    bool EndOfData() const override { return m_position >= m_text.size(); }
    void Seek(int64_t position) override { m_position = size_t(position); }
    int64_t Position() const override { return int64_t(m_position); }
    int64_t Size() const override { return int64_t(m_text.size()); }
    bool ChunksStay() const override { return m_stay != TStay::No; }

private:
    std::string m_text;
    size_t m_chunkSize;
    size_t m_failAt;
    uint32_t m_failCode;
    TStay m_stay;
    size_t m_position = 0;
    std::deque<std::string> m_copies;
};

std::string Utf8(const TText& text) { return text.ToUtf8(); }

// Records every event as one line of text; consecutive runs of text are joined, since expat
// may split a run anywhere.
class TRecorder : public TDefaultHandler
{
public:
    std::vector<std::string> events;
    MLocator* locator = nullptr;

    void Characters(const TText& text) override
    {
        if (!events.empty() && events.back().rfind("text ", 0) == 0)
            events.back() += Utf8(text);
        else
            events.push_back("text " + Utf8(text));
    }
    void EndDocument() override { events.push_back("end document"); }
    void EndElement(const TText& uri, const TText& localName, const TText& qualifiedName) override
    {
        events.push_back("end " + Name(uri, localName, qualifiedName));
    }
    void EndPrefixMapping(const TText& prefix) override { events.push_back("end prefix " + Utf8(prefix)); }
    void ProcessingInstruction(const TText& target, const TText& data) override
    {
        events.push_back("pi " + Utf8(target) + " " + Utf8(data));
    }
    void SetDocumentLocator(MLocator& l) override
    {
        locator = &l;
        events.push_back("locator");
    }
    void SkippedEntity(const TText& name, bool parameter) override
    {
        events.push_back("skipped " + Utf8(name) + (parameter ? " parameter" : ""));
    }
    void StartDocument() override { events.push_back("start document"); }
    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const MAttributes& attributes) override
    {
        std::string event = "start " + Name(uri, localName, qualifiedName);
        for (int i = 0; i < attributes.Count(); i++)
            event += " " + Name(attributes.Uri(i), attributes.LocalName(i), attributes.QualifiedName(i)) + "=" +
                     Utf8(attributes.Value(i));
        events.push_back(event);
    }
    void StartPrefixMapping(const TText& prefix, const TText& uri) override
    {
        events.push_back("prefix " + Utf8(prefix) + " " + Utf8(uri));
    }

    static std::string Name(const TText& uri, const TText& localName, const TText& qualifiedName)
    {
        return "(" + Utf8(uri) + "|" + Utf8(localName) + "|" + Utf8(qualifiedName) + ")";
    }
};

// Parses a text and returns the thrown code (0 for none).
uint32_t ParseText(CXmlReader& reader, const std::string& text, TXmlErrorLocation* location = nullptr,
                   size_t chunkSize = 1 << 20)
{
    TChunkStream stream(text, chunkSize);
    return CatchResult([&] { reader.Parse(stream, location); });
}

uint32_t ParseText(MContentHandler& handler, const std::string& text, TXmlErrorLocation* location = nullptr,
                   bool characterData = true)
{
    CXmlReader reader;
    reader.SetContentHandler(&handler);
    reader.SetCharacterData(characterData);
    return ParseText(reader, text, location);
}

// Parses a text split into pieces of 2 KiB at "node" elements, read 4 KiB at a time on a pool of
// four threads, the pieces' elements offered to the preparer; returns the thrown code.
uint32_t ParseSplitText(MContentHandler& handler, const MTagPreparer& preparer, const std::string& text)
{
    CThreadPool::Shared().SetSize(4);
    CXmlReader reader;
    reader.SetContentHandler(&handler);
    reader.SetCharacterData(false);
    reader.SetSplitParse(2048, {"node"});
    reader.SetTagPreparer(&preparer);
    const uint32_t code = ParseText(reader, text, nullptr, 4096);
    CThreadPool::Shared().SetSize(0);
    return code;
}

using TEvents = std::vector<std::string>;

} // namespace

TEST(CXmlReader, Events_WithoutNamespaces)
{
    TRecorder recorder;
    EXPECT_EQ(ParseText(recorder, "<a x=\"1\">hi</a>"), 0u);
    EXPECT_EQ(recorder.events, (TEvents{"locator", "start document", "start (||a) (||x)=1", "text hi", "end (||a)",
                                        "end document"}));

    // Prefixes stay part of the names; entities, character references and CDATA are text.
    TRecorder prefixed;
    EXPECT_EQ(ParseText(prefixed, "<?xml version=\"1.0\"?><?app go?><p:b xmlns:p=\"urn:p\" p:y=\"&lt;&#x41;\">"
                                  "<![CDATA[<c>]]>&amp;</p:b>"),
              0u);
    EXPECT_EQ(prefixed.events, (TEvents{"locator", "start document", "pi app go",
                                        "start (||p:b) (||xmlns:p)=urn:p (||p:y)=<A", "text <c>&", "end (||p:b)",
                                        "end document"}));
}

TEST(CXmlReader, Events_WithNamespaces)
{
    CXmlReader reader;
    reader.SetFeature(KFeatureNamespaces, true);
    TRecorder recorder;
    reader.SetContentHandler(&recorder);
    EXPECT_EQ(ParseText(reader, "<b xmlns=\"urn:x\" xmlns:p=\"urn:p!q\" p:y=\"2\" z=\"3\"><p:c/></b>"), 0u);
    // A URI holding the separator still splits at the local name.
    EXPECT_EQ(recorder.events,
              (TEvents{"locator", "start document", "prefix  urn:x", "prefix p urn:p!q",
                       "start (urn:x|b|) (urn:p!q|y|)=2 (|z|)=3", "start (urn:p!q|c|)", "end (urn:p!q|c|)",
                       "end (urn:x|b|)", "end prefix p", "end prefix ", "end document"}));
}

TEST(CXmlReader, Text_ConvertedToUtf16AcrossChunkBoundaries)
{
    // "é", "€" and U+1F600 (a surrogate pair in UTF-16) in names, values and text, fed one
    // byte at a time so that every multi-byte sequence is split.
    const std::string text = "<r\xC3\xA9 v=\"\xE2\x82\xAC\">x\xF0\x9F\x98\x80y</r\xC3\xA9>";
    struct TUnits : TDefaultHandler
    {
        std::u16string name, value, text;
        void StartElement(const TText&, const TText&, const TText& qualifiedName, const MAttributes& a) override
        {
            name = qualifiedName.ToUtf16String();
            value = a.Value(0).ToUtf16String();
        }
        void Characters(const TText& t) override { text += t.ToUtf16String(); }
    } units;
    CXmlReader reader;
    reader.SetContentHandler(&units);
    EXPECT_EQ(ParseText(reader, text, nullptr, 1), 0u);
    EXPECT_EQ(units.name, u"r\u00E9");
    EXPECT_EQ(units.value, u"\u20AC");
    EXPECT_EQ(units.text, u"x\xD83D\xDE00y");

    // The same document in UTF-16 with a byte-order mark reads alike.
    std::u16string wide = u"\xFEFF<r\u00E9 v=\"\u20AC\">x\xD83D\xDE00y</r\u00E9>";
    std::string bytes(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    TUnits fromWide;
    EXPECT_EQ(ParseText(fromWide, bytes), 0u);
    EXPECT_EQ(fromWide.text, u"x\xD83D\xDE00y");
    EXPECT_EQ(fromWide.value, u"\u20AC");
}

TEST(CXmlReader, Attributes_OutOfRangeIndexGivesEmptyTexts)
{
    struct TProbe : TDefaultHandler
    {
        bool checked = false;
        void StartElement(const TText&, const TText&, const TText&, const MAttributes& a) override
        {
            EXPECT_EQ(a.Count(), 1);
            for (int i : {-1, 1, 1000})
            {
                EXPECT_EQ(a.Value(i).Length(), 0u);
                EXPECT_EQ(a.QualifiedName(i).Length(), 0u);
                EXPECT_EQ(a.Uri(i).Length(), 0u);
                EXPECT_EQ(a.LocalName(i).Length(), 0u);
            }
            checked = true;
        }
    } probe;
    EXPECT_EQ(ParseText(probe, "<a k=\"v\"/>"), 0u);
    EXPECT_TRUE(probe.checked);
}

TEST(CXmlReader, Locator_GivesPositionOfEachTag)
{
    struct TPositions : TDefaultHandler
    {
        MLocator* locator = nullptr;
        std::vector<int64_t> bytes, lines, columns;
        void SetDocumentLocator(MLocator& l) override { locator = &l; }
        void Record()
        {
            bytes.push_back(locator->ByteIndex());
            lines.push_back(locator->LineNumber());
            columns.push_back(locator->ColumnNumber());
        }
        void StartElement(const TText&, const TText&, const TText&, const MAttributes&) override { Record(); }
        void EndElement(const TText&, const TText&, const TText&) override { Record(); }
    } positions;
    CXmlReader reader;
    reader.SetContentHandler(&positions);
    // Start and end tags are reported at their first byte; the end of an empty element at
    // its "/>".
    EXPECT_EQ(ParseText(reader, "<ab>\n  <c/>\n</ab>", nullptr, 3), 0u);
    EXPECT_EQ(positions.bytes, (std::vector<int64_t>{0, 7, 11, 12}));
    EXPECT_EQ(positions.lines, (std::vector<int64_t>{1, 2, 2, 3}));
    EXPECT_EQ(positions.columns, (std::vector<int64_t>{0, 2, 6, 0}));
}

TEST(CXmlReader, MalformedDocuments_GiveXmlCodesAndLocation)
{
    const std::string manyLines(69999, '\n');
    struct Case
    {
        const char* name;
        std::string text;
        uint32_t code;
        TXmlErrorLocation location;
    };
    const Case cases[] = {
        // expat places a mismatch at the name of the end tag.
        {"mismatched end tag", "<a>\n<b>\n   </a>", XmlErrorCode(XML_ERROR_TAG_MISMATCH, 5, 3), {5, 3, 13}},
        {"truncated", "<a><b x=\"1", XmlErrorCode(XML_ERROR_UNCLOSED_TOKEN, 3, 1), {3, 1, 3}},
        {"no element", "  ", XmlErrorCode(XML_ERROR_NO_ELEMENTS, 2, 1), {2, 1, 2}},
        {"invalid token", "<a>\x01</a>", XmlErrorCode(XML_ERROR_INVALID_TOKEN, 3, 1), {3, 1, 3}},
        {"bad UTF-8", "<a>\xC3(</a>", XmlErrorCode(XML_ERROR_INVALID_TOKEN, 3, 1), {3, 1, 3}},
        {"duplicate attribute", "<a x='1' x='2'/>", XmlErrorCode(XML_ERROR_DUPLICATE_ATTRIBUTE, 9, 1), {9, 1, 9}},
        {"junk after root", "<a/><b/>", XmlErrorCode(XML_ERROR_JUNK_AFTER_DOC_ELEMENT, 4, 1), {4, 1, 4}},
        {"undefined entity", "<a>&e;</a>", XmlErrorCode(XML_ERROR_UNDEFINED_ENTITY, 3, 1), {3, 1, 3}},
        // expat's errors beyond the packed form's range stay XML codes.
        {"bad XML declaration", "<?xml version=?><a/>", XmlErrorCode(XML_ERROR_SYNTAX, 14, 1), {14, 1, 14}},
        // Lines beyond 65535 and columns beyond 255 are cut in the code only.
        {"far line", manyLines + "<a></b>", XmlErrorCode(XML_ERROR_TAG_MISMATCH, 5, 70000 & 0xFFFF), {5, 70000, 70004}},
        {"far column", "<a>" + std::string(295, ' ') + "</b>", XmlErrorCode(XML_ERROR_TAG_MISMATCH, 300 & 0xFF, 1),
         {300, 1, 300}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TRecorder recorder;
        TXmlErrorLocation location;
        uint32_t code = ParseText(recorder, c.text, &location);
        EXPECT_EQ(code, c.code) << ErrorText(code);
        EXPECT_EQ(location.column, c.location.column);
        EXPECT_EQ(location.line, c.location.line);
        EXPECT_EQ(location.byteIndex, c.location.byteIndex);
        ASSERT_FALSE(recorder.events.empty());
        EXPECT_EQ(recorder.events.back(), "end document");
    }
}

TEST(CXmlReader, Success_SetsLocationToMinusOne)
{
    TRecorder recorder;
    TXmlErrorLocation location{1, 2, 3};
    EXPECT_EQ(ParseText(recorder, "<a/>", &location), 0u);
    EXPECT_EQ(location.column, -1);
    EXPECT_EQ(location.line, -1);
    EXPECT_EQ(location.byteIndex, -1);
}

// A handler that throws from StartElement of the element named "x".
struct TThrower : TRecorder
{
    std::function<void()> doThrow;
    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const MAttributes& attributes) override
    {
        TRecorder::StartElement(uri, localName, qualifiedName, attributes);
        if (Utf8(qualifiedName) == "x")
            doThrow();
    }
};

TEST(CXmlReader, HandlerFailures_BecomeResultCodes)
{
    struct Case
    {
        const char* name;
        std::function<void()> doThrow;
        uint32_t code;
    };
    const Case cases[] = {
        {"corrupt", [] { throw TResult(KErrorCorrupt); }, XmlErrorCode(0, 2, 2)},
        {"other code", [] { throw TResult(KErrorInvalidArgument); }, KErrorInvalidArgument},
        {"zero", [] { throw TResult(); }, 0},
        {"no memory", [] { throw std::bad_alloc(); }, KErrorNoMemory},
        {"other exception", [] { throw std::runtime_error("x"); }, KErrorGeneral},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TThrower thrower;
        thrower.doThrow = c.doThrow;
        TXmlErrorLocation location;
        EXPECT_EQ(ParseText(thrower, "<a>\n  <x/><y/>\n</a>", &location), c.code);
        // The parse stops at the failure, and EndDocument still comes.
        EXPECT_EQ(thrower.events, (TEvents{"locator", "start document", "start (||a)", "text \n  ", "start (||x)",
                                           "end document"}));
        EXPECT_EQ(location.line, c.code ? 2 : -1);
        EXPECT_EQ(location.column, c.code ? 2 : -1);
        EXPECT_EQ(location.byteIndex, c.code ? 6 : -1);
    }
}

TEST(CXmlReader, StreamFailure_PassesCodeAndEndsDocument)
{
    TRecorder recorder;
    CXmlReader reader;
    reader.SetContentHandler(&recorder);
    TChunkStream failing("<a><b/><c/></a>", 4, 8, KErrorIo);
    TXmlErrorLocation location;
    EXPECT_EQ(CatchResult([&] { reader.Parse(failing, &location); }), KErrorIo);
    EXPECT_EQ(recorder.events, (TEvents{"locator", "start document", "start (||a)", "start (||b)", "end (||b)",
                                        "end document"}));
    EXPECT_EQ(location.line, 1);

    // An empty stream reports its own end of data.
    TRecorder empty;
    EXPECT_EQ(ParseText(empty, ""), KErrorEndOfData);
    EXPECT_EQ(empty.events, (TEvents{"locator", "start document", "end document"}));

    // A stream that hands out empty chunks without ever reporting its end is taken to end
    // at the first empty chunk.
    struct TEndless : TChunkStream
    {
        TEndless() : TChunkStream("<a>") {}
        void Read(const uint8_t*& data, size_t& length) override
        {
            if (EndOfData())
            {
                length = 0;
                return;
            }
            TChunkStream::Read(data, length);
        }
        bool EndOfData() const override { return Position() == 3; }
    };
    TEndless endless;
    EXPECT_EQ(CatchResult([&] { reader.Parse(endless); }), XmlErrorCode(XML_ERROR_NO_ELEMENTS, 3, 1));
}

TEST(CXmlReader, MemoryStreamAndBlock_ParseAlike)
{
    const char text[] = "<osm><node id=\"1\"/></osm>";
    const TEvents events{"locator",      "start document", "start (||osm)", "start (||node) (||id)=1",
                         "end (||node)", "end (||osm)",    "end document"};
    TMemoryInputStream stream(text, sizeof(text) - 1);
    TRecorder fromStream;
    CXmlReader reader;
    reader.SetContentHandler(&fromStream);
    reader.Parse(stream);
    EXPECT_EQ(fromStream.events, events);

    TRecorder fromBlock;
    CXmlReader blockReader;
    blockReader.SetContentHandler(&fromBlock);
    blockReader.Parse(text, sizeof(text) - 1);
    EXPECT_EQ(fromBlock.events, events);
    TXmlErrorLocation location;
    EXPECT_EQ(CatchResult([&] { blockReader.Parse(text, 0, &location); }), XmlErrorCode(XML_ERROR_NO_ELEMENTS, 0, 1));
    EXPECT_EQ(location.line, 1);
}

TEST(CXmlReader, Handler_CanBeReplacedDuringParse)
{
    TRecorder second;
    struct TSwitcher : TRecorder
    {
        CXmlReader* reader = nullptr;
        MContentHandler* next = nullptr;
        void StartElement(const TText& u, const TText& l, const TText& q, const MAttributes& a) override
        {
            TRecorder::StartElement(u, l, q, a);
            if (Utf8(q) == "b")
                reader->SetContentHandler(next);
        }
    } first;
    CXmlReader reader;
    first.reader = &reader;
    first.next = &second;
    reader.SetContentHandler(&first);
    EXPECT_EQ(ParseText(reader, "<a><b>t</b></a>"), 0u);
    EXPECT_EQ(first.events, (TEvents{"locator", "start document", "start (||a)", "start (||b)"}));
    EXPECT_EQ(second.events, (TEvents{"text t", "end (||b)", "end (||a)", "end document"}));

    // Without a handler the events are dropped, but failures still count.
    reader.SetContentHandler(nullptr);
    EXPECT_EQ(ParseText(reader, "<a/>"), 0u);
    EXPECT_EQ(ParseText(reader, "<a>"), XmlErrorCode(XML_ERROR_NO_ELEMENTS, 3, 1));
}

TEST(CXmlReader, Reader_ParsesSeveralDocumentsInTurn)
{
    CXmlReader reader;
    TRecorder recorder;
    reader.SetContentHandler(&recorder);
    EXPECT_EQ(ParseText(reader, "<a><"), XmlErrorCode(XML_ERROR_UNCLOSED_TOKEN, 3, 1));
    recorder.events.clear();
    EXPECT_EQ(ParseText(reader, "<b/>"), 0u);
    EXPECT_EQ(recorder.events, (TEvents{"locator", "start document", "start (||b)", "end (||b)", "end document"}));
}

TEST(CXmlReader, Features_RefusedRequestsThrow62)
{
    CXmlReader reader;
    auto set = [&reader](int feature, bool value) { return CatchResult([&] { reader.SetFeature(feature, value); }); };
    EXPECT_EQ(set(KFeatureValidation, true), KErrorXmlFeatureNotSupported);
    EXPECT_EQ(set(KFeatureValidation, false), 0u);
    EXPECT_EQ(set(7, false), KErrorXmlFeatureNotSupported);
    EXPECT_EQ(set(-1, true), KErrorXmlFeatureNotSupported);
    EXPECT_FALSE(reader.GetFeature(7));

    EXPECT_EQ(set(KFeatureNamespaces, true), 0u);
    EXPECT_EQ(set(KFeatureNamespacePrefixes, true), KErrorXmlFeatureNotSupported);
    EXPECT_EQ(set(KFeatureNamespaces, false), 0u);
    EXPECT_EQ(set(KFeatureNamespacePrefixes, true), 0u);
    EXPECT_EQ(set(KFeatureNamespaces, true), KErrorXmlFeatureNotSupported);
    EXPECT_TRUE(reader.GetFeature(KFeatureNamespacePrefixes));
    EXPECT_FALSE(reader.GetFeature(KFeatureNamespaces));

    // Features that change the parser are refused while it parses.
    struct TChanger : TDefaultHandler
    {
        CXmlReader* reader;
        int feature;
        void StartElement(const TText&, const TText&, const TText&, const MAttributes&) override
        {
            reader->SetFeature(feature, true);
        }
    };
    for (int feature : {KFeatureNamespaces, KFeatureExternalDtd})
    {
        SCOPED_TRACE(feature);
        CXmlReader parsing;
        TChanger changer;
        changer.reader = &parsing;
        changer.feature = feature;
        parsing.SetContentHandler(&changer);
        EXPECT_EQ(ParseText(parsing, "<a/>"), KErrorXmlFeatureNotSupported);
        EXPECT_FALSE(parsing.GetFeature(feature));
    }
}

TEST(CXmlReader, ExternalDtd_DeclaresEntitiesForDocumentsWithoutDoctype)
{
    const char* declarations = "<!ENTITY e \"v\">\n<!ENTITY f \"&e;&e;\">";
    const std::string document = "<a x=\"&f;\">&e;</a>";
    {
        CXmlReader reader;
        TRecorder recorder;
        reader.SetContentHandler(&recorder);
        reader.SetFeature(KFeatureExternalDtd, true);
        EXPECT_TRUE(reader.GetFeature(KFeatureExternalDtd));
        reader.SetExternalEntityText(declarations);
        EXPECT_EQ(ParseText(reader, document), 0u);
        EXPECT_EQ(recorder.events, (TEvents{"locator", "start document", "start (||a) (||x)=vv", "text v",
                                            "end (||a)", "end document"}));
    }
    {
        CXmlReader reader;
        reader.SetExternalEntityText(declarations);
        // expat places an undefined entity of an attribute value at the start tag.
        EXPECT_EQ(ParseText(reader, document), XmlErrorCode(XML_ERROR_UNDEFINED_ENTITY, 0, 1));
    }
}

TEST(CXmlReader, ExternalEntities_AnsweredByTheText)
{
    const std::string document = "<!DOCTYPE a [<!ENTITY x SYSTEM \"x.ent\">]><a>&x;</a>";
    struct Case
    {
        const char* name;
        const char* text;
        uint32_t code;
        TEvents events;
    };
    const Case cases[] = {
        {"no text: empty content", nullptr, 0, {"start (||a)", "end (||a)"}},
        {"text", "<b>t</b>", 0, {"start (||a)", "start (||b)", "text t", "end (||b)", "end (||a)"}},
        {"malformed text", "<b>", XmlErrorCode(XML_ERROR_EXTERNAL_ENTITY_HANDLING, 44, 1),
         {"start (||a)", "start (||b)"}},
        // A text that refers to its own entity is refused, not expanded for ever.
        {"self reference", "<b>&x;</b>", XmlErrorCode(XML_ERROR_EXTERNAL_ENTITY_HANDLING, 44, 1),
         {"start (||a)", "start (||b)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CXmlReader reader;
        TRecorder recorder;
        reader.SetContentHandler(&recorder);
        reader.SetExternalEntityText(c.text);
        uint32_t code = ParseText(reader, document);
        EXPECT_EQ(code, c.code) << ErrorText(code);
        TEvents expected{"locator", "start document"};
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        expected.push_back("end document");
        EXPECT_EQ(recorder.events, expected);
    }

    // A handler's failure inside an external entity is the parse's failure.
    CXmlReader reader;
    TThrower thrower;
    thrower.doThrow = [] { throw TResult(KErrorCorrupt); };
    reader.SetContentHandler(&thrower);
    reader.SetExternalEntityText("<x/>");
    EXPECT_EQ(ParseText(reader, document), XmlErrorCode(0, 44, 1));
}

TEST(CXmlReader, EntityAmplification_EndsWithXmlCode)
{
    // Ten levels of ten references each: 10^10 copies of "lol" if expanded.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 10; i++)
    {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; j++)
            laughs += "&lol" + std::to_string(i - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n";
    for (const char* use : {"<lolz>&lol10;</lolz>", "<lolz a=\"&lol10;\"/>"})
    {
        SCOPED_TRACE(use);
        struct TCounter : TDefaultHandler
        {
            size_t units = 0;
            void Characters(const TText& t) override { units += t.Length(); }
        } counter;
        uint32_t code = ParseText(counter, laughs + use);
        EXPECT_EQ(code & 0xFF000000, XmlErrorCode(XML_ERROR_RECURSIVE_ENTITY_REF, 0, 0)) << ErrorText(code);
        EXPECT_LT(counter.units, size_t(1) << 30);
    }

    // The same through an external entity referred to many times.
    std::string refs = "<!DOCTYPE a [<!ENTITY x SYSTEM \"x.ent\">]><a>";
    for (int i = 0; i < 100000; i++)
        refs += "&x;";
    refs += "</a>";
    std::string bigText(10000, 'z');
    CXmlReader reader;
    reader.SetExternalEntityText(bigText.c_str());
    uint32_t code = ParseText(reader, refs);
    EXPECT_GE(code, uint32_t(KErrorXmlBase));
    EXPECT_LE(code, uint32_t(KErrorXmlLast));
}

// A recorder that notes the locator's position with every event and can fail at the event
// whose number (from 1, counting the recorded events) is failAt.
struct TPositionRecorder : TRecorder
{
    size_t failAt = 0;
    std::function<void()> doThrow;

    void Note()
    {
        events.back() += " @" + std::to_string(locator->LineNumber()) + ":" + std::to_string(locator->ColumnNumber()) +
                         ":" + std::to_string(locator->ByteIndex());
        if (events.size() == failAt)
            doThrow();
    }
    void Characters(const TText& text) override
    {
        // Runs of text are not joined here: how expat splits them must not change either.
        events.push_back("text " + Utf8(text));
        Note();
    }
    void EndElement(const TText& u, const TText& l, const TText& q) override
    {
        TRecorder::EndElement(u, l, q);
        Note();
    }
    void StartElement(const TText& u, const TText& l, const TText& q, const MAttributes& a) override
    {
        TRecorder::StartElement(u, l, q, a);
        Note();
    }
    void ProcessingInstruction(const TText& t, const TText& d) override
    {
        TRecorder::ProcessingInstruction(t, d);
        Note();
    }
    void StartPrefixMapping(const TText& p, const TText& u) override
    {
        TRecorder::StartPrefixMapping(p, u);
        Note();
    }
    void EndPrefixMapping(const TText& p) override
    {
        TRecorder::EndPrefixMapping(p);
        Note();
    }
    void SkippedEntity(const TText& n, bool p) override
    {
        TRecorder::SkippedEntity(n, p);
        Note();
    }
};

// A reader keeps its split parse's pieces until its next parse or its end: a second split
// parse on the same reader gives the events of a plain parse again, and the reader may go on
// another thread (as the OpenStreetMap reader frees it on the pool).
TEST(CXmlReader, SplitParse_AgainOnTheSameReader)
{
    std::string text = "<osm>";
    for (int i = 0; i < 400; i++)
        text += "<node id=\"" + std::to_string(i) + "\" lat=\"1\" lon=\"2\"><tag k=\"a\" v=\"b\"/></node>";
    text += "</osm>";
    TRecorder plain;
    ASSERT_EQ(ParseText(plain, text, nullptr, false), 0u);
    CThreadPool::Shared().SetSize(4);
    auto reader = std::make_unique<CXmlReader>();
    reader->SetCharacterData(false);
    reader->SetSplitParse(2048, {"node"});
    for (int round = 0; round < 2; round++)
    {
        TRecorder split;
        reader->SetContentHandler(&split);
        EXPECT_EQ(ParseText(*reader, text, nullptr, 4096), 0u);
        EXPECT_EQ(split.events, plain.events) << "parse " << round;
    }
    std::thread([gone = std::move(reader)]() mutable { gone.reset(); }).join();
    CThreadPool::Shared().SetSize(0);
}

TEST(CXmlReader, SplitParse_MalformedEndsAsPlain)
{
    // Where expat reports some failures depends on how its input was cut and on when it
    // parses an incomplete token again: bytes that might start UTF-16 text, a name cut off
    // at the end of a chunk after the root element, text after the root once the pieces
    // before it went elsewhere. The split parse hands its parser the stream's chunks, held
    // back by the input alone, as a plain parse does, and so ends in the same way.
    const struct
    {
        std::string text;
        size_t chunkSize;
    } cases[] = {
        {std::string("4\0\0\0\0\0\0\0rs\3\0\0\0yn=\"1.0\"?>\n<node ism>\n", 36), 1},
        {"<?xml version=\"1.0\"?>\n<root id=\"4\"/><?pi data?>\namp; B\n  \n <node id=\"0\" v=\"a\"/>\n <way>\n </way>\n", 2},
        {"<?xml version=\"1.0\"?>\n<osm>\n  <node id=\"0\"/>\n  <node id\r=\"4\"/>y>\n</osm>n=\"1.0\"?>\n<osm>\n", 3},
        // A start tag across chunks just before the pieces end: a plain parse must not still
        // hold bytes of it back when the tail comes.
        {"<?xml version=\"1.0\"?>\n<osm>\n  <node id=\"0\"/>\n nd<oe  id\r=\"4\"/>y>\n</osm>n=\"1.0\"?>\n<osm>\n", 3},
    };
    CThreadPool::Shared().SetSize(4);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.text));
        uint32_t codes[2];
        TXmlErrorLocation locations[2];
        for (int split = 0; split < 2; split++)
        {
            CXmlReader reader;
            TDefaultHandler handler;
            reader.SetContentHandler(&handler);
            reader.SetCharacterData(false);
            if (split)
                reader.SetSplitParse(16, {"node", "way"});
            TChunkStream stream(c.text, c.chunkSize);
            codes[split] = CatchResult([&] { reader.Parse(stream, &locations[split]); });
        }
        EXPECT_NE(codes[0], 0u);
        EXPECT_EQ(codes[1], codes[0]) << ErrorText(codes[0]) << " / " << ErrorText(codes[1]);
        EXPECT_EQ(locations[1].line, locations[0].line);
        EXPECT_EQ(locations[1].column, locations[0].column);
        EXPECT_EQ(locations[1].byteIndex, locations[0].byteIndex);
    }
    CThreadPool::Shared().SetSize(0);
}

// A preparer that notes a start tag's attribute count in its record, and marks the records of
// tags with a "drop" attribute as needing no attributes.
struct TCountingPreparer : MTagPreparer
{
    void Prepare(const TText&, const MAttributes& attributes, TPreparedTag& prepared) const override
    {
        prepared.integer = attributes.Count();
        prepared.flags = 1;
        for (int i = 0; i < attributes.Count(); i++)
            if (attributes.QualifiedName(i).View() == u"drop")
                prepared.flags |= KPreparedAttributesUnread;
    }
};

// Records each start tag with its attributes and its record (the count the preparer saw, and
// whether it dropped the attributes), and each end tag.
struct TPreparedRecorder : TRecorder
{
    size_t prepared = 0;
    void StartElement(const TText& u, const TText& l, const TText& q, const MAttributes& a) override
    {
        TRecorder::StartElement(u, l, q, a);
        if (const TPreparedTag* record = a.Prepared())
        {
            prepared++;
            events.back() += " [" + std::to_string(record->integer) +
                             ((record->flags & KPreparedAttributesUnread) ? " dropped]" : "]");
        }
    }
};

TEST(CXmlReader, SplitParse_PreparedRecordsBelongToTheirTags)
{
    // Empty and non-empty elements, elements with and without attributes, between those whose
    // attributes are dropped: each record must reach the tag it was made for, and only the
    // marked tags lose their attributes.
    std::string xml = "<?xml version=\"1.0\"?>\n<osm>\n";
    for (int i = 0; i < 2000; i++)
    {
        const std::string n = std::to_string(i);
        xml += " <node id=\"" + n + "\"" + (i % 3 ? " drop=\"1\"" : "") + ">\n  <tag k=\"a\" v=\"" + n +
               "\"/>\n  <tag/>\n  <x a=\"1\" b=\"2\"></x>\n </node>\n";
        xml += " <node id=\"" + n + "\" drop=\"\" v=\"&amp;\"/>\n <node/>\n";
    }
    xml += "</osm>\n";
    TRecorder plain;
    EXPECT_EQ(ParseText(plain, xml), 0u);
    TPreparedRecorder split;
    const TCountingPreparer preparer;
    EXPECT_EQ(ParseSplitText(split, preparer, xml), 0u);
    // The plain parse's events less its runs of text.
    std::vector<std::string> expected;
    for (const std::string& event : plain.events)
        if (event.rfind("text ", 0) != 0)
            expected.push_back(event);
    ASSERT_EQ(split.events.size(), expected.size());
    EXPECT_GT(split.prepared, 10000u);
    for (size_t i = 0; i < expected.size(); i++)
    {
        const std::string& event = split.events[i];
        const size_t record = event.find(" [");
        if (record == std::string::npos)
        {
            EXPECT_EQ(event, expected[i]);
            continue;
        }
        // The count the preparer saw is the tag's own.
        const size_t attributes = size_t(std::count(expected[i].begin(), expected[i].end(), '='));
        EXPECT_EQ(event.substr(record + 2, event.find_first_of(" ]", record + 2) - record - 2),
                  std::to_string(attributes))
            << event << " / " << expected[i];
        if (event.find(" dropped]") != std::string::npos)
            EXPECT_EQ(event.substr(0, record), expected[i].substr(0, expected[i].find(' ', 6)));
        else
            EXPECT_EQ(event.substr(0, record), expected[i]);
    }
}

TEST(CXmlReader, SplitParse_UnreadAttributesLeftOut)
{
    // Attributes of names that the preparer says are never read are left out of the pieces'
    // lists, whatever their order, their number (more names than a piece remembers) and
    // length, and names that begin like others must not be taken for them.
    struct TSomeNamesPreparer : MTagPreparer
    {
        void Prepare(const TText&, const MAttributes&, TPreparedTag& prepared) const override { prepared.flags = 1; }
        bool ReadsAttribute(std::string_view name) const override
        {
            return name == "id" || name == "i" || name == "v" || name.substr(0, 4) == "keep";
        }
    };
    const auto reads = [](const std::string& name) {
        return name == "id" || name == "i" || name == "v" || name.substr(0, 4) == "keep";
    };
    std::string xml = "<?xml version=\"1.0\"?>\n<osm>\n";
    const std::string longName(30, 'x');
    for (int i = 0; i < 1500; i++)
    {
        const std::string n = std::to_string(i);
        const std::string other = "o" + std::to_string(i % 20);
        xml += i % 2 ? " <node id=\"" + n + "\" idx=\"1\" i=\"2\" " + other + "=\"3\" v=\"4\" " + longName + "=\"5\">\n"
                     : " <node " + other + "=\"3\" v=\"4\" keep" + longName + "=\"6\" i=\"2\" id=\"" + n + "\">\n";
        xml += "  <tag keep" + std::to_string(i % 30) + "=\"k\" drop=\"d\"/>\n </node>\n";
    }
    xml += "</osm>\n";
    TRecorder plain;
    EXPECT_EQ(ParseText(plain, xml), 0u);
    std::vector<std::string> expected;
    for (const std::string& event : plain.events)
    {
        if (event.rfind("text ", 0) == 0)
            continue;
        if (event.rfind("start ", 0) != 0)
        {
            expected.push_back(event);
            continue;
        }
        // "start (||name) (||attribute)=value ...": the attributes of names not read go.
        std::string kept;
        size_t at = 0;
        for (size_t next = 0; at != std::string::npos; at = next == std::string::npos ? next : next + 1)
        {
            next = event.find(' ', at);
            const std::string token = event.substr(at, next == std::string::npos ? std::string::npos : next - at);
            const size_t close = token.find(")=");
            if (close != std::string::npos && token.rfind("(||", 0) == 0 && !reads(token.substr(3, close - 3)))
                continue;
            kept += (kept.empty() ? "" : " ") + token;
        }
        expected.push_back(kept);
    }
    TRecorder split;
    const TSomeNamesPreparer preparer;
    EXPECT_EQ(ParseSplitText(split, preparer, xml), 0u);
    EXPECT_EQ(split.events, expected);
}

TEST(CXmlReader, SplitParse_PositionsAsPlain)
{
    // The pieces work out their events' lines and columns from the text: line feeds, CR LF
    // and lone CRs (inside a tag too), characters of one to four bytes in UTF-8, and a
    // single-byte encoding must count as the parser counts them.
    const struct
    {
        const char* declaration;
        const char* lineBreak;
        const char* text;
        const char* inTag;
    } cases[] = {
        {"<?xml version=\"1.0\"?>", "\n", "a\xC3\xA4\xE6\x97\xA5\xF0\x9F\x98\x80z", " "},
        {"<?xml version=\"1.0\"?>", "\r\n", "\xC3\xA4\xE6\x97\xA5\xF0\x9F\x98\x80", " "},
        {"<?xml version=\"1.0\"?>", "\n", "\xE6\x97\xA5", "\r"},
        {"<?xml version=\"1.0\"?>", "\n", "x", "\r\n"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "\n", "\xE4\xFC", " "},
    };
    CThreadPool::Shared().SetSize(4);
    for (const auto& c : cases)
    {
        const std::string lb = c.lineBreak;
        const std::string t = c.text;
        std::string xml = std::string(c.declaration) + lb + "<osm>" + lb;
        for (int i = 0; i < 300; i++)
            xml += " <node id=\"" + std::to_string(i) + "\" v=\"" + t + "\"><tag k=\"" + t + "\"/>" + lb + "  <tag" +
                   c.inTag + "v=\"" + t + t + "\"/><x/>" + lb + " </node>" + lb + " <way a=\"" + t + "\"/><way/>" + lb;
        // An element far larger than a piece, which its parser takes in slices.
        xml += " <way a=\"" + std::string(150000, 'w') + t + "\"/>" + lb + " <way/>" + lb;
        xml += "</osm>" + lb;
        SCOPED_TRACE(testing::PrintToString(xml.substr(0, 120)));
        TPositionRecorder plain;
        EXPECT_EQ(ParseText(plain, xml, nullptr, false), 0u);
        // Small pieces, and pieces whose line breaks are counted in more than one run of
        // blocks (the lines of each piece give the first line of the next).
        // Fewer or more batches parsed ahead change nothing either.
        for (const size_t pieceBytes : {size_t(512), size_t(9000)})
            for (const size_t batches : {size_t(2), size_t(3), size_t(6)})
            {
                TPositionRecorder split;
                CXmlReader reader;
                reader.SetContentHandler(&split);
                reader.SetCharacterData(false);
                reader.SetSplitParse(pieceBytes, {"node", "way"}, batches);
                EXPECT_EQ(ParseText(reader, xml, nullptr, 1024), 0u);
                EXPECT_EQ(split.events, plain.events) << pieceBytes << " bytes, " << batches << " batches";
            }
    }
    CThreadPool::Shared().SetSize(0);
}

// A preparer with a state that offers to take the content of the children of an osm root
// with a "take" attribute, and declines for those with a "keep" element inside.
struct TTakingPreparer : MTagPreparer
{
    struct TState : MTagPreparerState
    {
        bool osmRoot = false;
        int64_t depth = 0;
        std::deque<bool> declined;
        bool* open = nullptr;
    };
    void Prepare(const TText&, const MAttributes&, TPreparedTag&) const override {}
    std::unique_ptr<MTagPreparerState> NewState() const override { return std::make_unique<TState>(); }
    void Begin(MTagPreparerState& state, std::string_view rootName) const override
    {
        TState& s = static_cast<TState&>(state);
        s.osmRoot = rootName == "osm";
        s.depth = 0;
        s.declined.clear();
        s.open = nullptr;
    }
    void Prepare(MTagPreparerState& state, const TText& name, const MAttributes& attributes,
                 TPreparedTag& prepared) const override
    {
        TState& s = static_cast<TState&>(state);
        if (s.depth++ == 0)
        {
            s.open = nullptr;
            for (int i = 0; i < attributes.Count(); i++)
                if (s.osmRoot && attributes.QualifiedName(i).View() == u"take")
                {
                    s.open = &s.declined.emplace_back(false);
                    prepared.element = s.open;
                    prepared.flags = KPreparedChildrenUnread;
                }
        }
        else if (s.open && name.View() == u"keep")
            *s.open = true;
    }
    void End(MTagPreparerState& state) const override { static_cast<TState&>(state).depth--; }
    bool ChildrenTaken(MTagPreparerState&, const TPreparedTag& prepared) const override
    {
        return !*static_cast<const bool*>(prepared.element);
    }
};

TEST(CXmlReader, SplitParse_ChildrenOfTakenElementsLeftOut)
{
    // Elements whose content the preparer takes, empty or not, with descendants and text
    // beyond ASCII, between elements it does not take or declines: the handler gets every
    // event of a plain parse with its position, less the descendants of the elements taken,
    // and only under the root the preparer looks for.
    for (const std::string root : {"osm", "doc"})
    {
        std::string xml = "<?xml version=\"1.0\"?>\n<" + root + ">\n";
        for (int i = 0; i < 1500; i++)
        {
            const std::string n = std::to_string(i);
            xml += " <node id=\"" + n + "\" take=\"1\">\n  <tag k=\"\xC3\xA4\" v=\"" + n +
                   "\"/>\n  <x a=\"1\"><y/></x>\n </node>\n";
            xml += " <node id=\"" + n + "\" take=\"\"><tag k=\"a\"/><x><keep/></x></node>\n";
            xml += " <node id=\"" + n + "\"><tag k=\"b\" v=\"\xE6\x97\xA5\"/></node>\n <node take=\"1\"/>\n";
        }
        xml += "</" + root + ">\n";
        TPositionRecorder plain;
        EXPECT_EQ(ParseText(plain, xml, nullptr, false), 0u);
        TPositionRecorder split;
        const TTakingPreparer preparer;
        EXPECT_EQ(ParseSplitText(split, preparer, xml), 0u);
        std::vector<std::string> expected;
        size_t dropped = 0;
        for (size_t i = 0; i < plain.events.size(); i++)
        {
            expected.push_back(plain.events[i]);
            if (root != "osm" || plain.events[i].find(" (||take)=") == std::string::npos)
                continue;
            // The element's descendants, up to its end tag (the next end of a node).
            size_t end = i + 1;
            bool keep = false;
            for (; plain.events[end].rfind("end (||node)", 0) != 0; end++)
                keep = keep || plain.events[end].rfind("start (||keep)", 0) == 0;
            if (!keep)
            {
                dropped += end - i - 1;
                i = end - 1;
            }
        }
        EXPECT_EQ(dropped > 0, root == "osm");
        EXPECT_EQ(split.events, expected) << root;
    }
}

TEST(CXmlReader, ParseAhead_SameEventsPositionsAndOutcomes)
{
    // A document of many blocks of events, with names and texts beyond ASCII.
    std::string large = "<?xml version=\"1.0\"?>\n<osm>\n";
    for (int i = 0; i < 3000; i++)
        large += " <node id=\"" + std::to_string(i) + "\" lat=\"1.5\">\n  <tag k=\"n\xC3\xA4me\" v=\"\xE6\x97\xA5 " +
                 std::to_string(i) + "\"/>\n </node>\n";
    const std::string malformed = large + "</osm-not>";
    // Pieces of a split parse that are not whole on their own: a comment and a processing
    // instruction across lines that look like cuts, and a malformed element in the middle.
    const std::string commented = large.substr(0, 40000) + "<!-- x\n <node id=\"c\"/>\n -->\n <?pi a\n <node?>\n" +
                                  large.substr(40000) + "</osm>\n";
    const std::string brokenMiddle = large.substr(0, 60000) + "\n <node id=\"b\" <\n" + large.substr(60000) + "</osm>\n";
    large += "</osm>\n";
    // Malformed in ways a piece parsed on its own reports differently: a NUL byte inside a
    // piece, and text after the root element (in the tail, right after it or a line later).
    const std::string withNul = large.substr(0, 50000) + std::string(1, '\0') + large.substr(50000);
    const std::string headNul = large.substr(0, 27) + std::string(1, '\0') + large.substr(27);
    const std::string textAfterRoot = large + "x";
    const std::string textAfterRootLine = large.substr(0, large.size() - 1) + "x\n";
    const std::string elementAfterRoot = large + "<osm/>\n";
    // A single-byte encoding, and a document type that gives the nodes an attribute by
    // default (which pieces parsed on their own would not know of).
    std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<osm>\n";
    for (int i = 0; i < 3000; i++)
        latin1 += " <node id=\"" + std::to_string(i) + "\" v=\"\xE4\xFF\"/>\n";
    latin1 += "</osm>\n";
    const std::string defaulted =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE osm [<!ATTLIST node visible CDATA \"true\">]>\n" + large.substr(22);
    const std::string defaultedNul = defaulted.substr(0, 20000) + std::string(1, '\0') + defaulted.substr(20000);
    const std::string entities = "<!DOCTYPE a [<!ENTITY x SYSTEM \"x.ent\">]><a>&x;<?pi data?>&amp;</a>";
    const std::string namespaced = "<r xmlns=\"u:1\" xmlns:p=\"u:2\"><p:a p:b=\"1\">t</p:a></r>";
    struct Case
    {
        const char* name;
        const std::string* text;
        size_t chunkSize;
        size_t failAt; // 0: the handler never fails
        std::function<void()> doThrow;
        size_t streamFailsAt = size_t(-1);
        bool namespaces = false;
        bool characterData = true;
    };
    const auto corrupt = [] { throw TResult(KErrorCorrupt); };
    const Case cases[] = {
        {"large document", &large, 4096, 0, nullptr},
        {"large document in one chunk", &large, 1 << 24, 0, nullptr},
        {"without character data", &large, 4096, 0, nullptr, size_t(-1), false, false},
        {"handler fails late", &large, 4096, 20000, corrupt},
        {"handler fails with another code", &large, 4096, 15001, [] { throw TResult(KErrorInvalidArgument); }},
        {"handler stops the parse", &large, 4096, 9000, [] { throw TResult(); }},
        {"handler runs out of memory", &large, 4096, 3, [] { throw std::bad_alloc(); }},
        {"handler fails at an earlier event", &large, 4096, 12000,
         [] { throw TXmlEventFailure(KErrorCorrupt, {5, 7, 99}); }},
        {"malformed at the end", &malformed, 4096, 0, nullptr},
        {"handler fails before a malformed end", &malformed, 4096, 100, corrupt},
        {"stream fails", &large, 4096, 0, nullptr, 150000},
        {"external entity", &entities, 7, 0, nullptr},
        {"namespaces", &namespaced, 5, 0, nullptr, size_t(-1), true},
        // Split parses need the character data off.
        {"split: large document", &large, 4096, 0, nullptr, size_t(-1), false, false},
        {"split: large document in one chunk", &large, 1 << 24, 0, nullptr, size_t(-1), false, false},
        {"split: handler fails late", &large, 4096, 20000, corrupt, size_t(-1), false, false},
        {"split: handler stops the parse", &large, 4096, 9000, [] { throw TResult(); }, size_t(-1), false, false},
        {"split: handler fails at an earlier event", &large, 4096, 12000,
         [] { throw TXmlEventFailure(KErrorCorrupt, {5, 7, 99}); }, size_t(-1), false, false},
        {"split: malformed at the end", &malformed, 4096, 0, nullptr, size_t(-1), false, false},
        {"split: stream fails", &large, 4096, 0, nullptr, 150000, false, false},
        {"split: comment across cuts", &commented, 4096, 0, nullptr, size_t(-1), false, false},
        {"split: malformed in the middle", &brokenMiddle, 4096, 0, nullptr, size_t(-1), false, false},
        // The stream's chunk is taken a slice at a time: the part not yet taken goes to the
        // reader's parser with the rest.
        {"split: malformed in the middle in one chunk", &brokenMiddle, 1 << 24, 0, nullptr, size_t(-1), false, false},
        {"split: comment across cuts in one chunk", &commented, 1 << 24, 0, nullptr, size_t(-1), false, false},
        {"split: attributes by default in one chunk", &defaulted, 1 << 24, 0, nullptr, size_t(-1), false, false},
        {"split: handler fails late in one chunk", &large, 1 << 24, 20000, corrupt, size_t(-1), false, false},
        {"split: stream fails after large chunks", &large, 10000, 0, nullptr, 150000, false, false},
        {"split: single-byte encoding", &latin1, 4096, 0, nullptr, size_t(-1), false, false},
        {"split: attributes by default", &defaulted, 4096, 0, nullptr, size_t(-1), false, false},
        {"split: NUL byte", &withNul, 4096, 0, nullptr, size_t(-1), false, false},
        {"split: NUL byte in the start, a byte a chunk", &headNul, 1, 0, nullptr, size_t(-1), false, false},
        {"split: NUL byte in the middle, 3 bytes a chunk", &withNul, 3, 0, nullptr, size_t(-1), false, false},
        {"split: NUL byte after a document type, a byte a chunk", &defaultedNul, 1, 0, nullptr, size_t(-1), false,
         false},
        {"split: NUL byte in one chunk", &withNul, 1 << 24, 0, nullptr, size_t(-1), false, false},
        {"split: text after the root", &textAfterRoot, 4096, 0, nullptr, size_t(-1), false, false},
        {"split: text after the root in one chunk", &textAfterRoot, 1 << 24, 0, nullptr, size_t(-1), false, false},
        {"split: text right after the root", &textAfterRootLine, 4096, 0, nullptr, size_t(-1), false, false},
        {"split: element after the root", &elementAfterRoot, 4096, 0, nullptr, size_t(-1), false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Plain, parse ahead, split into pieces of about 2 KiB on four threads (from copies of
        // the stream's chunks, from views of chunks that stay, and from chunks that stay apart).
        TEvents events[5];
        uint32_t codes[5];
        TXmlErrorLocation locations[5];
        CThreadPool::Shared().SetSize(4);
        for (int ahead = 0; ahead < 5; ahead++)
        {
            CXmlReader reader;
            TPositionRecorder recorder;
            recorder.failAt = c.failAt;
            recorder.doThrow = c.doThrow;
            reader.SetContentHandler(&recorder);
            reader.SetParseAhead(ahead == 1);
            if (ahead >= 2)
                reader.SetSplitParse(2048, {"node"});
            reader.SetCharacterData(c.characterData);
            reader.SetExternalEntityText("<b>e</b>");
            reader.SetFeature(KFeatureNamespaces, c.namespaces);
            TChunkStream stream(*c.text, c.chunkSize, c.streamFailsAt, KErrorIo,
                                ahead == 3 ? TStay::Contiguous : ahead == 4 ? TStay::Scattered : TStay::No);
            codes[ahead] = CatchResult([&] { reader.Parse(stream, &locations[ahead]); });
            events[ahead] = recorder.events;
        }
        CThreadPool::Shared().SetSize(0);
        for (int other = 1; other < 5; other++)
        {
            SCOPED_TRACE(other);
            EXPECT_EQ(codes[other], codes[0]) << ErrorText(codes[0]);
            EXPECT_EQ(locations[other].line, locations[0].line);
            EXPECT_EQ(locations[other].column, locations[0].column);
            EXPECT_EQ(locations[other].byteIndex, locations[0].byteIndex);
            EXPECT_EQ(events[other], events[0]);
        }
        EXPECT_GT(events[0].size(), 3u);
        if (!c.characterData)
        {
            for (const std::string& event : events[0])
                EXPECT_NE(event.rfind("text ", 0), 0u) << event;
        }
    }
}
