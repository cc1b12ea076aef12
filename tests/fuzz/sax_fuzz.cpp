// fuzz-library: base
// Feeds arbitrary bytes to the XML reader. The first byte chooses the reader's set-up (bit 0
// namespaces, bit 1 external DTD, bit 2 an external entity text, bits 3 to 5 the chunk size,
// bit 6 a split parse into small pieces on the thread pool, without character data, which
// must end as a plain parse does) and the rest is the document. Every outcome must be a
// result code: no crash, no hang, no unbounded memory.
#include "base/ThreadPool.h"
#include "base/XmlReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

using namespace Galdrimon;

namespace
{

// Hands out the document in chunks of a fixed size, as file streams do.
class TChunkStream : public MInputStream
{
public:
    TChunkStream(const uint8_t* data, size_t size, size_t chunk, bool stay)
        : m_data(data), m_size(size), m_chunk(chunk), m_stay(stay)
    {
    }
    void Read(const uint8_t*& data, size_t& length) override
    {
        if (m_position >= m_size)
            throw TResult(KErrorEndOfData);
        data = m_data + m_position;
        length = std::min(m_chunk, m_size - m_position);
        m_position += length;
    }
    bool EndOfData() const override { return m_position >= m_size; }
    void Seek(int64_t position) override { m_position = size_t(position); }
    int64_t Position() const override { return int64_t(m_position); }
    int64_t Size() const override { return int64_t(m_size); }
    // The input outlives the parse, and its chunks follow each other.
    bool ChunksStay() const override { return m_stay; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_chunk;
    bool m_stay;
    size_t m_position = 0;
};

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
    static const size_t chunkSizes[] = {1, 2, 3, 7, 64, 4096, 65536, size_t(1) << 30};
    const bool split = (setup & 64) != 0;
    if (split)
        CThreadPool::Shared().SetSize(4);
    size_t units[2] = {};
    uint32_t codes[2] = {};
    TXmlErrorLocation locations[2];
    for (int pass = 0; pass < (split ? 2 : 1); pass++)
    {
        // The split parse takes views of chunks that stay, or copies them.
        TChunkStream stream(data, size, chunkSizes[(setup >> 3) & 7], (setup & 128) != 0);
        TToucher handler;
        codes[pass] = CatchResult([&] {
            Sax::CXmlReader reader;
            reader.SetContentHandler(&handler);
            if (setup & 1)
                reader.SetFeature(Sax::KFeatureNamespaces, true);
            if (setup & 2)
                reader.SetFeature(Sax::KFeatureExternalDtd, true);
            if (setup & 4)
                reader.SetExternalEntityText("<!ENTITY e \"v&#x41;\"><!ENTITY f \"&e;&e;\"><!ENTITY % p \"\">");
            if (split)
            {
                reader.SetCharacterData(false);
                if (pass == 1)
                    reader.SetSplitParse(16, {"node", "way"});
            }
            reader.Parse(stream, &locations[pass]);
        });
        units[pass] = handler.units;
    }
    // The split parse hands the handler the same texts and ends the same way.
    if (split && (units[1] != units[0] || codes[1] != codes[0] || locations[1].line != locations[0].line ||
                  locations[1].column != locations[0].column || locations[1].byteIndex != locations[0].byteIndex))
    {
        std::fprintf(
            stderr,
            "split parse differs: units %zu/%zu, codes %u/%u, line %lld/%lld, column %lld/%lld, byte %lld/%lld\n",
            units[0], units[1], codes[0], codes[1], (long long)locations[0].line, (long long)locations[1].line,
            (long long)locations[0].column, (long long)locations[1].column, (long long)locations[0].byteIndex,
            (long long)locations[1].byteIndex);
        std::abort();
    }
    return 0;
}
