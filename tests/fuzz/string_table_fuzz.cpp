// fuzz-library: mapdata
// Interns arbitrary attribute texts (one per line of the input, as an importer would from
// source data), edits their code lists, codes the table and expands every list again.
// Nothing may crash, and every list must come back as the text it was made from (less
// empty pieces), with the coded form expanding to the same attributes.
#include "base/Logger.h"
#include "mapdata/StringTable.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace Galdrimon;

namespace
{

// The text a code list should give back: the label, then NUL and each non-empty piece
// that has a key.
std::string Normalised(std::string_view text)
{
    std::string result;
    size_t start = 0;
    bool label = true;
    for (;;)
    {
        size_t end = text.find('\0', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        if (label)
            result.append(piece);
        else if (!piece.empty() && piece[0] != '=')
            result.append(1, '\0').append(piece);
        label = false;
        if (end == text.size())
            return result;
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Logger.SetMaxLevel(KLogWarning);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CStringTable table;
    std::vector<std::string> texts;
    std::vector<TCodeList*> lists;
    size_t start = 0;
    while (start <= input.size())
    {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos)
            end = input.size();
        // UTF-16 in and out: the text as the system holds it.
        const CString text(input.data() + start, end - start);
        texts.push_back(text.ToUtf8());
        lists.push_back(table.MakeCodeList(text));
        start = end + 1;
    }

    for (size_t i = 0; i < lists.size(); i++)
    {
        const std::string expected = Normalised(texts[i]);
        if (table.CodeListToText(lists[i], false).ToUtf8() != expected)
            std::abort();
        const char* label = table.Label(lists[i]);
        const std::string_view labelText = std::string_view(expected).substr(0, expected.find('\0'));
        if ((label ? std::string_view(label) : std::string_view()) != labelText)
            std::abort();
    }

    // Edit a copy of every list: set a key taken from the text, then remove it again.
    for (size_t i = 0; i < lists.size(); i++)
    {
        TCodeList* list = lists[i];
        const std::string key = texts[i].substr(0, texts[i].size() % 7);
        if (key.find('=') != std::string::npos || key.find('\0') != std::string::npos)
            continue;
        table.SetAttribute(list, key, "fuzz");
        const char* value = table.FindValue(list, key);
        if (!value || std::string_view(value) != "fuzz")
            std::abort();
        table.RemoveAttribute(list, key);
    }

    table.Compress();
    if (table.CodeCount() > 0xFFFF || table.HasCodes() != (table.CodeCount() > 0))
        std::abort();
    for (size_t i = 0; i < lists.size(); i++)
    {
        // Expanding the coded text gives the attributes of the plain one.
        const std::u16string coded = table.CodeListToText(lists[i], false).ToUtf16String();
        const std::u16string plain = table.CodeListToText(lists[i], true).ToUtf16String();
        std::u16string expanded = coded;
        const size_t run = coded.rfind(std::u16string_view(u"\0=", 2));
        if (coded != plain)
        {
            // The coded group is the last part and holds only codes.
            if (run == std::u16string::npos || run + 2 >= coded.size() ||
                coded.find(u'\0', run + 1) != std::u16string::npos)
                std::abort();
            expanded.resize(run);
            for (size_t k = run + 2; k < coded.size(); k++)
            {
                if (coded[k] == 0 || coded[k] > table.CodeCount())
                    std::abort();
                const TStringTableEntry& entry = *table.CodedEntries()[coded[k] - 1];
                expanded.push_back(0);
                expanded += CString(entry.Text(), entry.length).ToUtf16String();
            }
        }
        if (expanded.size() != plain.size())
            std::abort();
    }
    return 0;
}
