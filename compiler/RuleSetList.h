// The import-rule sets of a compiler run: first the standard set built from the built-in
// rules for the chosen map format version, then every rules file (extension .skelbor) in the
// order the command line names them. The rules for an input are looked up newest set first,
// so a rules file governs the inputs named after it and overrides the built-in rules file
// type by file type. A rules file may also name inputs of its own (its `file` commands);
// reading it hands each of them to the list's input sink.
#pragma once

#include "base/String.h"
#include "geometry/Rect.h"
#include "import/ImportRules.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

// An input named by a `file` command of a rules file.
struct TRulesFileInput
{
    // The rules file's directory (its name up to the last '/', ':' or '\') followed by the
    // command's file name; its existence is not tested.
    CString name;
    // The extent given with the rules file on the command line (empty when none).
    TRect extent;
    // The code page of the command (for dBASE text).
    int32_t codePage = 0;
    // The command's own rules when it has any, otherwise the rules the list finds for the
    // file name (possibly none). Owned by the list's rule sets.
    ImportRules::CRuleArrayForFile* rules = nullptr;
};

// Receives the inputs named by rules files; the parameter block appends them to its inputs.
using TRulesFileInputSink = std::function<void(TRulesFileInput&&)>;

class CRuleSetList
{
public:
    explicit CRuleSetList(TRulesFileInputSink addInput) : m_addInput(std::move(addInput)) {}

    // The rule array for a file name: the first answer of the sets asked from the last to
    // the first (ImportRules::CRuleSet::FindRulesForFile), or null.
    ImportRules::CRuleArrayForFile* FindRulesForFile(const MString& name) const;

    // Appends a set; the list owns it.
    void Append(std::unique_ptr<ImportRules::CRuleSet> ruleSet) { m_ruleSets.push_back(std::move(ruleSet)); }

    const std::vector<std::unique_ptr<ImportRules::CRuleSet>>& RuleSets() const { return m_ruleSets; }

    // Writes the rules text of the first set (the built-in rules for the format version in
    // force) followed by a line end: the `writerules` listing. False on a write error.
    bool WriteStandardRules(std::FILE* out) const;

    // Hands an input named by a rules file to the sink.
    void AddInput(TRulesFileInput&& input) const
    {
        if (m_addInput)
            m_addInput(std::move(input));
    }

private:
    TRulesFileInputSink m_addInput;
    std::vector<std::unique_ptr<ImportRules::CRuleSet>> m_ruleSets;
};

// A new list whose only set is the standard one for the format version. When the built-in
// rules cannot be built, logs "could not create the standard OSM rule set: " and the code's
// text at error level with that code, which ends the program.
std::unique_ptr<CRuleSetList> CreateStandardOsmRuleSet(TRulesFileInputSink addInput, int majorVersion,
                                                       int minorVersion);

// Reads a rules file (UTF-8 name; "-." names standard input) into a new set appended to the
// list, then hands every input its `file` commands name, with the given extent, to the
// list's sink. A file that cannot be opened or read, or whose rules are malformed, ends the
// program with "cannot read import rules file '<name>': <code text>" at error level with the
// failure's code; with ignoreMissing such a file is skipped silently instead, except for an
// XML syntax error, which always ends the program.
void ReadImportRulesFile(CRuleSetList& list, const std::string& name, const TRect& extent, bool ignoreMissing);

} // namespace Galdrimon
