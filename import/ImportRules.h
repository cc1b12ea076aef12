// Import rules as the map compiler's command line sees them: a rule set (one rules document,
// or the built-in rules), the rule array a set holds for one kind of input file, and the
// file commands of a rules document that name inputs of their own.
//
// This is the compiler-facing part of the import-rule engine; the rule model, the rules XML
// and the built-in rules fill these classes in.
#pragma once

#include "base/Result.h"
#include "base/String.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class MInputStream;

namespace ImportRules
{

// The rules that apply to one input file. Owned by its rule set; input records point to it.
class CRuleArrayForFile
{
public:
    // The number of rules in the array.
    size_t RuleCount() const { return 0; }
};

// A "file" command of a rules document: an input named by the document, with the code page
// of its dBASE table and the rules given with the command (possibly none).
struct CFileRule
{
    CString fileName;
    int32_t codePage = 0;
    CRuleArrayForFile rules;
};

// One loaded rules document, or the built-in rules.
class CRuleSet
{
public:
    // The rule array for a file name (matched against the set's file-type patterns), or
    // null when the set has none for it.
    const CRuleArrayForFile* FindRulesForFile(const MString& fileName) const;
    // The rules as XML text, as the "writerules" option prints them.
    const std::string& RulesText() const { return m_rulesText; }
    // The set's file commands in document order.
    const std::vector<CFileRule>& FileRules() const { return m_fileRules; }

private:
    friend uint32_t LoadStandardImportRules(CRuleSet& set, uint16_t majorVersion, uint16_t minorVersion);

    std::string m_rulesText;
    std::vector<CFileRule> m_fileRules;
};

// Fills an empty set with the built-in rules for a map-file format version. Returns a result
// code (0 on success).
uint32_t LoadStandardImportRules(CRuleSet& set, uint16_t majorVersion, uint16_t minorVersion);

// Fills an empty set from a rules document read from a stream. Returns a result code: 0 on
// success, an XML error code for a malformed document, 10 for a malformed rule, and 7 while
// rules documents cannot be read by this build.
uint32_t LoadImportRules(CRuleSet& set, MInputStream& stream);

} // namespace ImportRules
} // namespace Galdrimon
