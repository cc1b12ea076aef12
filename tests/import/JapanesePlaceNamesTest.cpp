// The JMnedict place-name dictionary: which entries it keeps, its ordering, and its errors.
#include "import/JapanesePlaceNames.h"

#include "DeepXml.h"
#include "TemporaryFolder.h"

#include "base/Result.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

using namespace Galdrimon;

namespace
{

const std::string KMini = std::string(GALDRIMON_SHARED_DATA) + "/jmnedict/jmendict_mini.xml";

std::vector<char> Bytes(const std::string& text)
{
    return std::vector<char>(text.begin(), text.end());
}

std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Repeat(const std::string& text, int count)
{
    std::string result;
    for (int i = 0; i < count; i++)
        result += text;
    return result;
}

std::string Entry(const std::string& body)
{
    return "<entry><ent_seq>1</ent_seq>" + body + "</entry>";
}

std::map<std::string, std::string> Parse(const std::string& xml, std::string* message = nullptr)
{
    std::vector<char> data = Bytes(xml);
    TJapanesePlaceNames names;
    const std::string failure = ParseJapanesePlaceNameDictionary(data, "test.xml", names);
    if (message)
        *message = failure;
    else
        EXPECT_EQ(failure, "");
    std::map<std::string, std::string> result;
    for (const auto& [key, value] : names)
        result[key.ToUtf8()] = value.ToUtf8();
    return result;
}

TEST(JapanesePlaceNames, MiniDictionaryHasOnePlace)
{
    if (!std::filesystem::exists(KMini))
        GTEST_SKIP() << KMini << " is not available";
    // The loader reads the file as the compiler names it.
    const Galdrimon::Test::CTemporaryFolder folder("jmnedict");
    const std::string path = folder / "JMnedict.xml";
    std::filesystem::copy_file(KMini, path, std::filesystem::copy_options::overwrite_existing);
    const TJapanesePlaceNames names = LoadJapanesePlaceNameDictionary(path);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names.begin()->first.ToUtf8(), "\xE5\x8E\xA6\xE9\x96\x80");
    EXPECT_EQ(names.begin()->second.ToUtf8(), "Xiamen (China)");
}

TEST(JapanesePlaceNames, WhichEntriesCount)
{
    const std::string place = "<trans><name_type>&place;</name_type><trans_det>Place</trans_det></trans>";
    const auto names = Parse(
        "<?xml version=\"1.0\"?><!DOCTYPE JMnedict [<!ENTITY place \"place name\"><!ENTITY surname \"family\">]>"
        "<JMnedict>" +
        // Only the first trans counts.
        Entry("<k_ele><keb>A</keb></k_ele><trans><name_type>&surname;</name_type><trans_det>S</trans_det></trans>" +
              place) +
        // The first entry of a written form wins; only the first keb counts.
        Entry("<k_ele><keb>B</keb><keb>C</keb></k_ele><trans><name_type>&place;</name_type>"
              "<trans_det>First</trans_det></trans>") +
        Entry("<k_ele><keb>B</keb></k_ele><trans><name_type>&place;</name_type><trans_det>Second</trans_det></trans>") +
        // Stations count; a name type with other text around it does not.
        Entry("<k_ele><keb>D</keb></k_ele><trans><name_type>&station;</name_type><trans_det>Station</trans_det></trans>") +
        Entry("<k_ele><keb>E</keb></k_ele><trans><name_type> &place;</name_type><trans_det>E</trans_det></trans>") +
        // Without k_ele, keb text or trans_det nothing is kept; an empty trans_det is an empty translation.
        Entry("<r_ele><reb>F</reb></r_ele>" + place) + Entry("<k_ele><keb></keb></k_ele>" + place) +
        Entry("<k_ele><keb>G</keb></k_ele><trans><name_type>&place;</name_type></trans>") +
        Entry("<k_ele><keb>H</keb></k_ele><trans><name_type>&place;</name_type><trans_det/></trans>") +
        // Predefined entities are replaced in the texts.
        Entry("<k_ele><keb>I&amp;J</keb></k_ele><trans><name_type>&place;</name_type>"
              "<trans_det>I &amp; J</trans_det></trans>") +
        "<other/></JMnedict>");
    const std::map<std::string, std::string> expected = {
        {"B", "First"}, {"D", "Station"}, {"H", ""}, {"I&J", "I & J"}};
    EXPECT_EQ(names, expected);
}

