// fuzz-library: base
// Feeds arbitrary bytes to the XML reader. The first byte chooses the reader's set-up (bit 0
// namespaces, bit 1 external DTD, bit 2 an external entity text) and the rest is the
// document. Every outcome must be a result code: no crash, no hang, no
// unbounded memory.
#include "base/XmlReader.h"

#include <cstddef>
#include <cstdint>

using namespace Galdrimon;

namespace
{

// Touches every text it is given, as real handlers do, and fails on an element named
// "fail" to exercise the handler-failure path.
class TToucher : public Sax::TDefaultHandler
{
public:
    size_t units = 0;
    void Characters(const TText& text) override { Touch(text); }
    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const Sax::MAttributes& attributes) override
    {
        Touch(uri);
        Touch(localName);
        Touch(qualifiedName);
        for (int i = 0; i < attributes.Count(); i++)
        {
            Touch(attributes.Uri(i));
            Touch(attributes.LocalName(i));
            Touch(attributes.QualifiedName(i));
            Touch(attributes.Value(i));
        }
        if (qualifiedName.Length() == 4 && qualifiedName.ToUtf8() == "fail")
            throw TResult(KErrorCorrupt);
    }
    void EndElement(const TText& uri, const TText& localName, const TText& qualifiedName) override
    {
        Touch(uri);
        Touch(localName);
        Touch(qualifiedName);
    }
    void ProcessingInstruction(const TText& target, const TText& data) override
    {
        Touch(target);
        Touch(data);
    }
    void SkippedEntity(const TText& name, bool) override { Touch(name); }
    void StartPrefixMapping(const TText& prefix, const TText& uri) override
    {
        Touch(prefix);
        Touch(uri);
    }
    void EndPrefixMapping(const TText& prefix) override { Touch(prefix); }

private:
    void Touch(const TText& text)
    {
        for (size_t i = 0; i < text.Length(); i++)
            units += text[i] != 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t setup = data[0];
    data++;
    size--;
    TToucher handler;
    TXmlErrorLocation location;
    CatchResult([&] {
        Sax::CXmlReader reader;
        reader.SetContentHandler(&handler);
        if (setup & 1)
            reader.SetFeature(Sax::KFeatureNamespaces, true);
        if (setup & 2)
            reader.SetFeature(Sax::KFeatureExternalDtd, true);
        if (setup & 4)
            reader.SetExternalEntityText("<!ENTITY e \"v&#x41;\"><!ENTITY f \"&e;&e;\"><!ENTITY % p \"\">");
        reader.Parse(data, size, &location);
    });
    return 0;
}
