#include "import/ImportRules.h"

namespace Galdrimon::ImportRules
{

void CRuleSet::Clear()
{
    fileRules.clear();
    rulesText.clear();
}

CRuleArrayForFile* CRuleSet::FindRulesForFile(const MString&) const
{
    // No file-type rules are read in this build.
    return nullptr;
}

} // namespace Galdrimon::ImportRules
