// The XML reader on the real sample documents: OpenStreetMap extracts, a dictionary with an
// internal DTD and entity references, KML with namespaces, GPX and OpenLR files.
#include "base/FileInputStream.h"
#include "base/XmlReader.h"

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

using namespace Galdrimon;
using namespace Galdrimon::Sax;

namespace
{

// The folder is fixed when the tests are built; tests skip themselves where their samples are
// absent.
const std::filesystem::path KSharedData = GALDRIMON_SHARED_DATA;

// Counts elements by name (the qualified name, or "{uri}local" with namespaces) and the
// attribute values and texts that hold Cyrillic letters.
class TCounter : public TDefaultHandler
{
public:
    // Looking up a name that never occurred adds it with 0, so a missing element shows up as a
    // wrong count.
    std::map<std::string, int> elements;
    int cyrillicValues = 0;
    std::string text;

    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const MAttributes& attributes) override
    {
        // The reader leaves the qualified name empty when namespaces are on, so an empty one
        // selects the form with the URI.
        std::string name = qualifiedName.Length() ? qualifiedName.ToUtf8()
                                                  : "{" + uri.ToUtf8() + "}" + localName.ToUtf8();
        elements[name]++;
        // A value adds at most 1, however many Cyrillic letters it holds.
        for (int i = 0; i < attributes.Count(); i++)
            cyrillicValues += HasCyrillic(attributes.Value(i));
    }
    void Characters(const TText& t) override
    {
        // The size is tested before appending, so the text can pass 100000 bytes by one run; after
        // that the rest of a large file is ignored, which bounds the memory used.
        if (text.size() < 100000)
            text += t.ToUtf8();
    }

private:
    static bool HasCyrillic(const TText& value)
    {
        // 0x400 to 0x4FF is the Unicode Cyrillic block, whose characters take a single UTF-16
        // unit, so units can be tested one by one.
        for (size_t i = 0; i < value.Length(); i++)
            if (value[i] >= 0x400 && value[i] <= 0x4FF)
                return true;
        return false;
    }
};

// Reads the file as the importers do, through a simple file stream with 64 KiB chunks.
uint32_t ParseFile(const std::filesystem::path& path, TCounter& counter, bool namespaces = false)
{
    CXmlReader reader;
    // Has to come before Parse: the reader refuses to change this feature while it parses.
    reader.SetFeature(KFeatureNamespaces, namespaces);
    reader.SetContentHandler(&counter);
    TXmlErrorLocation location;
    uint32_t code = CatchResult([&] {
        // Opened inside the lambda so that a failure thrown here becomes a code as well, like one
        // from the parse.
        auto stream = MakeSimpleFileInputStream(path.string(), 65536);
        reader.Parse(*stream, &location);
    });
    // Does not end the test, so the caller's own checks still run after a failed parse.
    EXPECT_EQ(code, 0u) << path << ": " << ErrorText(code);
    return code;
}

} // namespace

TEST(CXmlReaderData, OpenStreetMapExtracts_AllObjectsRead)
{
    if (!std::filesystem::exists(KSharedData / "osm"))
        GTEST_SKIP() << "sample data not found at " << KSharedData;
    struct Case
    {
        const char* file;
        int nodes, ways, relations;
        bool cyrillic;
    };
    // The counts belong to these very files; a replaced sample needs new ones.
    const Case cases[] = {
        {"osm/monaco-2021-04-21.osm", 25423, 4106, 243, false},
        {"osm/moscow-ostankino-small.osm", 1256, 370, 37, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        TCounter counter;
        ParseFile(KSharedData / c.file, counter);
        EXPECT_EQ(counter.elements["node"], c.nodes);
        EXPECT_EQ(counter.elements["way"], c.ways);
        EXPECT_EQ(counter.elements["relation"], c.relations);
        if (c.cyrillic)
        {
            EXPECT_GT(counter.cyrillicValues, 0);
        }
    }
}

TEST(CXmlReaderData, DictionaryWithInternalDtd_EntitiesExpanded)
{
    std::filesystem::path path = KSharedData / "jmnedict/jmendict_mini.xml";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample data not found at " << path;
    TCounter counter;
    ParseFile(path, counter);
    EXPECT_EQ(counter.elements["entry"], 17);
    // "&place;" is declared in the internal subset and arrives as its replacement text.
    EXPECT_EQ(counter.text.find('&'), std::string::npos);
    EXPECT_NE(counter.text.find("place name"), std::string::npos);
}

TEST(CXmlReaderData, KmlWithNamespaces_NamesSplit)
{
    std::filesystem::path path = KSharedData / "kml/kmlsamples.kml";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample data not found at " << path;
    TCounter counter;
    ParseFile(path, counter, true);
    // Keyed by URI, so the prefix used in the file does not matter.
    EXPECT_EQ(counter.elements["{http://www.opengis.net/kml/2.2}kml"], 1);
    EXPECT_EQ(counter.elements["{http://www.opengis.net/kml/2.2}Placemark"], 20);
}

TEST(CXmlReaderData, EveryXmlSample_ParsesWithoutError)
{
    int files = 0;
    for (const char* folder : {"gpx", "kml", "openlr", "osm"})
    {
        std::filesystem::path dir = KSharedData / folder;
        if (!std::filesystem::exists(dir))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
        {
            std::string extension = entry.path().extension().string();
            if (extension != ".gpx" && extension != ".kml" && extension != ".xml" && extension != ".osm")
                continue;
            SCOPED_TRACE(entry.path().string());
            TCounter counter;
            ParseFile(entry.path(), counter);
            EXPECT_FALSE(counter.elements.empty());
            files++;
        }
    }
    // A missing folder is passed over above; the test is skipped only when no folder gave a file.
    if (files == 0)
        GTEST_SKIP() << "sample data not found at " << KSharedData;
}
