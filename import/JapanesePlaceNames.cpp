/*
 * Reads a JMnedict document into a map from written form to translation. The loader gathers the
 * whole file in one byte buffer and the parse function works in place on that buffer, so node
 * names and values are views into it until they are copied into CStrings. Parse failures come back
 * as a text, which the loader logs as an error, while a file that cannot be opened or read is
 * reported by a thrown result code.
 */
#include "import/JapanesePlaceNames.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "base/XmlDepth.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace Galdrimon
{

namespace
{

using TNode = rapidxml::xml_node<char>;

std::string_view Value(const TNode* node)
{
    return std::string_view(node->value(), node->value_size());
}

bool IsPlaceType(std::string_view type)
{
    return type == "&place;" || type == "&station;";
}

CString FromUtf8(std::string_view text)
{
    CString s;
    s.SetUtf8(text.data(), text.size());
    return s;
}

} // namespace

std::string ParseJapanesePlaceNameDictionary(std::vector<char>& data, const std::string& fileName,
                                             TJapanesePlaceNames& names)
{
    names.clear();
    // The added zero ends the text for the parser and counts in the size: a file of nothing but
    // the three mark bytes has size 4 here, so its mark is still skipped.
    data.push_back(0);
    char* text = data.data();
    if (data.size() >= 4 && uint8_t(text[0]) == 0xEF && uint8_t(text[1]) == 0xBB && uint8_t(text[2]) == 0xBF)
        text += 3;
    // The parser descends one level of recursion per open element: a file that would take it
    // too deep is refused where it would (the dictionary itself is four levels deep).
    if (const char* deep = InMemoryXmlTooDeep(text, KMaxXmlElementDepth))
        return "error parsing Japanese dictionary file '" + fileName + "' at byte " +
               std::to_string((long long)(deep - data.data()));
    rapidxml::xml_document<char> document;
    try
    {
        // Only the predefined entities and character references are replaced: the name
        // types stay as the references the file writes.
        document.parse<rapidxml::parse_default>(text);
    }
    catch (const rapidxml::parse_error& error)
    {
        // The offset counts from the start of the buffer, not from text, so a skipped byte order
        // mark is included and the number is a position in the file.
        const long long offset = error.where<char>() ? (long long)(error.where<char>() - data.data()) : 0;
        return "error parsing Japanese dictionary file '" + fileName + "' at byte " + std::to_string(offset);
    }
    const TNode* root = document.first_node();
    if (!root || std::string_view(root->name(), root->name_size()) != "JMnedict")
        return "Japanese dictionary has no <JMnedict> element";
    for (const TNode* entry = root->first_node("entry"); entry; entry = entry->next_sibling("entry"))
    {
        const TNode* kanji = entry->first_node("k_ele");
        const TNode* written = kanji ? kanji->first_node("keb") : nullptr;
        if (!written || written->value_size() == 0)
            continue;
        const TNode* trans = entry->first_node("trans");
        const TNode* type = trans ? trans->first_node("name_type") : nullptr;
        if (!type || !IsPlaceType(Value(type)))
            continue;
        const TNode* translation = trans->first_node("trans_det");
        if (!translation)
            continue;
        CString key = FromUtf8(Value(written));
        // Looking the key up first spares the conversion of the translation for a repeated written
        // form.
        if (names.find(key) == names.end())
            names.emplace(std::move(key), FromUtf8(Value(translation)));
    }
    return std::string();
}

TJapanesePlaceNames LoadJapanesePlaceNameDictionary(const std::string& fileName)
{
    std::vector<char> data;
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file)
        throw TResult(errno == ENOENT ? KErrorNotFound : KErrorIo);
    char buffer[1 << 16];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.insert(data.end(), buffer, buffer + read);
    // fread returns 0 at the end of the file as well as on an error. Only ferror tells the two
    // apart, and it must be asked before fclose ends the stream.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw TResult(KErrorIo);
    TJapanesePlaceNames names;
    const std::string message = ParseJapanesePlaceNameDictionary(data, fileName, names);
    if (!message.empty())
        Logger.Error(message.c_str());
    return names;
}

} // namespace Galdrimon
