// The rule sets of a compiler run: the standard set first, then each rules file in the order
// the command line names them. Inputs are given the rules of the newest set that has rules
// for their file name.
#pragma once

#include "base/String.h"
#include "geometry/Rect.h"
#include "import/ImportRules.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class TCompileParameters;

class CRuleSetList
{
public:
    explicit CRuleSetList(TCompileParameters& owner) : m_owner(&owner) {}
    CRuleSetList(const CRuleSetList&) = delete;
    CRuleSetList& operator=(const CRuleSetList&) = delete;

    // The rule array for a file name: the sets are asked from the newest to the standard
    // set and the first answer is returned; null when none has rules for the name.
    ImportRules::CRuleArrayForFile* FindRulesForFile(const MString& fileName) const;

    // The parameter block whose input list receives the inputs named by rules files.
    TCompileParameters& Owner() const { return *m_owner; }
    void SetOwner(TCompileParameters& owner) { m_owner = &owner; }

    const std::vector<std::unique_ptr<ImportRules::CRuleSet>>& RuleSets() const { return m_ruleSets; }
    void Append(std::unique_ptr<ImportRules::CRuleSet> set) { m_ruleSets.push_back(std::move(set)); }

private:
    TCompileParameters* m_owner;
    std::vector<std::unique_ptr<ImportRules::CRuleSet>> m_ruleSets;
};

// A new list holding only the standard rule set for a format version. A failure to build
// the set is logged at error level with its code and ends the program.
std::unique_ptr<CRuleSetList> CreateStandardOsmRuleSet(TCompileParameters& parameters, uint16_t majorVersion,
                                                       uint16_t minorVersion);

// Reads one rules file (UTF-8 name; a name beginning "-." reads standard input) into the
// list and appends an input record for each of its file commands, with the given extent.
// An unreadable or malformed file ends the program with the failure's code; with
// ignoreMissing, a failure other than an XML syntax error is skipped silently.
void ReadImportRulesFile(CRuleSetList& list, const MString& fileName, const TRect& extent, bool ignoreMissing);

} // namespace Galdrimon
