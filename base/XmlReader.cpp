#include "base/XmlReader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <expat.h>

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

// The packed XML code of a failure of expat. The packed form holds error numbers up to 26
// (expat's errors up to XML_ERROR_CANT_CHANGE_FEATURE_ONCE_PARSING); expat's later errors
// would overflow into other code ranges (error 32 would read as an SQLite code), so they
// report as the nearest error that the packed form has.
uint32_t ExpatFailureCode(XML_Parser parser)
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
                        uint32_t(XML_GetCurrentLineNumber(parser)));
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

// expat's callbacks. Each converts what expat hands over and passes it to the current
// content handler; an exception of the handler stops the parser (CXmlReader::Fail), since
// it must not unwind through expat.
struct CXmlReader::TCallbacks
{
    template <class F>
    static void Dispatch(void* userData, F&& event)
    {
        CXmlReader& reader = *static_cast<CXmlReader*>(userData);
        if (reader.m_stopped || !reader.m_handler)
            return;
        try
        {
            reader.m_units.clear();
            event(reader, *reader.m_handler);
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
        Dispatch(userData, [name, attributes](CXmlReader& reader, MContentHandler& handler) {
            size_t start, length, separator;
            reader.AppendName(name, start, length, separator);
            reader.m_attributes.clear();
            for (const XML_Char** pair = attributes; pair[0]; pair += 2)
            {
                TAttributes::TEntry entry;
                reader.AppendName(pair[0], entry.nameStart, entry.nameLength, entry.separator);
                entry.valueStart = reader.m_units.size();
                entry.valueLength = reader.AppendUtf16(pair[1], std::strlen(pair[1]));
                reader.m_attributes.push_back(entry);
            }
            // Views are made only now: the buffer no longer moves.
            TText uri, localName, qualifiedName;
            reader.SplitName(start, length, separator, uri, localName, qualifiedName);
            TAttributes list(reader.m_units.data(), reader.m_attributes.data(), reader.m_attributes.size(),
                             reader.m_feature[KFeatureNamespaces]);
            handler.StartElement(uri, localName, qualifiedName, list);
        });
    }

    static void XMLCALL EndElement(void* userData, const XML_Char* name)
    {
        Dispatch(userData, [name](CXmlReader& reader, MContentHandler& handler) {
            size_t start, length, separator;
            reader.AppendName(name, start, length, separator);
            TText uri, localName, qualifiedName;
            reader.SplitName(start, length, separator, uri, localName, qualifiedName);
            handler.EndElement(uri, localName, qualifiedName);
        });
    }

    static void XMLCALL Characters(void* userData, const XML_Char* text, int length)
    {
        if (length <= 0)
            return;
        Dispatch(userData, [text, length](CXmlReader& reader, MContentHandler& handler) {
            size_t units = reader.AppendUtf16(text, size_t(length));
            handler.Characters(reader.View(0, units));
        });
    }

    static void XMLCALL ProcessingInstruction(void* userData, const XML_Char* target, const XML_Char* data)
    {
        Dispatch(userData, [target, data](CXmlReader& reader, MContentHandler& handler) {
            size_t targetLength = reader.AppendUtf16(target, std::strlen(target));
            size_t dataLength = reader.AppendUtf16(data, std::strlen(data));
            handler.ProcessingInstruction(reader.View(0, targetLength), reader.View(targetLength, dataLength));
        });
    }

    static void XMLCALL StartNamespace(void* userData, const XML_Char* prefix, const XML_Char* uri)
    {
        Dispatch(userData, [prefix, uri](CXmlReader& reader, MContentHandler& handler) {
            size_t prefixLength = prefix ? reader.AppendUtf16(prefix, std::strlen(prefix)) : 0;
            size_t uriLength = uri ? reader.AppendUtf16(uri, std::strlen(uri)) : 0;
            handler.StartPrefixMapping(reader.View(0, prefixLength), reader.View(prefixLength, uriLength));
        });
    }

    static void XMLCALL EndNamespace(void* userData, const XML_Char* prefix)
    {
        Dispatch(userData, [prefix](CXmlReader& reader, MContentHandler& handler) {
            size_t prefixLength = prefix ? reader.AppendUtf16(prefix, std::strlen(prefix)) : 0;
            handler.EndPrefixMapping(reader.View(0, prefixLength));
        });
    }

    static void XMLCALL SkippedEntity(void* userData, const XML_Char* name, int isParameterEntity)
    {
        Dispatch(userData, [name, isParameterEntity](CXmlReader& reader, MContentHandler& handler) {
            size_t length = reader.AppendUtf16(name, std::strlen(name));
            handler.SkippedEntity(reader.View(0, length), isParameterEntity != 0);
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

CXmlReader::~CXmlReader() { XML_ParserFree(m_parser); }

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
    XML_SetCharacterDataHandler(parser, TCallbacks::Characters);
    XML_SetProcessingInstructionHandler(parser, TCallbacks::ProcessingInstruction);
    XML_SetNamespaceDeclHandler(parser, TCallbacks::StartNamespace, TCallbacks::EndNamespace);
    XML_SetSkippedEntityHandler(parser, TCallbacks::SkippedEntity);
    XML_SetExternalEntityRefHandler(parser, TCallbacks::ExternalEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
    XML_UseForeignDTD(parser, m_feature[KFeatureExternalDtd] ? XML_TRUE : XML_FALSE);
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

int64_t CXmlReader::ColumnNumber() const { return int64_t(XML_GetCurrentColumnNumber(m_parser)); }

int64_t CXmlReader::LineNumber() const { return int64_t(XML_GetCurrentLineNumber(m_parser)); }

int64_t CXmlReader::ByteIndex() const { return int64_t(XML_GetCurrentByteIndex(m_parser)); }

void CXmlReader::Fail(uint32_t code) { Fail(code, {ColumnNumber(), LineNumber(), ByteIndex()}); }

void CXmlReader::Fail(uint32_t code, const TXmlErrorLocation& location)
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_failure = code;
    m_failureLocation = location;
    XML_StopParser(m_activeParser, XML_FALSE);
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
        do
        {
            size_t piece = std::min(length, KMaxPiece);
            bool last = final && piece == length;
            if (XML_Parse(m_parser, reinterpret_cast<const char*>(data), int(piece), last ? XML_TRUE : XML_FALSE) !=
                XML_STATUS_OK)
                return m_stopped ? 0 : ExpatFailureCode(m_parser);
            data += piece;
            length -= piece;
        } while (length > 0);
        if (final)
            return 0;
    }
}

void CXmlReader::Parse(MInputStream& stream, TXmlErrorLocation* location)
{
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
    m_used = true;
    m_parsing = true;
    m_stopped = false;
    m_failure = 0;
    m_activeParser = m_parser;
    m_entityDepth = 0;

    uint32_t result = 0;
    try
    {
        if (m_handler)
            m_handler->SetDocumentLocator(*this);
        if (m_handler)
            m_handler->StartDocument();
        result = ParseChunks(nextChunk);
    }
    catch (...)
    {
        // Thrown outside expat (by the input or the first two events): nothing to stop.
        m_stopped = true;
        m_failure = CurrentExceptionCode();
        m_failureLocation = {ColumnNumber(), LineNumber(), ByteIndex()};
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

size_t CXmlReader::AppendUtf16(const char* utf8, size_t length)
{
    size_t start = m_units.size();
    // UTF-16 never takes more units than UTF-8 takes bytes.
    m_units.resize(start + length);
    char16_t* units = m_units.data() + start;
    // Markup and most texts are ASCII, which is copied unit for unit; the string
    // conversion decodes the rest, from the first byte of a multi-byte sequence on.
    size_t count = 0;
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
    m_units.resize(start + count);
    return count;
}

void CXmlReader::AppendName(const char* utf8, size_t& start, size_t& length, size_t& separator)
{
    start = m_units.size();
    length = AppendUtf16(utf8, std::strlen(utf8));
    separator = length;
    if (m_feature[KFeatureNamespaces])
    {
        // expat writes URI, separator, local name. A local name never holds the separator
        // while a URI may, so the last one splits them.
        const char16_t* begin = m_units.data() + start;
        for (size_t i = length; i > 0; i--)
            if (begin[i - 1] == char16_t(KNamespaceSeparator))
            {
                separator = i - 1;
                break;
            }
    }
}

TText CXmlReader::View(size_t start, size_t length) const { return TText(m_units.data() + start, length); }

void CXmlReader::SplitName(size_t start, size_t length, size_t separator, TText& uri, TText& localName,
                           TText& qualifiedName) const
{
    if (!m_feature[KFeatureNamespaces])
        qualifiedName = View(start, length);
    else if (separator == length)
        localName = View(start, length);
    else
    {
        uri = View(start, separator);
        localName = View(start + separator + 1, length - separator - 1);
    }
}

} // namespace Galdrimon::Sax
