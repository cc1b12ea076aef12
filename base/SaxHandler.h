// The event interfaces of the XML reader (Sax::CXmlReader, base/XmlReader.h), in the manner
// of SAX2: the reader calls a content handler for each start tag, end tag, run of text and
// so on, and hands it a locator for the position of the current event.
//
// Every name and text reaches the handler as a read-only UTF-16 view (TText) into the
// reader's buffers. A view is valid only during the call that receives it: a handler that
// keeps a text copies it (CString). Handlers report failure by throwing a TResult; see
// CXmlReader::Parse for what each code does.
#pragma once

#include "base/String.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace Galdrimon::Sax
{

// The position of the event being reported.
class MLocator
{
public:
    virtual ~MLocator() = default;
    // Column of the current event, counted from 0.
    virtual int64_t ColumnNumber() const = 0;
    // Line of the current event, counted from 1.
    virtual int64_t LineNumber() const = 0;
    // Byte offset of the current event in the document (the first byte of a start tag
    // during StartElement, of an end tag during EndElement); -1 when there is none.
    virtual int64_t ByteIndex() const = 0;
};

/*
The attributes of one start tag. Indexes run from 0 to Count() - 1; an index outside that
range gives empty texts.

Without namespace processing, QualifiedName is the name as written and Uri and LocalName are
empty. With namespace processing, a name in a namespace has Uri and LocalName and an empty
QualifiedName; a name in no namespace has only LocalName. Value is the value (entities and
character references replaced, white space normalised as XML requires) in both cases.
*/
struct TPreparedTag;

class MAttributes
{
public:
    virtual int Count() const = 0;
    virtual TText Uri(int index) const = 0;
    virtual TText LocalName(int index) const = 0;
    virtual TText QualifiedName(int index) const = 0;
    virtual TText Value(int index) const = 0;
    // What a tag preparer (below) made of this start tag, or null when it was not prepared.
    virtual const TPreparedTag* Prepared() const { return nullptr; }

protected:
    ~MAttributes() = default;
};

/*
Work on a start tag done ahead of the handler. A reader that tokenises parts of a document
on other threads (CXmlReader::SetSplitParse) may call a preparer for each start tag on the
thread that read it; the handler then finds the record with the tag's attributes. A
preparer reads only its arguments (no state of the handler: it runs on other threads while
the handler works) and fills the record, which starts zeroed; the handler must come to the
same outcome for a tag that arrives unprepared, which tags of other parses always do.
*/
struct TPreparedTag
{
    // Meaning given by the preparer: typically which of the values are set.
    uint32_t flags;
    int32_t small;
    int64_t integer;
    double reals[2];
    // What a preparer with a state of its own (below) made of the whole element that the tag
    // opens, kept in that state; null for none. The handler may take its contents over (it is
    // the record's only reader); it stays valid until the handler has had the piece's events.
    void* element;
};

// A flag of a prepared record, set by a preparer whose handler reads none of the tag's
// attributes once it has the record: the reader may then hand the tag on with an empty
// attribute list (and keep no copy of its attributes meanwhile). The preparer's own meanings
// of the flags leave this bit free.
constexpr uint32_t KPreparedAttributesUnread = 0x80000000u;
// A flag of a prepared record, set by a preparer with a state on the start tag of an element
// whose content (the start and end tags of its descendants) the handler may take from the
// preparer's state instead of reading it: at the element's end the reader asks the preparer
// (MTagPreparer::ChildrenTaken) whether it did, and then hands on the element's start and
// end tags alone, keeping nothing of its descendants. Only set on an element none of whose
// ancestors within the piece has it.
constexpr uint32_t KPreparedChildrenUnread = 0x40000000u;

// What a preparer keeps while it reads one piece of a document: made by the preparer
// (MTagPreparer::NewState), owned by the reader, used by one thread at a time and again for
// later pieces.
class MTagPreparerState
{
public:
    virtual ~MTagPreparerState() = default;
};

class MTagPreparer
{
public:
    virtual void Prepare(const TText& qualifiedName, const MAttributes& attributes, TPreparedTag& prepared) const = 0;

    /*
    A preparer may also follow the elements of a piece, to prepare an element with its
    content (its children's attributes, say) for the handler: NewState makes the state it
    keeps for a piece (null, the default, for none). With a state, the reader calls Begin at
    the start of each piece, the Prepare below for every start tag of the piece and End for
    every end tag, in document order, on the thread that reads the piece; records may point
    into the state (TPreparedTag::element) until the next Begin, which comes only after the
    handler has had the piece's events. Begin is given the name of the document's root
    element as written (UTF-8).
    */
    virtual std::unique_ptr<MTagPreparerState> NewState() const { return nullptr; }
    virtual void Begin(MTagPreparerState&, std::string_view /*rootName*/) const {}
    virtual void Prepare(MTagPreparerState&, const TText& qualifiedName, const MAttributes& attributes,
                         TPreparedTag& prepared) const
    {
        Prepare(qualifiedName, attributes, prepared);
    }
    virtual void End(MTagPreparerState&) const {}
    // At the end tag of an element whose start tag's record has KPreparedChildrenUnread
    // (after End): whether the handler takes the element's content from the state, so that
    // the reader leaves out the events of its descendants.
    virtual bool ChildrenTaken(MTagPreparerState&, const TPreparedTag&) const { return false; }
    // Whether attributes of this name (UTF-8, of any element) are ever read, by the preparer or
    // the handler: the pieces of a split parse leave the others out of their attribute lists,
    // without converting their values. Every name is read by default.
    virtual bool ReadsAttribute(std::string_view /*utf8Name*/) const { return true; }

protected:
    ~MTagPreparer() = default;
};

/*
The receiver of the reader's events. Element names follow the attribute rule above: without
namespace processing (the reader's default, and what every reader of this system uses) the
name arrives as the qualified name, with empty URI and local name.
*/
class MContentHandler
{
public:
    virtual ~MContentHandler() = default;
    // A run of text (never empty). One run of text in the document may arrive in several
    // calls.
    virtual void Characters(const TText& text) = 0;
    // The last event of Parse, after success and after failure alike.
    virtual void EndDocument() = 0;
    virtual void EndElement(const TText& uri, const TText& localName, const TText& qualifiedName) = 0;
    // The end of the scope of a namespace prefix (namespace processing only); the default
    // namespace has the empty prefix.
    virtual void EndPrefixMapping(const TText& prefix) = 0;
    virtual void ProcessingInstruction(const TText& target, const TText& data) = 0;
    // The first event of Parse: the locator stays valid until Parse returns.
    virtual void SetDocumentLocator(MLocator& locator) = 0;
    // A reference to an entity whose declaration was not read.
    virtual void SkippedEntity(const TText& name, bool isParameterEntity) = 0;
    // The second event of Parse.
    virtual void StartDocument() = 0;
    virtual void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                              const MAttributes& attributes) = 0;
    // The start of the scope of a namespace prefix (namespace processing only); an
    // undeclaration has an empty URI.
    virtual void StartPrefixMapping(const TText& prefix, const TText& uri) = 0;
};

// A content handler that ignores every event; handlers derive from it and override only
// what they need.
class TDefaultHandler : public MContentHandler
{
public:
    void Characters(const TText&) override {}
    void EndDocument() override {}
    void EndElement(const TText&, const TText&, const TText&) override {}
    void EndPrefixMapping(const TText&) override {}
    void ProcessingInstruction(const TText&, const TText&) override {}
    void SetDocumentLocator(MLocator&) override {}
    void SkippedEntity(const TText&, bool) override {}
    void StartDocument() override {}
    void StartElement(const TText&, const TText&, const TText&, const MAttributes&) override {}
    void StartPrefixMapping(const TText&, const TText&) override {}
};

} // namespace Galdrimon::Sax
