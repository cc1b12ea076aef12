/*
 * Checks how CEngine reads a configuration from a stream or a file, by looking at its abbreviation
 * dictionary afterwards. Errors arrive as a thrown TResult, which Read turns into a plain code so
 * that good and bad documents can share one table. Documents with elements in the wrong place,
 * broken XML or excessive nesting must be refused, and in the table such a failure leaves the
 * dictionary at its built-in size.
 */
#include "DeepXml.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "draw/Engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace Galdrimon
{
namespace
{

// Reads the configuration text; returns the thrown code, 0 for none.
uint32_t Read(CEngine& engine, const std::string& xml)
{
    TMemoryInputStream stream(xml.data(), int64_t(xml.size()));
    try
    {
        engine.LoadConfig(stream);
    }
    catch (const TResult& r)
    {
        // Other exception types are not caught here, so they make the calling test fail instead of
        // passing as a code.
        return r.Code();
    }
    return 0;
}

TEST(ConfigFile, ClearAndAddAbbreviations)
{
    CEngine engine;
    ASSERT_EQ(Read(engine, "<GaldrimonConfig><abbreviations clear=\"yes\">"
                           "<abbrev long=\"Boulevard\" short=\"Blvd\" type=\"end\"/>"
                           "<abbrev long=\"Rd\" short=\"Road\"/>"
                           "</abbreviations></GaldrimonConfig>"),
              0u);
    const auto& d = engine.Abbreviations();
    // One entry each for the title, upper and lower case forms of "Boulevard". The second row adds
    // nothing, because its short form "Road" is longer than "Rd".
    ASSERT_EQ(d.size(), 3u);
    for (const char* word : {"Boulevard", "BOULEVARD", "boulevard"})
    {
        SCOPED_TRACE(word);
        ASSERT_EQ(d.count(CString(word)), 1u);
        EXPECT_EQ(d.at(CString(word)).position, 2);
    }
}

TEST(ConfigFile, Cases)
{
    // Taken from a fresh engine, so the table does not depend on how many entries are built in. A
    // new word adds three entries, one for each case form, hence builtIn + 3.
    const size_t builtIn = CEngine().Abbreviations().size();
    const struct
    {
        const char* name;
        const char* xml;
        uint32_t code;
        size_t size; // of the dictionary afterwards
    } cases[] = {
        {"capital Yes clears nothing", "<GaldrimonConfig><abbreviations clear=\"Yes\"/></GaldrimonConfig>", 0, builtIn},
        {"abbrev in the root, start", "<GaldrimonConfig><abbrev long=\"Zzyzx\" short=\"Zz\" type=\"start\"/></GaldrimonConfig>",
         0, builtIn + 3},
        {"other root with an abbrev", "<other><abbrev long=\"Zzyzx\" short=\"Zz\"/></other>", 0, builtIn + 3},
        {"two in a row", "<GaldrimonConfig><abbreviations/><abbreviations clear=\"yes\"/></GaldrimonConfig>", 0, 0},
        {"nested", "<GaldrimonConfig><abbreviations><abbreviations/></abbreviations></GaldrimonConfig>",
         KErrorXmlBase, builtIn},
        {"outside the root", "<other><abbreviations/></other>", KErrorXmlBase, builtIn},
        {"nested root", "<GaldrimonConfig><GaldrimonConfig/></GaldrimonConfig>", KErrorXmlBase, builtIn},
        {"broken XML", "<GaldrimonConfig><abbreviations>", KErrorXmlBase, builtIn},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new engine for each row, so that entries added or cleared by one do not affect the
        // next.
        CEngine engine;
        const uint32_t code = Read(engine, c.xml);
        // The XML codes also carry the location of the error, so KErrorXmlBase in the table stands
        // for the whole range of them.
        if (c.code == KErrorXmlBase)
            EXPECT_TRUE(code >= KErrorXmlBase && code <= KErrorXmlLast) << code;
        else
            EXPECT_EQ(code, c.code);
        EXPECT_EQ(engine.Abbreviations().size(), c.size);
    }
}

TEST(ConfigFile, ReadFromAFile)
{
    CEngine engine;
    const auto path = std::filesystem::path(::testing::TempDir()) / "config_test.xml";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        // The nested element is on the third line, and that is where reading must stop. The
        // missing end tags come later and must not be what gets reported.
        std::fputs("<GaldrimonConfig>\n<abbreviations>\n<abbreviations/>", f);
        std::fclose(f);
    }
    // The handler's 10 comes back as the XML code with the location (line 3).
    try
    {
        engine.LoadConfigFile(CString(path.string()));
        FAIL() << "no error";
    }
    catch (const TResult& r)
    {
        EXPECT_EQ(r.Code(), XmlErrorCode(0, 0, 3));
    }
    std::filesystem::remove(path);
    // The file is gone now, and a path that cannot be opened must also end in a TResult.
    EXPECT_THROW(engine.LoadConfigFile(CString(path.string())), TResult);
}

TEST(ConfigHandler, DeepNestingIsRefusedWhereItGoesTooDeep)
{
    Galdrimon::Test::ExpectDeepXmlRefused(
        [](const std::string& text) {
            CEngine engine;
            return Read(engine, text);
        },
        "<GaldrimonConfig>", "</GaldrimonConfig>");
}

} // namespace
} // namespace Galdrimon
