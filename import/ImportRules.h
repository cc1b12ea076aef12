// Import rules as the map compiler's driver sees them: a rule set (one rules document, or
// the built-in rules), the rule array a set holds for one kind of input file, and the file
// commands of a rules document that name inputs of their own.
//
// This is the part of the import-rule engine that the command line needs; the rule model,
// the rules XML and the built-in rules fill these classes in.
#pragma once

#include "base/String.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{
namespace ImportRules
{

// One import rule.
class CRule
{
public:
    virtual ~CRule() = default;
};

using TRuleList = std::vector<std::unique_ptr<CRule>>;

// The rules for one file or one kind of file.
class CRuleArrayForFile
{
public:
    CRuleArrayForFile() = default;
    virtual ~CRuleArrayForFile() = default;
    CRuleArrayForFile(const CRuleArrayForFile&) = delete;
    CRuleArrayForFile& operator=(const CRuleArrayForFile&) = delete;

    // The top-level rules in document order.
    TRuleList rules;
};

// The rules and code page of one input file named by a rules document.
class CFileRule final : public CRuleArrayForFile
{
public:
    CFileRule(const MString& fileName, int32_t codePage) : fileName(fileName), codePage(codePage) {}

    CString fileName;
    int32_t codePage;
};

// One loaded rules document.
class CRuleSet
{
public:
    CRuleSet() = default;
    CRuleSet(const CRuleSet&) = delete;
    CRuleSet& operator=(const CRuleSet&) = delete;

    // Empties the set: its rules and its text.
    void Clear();
    // The rule array for a file name, or null when the set has none for it.
    CRuleArrayForFile* FindRulesForFile(const MString& name) const;

    std::vector<std::unique_ptr<CFileRule>> fileRules;
    // The UTF-8 text the set was built from; kept for the built-in set.
    std::string rulesText;
};

} // namespace ImportRules
} // namespace Galdrimon
