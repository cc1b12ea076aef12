// The tags of a prepared element copied out of its piece, for an input that takes them later:
// every key and value must come out whole and in order, after the input's own attributes,
// however the element's texts lie in the piece's text.
#include "import/OsmRulePipeline.h"
#include "import/OsmTagPreparer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Galdrimon;

namespace
{

using TPairs = std::vector<std::pair<std::u16string, std::u16string>>;

// A piece's tag storage holding the given elements' tags, each element's written in order
// after some text of other elements (`gap` units before each key).
struct TPieceTags
{
    std::u16string text;
    std::vector<TOsmPreparedElement::TTag> tags;

    TOsmPreparedElement Element(const TPairs& pairs, size_t gap)
    {
        TOsmPreparedElement element;
        element.tagArray = &tags;
        element.tagText = &text;
        element.tagStart = tags.size();
        element.tagCount = pairs.size();
        for (const auto& [key, value] : pairs)
        {
            text.append(gap, u'#');
            TOsmPreparedElement::TTag tag;
            tag.keyStart = uint32_t(text.size());
            tag.keyLength = uint32_t(key.size());
            text += key;
            tag.valueStart = uint32_t(text.size());
            tag.valueLength = uint32_t(value.size());
            text += value;
            tags.push_back(tag);
        }
        element.usable = true;
        return element;
    }
};

TPairs AttributesOf(const ImportRules::CObjectInput& input)
{
    TPairs pairs;
    for (const ImportRules::CObjectInput::TAttribute& attribute : input.Attributes())
        pairs.emplace_back(std::u16string(attribute.key.View()), std::u16string(attribute.value.View()));
    return pairs;
}

struct TTagCase
{
    const char* name;
    std::vector<TPairs> elements;
    size_t gap;
};

const std::vector<TTagCase>& TagCases()
{
    static const std::u16string longValue(100, u'x');
    static const std::vector<TTagCase> cases = {
        {"one element", {{{u"highway", u"residential"}, {u"name", u"Rue"}}}, 0},
        {"no tags", {{}}, 0},
        {"empty key and value", {{{u"", u""}, {u"a", u""}, {u"", u"b"}}}, 0},
        {"two elements with text between", {{{u"amenity", u"cafe"}}, {{u"name", longValue}, {u"k", u"v"}}}, 3},
        {"an element without tags between two", {{{u"a", u"1"}}, {}, {{u"b", u"2"}}}, 1},
    };
    return cases;
}

} // namespace

TEST(OsmTagCopy, TagsComeOutWholeAndInOrder)
{
    for (const TTagCase& c : TagCases())
    {
        SCOPED_TRACE(c.name);
        TPieceTags piece;
        // Text of an element before the copied ones.
        piece.text = u"<earlier>";
        std::vector<TOsmPreparedElement> elements;
        for (const TPairs& pairs : c.elements)
            elements.push_back(piece.Element(pairs, c.gap));
        TOsmTagCopy copy;
        TPairs expected = {{u"first", u"kept"}};
        for (size_t i = 0; i < elements.size(); i++)
        {
            copy.Append(elements[i]);
            expected.insert(expected.end(), c.elements[i].begin(), c.elements[i].end());
        }
        // The piece is used again: the copy must not refer to it.
        std::fill(piece.text.begin(), piece.text.end(), u'?');
        TQueuedOsmElement::CInput input;
        input.AddAttribute(CString("first"), CString("kept"));
        copy.AddTo(input);
        EXPECT_EQ(AttributesOf(input), expected);
        // Cleared, the copy adds nothing; its storage serves the next element.
        copy.Clear();
        EXPECT_TRUE(copy.Empty());
        TQueuedOsmElement::CInput empty;
        copy.AddTo(empty);
        EXPECT_TRUE(empty.Attributes().empty());
    }
}

// A batch's copy takes each queued element's tags after those of the elements before it (the
// reader's copy, cleared between elements, is used again): each element's run of it must
// give that element's tags alone, after the input's own attributes.
TEST(OsmTagCopy, EachElementHasItsOwnRunOfTheBatchCopy)
{
    for (const TTagCase& c : TagCases())
    {
        SCOPED_TRACE(c.name);
        TPieceTags piece;
        piece.text = u"<earlier>";
        TOsmTagCopy batch;
        TOsmTagCopy reader;
        // An element of the batch queued before these.
        reader.Append(piece.Element({{u"before", u"x"}}, 0));
        batch.Append(reader);
        reader.Clear();
        std::vector<std::pair<size_t, size_t>> runs;
        for (const TPairs& pairs : c.elements)
        {
            reader.Append(piece.Element(pairs, c.gap));
            runs.emplace_back(batch.tags.size(), reader.tags.size());
            batch.Append(reader);
            reader.Clear();
        }
        std::fill(piece.text.begin(), piece.text.end(), u'?');
        for (size_t i = 0; i < c.elements.size(); i++)
        {
            TQueuedOsmElement::CInput input;
            input.AddAttribute(CString("first"), CString("kept"));
            batch.AddTo(input, runs[i].first, runs[i].second);
            TPairs expected = {{u"first", u"kept"}};
            expected.insert(expected.end(), c.elements[i].begin(), c.elements[i].end());
            EXPECT_EQ(AttributesOf(input), expected);
        }
    }
}
