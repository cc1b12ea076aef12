/*
 * Reads an XML file only as far as its first element and compares that element's name with the
 * expected one. The handler stores the name and throws to end the parse, and CatchResult brings
 * control back to the check.
 */
#include "galdrimon/DocumentRoot.h"

#include "base/FileInputStream.h"
#include "base/XmlReader.h"
#include "galdrimon/CommandLine.h"

#include <optional>

namespace Galdrimon::Program
{

namespace
{

// Takes the name of the first element and ends the parse there.
class CRootHandler : public Sax::TDefaultHandler
{
public:
    void StartElement(const TText&, const TText&, const TText& name, const Sax::MAttributes&) override
    {
        root = name.ToUtf8();
        // KErrorNone makes this deliberate stop come back as code 0, apart from real read or parse
        // errors.
        throw TResult(KErrorNone);
    }

    std::optional<std::string> root;
};

} // namespace

void CheckDocumentRoot(const std::string& fileName, const char* root, const std::string& what)
{
    CRootHandler handler;
    const uint32_t code = CatchResult([&] {
        CFileInputStream stream(fileName, 65536, 4);
        Sax::CXmlReader reader;
        reader.SetContentHandler(&handler);
        reader.Parse(stream);
    });
    if (code != 0 || !handler.root || *handler.root == root)
        return;
    ThrowBadArgument("the " + what + " '" + fileName + "' is no " + what + ": its root element is <" +
                     *handler.root + ">, not <" + root + ">");
}

} // namespace Galdrimon::Program
