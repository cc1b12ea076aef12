// The depth guard shared by the XML readers: counted by the SAX reader on the elements expat
// reports, and by a scan of rapidxml's own grammar for the readers that parse in memory.
#include "base/XmlDepth.h"

#include "base/MemoryStream.h"
#include "base/ThreadPool.h"
#include "base/XmlReader.h"
#include "DeepXml.h"

#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// The depth that rapidxml reaches in the text: its document tree measured after parsing
// (only for texts shallow enough to parse); 0 when it fails.
size_t RapidXmlDepth(std::string text)
{
    rapidxml::xml_document<char> document;
    try
    {
        document.parse<rapidxml::parse_default>(text.data());
    }
    catch (const rapidxml::parse_error&)
    {
        return 0;
    }
    size_t deepest = 0;
    std::vector<std::pair<const rapidxml::xml_node<char>*, size_t>> open;
    for (const rapidxml::xml_node<char>* n = document.first_node(); n; n = n->next_sibling())
        open.emplace_back(n, 1);
    while (!open.empty())
    {
        const auto [node, depth] = open.back();
        open.pop_back();
        if (node->type() != rapidxml::node_element)
            continue;
        deepest = std::max(deepest, depth);
        for (const rapidxml::xml_node<char>* child = node->first_node(); child; child = child->next_sibling())
            open.emplace_back(child, depth + 1);
    }
    return deepest;
}

uint32_t ParseWithReader(const std::string& text, TXmlErrorLocation& location, bool split = false)
{
    Sax::TDefaultHandler handler;
    Sax::CXmlReader reader;
    reader.SetContentHandler(&handler);
    if (split)
    {
        reader.SetCharacterData(false);
        reader.SetSplitParse(2048, {"deep"});
    }
    TMemoryInputStream stream(text.data(), int64_t(text.size()));
    return CatchResult([&] { reader.Parse(stream, &location); });
}

} // namespace

TEST(XmlDepth, TheScanFindsTheDepthRapidXmlReaches)
{
    // Each text nests three elements as rapidxml reads it, whatever an XML processor would
    // make of it; the scan with a limit of 2 finds the third, with 3 nothing.
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        {"plain", "<a><b><c/><c></c></b></a>"},
        {"byte-order mark", "\xEF\xBB\xBF<a><b><c></c></b></a>"},
        {"digits and dots", "<1><.><-x></-x></.></1>"},
        {"brackets closed after a comment opener", "<!DOCTYPE a [ > <!-- ]><a><b><c></c></b></a>"},
        {"quote in the brackets", "<!DOCTYPE a [ ' ]><a><b><c></c></b></a>"},
        {"nested brackets", "<!DOCTYPE a [ [ ] ] ><a><b><c></c></b></a>"},
        {"comment, CDATA, instruction", "<a><!-- <x><y> --><![CDATA[<x><y>]]><?p <x><y>?><b><c></c></b></a>"},
        {"declaration", "<?xml version='1.0'?><a><b><c></c></b></a>"},
        {"quoted '>' and '<'", "<a t='>' u=\"<x>\"><b><c></c></b></a>"},
        {"other markup", "<a><!x <y> <b><c></c></b></a>"},
        {"any end tag name", "<a><b><c></z></q><b><c></c></b></a>"},
        {"character data", "<a>&lt;x&gt;<b>text<c>more</c></b></a>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RapidXmlDepth(c.text), 3u);
        const char* deep = InMemoryXmlTooDeep(c.text, 2);
        ASSERT_NE(deep, nullptr);
        EXPECT_EQ(std::string(deep).substr(0, 2) == "<c" || std::string(deep).substr(0, 3) == "<-x", true) << deep;
        EXPECT_EQ(InMemoryXmlTooDeep(c.text, 3), nullptr);
    }
    // Where rapidxml stops with an error, the scan stops too.
    for (const char* broken : {"x<a><b><c>", "<a b><c><d>", "<!-- <a><b><c>", "<!DOCTYPE a [ <a><b><c>", "</a><b><c><d>"})
    {
        SCOPED_TRACE(broken);
        EXPECT_EQ(RapidXmlDepth(broken), 0u);
        EXPECT_EQ(InMemoryXmlTooDeep(broken, 2), nullptr);
    }
}

TEST(XmlDepth, DressedDeepDocumentsAreFoundAtTheLimit)
{
    for (const TDeepXml& document : DeepXmlDocuments("<r>", "</r>"))
    {
        SCOPED_TRACE(document.name);
        const char* deep = InMemoryXmlTooDeep(document.text.c_str(), KMaxXmlElementDepth);
        ASSERT_NE(deep, nullptr);
        // The tag opening depth limit + 1 starts the line of that number.
        EXPECT_EQ(size_t(std::count(document.text.c_str(), deep, '\n')) + 1, KDeepXmlRefusedLine);
    }
    // Exactly the limit is taken.
    const std::vector<TDeepXml> limit = DeepXmlDocuments("<r>", "</r>", "deep", KMaxXmlElementDepth);
    EXPECT_EQ(InMemoryXmlTooDeep(limit[0].text.c_str(), KMaxXmlElementDepth), nullptr);
}

TEST(XmlDepth, TheSaxReaderRefusesDeepNestingWhereItStarts)
{
    CThreadPool::Shared().SetSize(2);
    for (const bool split : {false, true})
        for (const TDeepXml& document : DeepXmlDocuments("<r>", "</r>"))
        {
            SCOPED_TRACE(std::string(document.name) + (split ? ", split" : ""));
            TXmlErrorLocation location;
            const uint32_t code = ParseWithReader(document.text, location, split);
            if (document.wellFormed)
            {
                EXPECT_EQ(code, XmlErrorCode(0, 0, KDeepXmlRefusedLine));
                EXPECT_EQ(location.line, int64_t(KDeepXmlRefusedLine));
            }
            else
                // expat sees through the dressing: these are not XML at all.
                EXPECT_GE(code, XmlErrorCode(1, 0, 0));
        }
    CThreadPool::Shared().SetSize(0);
    // Exactly the limit is taken.
    TXmlErrorLocation location;
    EXPECT_EQ(ParseWithReader(DeepXmlDocuments("<r>", "</r>", "deep", KMaxXmlElementDepth)[0].text, location), 0u);
}
