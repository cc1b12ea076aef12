// Helpers of the import-rule tests: an object input filled from compact text, rules from an
// XML snippet, and dBASE files built in memory.
#pragma once

#include "TemporaryFolder.h"

#include "base/String.h"
#include "base/StringMatch.h"
#include "import/ImportRules.h"
#include "import/ImportRulesXml.h"
#include "import/ObjectInput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon::ImportRules::Test
{

// An input whose size is set by the test.
class TTestInput : public CObjectInput
{
public:
    double Size() override { return size; }
    void Clear() override
    {
        CObjectInput::Clear();
        size = 0;
    }

    // Replaces the object: attributes as "key=value;key=value" (';' inside values is not
    // supported), kind 0 node, 1 way, 2 relation.
    void Set(const std::string& attributes, int32_t kind = 1, double objectSize = 0)
    {
        Clear();
        SetKind(kind);
        size = objectSize;
        size_t start = 0;
        while (start < attributes.size())
        {
            size_t end = attributes.find(';', start);
            if (end == std::string::npos)
                end = attributes.size();
            std::string entry = attributes.substr(start, end - start);
            size_t equals = entry.find('=');
            if (!entry.empty())
                AddAttribute(entry.substr(0, equals).c_str(),
                             equals == std::string::npos ? "" : entry.substr(equals + 1).c_str());
            start = end + 1;
        }
    }

    double size = 0;
};

// A rule set from the rules of a snippet placed in the root element (they go to the
// implicit "*.osm" section); fails the test when the snippet does not load.
inline std::unique_ptr<CRuleSet> RulesFromSnippet(const std::string& rules)
{
    std::string document = "<GaldrimonImportRules>" + rules + "</GaldrimonImportRules>";
    auto set = std::make_unique<CRuleSet>();
    TResult result;
    LoadImportRules(result, *set, document.data(), document.size());
    EXPECT_EQ(result.Code(), 0u) << rules;
    return set;
}

inline TResult LoadResult(const std::string& document)
{
    CRuleSet set;
    TResult result;
    LoadImportRules(result, set, document.data(), document.size());
    return result;
}

// The first rule array of a set (the implicit section of a snippet).
inline CRuleArrayForFile& FirstArray(CRuleSet& set)
{
    return *set.fileTypeRules.at(0);
}

// One committed output, readably: "layer|type|int in hex|label|attributes as k=v;k=v".
inline std::string Describe(const TOutputObject& output)
{
    char word[16];
    std::snprintf(word, sizeof(word), "%X", output.CombinedIntAttribute());
    std::string text = output.layer->ToUtf8() + "|" + std::to_string(output.objectType) + "|" + word + "|";
    size_t position = 0;
    TText key, value;
    bool first = true;
    while (output.stringAttributes->NextAttribute(position, key, value))
    {
        if (first)
        {
            text += value.ToUtf8() + "|";
            first = false;
            continue;
        }
        text += key.ToUtf8() + "=" + value.ToUtf8() + ";";
    }
    if (first)
        text += "|";
    return text;
}

inline std::vector<std::string> RunOn(CObjectInput& input, CRuleArrayForFile& rules, int32_t defaultType = 1)
{
    TOutputList outputs;
    RunRules(input, rules, outputs, defaultType);
    std::vector<std::string> result;
    for (const auto& output : outputs)
        result.push_back(Describe(*output));
    return result;
}

// A directory of the running test's own in the temporary folder of the test process, which
// goes when the process ends.
inline std::filesystem::path TestDirectory()
{
    static const Galdrimon::Test::CTemporaryFolder root("import-tests");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto directory = std::filesystem::path(root.Path()) / test->test_suite_name() / test->name();
    std::filesystem::create_directories(directory);
    return directory;
}

// A dBASE file in memory. Records are rows of raw field texts (padded or cut to the field
// length); a row whose first text is "*" is marked deleted and its texts follow.
struct TDbfBuilder
{
    struct TField
    {
        std::string name;
        uint8_t length;
    };

    std::vector<TField> fields;
    std::vector<std::vector<std::string>> records;
    uint8_t languageDriver = 0;

    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> bytes(32, 0);
        bytes[0] = 3;
        size_t recordLength = 1;
        for (const auto& field : fields)
            recordLength += field.length;
        size_t headerLength = 32 + 32 * fields.size() + 1;
        auto put16 = [&](size_t at, size_t v) {
            bytes[at] = uint8_t(v);
            bytes[at + 1] = uint8_t(v >> 8);
        };
        uint32_t count = uint32_t(records.size());
        for (int i = 0; i < 4; i++)
            bytes[4 + i] = uint8_t(count >> (8 * i));
        put16(8, headerLength);
        put16(10, recordLength);
        bytes[29] = languageDriver;
        for (const auto& field : fields)
        {
            std::vector<uint8_t> descriptor(32, 0);
            for (size_t i = 0; i < field.name.size() && i < 11; i++)
                descriptor[i] = uint8_t(field.name[i]);
            descriptor[11] = 'C';
            descriptor[16] = field.length;
            bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
        }
        bytes.push_back(0x0D);
        for (const auto& record : records)
        {
            size_t first = 0;
            uint8_t flag = ' ';
            if (!record.empty() && record[0] == "*")
            {
                flag = '*';
                first = 1;
            }
            bytes.push_back(flag);
            for (size_t f = 0; f < fields.size(); f++)
            {
                std::string text = f + first < record.size() ? record[f + first] : "";
                text.resize(fields[f].length, ' ');
                bytes.insert(bytes.end(), text.begin(), text.end());
            }
        }
        bytes.push_back(0x1A);
        return bytes;
    }

    // Writes the file into the running test's own temporary directory (tests may run in
    // parallel processes) and returns its path.
    std::string Write(const std::string& name) const
    {
        auto path = TestDirectory() / name;
        std::vector<uint8_t> bytes = Bytes();
        std::FILE* file = std::fopen(path.string().c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file)
        {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        return path.string();
    }
};

} // namespace Galdrimon::ImportRules::Test