TEST(JapanesePlaceNames, ByteOrderMarkIsSkipped)
{
    const auto names = Parse("\xEF\xBB\xBF<JMnedict>" +
                             Entry("<k_ele><keb>K</keb></k_ele><trans><name_type>&place;</name_type>"
                                   "<trans_det>Kay</trans_det></trans>") +
                             "</JMnedict>");
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"K", "Kay"}}));
}

TEST(JapanesePlaceNames, Errors)
{
    struct TCase
    {
        const char* name;
        std::string xml;
        const char* message;
    };
    const TCase cases[] = {
        {"cut", "<JMnedict><entry><k_ele><keb>A", "error parsing Japanese dictionary file 'test.xml' at byte 30"},
        {"bad tag", "<JMnedict><entry></JMnedict>", "error parsing Japanese dictionary file 'test.xml' at byte "},
        {"other root", "<JMdict><entry/></JMdict>", "Japanese dictionary has no <JMnedict> element"},
        {"empty", "", "Japanese dictionary has no <JMnedict> element"},
        // Nesting that would exhaust the parser's stack is refused where it gets too deep.
        {"deeply nested", "<JMnedict>" + Repeat("<a>", 20000),
         "error parsing Japanese dictionary file 'test.xml' at byte 3007"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string message;
        const auto names = Parse(c.xml, &message);
        EXPECT_TRUE(names.empty());
        EXPECT_EQ(message.substr(0, strlen(c.message)), c.message);
    }
}

TEST(JapanesePlaceNames, DressedDeepNestingIsRefusedWhereItGoesTooDeep)
{
    // However the depth is dressed for the parser (these once crashed skelbor), the read ends
    // at the start tag that opens one level too many.
    for (const Galdrimon::Test::TDeepXml& document : Galdrimon::Test::DeepXmlDocuments("<JMnedict>", "</JMnedict>"))
    {
        SCOPED_TRACE(document.name);
        std::string message;
        EXPECT_TRUE(Parse(document.text, &message).empty());
        EXPECT_EQ(message, "error parsing Japanese dictionary file 'test.xml' at byte " +
                               std::to_string(Galdrimon::Test::DeepXmlRefusedOffset(document.text)));
    }
}

TEST(JapanesePlaceNames, ErrorsEndTheProgram)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    if (!std::filesystem::exists(KMini))
        GTEST_SKIP() << KMini << " is not available";
    // The mini dictionary cut in the middle of an entry.
    std::vector<char> data = FileBytes(KMini);
    const Galdrimon::Test::CTemporaryFolder folder("jmnedict");
    const std::filesystem::path path = folder / "cut_JMnedict.xml";
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size() - 500));
    EXPECT_EXIT(LoadJapanesePlaceNameDictionary(path.string()), testing::ExitedWithCode(46),
                "error: error parsing Japanese dictionary file '.*/cut_JMnedict.xml' at byte [0-9]+\n");
    std::ofstream(path, std::ios::binary) << "<?xml version=\"1.0\"?><JMdict/>";
    EXPECT_EXIT(LoadJapanesePlaceNameDictionary(path.string()), testing::ExitedWithCode(46),
                "error: Japanese dictionary has no <JMnedict> element\n");
    std::filesystem::remove(path);
    EXPECT_THROW(LoadJapanesePlaceNameDictionary(path.string()), TResult);
}

TEST(JapanesePlaceNames, StringOrder)
{
    const CStringLess less;
    struct TCase
    {
        const char* a;
        const char* b;
        bool aFirst;
        bool bFirst;
    };
    const TCase cases[] = {
        {"abc", "abcd", true, false},  // a prefix comes first
        {"Zebra", "apple", true, false}, // upper case before lower case
        {"same", "same", false, false},
        {"", "a", true, false},
        // By UTF-16 units: U+FF21 (one unit) after U+1F600 (a surrogate pair starting 0xD83D).
        {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1", true, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(less(CString(c.a), CString(c.b)), c.aFirst);
        EXPECT_EQ(less(CString(c.b), CString(c.a)), c.bFirst);
    }
}

} // namespace
